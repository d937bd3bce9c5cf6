// The fish script: `__quarn_command` walks the tokens before the cursor to
// the command they name (the same walk as the other shells), and every
// completion is guarded by `__quarn_at KEY`, so each command offers only its
// own subcommands, options and argument words.
#include <sstream>

#include "docs/completion_tree.hpp"

namespace quarn {

namespace {

// Emits __quarn_command, which prints the command key that the tokens before the cursor reach.
// After '--' it prints the fixed key quarn__arguments instead, so only completions guarded by that
// key apply.
void write_walk(std::ostringstream& out, const std::vector<CompletionNode>& nodes) {
    out << "function __quarn_command\n"
           "    set -l tokens (commandline -opc)\n"
           "    set -l cmd quarn\n"
           "    set -l skip 0\n"
           "    for word in $tokens[2..-1]\n"
           "        if test $skip -eq 1\n"
           "            set skip 0\n"
           "            continue\n"
           "        end\n"
           "        if test \"$word\" = --\n"
           "            echo quarn__arguments\n"
           "            return\n"
           "        end\n"
           "        switch \"$cmd:$word\"\n";
    for (const CompletionNode& node : nodes) {
        for (const auto& [word, key] : node.entries) {
            out << "            case " << quote_fish(node.key + ":" + word) << "\n"
                << "                set cmd " << key << "\n";
        }
        // All names of a node's value-taking options share one case arm that sets skip, so the
        // word after such an option is not walked.
        std::string skips;
        for (const auto& name : value_option_names(node)) {
            skips += " " + quote_fish(node.key + ":" + name);
        }
        // A node without value-taking options gets no arm at all.
        if (!skips.empty()) out << "            case" << skips << "\n                set skip 1\n";
    }
    out << "        end\n"
           "    end\n"
           "    echo $cmd\n"
           "end\n\n"
           "function __quarn_at\n"
           "    test (__quarn_command) = $argv[1]\n"
           "end\n\n";
}

// Every line is guarded by __quarn_at with this node's key, so it applies only when the walk ends
// at this command.
void write_node(std::ostringstream& out, const CompletionNode& node) {
    const std::string at = "complete -c quarn -n " + quote_fish("__quarn_at " + node.key);
    // -f turns off file completion for a command that takes no free positional argument.
    if (!node.free_positional) out << at << " -f\n";
    for (const CompletionChild& child : node.children) {
        out << at << " -f -a " << quote_fish(child.name);
        if (!child.about.empty()) out << " -d " << quote_fish(child.about);
        out << "\n";
    }
    if (!node.values.empty())
        out << at << " -f -a " << quote_fish(space_joined(node.values)) << "\n";
    for (const CompletionOption& option : node.options) {
        out << at;
        // A short_name of 0 means the option has no short form.
        if (option.short_name != 0) out << " -s " << option.short_name;
        out << " -l " << option.long_name;
        // An option with fixed words takes one of them as its argument (-x). One that takes a
        // value without fixed words gets -r, which still lets fish offer file names for that
        // argument.
        if (!option.values.empty()) {
            out << " -x -a " << quote_fish(space_joined(option.values));
        } else if (option.takes_value) {
            out << " -r";
        }
        if (!option.help.empty()) out << " -d " << quote_fish(option.help);
        out << "\n";
    }
}

}  // namespace

std::string fish_completion_script(const std::vector<CompletionNode>& nodes) {
    std::ostringstream out;
    out << "# fish completion for quarn. Load it with: quarn completions fish | source\n"
           "# or save it as ~/.config/fish/completions/quarn.fish\n";
    write_walk(out, nodes);
    for (const CompletionNode& node : nodes) write_node(out, node);
    return out.str();
}

}  // namespace quarn
