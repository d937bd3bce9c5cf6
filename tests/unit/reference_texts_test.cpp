// The completion scripts, the help texts, the docs summary and the skill are
// compiled in at build time; they must be exactly what the generators write
// from the grammar and documents of this build.
#include "docs/reference_texts.hpp"

#include <gtest/gtest.h>

#include "cli/parse.hpp"

namespace quarn {
namespace {

TEST(ReferenceTexts, CompiledInEqualsGenerated) {
    for (ReferenceText which : k_reference_texts_in_order) {
        SCOPED_TRACE(static_cast<int>(which));
        const std::string generated = generate_reference_text(which);
        EXPECT_FALSE(generated.empty());
        EXPECT_EQ(reference_text(which), generated);
    }
}

TEST(ReferenceTexts, CompiledInHelpOfEveryCommandEqualsGenerated) {
    const std::vector<CommandHelp> generated = generate_command_helps();
    const std::vector<CommandHelp> compiled = compiled_command_helps();
    ASSERT_EQ(compiled.size(), generated.size());
    for (std::size_t i = 0; i < generated.size(); ++i) {
        SCOPED_TRACE(generated[i].path);
        EXPECT_EQ(compiled[i], generated[i]);
        EXPECT_FALSE(generated[i].short_form.empty());
        EXPECT_EQ(command_help_text(generated[i].path, false), generated[i].short_form);
        EXPECT_EQ(command_help_text(generated[i].path, true), generated[i].long_form);
    }
    // Hidden commands have their help too; a path the grammar lacks has none.
    EXPECT_TRUE(command_help_text("credential-helper", false).has_value());
    EXPECT_FALSE(command_help_text("secrets nosuch", false).has_value());
    EXPECT_FALSE(command_help_text("db", false).has_value());  // an alias, not a path
}

// `quarn --help` answers with the compiled-in help; it must be what the
// parser prints for the same line.
TEST(ReferenceTexts, RootHelpIsTheParsersHelp) {
    for (const char* flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const ParseOutcome outcome = parse_command_line({"quarn", flag});
        const auto* exit = std::get_if<ParseExit>(&outcome);
        ASSERT_NE(exit, nullptr);
        EXPECT_EQ(exit->exit_code, 0);
        EXPECT_EQ(exit->out, generate_command_help({}, true));
        // The same through the parser's own road: a name other than quarn.
        const ParseOutcome renamed = parse_command_line({"/opt/bin/quarn", "--json", flag});
        const auto* renamed_exit = std::get_if<ParseExit>(&renamed);
        ASSERT_NE(renamed_exit, nullptr);
        EXPECT_EQ(renamed_exit->out, exit->out);
    }
}

}  // namespace
}  // namespace quarn
