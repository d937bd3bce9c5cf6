#include "api/log_rows.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace quarn {

namespace {

constexpr std::size_t k_rows_per_mark = 64;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Steps are written in 7-bit groups, lowest first; a set high bit means that
// another group follows.
std::size_t put_step(std::uint8_t* out, std::size_t step) {
    std::size_t written = 0;
    while (step >= 0x80) {
        out[written++] = static_cast<std::uint8_t>(step | 0x80);
        step >>= 7;
    }
    out[written++] = static_cast<std::uint8_t>(step);
    return written;
}

std::size_t read_step(const std::vector<std::uint8_t>& steps, std::size_t& pos) {
    std::size_t step = 0;
    unsigned shift = 0;
    for (;;) {
        const std::uint8_t group = steps[pos++];
        step |= static_cast<std::size_t>(group & 0x7F) << shift;
        if (group < 0x80) return step;
        shift += 7;
    }
}

}  // namespace

LogRows::Iterator::Iterator(const LogRows& rows, std::size_t index)
    : m_rows(&rows), m_index(index) {
    if (index >= rows.m_count) return;
    const Mark& mark = rows.m_marks[index / k_rows_per_mark];
    m_start = mark.start;
    m_step = mark.step;
    for (std::size_t i = index % k_rows_per_mark; i > 0; --i)
        m_start += read_step(rows.m_steps, m_step);
    m_next = index + 1 < rows.m_count ? m_start + read_step(rows.m_steps, m_step) : rows.m_end;
}

LogRows::Iterator& LogRows::Iterator::operator++() {
    ++m_index;
    m_start = m_next;
    if (m_index + 1 < m_rows->m_count) {
        m_next = m_start + read_step(m_rows->m_steps, m_step);
    } else if (m_index + 1 == m_rows->m_count) {
        m_next = m_rows->m_end;
    }
    return *this;
}

LogRows::LogRows(const std::vector<json>& rows) {
    for (const auto& row : rows) append_row_text(compact_json(row));
}

Result<LogRows, std::string> LogRows::from_json_array(std::string text) {
    auto shape = check_json_array(text);
    if (!shape) return Err{std::move(shape).error()};
    LogRows rows;
    if (shape->elements == 0) return rows;
    // A step of n bytes of text takes at most 1 + n / 128 bytes, so the
    // index is reserved once at its largest.
    rows.m_steps.reserve(shape->elements + text.size() / 128);
    rows.m_marks.reserve(shape->elements / k_rows_per_mark + 1);
    rows.m_end =
        walk_json_array(text, [&rows](TextSpan element) { rows.add_place(element.offset); });
    rows.m_text = std::move(text);
    return rows;
}

void LogRows::add_place(std::size_t start) {
    if (m_count > 0) {
        std::uint8_t groups[10];
        const std::size_t size = put_step(groups, start - m_last_start);
        m_steps.insert(m_steps.end(), groups, groups + size);
    }
    if (m_count % k_rows_per_mark == 0) m_marks.push_back({start, m_steps.size()});
    m_last_start = start;
    ++m_count;
}

void LogRows::append_row_text(std::string_view row) {
    if (m_count > 0) m_text.push_back(',');
    add_place(m_text.size());
    m_text.append(row);
    m_end = m_text.size();
}

// Between one row's value and the next row's place there is white space, one
// comma and white space again; after the last row's value, white space until
// the array's closing bracket. A value never ends in either.
std::string_view LogRows::row_text(std::size_t start, std::size_t next) const {
    const char* text = m_text.data();
    while (is_json_space(text[next - 1])) --next;
    if (text[next - 1] == ',') {
        --next;
        while (is_json_space(text[next - 1])) --next;
    }
    return std::string_view(text + start, next - start);
}

std::string_view LogRows::text(std::size_t index) const { return *Iterator(*this, index); }

LogRows::Iterator LogRows::begin() const { return Iterator(*this, 0); }

LogRows::Iterator LogRows::end() const { return Iterator(*this, m_count); }

void LogRows::for_each_row_backwards(const std::function<void(std::string_view row)>& each) const {
    std::array<std::size_t, k_rows_per_mark + 1> starts{};
    for (std::size_t mark = m_marks.size(); mark-- > 0;) {
        const std::size_t rows = std::min(k_rows_per_mark, m_count - mark * k_rows_per_mark);
        starts[0] = m_marks[mark].start;
        std::size_t step = m_marks[mark].step;
        for (std::size_t i = 1; i < rows; ++i) starts[i] = starts[i - 1] + read_step(m_steps, step);
        starts[rows] = mark + 1 < m_marks.size() ? m_marks[mark + 1].start : m_end;
        for (std::size_t i = rows; i-- > 0;) each(row_text(starts[i], starts[i + 1]));
    }
}

// The kept rows and their index are written over the old ones, one comma
// apart, from the front. What is written never reaches what is still to be
// read: a row's new place is no later than its old one (every row before it
// kept at most its own text and one comma), and a kept row's new step (the
// row before it and one comma) is no longer than the old step after that row
// before it, which the walk has read.
void LogRows::keep_rows(const std::function<bool(std::string_view row)>& keep) {
    std::size_t kept = 0;
    std::size_t write = 0;
    std::size_t step_write = 0;
    std::size_t last_start = 0;
    for (Iterator row = begin(); row.index() < m_count; ++row) {
        const std::string_view text = *row;
        if (!keep(text)) continue;
        if (kept > 0) m_text[write++] = ',';
        const std::size_t start = write;
        std::memmove(m_text.data() + start, text.data(), text.size());
        write += text.size();
        if (kept > 0) step_write += put_step(m_steps.data() + step_write, start - last_start);
        if (kept % k_rows_per_mark == 0) m_marks[kept / k_rows_per_mark] = {start, step_write};
        last_start = start;
        ++kept;
    }
    if (kept == 0) {
        *this = LogRows();
        return;
    }
    m_text.resize(write);
    m_steps.resize(step_write);
    m_marks.resize((kept + k_rows_per_mark - 1) / k_rows_per_mark);
    m_count = kept;
    m_last_start = last_start;
    m_end = write;
}

void LogRows::append_rows(const LogRows& rows) {
    if (&rows == this) {
        const LogRows copy = rows;
        append_rows(copy);
        return;
    }
    if (rows.empty()) return;
    // What follows the last row's text (an array's closing bracket) goes.
    if (empty()) {
        m_text.clear();
    } else {
        m_text.resize(m_end);
    }
    for (const std::string_view row : rows) append_row_text(row);
}

bool LogRows::merge_runs(LogRows& into,
                         const std::function<std::int64_t(std::string_view row)>& key) const {
    Iterator next = begin();
    bool first = true;
    while (next.index() < m_count) {
        // A run: rows whose keys do not increase.
        const Iterator run = next;
        std::int64_t previous = key(*next);
        std::int64_t next_key = 0;
        for (++next; next.index() < m_count; ++next) {
            next_key = key(*next);
            if (next_key > previous) break;
            previous = next_key;
        }
        if (next.index() == m_count) {
            if (first) return false;
            for (Iterator row = run; row.index() < m_count; ++row) into.append_row_text(*row);
            break;
        }
        first = false;
        // Merged with the run after it, whose end is found as it is read; of
        // equal keys the earlier run's row goes first.
        const std::size_t run_end = next.index();
        Iterator a = run;
        std::int64_t a_key = key(*a);
        Iterator b = next;
        std::int64_t b_key = next_key;
        bool b_in_run = true;
        const auto take_b = [&] {
            into.append_row_text(*b);
            const std::int64_t taken = b_key;
            ++b;
            b_in_run = b.index() < m_count && (b_key = key(*b)) <= taken;
        };
        while (a.index() < run_end && b_in_run) {
            if (a_key >= b_key) {
                into.append_row_text(*a);
                ++a;
                if (a.index() < run_end) a_key = key(*a);
            } else {
                take_b();
            }
        }
        for (; a.index() < run_end; ++a) into.append_row_text(*a);
        while (b_in_run) take_b();
        next = b;
    }
    return !first;
}

void LogRows::sort_rows_descending(const std::function<std::int64_t(std::string_view row)>& key) {
    for (;;) {
        LogRows merged;
        // The merged rows are one comma apart, so their text and steps are
        // no longer than these (the last row may gain one step).
        merged.m_text.reserve(m_end);
        merged.m_steps.reserve(m_steps.size() + 10);
        merged.m_marks.reserve(m_marks.size());
        if (!merge_runs(merged, key)) return;
        *this = std::move(merged);
    }
}

}  // namespace quarn
