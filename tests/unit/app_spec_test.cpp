/*
 * Table-driven tests for build_app_spec, size_preset and parse_duration_secs. Each spec case
 * compares the whole body, {"spec": ...}, with an expected JSON, so any extra or missing member
 * fails the case. Most expected specs are a merge patch over the spec of a minimal web app, so a
 * case lists only the members it changes. Failing cases check that a blank image, or a static app
 * without an image, comes back as a usage error with the exact text. The size and duration cases
 * pin the accepted spellings and what every other spelling yields.
 */
#include "commands/app_spec.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// The smallest model the cases start from: a name and a deploy image. Every other field keeps its
// default.
AppToml minimal_app() {
    AppToml app;
    app.app = "web";
    app.deploy.image = "ghcr.io/acme/web:1";
    return app;
}

TEST(BuildAppSpec, MembersFollowTheFile) {
    struct Case {
        std::string name;
        AppToml app;
        std::optional<std::string> image;
        json expected_spec;
    };
    // Each model below is a copy of minimal_app, changed only in the fields its case is about.
    AppToml sized = minimal_app();
    sized.scale.size = "medium-2";
    sized.scale.replicas = 3;
    AppToml odd_size = minimal_app();
    odd_size.scale.size = "Medium-2";
    AppToml checks = minimal_app();
    checks.http.port = 8080;
    checks.http.checks = HttpChecks{"/healthz", "10s", "2s"};
    AppToml bad_checks = minimal_app();
    // There is no path, and parse_duration_secs refuses both durations, so this model's spec stays
    // equal to base: no health member appears at all.
    bad_checks.http.checks = HttpChecks{std::nullopt, "10 seconds", "x"};
    AppToml cron = minimal_app();
    cron.kind = "cron";
    cron.cron.schedule = "0 * * * *";
    cron.cron.command = std::vector<std::string>{};
    // The names are written B then A. The spec carries them as one JSON object of strings.
    cron.env = {{"B", "2"}, {"A", "1"}};
    AppToml networked = minimal_app();
    networked.network.network = "default";
    networked.network.security_groups = std::vector<std::string>{"sg-a", "sg-b"};
    // This static app has a port and a network, both missing from its expected spec. nano-1 gives
    // 100 CPU millis and 128 MB of memory. It has no deploy image, so its case passes one as the
    // override.
    AppToml site;
    site.app = "docs";
    site.kind = "static";
    site.http.port = 80;
    site.network.network = "default";
    site.scale.size = "nano-1";
    AppToml site_settings = site;
    site_settings.static_site.spa = true;
    site_settings.static_site.not_found = "404.html";
    site_settings.static_site.immutable = std::vector<std::string>{"assets/*"};

    // The spec of minimal_app with no override. Without a size, CPU and memory are zero and no
    // size member appears. Env is an empty object, replicas is 1 and kind is web.
    const json base = {{"cpuMillis", 0}, {"env", json::object()}, {"image", "ghcr.io/acme/web:1"},
                       {"kind", "web"},  {"memoryMb", 0},         {"name", "web"},
                       {"replicas", 1}};
    // merge_patch copies each member of patch over a copy of base, adding members base lacks. A
    // null in patch would remove that member, and no case here relies on that.
    auto with = [&](json patch) {
        json spec = base;
        spec.merge_patch(patch);
        return spec;
    };
    const Case cases[] = {
        {"only app and image", minimal_app(), std::nullopt, base},
        {"override image", minimal_app(), "other:2", with({{"image", "other:2"}})},
        {"size preset", sized, std::nullopt,
         with({{"cpuMillis", 2000}, {"memoryMb", 2048}, {"replicas", 3}, {"size", "medium-2"}})},
        {"size not in table", odd_size, std::nullopt, with({{"size", "Medium-2"}})},
        {"http checks", checks, std::nullopt,
         with({{"httpPort", 8080},
               {"healthPath", "/healthz"},
               {"healthIntervalS", 10},
               {"healthTimeoutS", 2}})},
        {"invalid durations are left out", bad_checks, std::nullopt, base},
        {"cron with empty command", cron, std::nullopt,
         with({{"kind", "cron"},
               {"cronSchedule", "0 * * * *"},
               {"cronCommand", json::array()},
               {"env", {{"A", "1"}, {"B", "2"}}}})},
        {"network", networked, std::nullopt,
         with({{"network", "default"}, {"securityGroups", {"sg-a", "sg-b"}}})},
        {"static drops http and network",
         site,
         "reg/p/docs@sha256:ab",
         {{"cpuMillis", 100},
          {"env", json::object()},
          {"image", "reg/p/docs@sha256:ab"},
          {"kind", "static"},
          {"memoryMb", 128},
          {"name", "docs"},
          {"replicas", 1},
          {"size", "nano-1"},
          {"staticConfig", {{"immutable", nullptr}, {"notFound", nullptr}, {"spa", false}}}}},
    };
    // SCOPED_TRACE labels any failure inside the loop with the case's name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = build_app_spec(c.app, c.image);
        ASSERT_TRUE(body.ok()) << body.error().message;
        EXPECT_EQ(*body, (json{{"spec", c.expected_spec}}));
    }

    // With the static settings filled in, staticConfig carries them as given. compact_json writes
    // them in key order with no spaces.
    auto body = build_app_spec(site_settings, "ref");
    ASSERT_TRUE(body.ok());
    EXPECT_EQ((*body)["spec"]["staticConfig"],
              (json{{"immutable", {"assets/*"}}, {"notFound", "404.html"}, {"spa", true}}));
    EXPECT_EQ(compact_json((*body)["spec"]["staticConfig"]),
              R"({"immutable":["assets/*"],"notFound":"404.html","spa":true})");
}

TEST(BuildAppSpec, NoImageIsAUsageError) {
    struct Case {
        std::string name;
        AppToml app;
        std::optional<std::string> image;
        std::string message;
    };
    AppToml no_image = minimal_app();
    // A deploy image of white space alone counts as no image.
    no_image.deploy.image = " \t";
    AppToml site;
    site.app = "docs";
    site.kind = "static";
    const std::string no_image_message =
        "no image — set [deploy].image in app.toml or pass --image";
    // A blank override is refused even though the file has an image. The static case is also a
    // usage error, though its text starts with internal.
    const Case cases[] = {
        {"blank override does not fall back", minimal_app(), "   ", no_image_message},
        {"blank file image", no_image, std::nullopt, no_image_message},
        {"static without artifact", site, std::nullopt,
         "internal: a static deploy reached the spec builder without a pushed artifact"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = build_app_spec(c.app, c.image);
        ASSERT_FALSE(body.ok());
        EXPECT_EQ(body.error().kind, ErrorKind::usage);
        EXPECT_EQ(body.error().message, c.message);
    }
}

// Only exact preset names match. Another case, a leading space or no size at all gives a preset of
// zeros.
TEST(SizePreset, ExactNamesOnly) {
    EXPECT_EQ(size_preset("nano-1").cpu_millis, 100u);
    EXPECT_EQ(size_preset("large-1").memory_mb, 4096u);
    EXPECT_EQ(size_preset("small-2").cpu_millis, 500u);
    EXPECT_EQ(size_preset("Small-2").cpu_millis, 0u);
    EXPECT_EQ(size_preset(" small-2").memory_mb, 0u);
    EXPECT_EQ(size_preset(std::nullopt).memory_mb, 0u);
}

// The accepted forms are an optional sign, digits and at most one lower-case unit: s, m or h,
// trimmed of outer white space. For example, 5m is 5 × 60 = 300. Anything else gives nullopt, as
// does a value past int64, whether in its digits or after multiplying by the unit.
TEST(ParseDurationSecs, Forms) {
    const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
        {"30", 30},
        {" 90 \n", 90},
        {"10s", 10},
        {"5m", 300},
        {"2h", 7200},
        {"+5m", 300},
        {"-5s", -5},
        {"-1m", -60},
        {"0", 0},
        {"5M", std::nullopt},
        {"", std::nullopt},
        {"m", std::nullopt},
        {"1.5m", std::nullopt},
        {"1m30s", std::nullopt},
        {"5 m", std::nullopt},
        {"7d", std::nullopt},
        {"+-5", std::nullopt},
        {"ten minutes", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"9223372036854775807h", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_duration_secs(text), expected);
    }
}

}  // namespace
}  // namespace quarn
