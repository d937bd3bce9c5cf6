// The error value every fallible operation returns, and the kinds that double
// as the process's exit codes. Scripts branch on these numbers, so the table
// is fixed: never renumber a kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

enum class ErrorKind : std::uint32_t {
    ok = 0,
    failure = 1,
    usage = 2,
    auth = 3,
    not_found = 4,
    conflict = 5,
    deploy_failed = 6,
    timeout = 7,
    network = 8,
    budget_exhausted = 9,
};

// The `code` text of the JSON failure envelope.
std::string_view code_text(ErrorKind kind);

constexpr int exit_code(ErrorKind kind) { return static_cast<int>(kind); }

struct CliError {
    std::string message;
    ErrorKind kind = ErrorKind::failure;
};

inline CliError make_error(ErrorKind kind, std::string message) {
    return CliError{std::move(message), kind};
}

}  // namespace quarn
