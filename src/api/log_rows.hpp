// The rows of a page of log rows. A page read from the API keeps the text of
// the answer and the place of each row in it: a row is read from its text
// when it is used, never as a tree (a tree costs up to thirty times its text,
// and a page may be as large as any body the client takes), so a page of a
// hundred thousand rows costs little more than its own size. A page that the
// program puts together is kept the same way: the merged rows around hits as
// a copy of their text, the new rows of a follow poll in the pages they came
// in, the rows already shown left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/json_text.hpp"
#include "output/output.hpp"
#include "output/result.hpp"

namespace quarn {

class LogRows {
public:
    LogRows() = default;
    LogRows(const std::vector<json>& rows);
    // The elements of `text` when it is one JSON array; no rows when it is
    // JSON of another kind; the JSON reader's description of the fault when
    // it is not JSON.
    static Result<LogRows, std::string> from_json_array(std::string text);

    std::size_t size() const { return m_spans.size(); }
    bool empty() const { return m_spans.empty(); }
    // The row's JSON text, checked by the JSON reader.
    std::string_view text(std::size_t index) const;
    // Forgets the rows `keep` refuses, asked in order; the others keep theirs.
    // Their text stays until the page goes: nothing is copied.
    void keep_rows(const std::function<bool(std::string_view row)>& keep);
    // Copies the text of the rows of `rows` after those of this page.
    void append_rows(const LogRows& rows);
    // Orders the rows by `key`, largest first; rows of equal keys keep their
    // order. Each key is asked once.
    void sort_rows_descending(const std::function<std::int64_t(std::string_view row)>& key);

private:
    std::string m_text;
    std::vector<TextSpan> m_spans;
};

}  // namespace quarn
