// The PowerShell script: a native argument completer with the same tables
// and walk as the other shells, over the command's elements before the
// cursor.
#include <sstream>

#include "docs/completion_tree.hpp"

namespace quarn {

namespace {

// A PowerShell array of single-quoted words. The first element is found by the text still being
// "@(", so no words give "@()".
std::string array(const std::vector<std::string>& words) {
    std::string text = "@(";
    for (const auto& word : words) text += (text.size() == 2 ? "" : ", ") + quote_doubling(word);
    return text + ")";
}

// Hashtables, which PowerShell never flattens into the surrounding array.
std::string entry(const std::string& name, const std::string& about) {
    // An empty description falls back to the name, so every completion result carries some tooltip
    // text.
    return "@{ Name = " + quote_doubling(name) +
           "; About = " + quote_doubling(about.empty() ? name : about) + " }";
}

// Joins hashtable literals that are already formed, without quoting them again as array would.
std::string entries_array(const std::vector<std::string>& items) {
    std::string text = "@(";
    for (const auto& item : items) text += (text.size() == 2 ? "" : ", ") + item;
    return text + ")";
}

// Writes three hashtables inside the script block. $entries maps "key:word" to the next command
// key. $valueOptions maps each name of a value-taking option to its fixed words. $offers maps a
// command key to its subcommands, options and positional words, with no free flag.
void write_tables(std::ostringstream& out, const std::vector<CompletionNode>& nodes) {
    out << "    $entries = @{\n";
    for (const CompletionNode& node : nodes) {
        for (const auto& [word, key] : node.entries) {
            out << "        " << quote_doubling(node.key + ":" + word) << " = "
                << quote_doubling(key) << "\n";
        }
    }
    out << "    }\n    $valueOptions = @{\n";
    for (const CompletionNode& node : nodes) {
        for (const CompletionOption& option : node.options) {
            // Only value-taking options are listed, because the walk takes a hit here to mean the
            // next element is skipped.
            if (!option.takes_value) continue;
            for (const auto& name : option.names) {
                out << "        " << quote_doubling(node.key + ":" + name) << " = "
                    << array(option.values) << "\n";
            }
        }
    }
    out << "    }\n    $offers = @{\n";
    for (const CompletionNode& node : nodes) {
        std::vector<std::string> subcommands;
        for (const CompletionChild& child : node.children) {
            subcommands.push_back(entry(child.name, child.about));
        }
        std::vector<std::string> options;
        for (const CompletionOption& option : node.options) {
            for (const auto& name : option.names) options.push_back(entry(name, option.help));
        }
        out << "        " << quote_doubling(node.key)
            << " = @{\n            Subcommands = " << entries_array(subcommands)
            << "\n            Options = " << entries_array(options)
            << "\n            Values = " << array(node.values) << "\n        }\n";
    }
    out << "    }\n";
}

}  // namespace

std::string powershell_completion_script(const std::vector<CompletionNode>& nodes) {
    std::ostringstream out;
    out << "# PowerShell completion for quarn. Load it in your profile with:\n"
           "#     quarn completions powershell | Out-String | Invoke-Expression\n"
           "using namespace System.Management.Automation\n\n"
           "Register-ArgumentCompleter -Native -CommandName 'quarn' -ScriptBlock {\n"
           "    param($wordToComplete, $commandAst, $cursorPosition)\n";
    write_tables(out, nodes);
    // The walk stops at the first element whose end reaches the cursor, so the word being typed is
    // not walked. $prev is the last element walked, which names the value option when $skip is
    // still set, and '--' ends with no results. The final filter uses -like, so wildcard
    // characters in the typed text act as patterns.
    out << R"(    $cmd = 'quarn'
    $skip = $false
    $prev = ''
    $elements = $commandAst.CommandElements
    for ($i = 1; $i -lt $elements.Count; $i++) {
        $element = $elements[$i]
        if ($element.Extent.EndOffset -ge $cursorPosition) { break }
        $word = $element.Extent.Text
        $prev = $word
        if ($skip) { $skip = $false; continue }
        if ($word -eq '--') { return }
        $step = "${cmd}:${word}"
        if ($entries.ContainsKey($step)) {
            $cmd = $entries[$step]
        } elseif ($valueOptions.ContainsKey($step)) {
            $skip = $true
        }
    }
    $results = @()
    if ($skip) {
        foreach ($value in $valueOptions["${cmd}:${prev}"]) {
            $results += [CompletionResult]::new($value, $value, [CompletionResultType]::ParameterValue, $value)
        }
    } else {
        $offer = $offers[$cmd]
        if ($wordToComplete.StartsWith('-')) {
            foreach ($option in $offer.Options) {
                $results += [CompletionResult]::new($option.Name, $option.Name, [CompletionResultType]::ParameterName, $option.About)
            }
        } else {
            foreach ($sub in $offer.Subcommands) {
                $results += [CompletionResult]::new($sub.Name, $sub.Name, [CompletionResultType]::ParameterValue, $sub.About)
            }
            foreach ($value in $offer.Values) {
                $results += [CompletionResult]::new($value, $value, [CompletionResultType]::ParameterValue, $value)
            }
        }
    }
    $results | Where-Object { $_.CompletionText -like "$wordToComplete*" }
}
)";
    return out.str();
}

}  // namespace quarn
