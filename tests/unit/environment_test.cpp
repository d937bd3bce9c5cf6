// The environment a child process gets.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/quarn_env.hpp"
#include "util/environment.hpp"

namespace quarn {
namespace {

// Three variables sharing the QUARN_API prefix show that names are compared whole. Only the one
// named exactly QUARN_API_TOKEN is dropped.
TEST(EnvironmentWithout, DropsOnlyTheNamedVariables) {
    test::ScopedEnv env("QUARN_API_TOKEN", "svc-key");
    env.set("QUARN_API_TOKEN_HINT", "kept");
    env.set("QUARN_API", "https://api.test");
    // Entries come back as "NAME=value" strings, which is what has() matches.
    const auto kept = environment_without({"QUARN_API_TOKEN"});
    const auto has = [&](const std::string& entry) {
        return std::find(kept.begin(), kept.end(), entry) != kept.end();
    };
    EXPECT_TRUE(has("QUARN_API=https://api.test"));
    EXPECT_TRUE(has("QUARN_API_TOKEN_HINT=kept")) << "names match whole";
    // rfind at position 0 is a prefix test; the '=' keeps QUARN_API_TOKEN_HINT from matching.
    EXPECT_FALSE(std::any_of(kept.begin(), kept.end(), [](const std::string& entry) {
        return entry.rfind("QUARN_API_TOKEN=", 0) == 0;
    }));
}

}  // namespace
}  // namespace quarn
