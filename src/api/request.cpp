// Judging is kept apart from sending: the plain calls, the analytical reads
// and the page read share the transport (one fresh client per call, never a
// reused connection) and differ only in what they read of an answer and in
// how a refusal is classed. The client hands over complete answers only: a
// transfer that broke off (reset, cut-off or badly chunked body, refused proxy
// tunnel, endless redirects) is a `network` failure here, never an empty body
// that a flow could take for an answer. A body past the size limit is not
// read at all: a refusal is then judged by its status alone.
#include "api/request.hpp"

#include <cstdio>

#include "api/json_numbers.hpp"
#include "api/json_read.hpp"
#include "api/json_walk.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

struct StatusKind {
    std::uint16_t status;
    ErrorKind kind;
};

constexpr StatusKind k_status_kinds[] = {
    {400, ErrorKind::usage},    {422, ErrorKind::usage},     {401, ErrorKind::auth},
    {403, ErrorKind::auth},     {404, ErrorKind::not_found}, {409, ErrorKind::conflict},
    {412, ErrorKind::conflict},
};

ErrorKind kind_by_status(long status) {
    for (const auto& entry : k_status_kinds)
        if (entry.status == status) return entry.kind;
    return ErrorKind::failure;
}

CliError request_failed(const std::string& description) {
    return make_error(ErrorKind::network, "request failed: " + description);
}

// A 2xx answer the layer cannot take as JSON.
CliError bad_response(const std::string& description) {
    return make_error(ErrorKind::failure, "bad response: " + description);
}

Result<HttpResponse, HttpFailure> send_once(HttpRequest request, const HttpClientOptions& options) {
    HttpClient client(options);
    return client.send(request);
}

HttpRequest authorised(const Session& session, HttpRequest request) {
    request.headers.emplace_back("authorization", "Bearer " + session.token);
    return request;
}

// The "detail" text of a refusal, else the status with its reason phrase.
std::string refusal_message(long status, const std::optional<json>& body) {
    if (body) {
        if (auto detail = string_member(*body, "detail")) return *std::move(detail);
    }
    return "HTTP " + status_display(status);
}

std::optional<json> parse_quietly(const std::string& text) {
    auto value = parse_json(text);
    if (!value) return std::nullopt;
    return std::move(value).value();
}

// Takes the body out of the answer: a page of rows is large, and valid text
// (the usual case) is kept as it came.
std::string body_text(HttpResponse& response) { return valid_utf8(std::move(response.body)); }

// A refusal is classed by its status; its message comes from the body, when
// the body is no larger than an answer read whole (an analytical read takes
// larger ones).
CliError refusal(HttpResponse& response) {
    std::optional<json> body;
    if (response.body.size() <= k_max_answer_bytes) body = parse_quietly(body_text(response));
    return make_error(kind_by_status(response.status), refusal_message(response.status, body));
}

// The answer of one request. No answer is a `network` failure. A body past the
// limit was not read: a refusal keeps the kind of its status and says only
// that, a success has no answer to read.
Result<HttpResponse> send_and_receive(const Session& session, HttpRequest request,
                                      std::uint64_t max_body_bytes) {
    auto answer =
        send_once(authorised(session, std::move(request)), standard_client_options(max_body_bytes));
    if (answer) return std::move(answer).value();
    const HttpFailure& failure = answer.error();
    if (failure.kind == HttpFailureKind::no_answer) return Err{request_failed(failure.message)};
    if (is_success_status(failure.status)) return Err{bad_response(failure.message)};
    return Err{make_error(kind_by_status(failure.status), refusal_message(failure.status, {}))};
}

// The text of the answer's `data`, the last of that name as the reader keeps
// it; none when the answer is no object or has none. The walk reads only
// ASCII bytes, which the repair of bad UTF-8 leaves where they stand, so it
// finds the same member in a text that was not valid UTF-8 once the repaired
// text has parsed.
std::optional<std::string_view> data_member(std::string_view text) {
    return json_member(json_root(CheckedJson{text}), "data");
}

// What the caller writes back of a successful answer must be valid UTF-8 as
// it came and hold no number the reader would round.
Result<json> judge_written_back(HttpResponse& response, AnswerUse use) {
    const bool valid = is_valid_utf8(response.body);
    if (use == AnswerUse::write_back && !valid)
        return Err{bad_response("the body is not valid UTF-8")};
    // Only a body that is not valid UTF-8 is kept as it came, for its `data`.
    const std::string raw = valid ? std::string() : response.body;
    const std::string text = body_text(response);
    if (is_blank(text)) return json(nullptr);
    auto value = parse_json(text);
    if (!value) return Err{bad_response(value.error())};
    std::string_view written = text;
    if (use == AnswerUse::write_back_data) {
        const auto raw_data = valid ? std::nullopt : data_member(raw);
        if (raw_data && !is_valid_utf8(*raw_data))
            return Err{bad_response("the body's `data` is not valid UTF-8")};
        written = data_member(text).value_or(std::string_view());
    }
    if (!json_numbers_held_exactly(written))
        return Err{bad_response("a number in the body cannot be held at its written value")};
    return std::move(value).value();
}

Result<json> judge(HttpResponse& response, AnswerUse use) {
    if (!is_success_status(response.status)) return Err{refusal(response)};
    if (use != AnswerUse::show) return judge_written_back(response, use);
    const std::string text = body_text(response);
    if (is_blank(text)) return json(nullptr);
    auto value = parse_json(text);
    if (!value) return Err{bad_response(value.error())};
    return std::move(value).value();
}

// An analytical answer is checked as JSON and kept as its text. Its text is
// held to the bound of its body: replacing bad UTF-8 may triple it.
Result<std::string> judge_text(HttpResponse& response, std::uint64_t max_text_bytes) {
    if (!is_success_status(response.status)) return Err{refusal(response)};
    if (!is_valid_utf8(response.body) && lossy_utf8_size(response.body) > max_text_bytes) {
        return Err{bad_response("the answer's text is larger than " +
                                std::to_string(max_text_bytes) +
                                " bytes once its bad UTF-8 is replaced")};
    }
    std::string text = body_text(response);
    if (is_blank(text)) return std::string("null");
    if (auto checked = check_json_text(text); !checked) return Err{bad_response(checked.error())};
    return text;
}

Result<std::string> send_for_text(const Session& session, HttpRequest request) {
    const std::uint64_t max_bytes = standard_client_options(k_max_text_answer_bytes).max_body_bytes;
    auto answer = send_and_receive(session, std::move(request), k_max_text_answer_bytes);
    if (!answer) return Err{std::move(answer).error()};
    return judge_text(answer.value(), max_bytes);
}

// Header values outside tab and printable ASCII are not taken as text.
std::optional<std::string> printable_header(const HttpResponse& response, std::string_view name) {
    auto value = response.header(name);
    if (!value) return std::nullopt;
    for (unsigned char c : *value)
        if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
    return value;
}

std::optional<std::string> cursor_from_link(const std::optional<std::string>& link) {
    constexpr std::string_view k_marker = "cursor=";
    if (!link) return std::nullopt;
    const size_t start = link->find(k_marker);
    if (start == std::string::npos) return std::nullopt;
    std::string cursor = link->substr(start + k_marker.size());
    const size_t next = cursor.find(k_marker);
    if (next != std::string::npos) cursor.resize(next);
    while (!cursor.empty() && (cursor.back() == '"' || cursor.back() == '>')) cursor.pop_back();
    const size_t amp = cursor.find('&');
    if (amp != std::string::npos) cursor.resize(amp);
    return cursor;
}

HttpRequest prepared(const char* method, const Session& session, std::string_view path) {
    HttpRequest request;
    request.method = method;
    request.url = api_url(session.api_base, path);
    return request;
}

HttpRequest with_json_body(HttpRequest request, const json& body) {
    request.body = compact_json(body);
    request.headers.emplace_back("content-type", "application/json");
    return request;
}

}  // namespace

std::string trim_trailing_slashes(std::string_view base) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base);
}

std::string api_url(std::string_view api_base, std::string_view path) {
    return trim_trailing_slashes(api_base) + std::string(path);
}

// An answer is one JSON document, held to k_max_answer_bytes: a successful
// body past that is the platform's fault, as a body that is not JSON is.
Result<json> api_send(const Session& session, HttpRequest request, AnswerUse use) {
    auto answer = send_and_receive(session, std::move(request), k_max_answer_bytes);
    if (!answer) return Err{std::move(answer).error()};
    return judge(answer.value(), use);
}

Result<json> api_get(const Session& session, std::string_view path) {
    return api_send(session, prepared("GET", session, path));
}

Result<json> api_post(const Session& session, std::string_view path, const json& body,
                      AnswerUse use) {
    return api_send(session, with_json_body(prepared("POST", session, path), body), use);
}

Result<json> api_patch(const Session& session, std::string_view path, const json& body) {
    return api_send(session, with_json_body(prepared("PATCH", session, path), body));
}

Result<json> api_delete(const Session& session, std::string_view path) {
    return api_send(session, prepared("DELETE", session, path));
}

Result<std::string> api_get_text(const Session& session, std::string_view path) {
    return send_for_text(session, prepared("GET", session, path));
}

Result<std::string> api_post_text(const Session& session, std::string_view path, const json& body) {
    return send_for_text(session, with_json_body(prepared("POST", session, path), body));
}

// A page of log rows is read in place (json_text.hpp), never as a tree, so it
// may be as large as any body the client takes.
Result<LogPage> api_get_page(const Session& session, std::string_view path) {
    auto answer = send_once(authorised(session, prepared("GET", session, path)),
                            standard_client_options(k_max_body_bytes));
    if (!answer) return Err{request_failed(answer.error().message)};
    HttpResponse& response = answer.value();
    const auto link = printable_header(response, "link");
    const auto meta_text = printable_header(response, "x-quarn-log-meta");
    std::string text = body_text(response);
    if (!is_success_status(response.status)) {
        const auto body = parse_quietly(text);
        const auto code = body ? string_member(*body, "code") : std::nullopt;
        const auto status = static_cast<std::uint16_t>(response.status);
        return Err{
            make_error(kind_for_status(status, code), refusal_message(response.status, body))};
    }
    LogPage page;
    if (!is_blank(text)) {
        auto rows = LogRows::from_json_array(std::move(text));
        if (!rows) return Err{bad_response(rows.error())};
        page.rows = std::move(rows).value();
    }
    page.cursor = cursor_from_link(link);
    if (meta_text) page.meta = parse_quietly(*meta_text);
    return page;
}

ErrorKind kind_for_status(std::uint16_t status, const std::optional<std::string>& code) {
    if (status == 429) return ErrorKind::budget_exhausted;
    if (code &&
        (code->find("quota") != std::string::npos || code->find("budget") != std::string::npos))
        return ErrorKind::budget_exhausted;
    return kind_by_status(status);
}

std::string urlencode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string urlencode_bytes(const std::vector<std::uint8_t>& bytes) {
    return urlencode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace quarn
