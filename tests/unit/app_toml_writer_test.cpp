/*
 * Tests render_app_toml, both on its own and on the models that init_model builds from
 * InitOptions. Some tests compare the exact text, which fixes the order of sections, the blank
 * line before each header and which fields appear. Others read the text back with parse_app_toml
 * and require a model equal to the one rendered, even for awkward strings. A table with no fields
 * of its own but a checks sub-table gets no header of its own, while an entirely empty table keeps
 * its header.
 */
#include "config/app_toml_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/init_app_toml.hpp"
#include "support/process.hpp"
#include "support/scoped_state.hpp"

namespace quarn {
namespace {

// Renders the model that init_model makes from options, so the tests cover both at once.
std::string init_text(const InitOptions& options) { return render_app_toml(init_model(options)); }

// Given only a name and an image, the output still has every table. The port defaults to 8080,
// replicas to 1 and spa to false, while checks, env, network and cron stay empty.
TEST(InitAppTomlText, WebAppWithImageIsTheTwentyTwoLines) {
    EXPECT_EQ(init_text({.name = "my-api", .image = "ghcr.io/acme/api:1.2"}),
              "app = \"my-api\"\n"
              "kind = \"web\"\n"
              "\n"
              "[deploy]\n"
              "image = \"ghcr.io/acme/api:1.2\"\n"
              "\n"
              "[http]\n"
              "port = 8080\n"
              "\n"
              "[http.checks]\n"
              "\n"
              "[env]\n"
              "\n"
              "[scale]\n"
              "replicas = 1\n"
              "\n"
              "[network]\n"
              "\n"
              "[cron]\n"
              "\n"
              "[static]\n"
              "spa = false\n");
}

// The text shared by every init output below, from the blank line before [http.checks] to the end.
constexpr const char* k_tail =
    "\n[http.checks]\n\n[env]\n\n[scale]\nreplicas = 1\n\n[network]\n\n[cron]\n\n[static]\n"
    "spa = false\n";

TEST(InitAppTomlText, VariantsLeaveOutImageAndHttp) {
    struct Case {
        std::string name;
        InitOptions options;
        std::string expected;
    };
    // Only kind web gets [http] and a port. With any other kind, even Web, the header and the port
    // are dropped, though Web alone would get the default 8080 if treated as web. Without an
    // image, [deploy] stays as an empty table. The name is written unchanged, blanks included.
    const std::vector<Case> cases = {
        {"no image: empty deploy table",
         {.name = "a", .port = 3000},
         std::string("app = \"a\"\nkind = \"web\"\n\n[deploy]\n\n[http]\nport = 3000\n") + k_tail},
        {"worker with a port: no [http], port dropped",
         {.name = "a", .image = "i", .port = 3000, .kind = "worker"},
         std::string("app = \"a\"\nkind = \"worker\"\n\n[deploy]\nimage = \"i\"\n") + k_tail},
        {"kind Web is not web",
         {.name = "a", .kind = "Web"},
         std::string("app = \"a\"\nkind = \"Web\"\n\n[deploy]\n") + k_tail},
        {"blank name written unchanged",
         {.name = " ", .kind = "cron"},
         std::string("app = \" \"\nkind = \"cron\"\n\n[deploy]\n") + k_tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(init_text(c.options), c.expected);
    }
}

TEST(InitAppTomlText, AwkwardTextsReadBackUnchanged) {
    const std::vector<std::string> texts = {
        "plain",
        "",
        "quote\"inside",
        "back\\slash",
        "line\nbreak",
        "carriage\r\nreturn",
        "tab\tand\x01\x1f\x7f controls",
        "''' and \"\"\"",
        "naïve — ünïcødé 🚀",
        "#not a comment",
        "[deploy]",
        "trailing space ",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Each text fills the name, image and kind at once. The list covers quotes, backslashes,
        // line breaks, control bytes, runs of delimiters, non-ASCII text and text that looks like
        // TOML syntax.
        const AppToml model = init_model({.name = text, .image = text, .kind = text});
        auto read = parse_app_toml(render_app_toml(model));
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(*read, model);
        EXPECT_EQ(read->app, text);
        EXPECT_EQ(read->kind, text);
        EXPECT_EQ(read->deploy.image, text);
    }
}

TEST(InitAppTomlText, InvalidUtf8IsReplacedSoTheFileStaysReadable) {
    // init_model replaces the invalid byte with U+FFFD, EF BF BD in UTF-8, before anything is
    // rendered. So the file reads back as the same model.
    const AppToml model = init_model({.name = "bad\xff name"});
    EXPECT_EQ(model.app, "bad\xEF\xBF\xBD name");
    auto read = parse_app_toml(render_app_toml(model));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, model);
}

TEST(AppTomlWriter, EveryFieldRoundTrips) {
    AppToml model;
    model.app = "full";
    model.project = "proj";
    model.kind = "cron";
    model.deploy.image = "img";
    // The values cover odd cases: a negative port, zero replicas, env names that need quotes
    // (including an empty one), an empty command list and a quote inside a security group.
    model.http = {-5, HttpChecks{"/h", "10s", "2s"}};
    model.env = {{"A", "1"}, {"with space", "x"}, {"dot.ted", "y"}, {"", "empty name"}};
    model.scale = {0, "small"};
    model.network = {"default", std::vector<std::string>{"sg 1", "sg\"2"}};
    model.cron = {"0 * * * *", std::vector<std::string>{}};
    model.static_site = {"dist", true, "404.html", std::vector<std::string>{"a", "b"}};
    auto read = parse_app_toml(render_app_toml(model));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, model);
}

TEST(AppTomlWriter, TableWithOnlyASubTableGetsNoHeader) {
    AppToml model;
    model.app = "a";
    // There is no port, so http holds only its checks. Its text must go straight from a blank line
    // to [http.checks], then to [env].
    model.http.checks = HttpChecks{"/h", std::nullopt, std::nullopt};
    const std::string text = render_app_toml(model);
    EXPECT_EQ(text.find("[http]\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n[http.checks]\npath = \"/h\"\n\n[env]\n"), std::string::npos);

    // With the checks removed too, http is empty and gets a bare [http] header.
    model.http.checks.reset();
    EXPECT_NE(render_app_toml(model).find("\n\n[http]\n\n[env]\n"), std::string::npos);
}

}  // namespace
}  // namespace quarn
