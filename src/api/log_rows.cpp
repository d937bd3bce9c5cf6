#include "api/log_rows.hpp"

#include <algorithm>
#include <utility>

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

void LogRows::keep_rows(const std::function<bool(std::string_view row)>& keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size(); ++i)
        if (keep(text(i))) m_spans[kept++] = m_spans[i];
    m_spans.resize(kept);
}

void LogRows::append_rows(const LogRows& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string_view row = rows.text(i);
        m_spans.push_back({m_text.size(), row.size()});
        m_text += row;
    }
}

void LogRows::sort_rows_descending(const std::function<std::int64_t(std::string_view row)>& key) {
    std::vector<std::pair<std::int64_t, TextSpan>> keyed;
    keyed.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) keyed.emplace_back(key(text(i)), m_spans[i]);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < size(); ++i) m_spans[i] = keyed[i].second;
}

}  // namespace quarn
