// The rows of a page of log rows. A page read from the API keeps the text of
// the answer and the place of each row in it: a row is read from its text
// when it is used, never as a tree (a tree costs up to thirty times its text,
// and a page may be as large as any body the client takes). A page that the
// program puts together is kept the same way: the merged rows around hits as
// a copy of their text, the new rows of a follow poll in the pages they came
// in, the rows already shown left out.
//
// What a page costs is bounded by its text, whatever its rows. Besides the
// text, the index takes about one byte a row and 16 bytes for every 64 rows;
// a row takes at least two bytes of the text (its value and a comma), so the
// index of a page of the tiniest rows (`[0,0,…]`) takes at most 0.63 × its
// text, that of rows of a few hundred bytes under 1 %. Each row's place is
// kept as the step from the row before it, in 7-bit groups (one byte below
// 128, two below 16,384, and so on without limit); every 64th row's place is
// kept whole, as a std::size_t, so a row is found by adding at most 63 steps,
// and no page (a body is at most 1 GiB, a merged page a few of them) meets a
// boundary of the offsets. A row's text runs from its place to the next
// row's place, less the comma and white space between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "api/json_text.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

class LogRows {
public:
    class Iterator;

    LogRows() = default;
    LogRows(const std::vector<json>& rows);
    // The elements of `text` when it is one JSON array; no rows when it is
    // JSON of another kind; the JSON reader's description of the fault when
    // it is not JSON.
    static Result<LogRows, std::string> from_json_array(std::string text);

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The row's JSON text, checked by the JSON reader. Finding it adds up to
    // 63 steps; walking the rows (below) adds one a row.
    std::string_view text(std::size_t index) const;
    // The rows' texts in order.
    Iterator begin() const;
    Iterator end() const;
    // Calls `each` with the rows' texts from the last to the first.
    void for_each_row_backwards(const std::function<void(std::string_view row)>& each) const;
    // Forgets the rows `keep` refuses, asked in order; the others keep their
    // order and their text, moved to the front of the page's text, which
    // neither grows nor is copied.
    void keep_rows(const std::function<bool(std::string_view row)>& keep);
    // Copies the text of the rows of `rows` after those of this page.
    void append_rows(const LogRows& rows);
    // Orders the rows by `key`, largest first; rows of equal keys keep their
    // order. A stable merge of the runs the rows already form (a page is
    // newest first, so merged pages are a few runs): each pass copies the
    // text once and asks the keys of the rows it copies again, and the pass
    // that finds one run copies nothing. It takes the text twice at most.
    void sort_rows_descending(const std::function<std::int64_t(std::string_view row)>& key);

private:
    // The place of row 64 × n, and where the step to the row after it begins.
    struct Mark {
        std::size_t start = 0;
        std::size_t step = 0;
    };

    void add_place(std::size_t start);
    // Appends `row` to the text (after a comma) and its place to the index.
    void append_row_text(std::string_view row);
    // One pass of the sort: merges neighbouring runs into `into`; false (and
    // nothing written) when the rows are one run already.
    bool merge_runs(LogRows& into,
                    const std::function<std::int64_t(std::string_view row)>& key) const;
    std::string_view row_text(std::size_t start, std::size_t next) const;

    std::string m_text;
    std::vector<std::uint8_t> m_steps;  // from each row's place to the next one's
    std::vector<Mark> m_marks;
    std::size_t m_count = 0;
    std::size_t m_last_start = 0;  // the place of the last row
    std::size_t m_end = 0;         // where the last row's text ends, at most
};

// Walks the rows in order, reading one step a row.
class LogRows::Iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    Iterator() = default;
    std::string_view operator*() const { return m_rows->row_text(m_start, m_next); }
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return m_index == other.m_index; }
    std::size_t index() const { return m_index; }

private:
    friend class LogRows;
    Iterator(const LogRows& rows, std::size_t index);

    const LogRows* m_rows = nullptr;
    std::size_t m_index = 0;
    std::size_t m_start = 0;  // this row's place
    std::size_t m_next = 0;   // the next row's place, or the end of the last row
    std::size_t m_step = 0;   // where the step after the next row begins
};

}  // namespace quarn
