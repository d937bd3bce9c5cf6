// The compiled skill must stay true to the program it ships with: every
// command it names exists, and its sections keep their order.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cli/grammar.hpp"
#include "docs/skill.hpp"

namespace quarn {
namespace {

TEST(SkillDocument, NamesOnlyCommandsAndOptionsThatExist) {
    const CommandSpec grammar = quarn_grammar();
    const std::string text(k_skill_md);
    // Group 1 takes any flags between quarn and the word, and group 2 takes the first lower-case
    // word after them, which must name a subcommand somewhere in the grammar.
    const std::regex invocation(R"(quarn((?: --?[a-z-]+)*) ([a-z][a-z-]*))");
    int checked = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), invocation), end; it != end; ++it) {
        const std::string word = (*it)[2];
        // prose: "the quarn platform", "the quarn command line"
        if (word == "platform" || word == "command") continue;
        SCOPED_TRACE(it->str());
        EXPECT_NE(grammar.find_subcommand(word), nullptr);
        ++checked;
    }
    // Keeps the test from passing on nothing: if the pattern stopped matching the document's
    // invocations, 30 or fewer would be checked.
    EXPECT_GT(checked, 30);

    // The lazy prefix makes each backtick span yield only its first long option, so later options
    // in the same span go unchecked.
    const std::regex long_option(R"(`[^`]*?(--[a-z][a-z-]*)[^`]*`)");
    for (std::sregex_iterator it(text.begin(), text.end(), long_option), end; it != end; ++it) {
        const std::string option = (*it)[1];
        SCOPED_TRACE(option);
        bool found = false;
        // A lambda cannot name itself, so it is handed itself as the generic self parameter to
        // recurse through every nested subcommand's args.
        const auto search = [&](const CommandSpec& spec, const auto& self) -> void {
            for (const auto& arg : spec.args) found = found || "--" + arg.long_name == option;
            for (const auto& sub : spec.subcommands) self(sub, self);
        };
        search(grammar, search);
        // --help and --version pass without being looked up in any spec's args.
        found = found || option == "--help" || option == "--version";
        EXPECT_TRUE(found);
    }
}

TEST(SkillDocument, SectionsInOrderAndTrimmedText) {
    const std::string text(k_skill_md);
    std::size_t at = 0;
    for (const char* heading :
         {"\n# quarn — the quarn PaaS CLI\n",
          "\n## Authoritative, version-matched reference — check this before composing commands\n",
          "\n## Agent contract (how to drive it non-interactively)\n",
          "\n## Context resolution (project & app)\n", "\n## The golden path\n",
          "\n## app.toml (the deploy spec)\n", "\n## Common tasks → command\n",
          "\n## Deployments, migrations & upgrade safety\n", "\n## Gotchas\n"}) {
        SCOPED_TRACE(heading);
        // Each search starts where the previous heading was found, so a heading that appears only
        // earlier fails, which enforces the order.
        const std::size_t found = text.find(heading, at);
        ASSERT_NE(found, std::string::npos);
        at = found;
    }
    EXPECT_TRUE(text.ends_with(".\n"));
    // skill_text() must equal the document without its final newline.
    EXPECT_EQ(skill_text(), text.substr(0, text.size() - 1));
}

}  // namespace
}  // namespace quarn
