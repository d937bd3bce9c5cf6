// The elvish script: tables of the command walk and of what each command
// offers, and an arg-completer that walks the typed words through them (the
// same walk as the other shells).
#include <sstream>
#include <utility>
#include <vector>

#include "docs/completion_tree.hpp"

namespace quarn {

namespace {

// An elvish list of quoted words. The first word is found by the text still being the bare
// bracket, so no words give "[]".
std::string list(const std::vector<std::string>& words) {
    std::string text = "[";
    for (const auto& word : words) text += (text.size() == 1 ? "" : " ") + quote_doubling(word);
    return text + "]";
}

// A two-element list of name and description, which the completer reads as [0] and [1].
std::string pair(const std::string& name, const std::string& about) {
    return "[" + quote_doubling(name) + " " + quote_doubling(about) + "]";
}

// A map literal; elvish spells the empty one "[&]".
void write_map(std::ostringstream& out, const std::string& name,
               const std::vector<std::pair<std::string, std::string>>& members) {
    out << "var " << name << " = [";
    // Without the ampersand, an empty map would read as an empty list.
    if (members.empty()) out << "&";
    for (const auto& [key, value] : members)
        out << "\n    &" << quote_doubling(key) << "=" << value;
    out << "\n]\n";
}

// Builds three maps keyed by strings. entries maps "command-key:word" for a subcommand name or
// alias to the next command key. value-options maps "command-key:name" for every name of a
// value-taking option to its fixed words, which may be none. offers maps each command key to its
// subcommands, options, positional words and free flag.
void write_tables(std::ostringstream& out, const std::vector<CompletionNode>& nodes) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::pair<std::string, std::string>> value_options;
    std::vector<std::pair<std::string, std::string>> offers;
    for (const CompletionNode& node : nodes) {
        for (const auto& [word, key] : node.entries) {
            // write_map writes values raw, so the key string is quoted here to become an elvish
            // string literal.
            entries.emplace_back(node.key + ":" + word, quote_doubling(key));
        }
        std::string options;
        for (const CompletionOption& option : node.options) {
            for (const auto& name : option.names) {
                options += " " + pair(name, option.help);
                // Only value-taking options go into value-options, because the completer takes
                // membership there to mean the next word is a value to skip.
                if (option.takes_value) {
                    value_options.emplace_back(node.key + ":" + name, list(option.values));
                }
            }
        }
        std::string subcommands;
        for (const CompletionChild& child : node.children)
            subcommands += " " + pair(child.name, child.about);
        offers.emplace_back(node.key, "[&subcommands=[" + subcommands + "] &options=[" + options +
                                          "] &values=" + list(node.values) + " &free=" +
                                          (node.free_positional ? "$true" : "$false") + "]");
    }
    write_map(out, "entries", entries);
    write_map(out, "value-options", value_options);
    write_map(out, "offers", offers);
}

}  // namespace

std::string elvish_completion_script(const std::vector<CompletionNode>& nodes) {
    std::ostringstream out;
    out << "# elvish completion for quarn. Load it in rc.elv with:\n"
           "#     eval (quarn completions elvish | slurp)\n"
           "use str\n\n";
    write_tables(out, nodes);
    // The completer walks every word except the last, which is the one being typed. A '--'
    // switches to file names. If skip is still set, the last walked word was a value option, which
    // is why $words[-2] names it; its fixed words are offered, or file names when it has none.
    // Options win when the word starts with '-' or when the command offers nothing else and takes
    // no free argument.
    out << R"(
# A fn, not a lambda, so that `return` ends it.
fn complete-quarn {|@words|
    fn candidate {|text about|
        if (eq $about '') {
            edit:complex-candidate $text
        } else {
            edit:complex-candidate $text &display=$text'  '$about
        }
    }
    var cmd = 'quarn'
    var skip = $false
    var current = $words[-1]
    for word $words[1..(- (count $words) 1)] {
        if $skip {
            set skip = $false
            continue
        }
        if (eq $word '--') {
            edit:complete-filename $current
            return
        }
        var step = $cmd':'$word
        if (has-key $entries $step) {
            set cmd = $entries[$step]
        } elif (has-key $value-options $step) {
            set skip = $true
        }
    }
    if $skip {
        var values = $value-options[$cmd':'$words[-2]]
        if (== (count $values) 0) {
            edit:complete-filename $current
        } else {
            for value $values { candidate $value '' }
        }
        return
    }
    var offer = $offers[$cmd]
    var nothing-else = (== 0 (+ (count $offer[subcommands]) (count $offer[values])))
    if (or (str:has-prefix $current '-') (and $nothing-else (not $offer[free]))) {
        for option $offer[options] { candidate $option[0] $option[1] }
        return
    }
    for sub $offer[subcommands] { candidate $sub[0] $sub[1] }
    for value $offer[values] { candidate $value '' }
    if $offer[free] {
        edit:complete-filename $current
    }
}
set edit:completion:arg-completer[quarn] = $complete-quarn~
)";
    return out.str();
}

}  // namespace quarn
