/*
 * Maps each ErrorKind to its envelope code text, using the enum's number as an index into a table
 * in declaration order.
 */
#include "output/error.hpp"

#include <array>

namespace quarn {

namespace {
constexpr std::array<std::string_view, 10> k_code_texts = {
    "ok",       "failure",       "usage",   "auth",    "not_found",
    "conflict", "deploy_failed", "timeout", "network", "budget_exhausted",
};
}  // namespace

std::string_view code_text(ErrorKind kind) {
    auto index = static_cast<std::size_t>(kind);
    // Any number past the table reads as "failure".
    return index < k_code_texts.size() ? k_code_texts[index] : "failure";
}

}  // namespace quarn
