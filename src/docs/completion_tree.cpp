/*
 * Turns the command specification tree into a flat list of CompletionNode records, which every
 * shell's script writer reads, and holds the quoting and joining helpers they share. walk visits a
 * command before its subcommands, so the root node comes first. Each command's node is followed by
 * its subtrees and then, if it has subcommands, by a node for the help command. Node keys join
 * names with "__" starting from the root's name, and each node's entries map the words that lead
 * out of it to a child's key. write_posix_walk emits the case arms that bash uses to follow those
 * entries.
 */
#include "docs/completion_tree.hpp"

namespace quarn {

namespace {

// Descriptions for the help and version flags and the help subcommand, none of which comes from an
// ArgSpec.
constexpr std::string_view k_help_flag_text = "Print this help message and exit";
constexpr std::string_view k_version_flag_text = "Print version";
constexpr std::string_view k_help_command_text =
    "Print this message or the help of the given subcommand(s)";

CompletionOption option_of(const ArgSpec& arg) {
    CompletionOption option;
    // The short form is listed before the long one; a short_name of 0 means there is none.
    if (arg.short_name != 0) option.names.push_back(std::string("-") + arg.short_name);
    option.names.push_back("--" + arg.long_name);
    option.short_name = arg.short_name;
    option.long_name = arg.long_name;
    // Folded to one line because every script puts the help in a single-line literal.
    option.help = one_line(arg.help);
    option.takes_value = arg.takes_value();
    option.values = arg.words;
    return option;
}

CompletionOption plain_flag(char short_name, std::string long_name, std::string_view help) {
    CompletionOption option;
    if (short_name != 0) option.names.push_back(std::string("-") + short_name);
    option.names.push_back("--" + long_name);
    option.short_name = short_name;
    option.long_name = std::move(long_name);
    option.help = std::string(help);
    return option;
}

// Sorts each accepted argument three ways. A named argument becomes an option. A positional
// argument with a fixed word set adds those words. Any other positional marks the command as
// taking free text, which the scripts answer with file names.
void add_arguments(CompletionNode& node, const ArgRefs& args) {
    for (const ArgSpec* each : args) {
        const ArgSpec& arg = *each;
        if (!arg.positional()) {
            node.options.push_back(option_of(arg));
        } else if (arg.kind == ValueKind::word_set) {
            node.values.insert(node.values.end(), arg.words.begin(), arg.words.end());
        } else {
            node.free_positional = true;
        }
    }
}

// The `help` subcommand the parser adds beside a command's subcommands: it
// takes the name of one of them.
CompletionNode help_node(const std::string& parent_key, const CommandSpec& parent) {
    CompletionNode node;
    // The key is the parent's key plus the help command's name, matching the entry walk adds for
    // it; hidden subcommands are left out of its words.
    node.key = parent_key + "__" + std::string(k_help_command);
    for (const CommandSpec& sub : parent.subcommands) {
        if (!sub.hidden) node.values.push_back(sub.name);
    }
    node.options.push_back(plain_flag('h', "help", k_help_flag_text));
    return node;
}

void walk(const CommandSpec& spec, const std::string& key, const ArgRefs& from_above,
          std::vector<CompletionNode>& nodes) {
    // args.accepted holds what this command takes, and args.below is what its subcommands receive
    // as from_above.
    const CommandArgs args = command_args(spec, from_above);
    CompletionNode node;
    node.key = key;
    add_arguments(node, args.accepted);
    node.options.push_back(plain_flag('h', "help", k_help_flag_text));
    // --version is offered only at the top of the tree, on a command named as the program.
    if (from_above.empty() && spec.name == k_program_name) {
        node.options.push_back(plain_flag(0, "version", k_version_flag_text));
    }
    for (const CommandSpec& sub : spec.subcommands) {
        const std::string sub_key = key + "__" + sub.name;
        node.entries.emplace_back(sub.name, sub_key);
        // Hidden subcommands and aliases still get entries, so typing them walks to the right key,
        // but only visible names are offered as children.
        for (const std::string& alias : sub.aliases) node.entries.emplace_back(alias, sub_key);
        if (!sub.hidden) node.children.push_back({sub.name, one_line(sub.about)});
    }
    // The help subcommand exists only beside other subcommands; it gets an entry and is always
    // offered.
    if (!spec.subcommands.empty()) {
        const std::string help_key = key + "__" + std::string(k_help_command);
        node.entries.emplace_back(std::string(k_help_command), help_key);
        node.children.push_back({std::string(k_help_command), std::string(k_help_command_text)});
    }
    // The node is pushed before recursing, so a parent precedes its subtree.
    nodes.push_back(std::move(node));

    for (const CommandSpec& sub : spec.subcommands) {
        walk(sub, key + "__" + sub.name, args.below, nodes);
    }
    // The help node comes after all the subtrees of its parent.
    if (!spec.subcommands.empty()) nodes.push_back(help_node(key, spec));
}

// Replaces every occurrence of one character with a string; the quoting helpers below build on it.
std::string replaced(std::string_view text, char from, std::string_view to) {
    std::string out;
    for (char c : text) {
        if (c == from) {
            out += to;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::vector<CompletionNode> completion_nodes(const CommandSpec& root) {
    std::vector<CompletionNode> nodes;
    walk(root, root.name, {}, nodes);
    return nodes;
}

std::vector<std::string> value_option_names(const CompletionNode& node) {
    std::vector<std::string> names;
    for (const CompletionOption& option : node.options) {
        if (option.takes_value) names.insert(names.end(), option.names.begin(), option.names.end());
    }
    return names;
}

std::string one_line(std::string_view text) {
    std::string line;
    for (char c : text) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    return line;
}

// A POSIX single-quoted string cannot hold a quote, so each quote closes the string, adds an
// escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string quote_posix(std::string_view text) { return "'" + replaced(text, '\'', "'\\''") + "'"; }

// Backslashes are doubled first, so the backslashes added before quotes are not doubled again.
std::string quote_fish(std::string_view text) {
    return "'" + replaced(replaced(text, '\\', "\\\\"), '\'', "\\'") + "'";
}

// Elvish and PowerShell single quotes write a quote as two quotes: it's becomes 'it''s'.
std::string quote_doubling(std::string_view text) { return "'" + replaced(text, '\'', "''") + "'"; }

std::string space_joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The alternatives of one case arm, each the quoted "key:name". No names give an empty string,
// which callers test for and skip.
std::string posix_patterns(const std::string& key, const std::vector<std::string>& names) {
    std::string patterns;
    for (const auto& name : names)
        patterns += (patterns.empty() ? "" : "|") + quote_posix(key + ":" + name);
    return patterns;
}

// Each entry becomes an arm that sets cmd to the child's key, and a node's value-taking option
// names share one arm that sets skip=1. The caller's own loop surrounds this case.
void write_posix_walk(std::ostream& out, const std::vector<CompletionNode>& nodes) {
    out << "        case \"${cmd}:${word}\" in\n";
    for (const CompletionNode& node : nodes) {
        for (const auto& [word, key] : node.entries) {
            out << "            " << posix_patterns(node.key, {word})
                << ") cmd=" << quote_posix(key) << " ;;\n";
        }
        const std::string skips = posix_patterns(node.key, value_option_names(node));
        if (!skips.empty()) out << "            " << skips << ") skip=1 ;;\n";
    }
    out << "        esac\n";
}

}  // namespace quarn
