// The bash script: `_quarn` walks COMP_WORDS up to the cursor to find the
// command (skipping the value after an option that takes one, stopping at
// "--"), then offers that command's options, subcommands or argument words.
// An empty answer falls back to file names (`-o default`).
#include <sstream>

#include "docs/completion_tree.hpp"

namespace quarn {

namespace {

// When the word before the cursor is an option that takes a value, completes from that option's
// fixed words and returns. Options without fixed words get no case arm, so COMPREPLY stays empty
// and bash falls back to file names.
void write_values(std::ostringstream& out, const std::vector<CompletionNode>& nodes) {
    out << "    if (( skip )); then\n        case \"${cmd}:${prev}\" in\n";
    for (const CompletionNode& node : nodes) {
        for (const CompletionOption& option : node.options) {
            if (option.values.empty()) continue;
            out << "            " << posix_patterns(node.key, option.names)
                << ") COMPREPLY=($(compgen -W " << quote_posix(space_joined(option.values))
                << " -- \"$cur\")) ;;\n";
        }
    }
    out << "        esac\n        return 0\n    fi\n";
}

// Sets opts, words and free for each command key, with subcommands listed before positional words.
// A key missing from the case leaves all three at the defaults declared at the top of _quarn.
void write_offers(std::ostringstream& out, const std::vector<CompletionNode>& nodes) {
    out << "    case \"$cmd\" in\n";
    for (const CompletionNode& node : nodes) {
        std::vector<std::string> options;
        for (const CompletionOption& option : node.options) {
            options.insert(options.end(), option.names.begin(), option.names.end());
        }
        std::vector<std::string> words;
        for (const CompletionChild& child : node.children) words.push_back(child.name);
        words.insert(words.end(), node.values.begin(), node.values.end());
        out << "        " << quote_posix(node.key)
            << ") opts=" << quote_posix(space_joined(options))
            << "; words=" << quote_posix(space_joined(words))
            << "; free=" << (node.free_positional ? 1 : 0) << " ;;\n";
    }
    out << "    esac\n";
}

}  // namespace

// The walk loop stops before COMP_CWORD, so the word being typed never moves cmd. skip left set by
// the last walked word means prev is a value-taking option, which write_values handles before any
// offer.
std::string bash_completion_script(const std::vector<CompletionNode>& nodes) {
    std::ostringstream out;
    out << "# bash completion for quarn. Load it with: source <(quarn completions bash)\n"
           "_quarn() {\n"
           "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\" cmd=quarn word i skip=0\n"
           "    local opts='' words='' free=0\n"
           "    COMPREPLY=()\n"
           "    (( COMP_CWORD > 0 )) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
           "    for (( i = 1; i < COMP_CWORD; i++ )); do\n"
           "        word=\"${COMP_WORDS[i]}\"\n"
           "        if (( skip )); then skip=0; continue; fi\n"
           "        [[ \"$word\" == -- ]] && return 0\n";
    write_posix_walk(out, nodes);
    out << "    done\n";
    write_values(out, nodes);
    write_offers(out, nodes);
    // Options are offered when the word starts with '-', or when the command has neither words nor
    // a free positional. Otherwise words are offered even when empty, so a free positional ends in
    // an empty reply and the file-name fallback.
    out << "    if [[ \"$cur\" == -* || ( -z \"$words\" && $free == 0 ) ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "    fi\n"
           "    return 0\n"
           "}\n"
           "complete -F _quarn -o bashdefault -o default quarn\n";
    return out.str();
}

}  // namespace quarn
