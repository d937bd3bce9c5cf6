// JSON text walked in place, against the JSON reader's tree of the same text:
// the analytical answers of `logs` are read and printed from their text, never
// as trees, and must come out exactly as the tree would. The input is any
// bytes, repaired to UTF-8 as an answer's body is.
//
// Promises checked: the check takes exactly what the reader takes; the
// compact form written from the text is `compact_json` of the tree, and its
// start is the start of it; members found in the text (the last of a key
// written twice, keys in order) are the tree's; the stats and SQL renderings
// and the scan line of the text as it came are those of its compact form.
#include <string>

#include "api/json_read.hpp"
#include "api/json_walk.hpp"
#include "logs/analytics_render.hpp"
#include "support/fuzz_support.hpp"
#include "util/text.hpp"

namespace {

using quarn::json;
using quarn::fuzz::check;

std::string compact_of(std::string_view value) {
    std::string out;
    quarn::write_compact_json(value, [&](std::string_view piece) { out += piece; });
    return out;
}

void check_members(std::string_view root, const json& tree) {
    const quarn::SortedMembers members(root);
    check(members.size() == tree.size(), "the text and the tree count other members",
          std::string(root));
    std::size_t i = 0;
    for (const auto& [key, value] : tree.items()) {
        const quarn::JsonMember member = members[i++];
        check(quarn::json_string_text(member.key) == key, "a member out of the tree's order", key);
        check(compact_of(member.value) == quarn::compact_json(value),
              "a member's value is not the tree's", key);
        const auto found = quarn::json_member(root, key);
        check(found && compact_of(*found) == quarn::compact_json(value),
              "the member found by its key is not the tree's", key);
        const std::string quoted = quarn::compact_json(json(key));
        check(members.find(quoted) == member.value, "the member looked up is another", key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text =
        quarn::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto checked = quarn::check_json_text(text);
    const auto tree = quarn::parse_json(text);
    check(checked.ok() == tree.ok(), "the check and the reader disagree", text);
    if (!tree) return 0;

    const std::string_view root = quarn::json_root(*checked);
    const std::string compact = quarn::compact_json(*tree);
    check(compact_of(root) == compact, "the compact form differs from the tree's", text);
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{7}, std::size_t{64}}) {
        const std::string start = quarn::compact_json_prefix(root, bytes);
        check(compact.starts_with(start) && start.size() >= std::min(bytes, compact.size()),
              "the start of the compact form is not its start", text);
    }
    if (tree->is_object()) check_members(root, *tree);
    if (tree->is_array()) {
        quarn::JsonElementCursor elements(root);
        std::size_t count = 0;
        while (const auto element = elements.next()) {
            check(
                count < tree->size() && compact_of(*element) == quarn::compact_json((*tree)[count]),
                "an element is not the tree's", text);
            ++count;
        }
        check(count == tree->size(), "the text and the tree count other elements", text);
    }
    if (tree->is_number()) {
        const bool held = tree->is_number_unsigned() ||
                          (tree->is_number_integer() && tree->get<std::int64_t>() >= 0);
        check(quarn::json_uint64(root).has_value() == held, "a count read otherwise", text);
    }
    check(quarn::render_stats(*checked) == quarn::render_stats(*tree),
          "the histogram of the text differs from the tree's", text);
    check(quarn::render_sql_table(*checked) == quarn::render_sql_table(*tree),
          "the table of the text differs from the tree's", text);
    check(quarn::scan_meta_line(*checked) == quarn::scan_meta_line(*tree),
          "the scan line of the text differs from the tree's", text);
    return 0;
}
