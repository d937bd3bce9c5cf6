// The completion scripts loaded into the real shells: each script is printed
// by the built binary, sourced by bash, zsh, fish and elvish, and asked to
// complete a few command lines. PowerShell is not packaged for Debian, so its
// script is only checked for its shape.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

struct Case {
    std::vector<std::string> words;  // the last one is being completed
    std::string expected;            // candidates, one per line, in the order offered
};

// Command lines every shell must complete alike.
std::vector<Case> shared_cases() {
    return {
        {{"quarn", "lo"}, "login\nlogout\nlogs\n"},
        {{"quarn", "--api", "http://x", "-a", "web", "st"}, "status\n"},
        {{"quarn", "completions", ""}, "bash\nelvish\nfish\npowershell\nzsh\n"},
        {{"quarn", "db", "cr"}, "create\n"},
        {{"quarn", "pg", "create", "main", "--fs"}, "--fsync\n"},
        {{"quarn", "secrets", "s"}, "set\n"},
        {{"quarn", "help", "sk"}, "skill\n"},
        {{"quarn", "credential"}, ""},  // the credential helper is hidden
        {{"quarn", "upgrade", "--ch"}, "--check\n"},
        {{"quarn", "logs", "sql", "--le"}, "--level\n"},
    };
}

std::string joined(const std::vector<std::string>& words, const std::string& separator) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

// Single-quoted for sh-like shells.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A program on PATH (the test's run_process does not search it).
std::string on_path(const std::string& name) {
    std::istringstream dirs(base_env()["PATH"]);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    ADD_FAILURE() << name << " is not installed (scripts/install-deps.sh installs it)";
    return name;
}

class Completions : public testing::Test {
protected:
    fs::path script(const std::string& shell) {
        ProcessSpec spec;
        spec.args = {"completions", shell};
        spec.env = base_env();
        const ProcessResult r = run_process(spec);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const fs::path path = m_dir / ("quarn." + shell);
        write_file(path, r.out);
        return path;
    }
    ProcessResult shell(const std::string& program, std::vector<std::string> args,
                        const std::string& stdin_data = "") {
        ProcessSpec spec;
        spec.program = program;
        spec.args = std::move(args);
        spec.env = base_env();
        spec.env["HOME"] = m_dir.path().string();
        spec.stdin_data = stdin_data;
        spec.cwd = m_dir.path();
        return run_process(spec);
    }
    static std::string keep_prefixed(const std::string& lines, const std::string& prefix) {
        std::istringstream in(lines);
        std::string out;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(prefix)) out += line + "\n";
        }
        return out;
    }

    TempDir m_dir;
};

TEST_F(Completions, Bash) {
    const fs::path file = script("bash");
    std::string program = "source " + quoted(file.string()) +
                          "\ncomplete -p quarn\n"
                          "t() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(( $# - 1 )); _quarn;"
                          " printf '%s\\n' \"${COMPREPLY[@]}\"; echo '<end>'; }\n";
    std::vector<Case> cases = shared_cases();
    cases.push_back({{"quarn", "logs", "--level", ""}, ""});  // a free value: file names
    cases.push_back({{"quarn", "run", "--", "lo"}, ""});
    for (const Case& c : cases) {
        std::string args;
        for (const auto& word : c.words) args += " " + quoted(word);
        program += "t" + args + "\n";
    }
    const ProcessResult r = shell(on_path("bash"), {"--norc", "--noprofile", "-c", program});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream out(r.out);
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, "complete -o bashdefault -o default -F _quarn quarn");
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words, " "));
        std::string got;
        while (std::getline(out, line) && line != "<end>") {
            if (!line.empty()) got += line + "\n";
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(Completions, Fish) {
    const fs::path file = script("fish");
    for (const Case& c : shared_cases()) {
        SCOPED_TRACE(joined(c.words, " "));
        const std::string line = joined(c.words, " ");
        const ProcessResult r = shell(
            on_path("fish"), {"--no-config", "-c",
                              "source " + quoted(file.string()) + "; complete -C " + quoted(line)});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string names;
        std::istringstream in(r.out);
        for (std::string entry; std::getline(in, entry);) {
            names += entry.substr(0, entry.find('\t')) + "\n";
        }
        EXPECT_EQ(names, c.expected);
    }
    // Descriptions come along.
    const ProcessResult r = shell(on_path("fish"), {"--no-config", "-c",
                                                    "source " + quoted(file.string()) +
                                                        "; complete -C 'quarn upgrade --fo'"});
    EXPECT_EQ(r.out, "--force\tReinstall even when the running version already matches\n");
}

// zsh's completion builtins only run inside the line editor, so they are
// stood in for by functions that print what the script offers; the script's
// own logic runs in the real zsh. The stand-ins do no prefix filtering (zsh
// does that itself), so the cases here check the offered sets.
TEST_F(Completions, Zsh) {
    const fs::path file = script("zsh");
    EXPECT_TRUE(read_file(file).starts_with("#compdef quarn\n"));
    const std::string program =
        "source " + quoted(file.string()) +
        "\n"
        "(( $+functions[_quarn] )) && print defined\n"
        "_describe() { print -rl -- ${${(P)4}%%:*} }\n"
        "compadd() { if [[ $1 == -a ]]; then print -rl -- ${(P)2}; else shift; print -rl -- "
        "\"$@\"; fi }\n"
        "_files() { print -r -- '<files>' }\n"
        "t() { words=(\"$@\"); CURRENT=$#; _quarn; print -r -- '<end>' }\n"
        "t quarn ''\n"
        "t quarn completions ''\n"
        "t quarn db create main --offering ''\n"
        "t quarn logs --level ''\n"
        "t quarn upgrade -\n"
        "t quarn help ''\n";
    const ProcessResult r = shell(on_path("zsh"), {"-f", "-c", program});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> blocks;
    std::istringstream in(r.out);
    std::string block;
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "defined");
    while (std::getline(in, line)) {
        if (line == "<end>") {
            blocks.push_back(block);
            block.clear();
        } else {
            block += line + "\n";
        }
    }
    ASSERT_EQ(blocks.size(), 6u) << r.out;
    EXPECT_TRUE(blocks[0].starts_with("login\nlogout\nwhoami\nconfigure-docker\n")) << blocks[0];
    EXPECT_TRUE(blocks[0].ends_with("completions\nskill\nhelp\n")) << blocks[0];
    EXPECT_EQ(blocks[0].find("credential-helper"), std::string::npos);
    EXPECT_EQ(blocks[1], "bash\nelvish\nfish\npowershell\nzsh\n");
    EXPECT_EQ(blocks[2], "<files>\n");  // --offering takes any word
    EXPECT_EQ(blocks[3], "<files>\n");
    EXPECT_EQ(blocks[4],
              "--check\n--version\n--force\n--json\n--api\n--project\n-a\n--app\n-h\n"
              "--help\n");
    EXPECT_TRUE(blocks[5].starts_with("login\n") && blocks[5].ends_with("skill\n")) << blocks[5];
}

// Elvish's editor module exists only in an interactive shell, so the script
// is loaded the way users load it (eval in rc.elv) into an interactive elvish
// on a pseudo-terminal, and the registered completer is called directly.
// Like zsh, elvish filters by prefix itself, so the prefix is applied here.
TEST_F(Completions, Elvish) {
    const fs::path file = script("elvish");
    const fs::path out = m_dir / "candidates.txt";
    std::string program = "eval (slurp < " + quoted(file.string()) + ")\n";
    for (const Case& c : shared_cases()) {
        std::string words;
        for (const auto& word : c.words) words += " " + quoted(word);
        program += "for c [($edit:completion:arg-completer[quarn]" + words +
                   ")] { if (str:has-prefix $c[stem] " + quoted(c.words.back()) +
                   ") { echo $c[stem] >> " + quoted(out.string()) + " } }; echo '<end>' >> " +
                   quoted(out.string()) + "\n";
    }
    program += "exit\n";
    const ProcessResult r =
        shell(on_path("script"), {"-qec", "elvish -norc", "/dev/null"}, program);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::istringstream in(read_file(out));
    for (const Case& c : shared_cases()) {
        SCOPED_TRACE(joined(c.words, " "));
        std::string got;
        for (std::string line; std::getline(in, line) && line != "<end>";) got += line + "\n";
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(Completions, PowerShellShape) {
    const std::string text = read_file(script("powershell"));
    EXPECT_NE(text.find("Register-ArgumentCompleter -Native -CommandName 'quarn' -ScriptBlock {"),
              std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '{'), std::count(text.begin(), text.end(), '}'));
    EXPECT_EQ(std::count(text.begin(), text.end(), '('), std::count(text.begin(), text.end(), ')'));
    for (const char* entry :
         {"'quarn:db' = 'quarn__pg'", "'quarn__pg:create' = 'quarn__pg__create'",
          "'quarn__completions' = @{",
          "Values = @('bash', 'elvish', 'fish', "
          "'powershell', 'zsh')",
          "'quarn__logs__stats:--level' = @()",
          "@{ Name = '--app'; About = 'Override the app name (else app.toml''s "
          "`app`)' }"}) {
        EXPECT_NE(text.find(entry), std::string::npos) << entry;
    }
    EXPECT_EQ(text.find("Name = 'credential-helper'"), std::string::npos);
}

TEST_F(Completions, JsonEnvelopeFollowsTheScript) {
    ProcessSpec spec;
    spec.env = base_env();
    spec.args = {"completions", "fish"};
    const ProcessResult text = run_process(spec);
    spec.args = {"--json", "completions", "fish"};
    const ProcessResult json_mode = run_process(spec);
    ASSERT_EQ(json_mode.exit_code, 0) << json_mode.err;
    EXPECT_EQ(json_mode.out, text.out +
                                 R"({"command":"completions","data":{"shell":"Fish"},"ok":true})"
                                 "\n");

    spec.args = {"completions", "zsh"};
    const ProcessResult zsh = run_process(spec);
    EXPECT_TRUE(zsh.out.ends_with("    compdef _quarn quarn\nfi\n"));
}

}  // namespace
}  // namespace quarn::test
