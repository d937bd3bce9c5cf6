// The page reader of the logs request layer, fed one answer from the input
// (see parse_exchange). Besides not crashing it must agree with a second,
// independent reading of its rules: the cursor taken from the `link` header,
// the meta header, the rows of a body, a bad response for a body that is not
// JSON, and the kind of a refusal.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "api/json_read.hpp"
#include "api/request.hpp"
#include "support/fuzz_support.hpp"
#include "util/text.hpp"

namespace {

using quarn::ErrorKind;
using quarn::HttpResponse;
using quarn::json;
using quarn::fuzz::check;

// The first header of that name (ASCII letter case ignored), unless a byte
// other than tab or printable ASCII makes it count as missing.
std::optional<std::string> usable_header(const HttpResponse& response, std::string_view name) {
    const auto found = std::find_if(
        response.headers.begin(), response.headers.end(),
        [&](const auto& header) { return quarn::equals_ignoring_ascii_case(header.first, name); });
    if (found == response.headers.end()) return std::nullopt;
    const std::string& value = found->second;
    const bool printable = std::all_of(value.begin(), value.end(), [](unsigned char c) {
        return c == '\t' || (c >= 0x20 && c <= 0x7e);
    });
    if (!printable) return std::nullopt;
    return value;
}

// The cursor rule read afresh: the text between the first "cursor=" and the
// next one (or the end), its trailing run of '"' and '>' removed, cut before
// the first '&'.
std::optional<std::string> expected_cursor(const std::optional<std::string>& link) {
    if (!link) return std::nullopt;
    constexpr std::string_view k_key = "cursor=";
    const auto begin = std::search(link->begin(), link->end(), k_key.begin(), k_key.end());
    if (begin == link->end()) return std::nullopt;
    const auto after = begin + static_cast<std::ptrdiff_t>(k_key.size());
    const auto stop = std::search(after, link->end(), k_key.begin(), k_key.end());
    std::string value(after, stop);
    const auto last_kept = value.find_last_not_of("\">");
    value.erase(last_kept == std::string::npos ? 0 : last_kept + 1);
    return value.substr(0, value.find('&'));
}

ErrorKind expected_refusal_kind(long status, const std::optional<json>& body) {
    if (status == 429) return ErrorKind::budget_exhausted;
    if (body && body->is_object() && body->contains("code") && (*body)["code"].is_string()) {
        const std::string code = (*body)["code"].get<std::string>();
        if (code.find("quota") != std::string::npos || code.find("budget") != std::string::npos)
            return ErrorKind::budget_exhausted;
    }
    switch (status) {
        case 400:
        case 422:
            return ErrorKind::usage;
        case 401:
        case 403:
            return ErrorKind::auth;
        case 404:
            return ErrorKind::not_found;
        case 409:
        case 412:
            return ErrorKind::conflict;
        default:
            return ErrorKind::failure;
    }
}

int depth_of(const json& value) {
    int deepest = 0;
    if (value.is_structured())
        for (const auto& element : value) deepest = std::max(deepest, depth_of(element));
    return deepest + (value.is_structured() ? 1 : 0);
}

// Near and past the reader's depth limit the reading is the reader's to
// refuse; the comparisons cover documents well within it.
bool near_depth_limit(const std::string& text) {
    const json value = json::parse(text, nullptr, false);
    return !value.is_discarded() && depth_of(value) >= quarn::k_max_json_depth - 2;
}

std::optional<json> parsed(const std::string& text) {
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

void check_page(const HttpResponse& response, const quarn::LogPage& page) {
    const auto link = usable_header(response, "link");
    check(page.cursor == expected_cursor(link), "the cursor differs from the rule",
          link.value_or("(no link)") + " -> " + page.cursor.value_or("(none)"));
    const auto meta_text = usable_header(response, "x-quarn-log-meta");
    const auto meta = meta_text ? parsed(*meta_text) : std::nullopt;
    if (meta_text && near_depth_limit(*meta_text)) return;
    check(page.meta.has_value() == meta.has_value() && (!meta || *page.meta == *meta),
          "the meta differs from the header", meta_text.value_or("(no header)"));
    if (near_depth_limit(quarn::lossy_utf8(response.body))) return;
    const auto body = parsed(quarn::lossy_utf8(response.body));
    const std::size_t rows = body && body->is_array() ? body->size() : 0;
    check(page.rows.size() == rows, "the rows differ from the body's array", response.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto exchange = quarn::fuzz::parse_exchange(input);
    if (exchange.answers.empty()) return 0;
    exchange.answers.resize(1);
    const quarn::fuzz::ScriptedAnswer answer = exchange.answers.front();
    quarn::fuzz::script_answers(std::move(exchange.answers));

    const quarn::Session session{"http://127.0.0.1:9", "token"};
    const auto page = quarn::api_get_page(session, "/v1/logs/demo/apps/web?limit=200");
    if (!answer.response) {
        check(!page && page.error().kind == ErrorKind::network,
              "an unanswered request is not a network failure");
        return 0;
    }
    const HttpResponse& response = *answer.response;
    if (quarn::is_success_status(response.status)) {
        const std::string text = quarn::lossy_utf8(response.body);
        if (!quarn::is_blank(text) && !parsed(text)) {
            check(!page && page.error().kind == ErrorKind::failure &&
                      page.error().message.starts_with("bad response: "),
                  "a 2xx page that is not JSON is not a bad response", response.body);
            return 0;
        }
        // Nested past the limit, it is not JSON to the reader.
        if (!page && near_depth_limit(text)) return 0;
        check(page.ok(), "a 2xx page read failed");
        check_page(response, *page);
        return 0;
    }
    check(!page, "a refused page read succeeded");
    const auto body = parsed(quarn::lossy_utf8(response.body));
    check(page.error().kind == expected_refusal_kind(response.status, body),
          "a refusal of the wrong kind", std::to_string(response.status));
    return 0;
}
