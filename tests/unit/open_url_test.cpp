// What reaches the user's URL opener: web pages only, the URL never read as
// one of the opener's options.
#include <gtest/gtest.h>

#include "api/open_url.hpp"

namespace quarn {
namespace {

// Each case pairs the scheme that url_scheme should report with whether is_web_url accepts the
// URL; the scheme keeps its case as written, while http and https count as web pages in any case.
TEST(OpenUrl, OnlyHttpAndHttpsAreWebPages) {
    struct Case {
        std::string url;
        std::optional<std::string> scheme;
        bool web;
    };
    // Text that starts with '-' has no scheme and is never a web page, so nothing that reads as an
    // opener option passes; nor does text with a leading digit, colon or space, or an empty
    // string.
    const std::vector<Case> cases = {
        {"https://web.test", "https", true},
        {"HTTPS://WEB.TEST/", "HTTPS", true},
        {"Http://web.test", "Http", true},
        {"file:///etc/passwd", "file", false},
        {"javascript:alert(1)", "javascript", false},
        {"ssh://host", "ssh", false},
        {"x-app+v1.2:open", "x-app+v1.2", false},
        {"-a Calculator", std::nullopt, false},
        {"--args https://web.test", std::nullopt, false},
        {"web.test/path:8080", std::nullopt, false},
        {"1http://x", std::nullopt, false},
        {":x", std::nullopt, false},
        {"", std::nullopt, false},
        {" https://web.test", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto scheme = url_scheme(c.url);
        EXPECT_EQ(scheme ? std::optional<std::string>(*scheme) : std::nullopt, c.scheme);
        EXPECT_EQ(is_web_url(c.url), c.web);
    }
}

TEST(OpenUrl, TheUrlComesAfterTheEndOfOptionsWhereTheOpenerTakesIt) {
    // k_macos_opener gets "--" ahead of the URL so that a URL starting with '-' cannot be taken as
    // an option; k_xdg_opener gets the URL alone.
    EXPECT_EQ(opener_arguments(k_macos_opener, "https://web.test"),
              (std::vector<std::string>{"--", "https://web.test"}));
    EXPECT_EQ(opener_arguments(k_xdg_opener, "https://web.test"),
              (std::vector<std::string>{"https://web.test"}));
}

}  // namespace
}  // namespace quarn
