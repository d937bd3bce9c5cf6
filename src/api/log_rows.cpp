#include "api/log_rows.hpp"

#include <utility>

#include "api/json_read.hpp"

namespace quarn {

LogRows::LogRows(const std::vector<json>& rows) {
    for (const auto& row : rows) {
        const std::size_t offset = m_text.size();
        m_text += compact_json(row);
        m_spans.push_back({offset, m_text.size() - offset});
    }
}

Result<LogRows, std::string> LogRows::from_json_array(std::string text) {
    auto elements = json_array_elements(text);
    if (!elements) return Err{std::move(elements).error()};
    LogRows rows;
    rows.m_spans = *std::move(elements);
    if (!rows.m_spans.empty()) rows.m_text = std::move(text);
    return rows;
}

std::string_view LogRows::text(std::size_t index) const {
    const TextSpan span = m_spans[index];
    return std::string_view(m_text).substr(span.offset, span.size);
}

// The text was checked when the page was read, or written by the JSON writer.
json LogRows::value(std::size_t index) const { return parse_checked_json(text(index)); }

std::vector<json> LogRows::values() const {
    std::vector<json> rows;
    rows.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) rows.push_back(value(i));
    return rows;
}

void LogRows::keep_rows(const std::function<bool(std::string_view row)>& keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size(); ++i)
        if (keep(text(i))) m_spans[kept++] = m_spans[i];
    m_spans.resize(kept);
}

}  // namespace quarn
