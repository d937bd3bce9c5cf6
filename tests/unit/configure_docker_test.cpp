/*
 * Tests the config reader, the cred-helper setter, the config writer and the shim maker, each
 * against real files in a TempDir. read_docker_config gives a result that tests true on success
 * and offers error() otherwise. Its document is changed in place by set_cred_helper and handed
 * back to write_docker_config, the round trip the number test follows. A refused file is checked
 * to be byte for byte as it was. create_shim returns the link's path or a plain error string, and
 * its tests check what stands at the link's name afterwards.
 */
#include "registry/configure_docker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/process.hpp"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// A file that does not exist and one holding only whitespace both succeed with an empty JSON
// object as the document, so callers need no branch of their own for either.
TEST(DockerConfig, MissingOrBlankFileIsAnEmptyObject) {
    TempDir dir;
    auto missing = read_docker_config(dir / "config.json");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->document, json::object());

    // Whitespace only must count as blank, not as the parse error that "not json" gives below.
    write_file(dir / "config.json", " \n");
    auto blank = read_docker_config(dir / "config.json");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->document, json::object());
}

// A fault the reader finds is told at the file's own line and column,
// whatever numbers stand before it.
TEST(DockerConfig, FileThatIsNoObjectIsRefusedAndLeftAlone) {
    // Each case pairs a file's content with a fragment its error message must hold.
    struct Case {
        std::string content;
        std::string why;  // in the message
    };
    // In the last two rows the bad token "tru" is reported at the '}' after it, column 39. Writing
    // 1e400 instead of 22 adds three characters and moves it to 42, so a number too large for a
    // double still counts at its written width.
    const Case cases[] = {
        {"[1,2]", "does not hold a JSON object"},
        {"\"text\"", "does not hold a JSON object"},
        {"{\"auths\": ", "is not valid JSON"},
        {"not json", "is not valid JSON"},
        {"null", "does not hold a JSON object"},
        {R"({"a": 1, "b": 22, "c": 3.5e1, "d": tru})", "line 1, column 39: syntax error"},
        {R"({"a": 1, "b": 1e400, "c": 3.5e1, "d": tru})", "line 1, column 42: syntax error"},
    };
    // Each case gets its own folder, so no earlier content can satisfy the unchanged check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        const fs::path path = dir / "config.json";
        write_file(path, c.content);
        auto config = read_docker_config(path);
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().kind, ErrorKind::failure);
        // The message opens with the path and a space, before the reason.
        EXPECT_TRUE(config.error().message.starts_with(path.string() + " "))
            << config.error().message;
        EXPECT_NE(config.error().message.find(c.why), std::string::npos) << config.error().message;
        EXPECT_NE(config.error().message.find("left unchanged"), std::string::npos);
        // The refusal must not rewrite the file: its bytes are compared with what was written.
        EXPECT_EQ(read_file(path), c.content);
    }
}

// A folder at the config's name is refused as not a regular file, not read as a missing file.
TEST(DockerConfig, FolderInPlaceOfTheFileIsRefused) {
    TempDir dir;
    fs::create_directory(dir / "config.json");
    auto config = read_docker_config(dir / "config.json");
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().message.find("is not a regular file"), std::string::npos)
        << config.error().message;
}

TEST(DockerConfig, AFileFarTooLargeIsRefusedUnread) {
    TempDir dir;
    write_file(dir / "config.json", "{}");
    // Grows the file to 8 << 30 bytes (8 GiB). The reader must refuse it by size, with the
    // system's too-large text and error number in the message, without reading it.
    fs::resize_file(dir / "config.json", std::uintmax_t{8} << 30);
    auto config = read_docker_config(dir / "config.json");
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().message.find("cannot be read (File too large (os error 27))"),
              std::string::npos)
        << config.error().message;
}

TEST(DockerConfig, CredHelperEntryIsSetAndEverythingElseKept) {
    json config = json::parse(R"({
        "auths": {"ghcr.io": {"auth": "c2VjcmV0"}},
        "credsStore": "desktop",
        "credHelpers": {"gcr.io": "gcloud", "reg.example": "old"},
        "experimental": "enabled"
    })");
    // Only credHelpers["reg.example"] changes, from "old" to "quarn". The auths entry, credsStore,
    // the other helper and the unknown "experimental" key all stay as they were.
    set_cred_helper(config, "reg.example");
    EXPECT_EQ(config, json::parse(R"({
        "auths": {"ghcr.io": {"auth": "c2VjcmV0"}},
        "credsStore": "desktop",
        "credHelpers": {"gcr.io": "gcloud", "reg.example": "quarn"},
        "experimental": "enabled"
    })"));
}

TEST(DockerConfig, CredHelpersThatIsNoObjectBecomesOne) {
    // A string, an array, null and a number in place of credHelpers are each replaced by a fresh
    // object holding only the new entry, so the earlier value is not kept.
    for (const std::string helpers : {R"("x")", "[1]", "null", "3"}) {
        SCOPED_TRACE(helpers);
        json config = json::parse(R"({"credHelpers":)" + helpers + "}");
        set_cred_helper(config, "r");
        EXPECT_EQ(config, json::parse(R"({"credHelpers":{"r":"quarn"}})"));
    }
}

TEST(DockerConfig, WrittenWithTwoSpacesSortedKeysAndNoFinalLineFeed) {
    TempDir dir;
    const fs::path path = dir / "config.json";
    json config = json::object();
    config["zeta"] = 1;
    config["credHelpers"] = {{"r", "quarn"}};
    config["auths"] = json::object();
    // The document is the first member of what write_docker_config takes; the second is left
    // empty.
    ASSERT_TRUE(write_docker_config(path, {config, {}}));
    // Keys come out sorted (auths, credHelpers, zeta) though zeta was set first. Each level is
    // indented two spaces, and the text ends at the closing brace.
    EXPECT_EQ(read_file(path),
              "{\n  \"auths\": {},\n  \"credHelpers\": {\n    \"r\": \"quarn\"\n  },\n"
              "  \"zeta\": 1\n}");
    // Exactly one entry in the folder after the write: the config itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

// The JSON library would write these numbers otherwise (1.1, 0, exponent
// form) or not read them at all (1e400); each keeps its text, wherever it
// stands, and a string that looks like numbers is no number.
TEST(DockerConfig, EveryNumberKeepsItsText) {
    struct Case {
        std::string in;   // the member's value as the file has it
        std::string out;  // as written back, when it is laid out anew
    };
    // An empty out means the value is written back as read. Only the array row differs, because
    // its new layout indents by four spaces at its deeper level.
    const Case cases[] = {
        {"12345678901234567890123", ""},
        {"-12345678901234567890123", ""},
        {"18446744073709551616", ""},
        {"-9223372036854775809", ""},
        {"1.10", ""},
        {"-0", ""},
        {"-0.0", ""},
        {"1e400", ""},
        {"-1e-400", ""},
        {"1E5", ""},
        {"2.50E+03", ""},
        {"1e-7", ""},
        {"100", ""},
        {"[1.0,{\"n\":0.10}]", "[\n    1.0,\n    {\n      \"n\": 0.10\n    }\n  ]"},
        {"\"say \\\"1.10\\\" and 2E3\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        TempDir dir;
        const fs::path path = dir / "config.json";
        // The value sits under "kept", beside credHelpers holding 1.50, so numbers at both the top
        // level and one level down must keep their text.
        write_file(path, R"({"kept": )" + c.in + R"(, "credHelpers": {"other": 1.50}})");
        auto config = read_docker_config(path);
        ASSERT_TRUE(config) << config.error().message;
        set_cred_helper(config->document, "r");
        ASSERT_TRUE(write_docker_config(path, *config));
        // credHelpers sorts before "kept", and "other" keeps its trailing zero (1.50) beside the
        // new entry.
        EXPECT_EQ(read_file(path),
                  "{\n  \"credHelpers\": {\n    \"other\": 1.50,\n    \"r\": \"quarn\"\n  },\n"
                  "  \"kept\": " +
                      (c.out.empty() ? c.in : c.out) + "\n}");
    }
}

// The config name is a link to a file with mode 0600; the rewrite must go through the link.
TEST(DockerConfig, RewriteKeepsTheFileModeAndALinkToIt) {
    TempDir dir;
    const fs::path real = dir / "dotfiles-config.json";
    write_file(real, "{}");
    ::chmod(real.c_str(), 0600);
    const fs::path link = dir / "config.json";
    // The link's target is the bare file name, resolved within the same folder.
    fs::create_symlink(real.filename(), link);

    ASSERT_TRUE(write_docker_config(link, {json::parse(R"({"credHelpers":{"r":"quarn"}})"), {}}));
    // The name is still a link, so the write replaced the target's content and not the link.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), "{\n  \"credHelpers\": {\n    \"r\": \"quarn\"\n  }\n}");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // Masking with 07777 keeps only the permission bits, which must still be 0600 after the
    // rewrite.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(DockerConfig, UnwritableFolderNamesThePath) {
    TempDir dir;
    // The parent folder "missing" does not exist, so the write fails. The message names the path
    // and carries the system's error number.
    const fs::path path = dir / "missing" / "config.json";
    auto written = write_docker_config(path, {});
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().message.starts_with("cannot write " + path.string() + ": "))
        << written.error().message;
    EXPECT_NE(written.error().message.find("(os error 2)"), std::string::npos);
}

// The shim is named docker-credential-quarn, in the executable's own folder, and points at the
// bare file name "quarn-1", a relative target.
TEST(Shim, LinksTheExecutableByItsFileName) {
    TempDir dir;
    write_file(dir / "quarn-1", "binary");
    auto shim = create_shim(dir / "quarn-1");
    ASSERT_TRUE(shim) << shim.error();
    EXPECT_EQ(*shim, dir / "docker-credential-quarn");
    EXPECT_EQ(fs::read_symlink(*shim), fs::path("quarn-1"));
}

TEST(Shim, ReplacesWhateverIsThere) {
    TempDir dir;
    const fs::path shim_path = dir / "docker-credential-quarn";
    const auto make_file = [&] { write_file(shim_path, "old copy"); };
    const auto make_link = [&] { fs::create_symlink("old-target", shim_path); };
    const auto make_dangling = [&] { fs::create_symlink(dir / "gone" / "quarn", shim_path); };
    // A regular file, a link to a relative target and a link to an absolute path that does not
    // exist are each in turn replaced by the new link.
    for (const auto& make : {std::function<void()>(make_file), std::function<void()>(make_link),
                             std::function<void()>(make_dangling)}) {
        make();
        auto shim = create_shim(dir / "quarn");
        ASSERT_TRUE(shim) << shim.error();
        EXPECT_EQ(fs::read_symlink(shim_path), fs::path("quarn"));
        // Cleared so the next maker can create its own entry at that name.
        fs::remove(shim_path);
    }
}

// Upgrade keeps a copy of the helper where links cannot be made; a link that
// cannot be made must leave that copy working. The link's temporary name is
// taken by a folder here, which makes the link fail as such a file system does.
TEST(Shim, ALinkThatCannotBeMadeLeavesWhatStoodThere) {
    TempDir dir;
    const fs::path shim_path = dir / "docker-credential-quarn";
    write_file(shim_path, "working copy");
    // The link is first made under ".docker-credential-quarn.tmp-" plus the process id. A
    // non-empty folder there makes that step fail with "File exists".
    fs::create_directories(dir / (".docker-credential-quarn.tmp-" + std::to_string(::getpid())) /
                           "inside");
    auto shim = create_shim(dir / "quarn");
    ASSERT_FALSE(shim);
    EXPECT_EQ(shim.error(), "File exists (os error 17)");
    // The working copy survives, because the link only takes the shim's name after it has been
    // made under the temporary one.
    EXPECT_EQ(read_file(shim_path), "working copy");
}

TEST(Shim, FailureIsReportedAsText) {
    TempDir dir;
    // A non-empty folder in its place cannot be removed, so the link cannot be made.
    fs::create_directories(dir / "docker-credential-quarn" / "inside");
    auto shim = create_shim(dir / "quarn");
    ASSERT_FALSE(shim);
    EXPECT_EQ(shim.error(), "Is a directory (os error 21)");

    // A bare name has no parent folder, so create_shim cannot tell where to put the shim.
    auto no_folder = create_shim("quarn");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "cannot locate the quarn binary directory");
}

}  // namespace
}  // namespace quarn
