// The zsh script: the same walk as bash's over `words` up to CURRENT, then
// `_describe` for subcommands and options (with their help) and `compadd`
// for the fixed words of arguments and option values. It works both from a
// folder on fpath (as `_quarn`) and sourced after compinit.
#include <sstream>

#include "docs/completion_tree.hpp"

namespace quarn {

namespace {

// "name:description" for _describe, a colon in the name escaped.
std::string described(const std::string& name, const std::string& about) {
    // Each colon in the name gets a backslash so that _describe does not split there. The help is
    // added after an unescaped colon only when it is not empty, and the pair is quoted as one
    // array element. For example, name "a:b" with help "x" gives 'a\:b:x'.
    std::string escaped;
    for (char c : name) {
        if (c == ':') escaped += '\\';
        escaped += c;
    }
    return quote_posix(about.empty() ? escaped : escaped + ":" + about);
}

// Each word is quoted and led by a space, so an empty list adds nothing inside the caller's "( )"
// or after "compadd --".
std::string word_list(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += " " + quote_posix(word);
    return text;
}

void write_values(std::ostringstream& out, const std::vector<CompletionNode>& nodes) {
    // This part runs only when the walk ended on an option that takes a value, so skip is still
    // set. The case key pairs the command's key with that option word, which lets the same option
    // on two commands offer different words.
    out << "    if (( skip )); then\n        case \"${cmd}:${words[CURRENT-1]}\" in\n";
    for (const CompletionNode& node : nodes) {
        for (const CompletionOption& option : node.options) {
            if (option.values.empty()) continue;
            // "--" keeps compadd from reading a value that starts with "-" as a flag of its own.
            out << "            " << posix_patterns(node.key, option.names) << ") compadd --"
                << word_list(option.values) << " ;;\n";
        }
    }
    // A value option with no fixed words falls through to files. The return keeps subcommands and
    // options from being offered where a value belongs.
    out << "            *) _files ;;\n        esac\n        return\n    fi\n";
}

void write_offers(std::ostringstream& out, const std::vector<CompletionNode>& nodes) {
    out << "    case $cmd in\n";
    for (const CompletionNode& node : nodes) {
        // There is one arm per node, filling the arrays that the tail of the script reads.
        out << "        " << quote_posix(node.key) << ")\n            subcommands=(";
        for (const CompletionChild& child : node.children) {
            out << " " << described(child.name, child.about);
        }
        out << " )\n            options=(";
        for (const CompletionOption& option : node.options) {
            // The short and the long name each become an entry, both with the option's help.
            for (const auto& name : option.names) out << " " << described(name, option.help);
        }
        out << " )\n            values=(" << word_list(node.values) << " )\n"
            << "            free=" << (node.free_positional ? 1 : 0) << "\n            ;;\n";
    }
    out << "    esac\n";
}

}  // namespace

std::string zsh_completion_script(const std::vector<CompletionNode>& nodes) {
    std::ostringstream out;
    // The walk starts at index 2 because words[1] is the program's name, and it stops before
    // CURRENT, the word being completed. At the end, a file on fpath is run as _quarn directly,
    // while a sourced copy registers through compdef.
    out << "#compdef quarn\n"
           "# zsh completion for quarn. Save it as _quarn in a folder on $fpath, or\n"
           "# load it after compinit with: source <(quarn completions zsh)\n"
           "_quarn() {\n"
           "    local cmd=quarn word i skip=0 free=0\n"
           "    local -a subcommands options values\n"
           "    for (( i = 2; i < CURRENT; i++ )); do\n"
           "        word=${words[i]}\n"
           "        if (( skip )); then skip=0; continue; fi\n"
           "        if [[ $word == -- ]]; then _files; return; fi\n";
    // write_values must come after "done" because it reads the skip left by the last finished
    // word.
    write_posix_walk(out, nodes);
    out << "    done\n";
    write_values(out, nodes);
    write_offers(out, nodes);
    // Options are offered when the word starts with "-" or when the command takes nothing else.
    // Otherwise subcommands, fixed values and files may all be offered together.
    out << "    if [[ ${words[CURRENT]} == -* ]] || (( ${#subcommands} + ${#values} + free == 0 "
           ")); "
           "then\n"
           "        _describe -t options 'option' options\n"
           "        return\n"
           "    fi\n"
           "    (( ${#subcommands} )) && _describe -t commands 'command' subcommands\n"
           "    (( ${#values} )) && compadd -a values\n"
           "    (( free )) && _files\n"
           "    return 0\n"
           "}\n"
           "if [[ ${funcstack[1]} == _quarn ]]; then\n"
           "    _quarn \"$@\"\n"
           "elif (( $+functions[compdef] )); then\n"
           "    compdef _quarn quarn\n"
           "fi\n";
    return out.str();
}

}  // namespace quarn
