// The failure roads of a static deploy that need no registry: the real binary
// against the fake platform, each ending before anything is deployed. The
// successful road, with a real registry, is in tests/peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/http_client.hpp"
#include "support/app_folder_test.hpp"
#include "support/link_fan_out.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

constexpr const char* k_registry = "/v1/projects/demo/registry";
constexpr const char* k_apps = "/v1/projects/demo/apps";
constexpr const char* k_token = "/v1/registry/token";
constexpr const char* k_no_registry =
    "this platform has no OCI registry configured, so there is nowhere to store the site "
    "artifact (an operator must set it under Admin → Registry)";

// However the site folder is built, packing it stays within this address
// space; the address sanitizer reserves far more for itself, so its builds
// run without the cap.
constexpr unsigned long k_packing_memory_bound = 256ul << 20;

// Folders `depth` deep below `site`, each holding the next, "d", and an empty
// one, "c", that the walk keeps waiting while it goes down.
void make_deep_folders(const std::filesystem::path& site, int depth) {
    std::filesystem::path folder = site;
    for (int i = 0; i < depth; ++i) {
        std::filesystem::create_directories(folder / "c");
        folder /= "d";
    }
    std::filesystem::create_directories(folder);
}

class StaticDeployFailure : public AppFolderTest {
protected:
    void SetUp() override {
        write_app_toml("");
        write_file(m_dir / "dist" / "index.html", "<h1>hi</h1>\n");
        // Nothing listens on port 1: the push fails at once if it gets there.
        m_fake.on("GET", k_registry, Reply::json(200, {{"spec", {{"domain", "127.0.0.1:1"}}}}));
        m_fake.on("GET", k_apps, Reply::json(200, json::array()));
        m_fake.on("GET", k_token, Reply::json(200, {{"token", "registry-jwt"}}));
        m_fake.on("POST", k_apps, Reply::json(200, {{"metadata", {{"id", "app-1"}}}}));
    }

    void write_app_toml(const std::string& static_table) {
        write_file(m_dir / "app.toml",
                   "app = \"site\"\nproject = \"demo\"\nkind = \"static\"\n\n"
                   "[static]\n" +
                       static_table);
    }

    // A failed static deploy posts nothing.
    void expect_nothing_deployed() { EXPECT_TRUE(m_fake.requests_to("POST", k_apps).empty()); }
};

TEST_F(StaticDeployFailure, NoRegistryHostEndsBeforePacking) {
    // Without a site folder too: the registry is asked first.
    std::filesystem::remove_all(m_dir / "dist");
    const json answers[] = {
        json::object(),
        {{"spec", json::object()}},
        {{"spec", {{"domain", ""}}}},
        {{"spec", {{"domain", " \t\n"}}}},
        {{"spec", {{"domain", 5}}}},
        {{"spec", {{"domain", nullptr}}}},
        json::array(),
    };
    for (const json& answer : answers) {
        SCOPED_TRACE(answer.dump());
        m_fake.on("GET", k_registry, Reply::json(200, answer));
        const ProcessResult r = quarn({"deploy"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, std::string("error: ") + k_no_registry + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(m_fake.requests_to("GET", k_token).empty());
    expect_nothing_deployed();

    m_fake.on("GET", k_registry, Reply::json(404, {{"detail", "project not found"}}));
    const ProcessResult missing = quarn({"deploy"});
    EXPECT_EQ(missing.exit_code, 4);
    EXPECT_EQ(missing.err, "error: project not found\n");
}

TEST_F(StaticDeployFailure, PackingFailureIsAUsageErrorWithThePackersMessage) {
    struct Case {
        std::string name;
        std::string static_table;
        std::string message;
    };
    std::filesystem::remove_all(m_dir / "dist");
    std::filesystem::create_directories(m_dir / "empty" / "sub");
    write_file(m_dir / ".env", "SECRET=1\n");
    write_file(m_dir / "leaky" / "index.html", "x");
    std::filesystem::create_symlink("../.env", m_dir / "leaky" / "env");
    write_file(m_dir / "twins" / "a" / "b", "1");
    write_file(m_dir / "twins" / "a\\b", "2");
    write_file(m_dir / "climb" / "..\\..\\..\\etc\\cron.d\\evil", "* * * * * root sh\n");
    write_file(m_dir / "rooted" / "\\abs\\path.txt", "x");
    make_link_fan_out(m_dir / "fan", 20);
    // 999 links to a folder of 20,000 files: 20 million paths, past any list
    // a deploy may hold.
    make_links_to_one_folder(m_dir / "wide", 999, 20000);
    // The walk's own bookkeeping for the folders it waits to list must not
    // grow with the square of their depth.
    make_deep_folders(m_dir / "deep", 1500);
    const std::string not_plain =
        ", which is not a plain path below the site folder (backslashes become \"/\") — rename "
        "it";
    const Case cases[] = {
        {"default folder missing", "",
         "dist is not a directory — set [static].dir to your build output"},
        {"folder is a file", "dir = \"app.toml\"\n",
         "app.toml is not a directory — set [static].dir to your build output"},
        {"no files", "dir = \"empty\"\n", "empty contains no files — nothing to deploy"},
        {"no files, 1500 folders deep", "dir = \"deep\"\n",
         "deep contains no files — nothing to deploy"},
        {"link leading out", "dir = \"leaky\"\n",
         "leaky/env is a symbolic link to ../.env, outside the site folder — copy what it points "
         "to into the folder or remove the link"},
        {"two files, one entry", "dir = \"twins\"\n",
         "twins/a/b and twins/a\\b would both be packed as a/b — rename one of them"},
        {"backslashes climbing out", "dir = \"climb\"\n",
         "climb/..\\..\\..\\etc\\cron.d\\evil would be packed as ../../../etc/cron.d/evil" +
             not_plain},
        {"leading backslash", "dir = \"rooted\"\n",
         "rooted/\\abs\\path.txt would be packed as /abs/path.txt" + not_plain},
        {"link fan-out", "dir = \"fan\"\n",
         "fan/f011/a/a/a/a/b/a/b/b/b: symbolic links reach this folder by more than 1000 paths, "
         "the most packing follows into one folder — remove links that lead into it again and "
         "again"},
        {"links adding millions of paths", "dir = \"wide\"\n",
         "wide/l993: symbolic links to folders, this one among them, add more than 100000 paths "
         "to the site, the most packing follows — remove links that lead into large folders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_app_toml(c.static_table);
        ProcessSpec spec = m_env.spec({"--json", "deploy"});
        if (!k_address_sanitizer) spec.address_space_limit = k_packing_memory_bound;
        const ProcessResult r = run_process(spec);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, json({{"command", "deploy"},
                               {"error", {{"code", "usage"}, {"message", c.message}}},
                               {"ok", false}})
                                 .dump() +
                             "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(m_fake.requests_to("GET", k_token).empty());
    expect_nothing_deployed();
}

TEST_F(StaticDeployFailure, RefusedOrUnreadableTokenIsAnAuthError) {
    struct Case {
        Reply reply;
        std::string message;
    };
    const Case cases[] = {
        {Reply::text(403, "no registry.write"),
         "registry token denied (403 Forbidden) — do you have registry.write on demo? "
         "no registry.write"},
        {Reply::json(200, {{"token", 7}, {"access_token", "a"}}),
         "registry token response had no token"},
        // A token past the size of any answer read whole is not read.
        {Reply::text(200, R"({"token":"registry-jwt"})" + std::string(k_max_answer_bytes, ' ')),
         "registry token request failed: the answer's body is larger than " +
             std::to_string(k_max_answer_bytes) + " bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        m_fake.on("GET", k_token, c.reply);
        const ProcessResult r = quarn({"deploy"});
        EXPECT_EQ(r.exit_code, 3);
        // The packing was reported before the registry was asked.
        EXPECT_TRUE(r.out.starts_with("→ packed dist — 1 files, 0 KiB compressed\n")) << r.out;
        EXPECT_EQ(r.err, "error: " + c.message + "\n");
    }
    const auto tokens = m_fake.requests_to("GET", k_token);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(
        tokens.back().target,
        "/v1/registry/token?service=quarn-registry&scope=repository%3Ademo%2Fsite%3Apush%2Cpull");
    expect_nothing_deployed();
}

TEST_F(StaticDeployFailure, PushFailureIsAFailure) {
    const ProcessResult r = quarn({"--json", "deploy"});
    EXPECT_EQ(r.exit_code, 1);
    const json failure = json::parse(r.err);
    EXPECT_EQ(failure["error"]["code"], "failure");
    const std::string message = failure["error"]["message"];
    EXPECT_TRUE(message.starts_with("blob HEAD: ")) << message;
    // One event, the packing; nothing was pushed.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_NE(r.out.find(R"("phase":"packed")"), std::string::npos) << r.out;
    expect_nothing_deployed();
}

}  // namespace
}  // namespace quarn::test
