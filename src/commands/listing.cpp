/*
 * Makes one GET of a collection, prints one line per element through the caller's function, and
 * emits the answer as received.
 */
#include "commands/listing.hpp"

#include "api/request.hpp"

namespace quarn {

Result<Unit> print_listing(const Session& session, const std::string& path, const RunCtx& ctx,
                           ListingLine line) {
    auto answer = api_get(session, path);
    if (!answer) return Err{std::move(answer).error()};
    if (answer->is_array()) {
        for (const auto& element : *answer) say(ctx.json, line(element));
    }
    emit_result(ctx, *std::move(answer));
    return ok_unit;
}

}  // namespace quarn
