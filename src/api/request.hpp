// The request layer over the platform API. Every call builds its own HTTP
// client, sends one authenticated request and judges the answer into a JSON
// value or a CliError whose kind scripts can branch on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.hpp"
#include "api/log_rows.hpp"
#include "api/session.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

struct LogPage {
    LogRows rows;  // the elements of the answer's array, newest first
    std::optional<std::string> cursor;
    std::optional<json> meta;
};

// What an answer is read for. Read to be shown, each sequence that is not
// valid UTF-8 is replaced by U+FFFD and a number is held as the JSON library
// holds it. A value the caller writes back must come back as it was stored or
// not at all: a successful answer whose part that is written back is not
// valid UTF-8, or holds a number the library cannot hold at its written value
// (an integer past 64 bits, more digits than a double keeps), is then a bad
// response. That part is the whole answer (`write_back`) or its member `data`
// (`write_back_data`, as a reveal of secret values: the rest of it is only
// shown). A refusal keeps its own kind either way; its text is only shown.
enum class AnswerUse { show, write_back, write_back_data };

Result<json> api_get(const Session& session, std::string_view path);
Result<json> api_post(const Session& session, std::string_view path, const json& body,
                      AnswerUse use = AnswerUse::show);
Result<json> api_patch(const Session& session, std::string_view path, const json& body);
Result<json> api_delete(const Session& session, std::string_view path);
// The shared second half of the four calls: adds the bearer token, sends the
// prepared request (method, URL, body, content type) once and judges the
// answer.
Result<json> api_send(const Session& session, HttpRequest request, AnswerUse use = AnswerUse::show);

Result<LogPage> api_get_page(const Session& session, std::string_view path);

// An analytical answer, read in place (json_walk.hpp) and never made a tree,
// so it may be as large as k_max_text_answer_bytes: the text of a successful
// answer, checked as JSON ("null" for an empty body), or the error judged as
// for the plain calls.
Result<std::string> api_get_text(const Session& session, std::string_view path);
Result<std::string> api_post_text(const Session& session, std::string_view path, const json& body);

// The kind of a refused page read: 429 and quota/budget codes are
// `budget_exhausted`, everything else as the plain calls judge it.
ErrorKind kind_for_status(std::uint16_t status, const std::optional<std::string>& code);

// Percent-encodes every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string urlencode(std::string_view text);
std::string urlencode_bytes(const std::vector<std::uint8_t>& bytes);

// The base with every trailing "/" removed, then the path unchanged.
std::string api_url(std::string_view api_base, std::string_view path);
std::string trim_trailing_slashes(std::string_view base);

}  // namespace quarn
