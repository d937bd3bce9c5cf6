// docs and skill through the built binary: the exact output forms, and where
// `skill --install` puts the file under each home-folder setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the built binary's docs and skill commands in a controlled environment, checking their
// exact output and where `skill --install` writes its file. Each test gets two temporary folders:
// m_home serves as the home and m_cwd as the working directory. run_with() starts from base_env()
// with HOME and USERPROFILE both erased, so the caller's own homes never leak in, then sets each
// one only when asked; run() uses m_home as HOME and leaves USERPROFILE unset.
// default_skill_file() gives the path a plain install is expected to write below a given home.
class SelfDescribing : public testing::Test {
protected:
    struct Homes {
        // nullopt removes the variable, while an empty string sets it to empty, a case that
        // behaves differently.
        std::optional<std::string> home;  // nullopt: unset
        std::optional<std::string> userprofile;
    };
    ProcessResult run(std::vector<std::string> args) {
        return run_with(std::move(args), {m_home.path().string(), std::nullopt});
    }
    ProcessResult run_with(std::vector<std::string> args, const Homes& homes) {
        ProcessSpec spec;
        spec.args = std::move(args);
        spec.env = base_env();
        spec.env.erase("HOME");
        spec.env.erase("USERPROFILE");
        if (homes.home) spec.env["HOME"] = *homes.home;
        if (homes.userprofile) spec.env["USERPROFILE"] = *homes.userprofile;
        spec.cwd = m_cwd.path();
        return run_process(spec);
    }
    fs::path default_skill_file(const fs::path& home) const {
        return home / ".claude" / "skills" / "quarn" / "SKILL.md";
    }

    TempDir m_home;
    TempDir m_cwd;
};

TEST_F(SelfDescribing, DocsTextIsTheIndentedSummary) {
    const ProcessResult r = run({"docs"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("{\n  \"appToml\": {\n")) << r.out;
    EXPECT_TRUE(r.out.ends_with("  \"openapi\": \"/v1/openapi.json\"\n}\n")) << r.out;
    const json docs = json::parse(r.out);
    // Dumping the parsed text again reproduces it byte for byte, so the output uses the JSON
    // library's two-space layout with keys in sorted order. That is why appToml comes first and
    // openapi last.
    EXPECT_EQ(r.out, docs.dump(2) + "\n");

    EXPECT_EQ(docs["cli"], "quarn");
    ASSERT_EQ(docs["commands"].size(), 27u);
    EXPECT_EQ(docs["commands"].front(), "login");
    EXPECT_EQ(docs["commands"].back(), "skill");
    // The hidden commands stay out of the documented list.
    for (const char* hidden : {"pg", "upgrade", "credential-helper"}) {
        EXPECT_EQ(std::count(docs["commands"].begin(), docs["commands"].end(), hidden), 0);
    }
    EXPECT_EQ(docs["exitCodes"], json({{"0", "ok"},
                                       {"1", "failure"},
                                       {"2", "usage"},
                                       {"3", "auth"},
                                       {"4", "not_found"},
                                       {"5", "conflict"},
                                       {"6", "deploy_failed"},
                                       {"7", "timeout"},
                                       {"8", "network"}}));
    EXPECT_EQ(docs["appToml"]["http"]["checks"]["interval"], "dur");
    EXPECT_EQ(docs["appToml"]["network"]["security_groups"], "[string]");
    EXPECT_FALSE(docs["appToml"].contains("static"));
}

TEST_F(SelfDescribing, DocsFullAddsTheLongHelpOnlyInTextMode) {
    const ProcessResult summary = run({"docs"});
    const ProcessResult help = run({"--help"});
    const ProcessResult full = run({"docs", "--full"});
    ASSERT_EQ(full.exit_code, 0) << full.err;
    // In text mode --full appends exactly the --help text to the summary.
    EXPECT_EQ(full.out, summary.out + help.out);

    const ProcessResult json_full = run({"--json", "docs", "--full"});
    ASSERT_EQ(json_full.exit_code, 0) << json_full.err;
    // In JSON mode --full is ignored: one envelope line whose data is the plain summary.
    ASSERT_EQ(std::count(json_full.out.begin(), json_full.out.end(), '\n'), 1) << json_full.out;
    const json envelope = json::parse(json_full.out);
    EXPECT_EQ(envelope["command"], "docs");
    EXPECT_EQ(envelope["ok"], true);
    EXPECT_EQ(envelope["data"], json::parse(summary.out));
}

TEST_F(SelfDescribing, SkillPrintsTheDocumentWithOneFinalLineBreak) {
    const ProcessResult text = run({"skill", "--dir", (m_cwd / "untouched").string()});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_TRUE(text.out.starts_with("---\nname: quarn\ndescription: >-\n")) << text.out;
    // Exactly one final line break.
    EXPECT_TRUE(text.out.ends_with(".\n") && !text.out.ends_with("\n\n"));
    // Without --install, --dir is ignored and no folder is created.
    EXPECT_FALSE(fs::exists(m_cwd / "untouched"));

    const ProcessResult json_print = run({"--json", "skill"});
    ASSERT_EQ(json_print.exit_code, 0) << json_print.err;
    const json envelope = json::parse(json_print.out);
    EXPECT_EQ(envelope["data"]["action"], "print");
    EXPECT_EQ(envelope["data"]["name"], "quarn");
    // bytes equals the size of the text printed above, final line break included.
    EXPECT_EQ(envelope["data"]["bytes"], text.out.size());
    EXPECT_EQ(json_print.out, envelope.dump() + "\n");
}

TEST_F(SelfDescribing, SkillInstallsBelowHomeAndReplacesAnOldCopy) {
    const fs::path file = default_skill_file(m_home.path());
    fs::create_directories(file.parent_path());
    write_file(file, "an older skill");

    const ProcessResult r = run({"skill", "--install"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "quarn: installed Claude Code skill -> " + file.string() + "\n");
    const ProcessResult printed = run({"skill"});
    EXPECT_EQ(read_file(file), printed.out);
    // One entry in the folder after the overwrite: the old copy was replaced in place, with no
    // temporary or backup file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);

    const ProcessResult again = run({"--json", "skill", "--install"});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out,
              R"({"command":"skill","data":{"action":"install","name":"quarn","path":")" +
                  file.string() + "\"},\"ok\":true}\n");
}

TEST_F(SelfDescribing, SkillInstallFolderChoice) {
    const fs::path dir = m_cwd / "a" / "b";
    ASSERT_EQ(run({"skill", "--install", "--dir", dir.string()}).exit_code, 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "SKILL.md"));

    const TempDir profile;
    // With HOME unset, USERPROFILE serves as the home.
    ProcessResult r = run_with({"skill", "--install"}, {std::nullopt, profile.path().string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(default_skill_file(profile.path())));

    // An empty HOME counts as set: the folder is relative to the current one.
    r = run_with({"skill", "--install"}, {std::string(), profile.path().string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "quarn: installed Claude Code skill -> .claude/skills/quarn/SKILL.md\n");
    EXPECT_TRUE(fs::is_regular_file(default_skill_file(m_cwd.path())));
}

TEST_F(SelfDescribing, SkillInstallFailures) {
    // No folder can be made below /dev/null, so creating the skill folder fails with exit 1.
    ProcessResult r = run_with({"skill", "--install"}, {std::string("/dev/null/x"), std::nullopt});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with("error: cannot create /dev/null/x/.claude/skills/quarn: "))
        << r.err;

    // A folder in the file's place: nothing half-written is left beside it.
    fs::create_directories(m_cwd / "d" / "SKILL.md" / "inside");
    r = run({"skill", "--install", "--dir", (m_cwd / "d").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(
        r.err.starts_with("error: cannot write " + (m_cwd / "d" / "SKILL.md").string() + ": "))
        << r.err;
    // The failed write leaves the folder as it was: only the SKILL.md folder inside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_cwd / "d"), fs::directory_iterator()), 1);
}

TEST_F(SelfDescribing, SkillInstallWithoutAnyHome) {
    // With neither variable set, the failure comes as an envelope on standard error with code
    // "failure" and nothing on standard output.
    const ProcessResult r = run_with({"--json", "skill", "--install"}, {});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              R"({"command":"skill","error":{"code":"failure","message":"cannot locate home dir )"
              R"(— set HOME or pass --dir"},"ok":false})"
              "\n");
}

}  // namespace
}  // namespace quarn::test
