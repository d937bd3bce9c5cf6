#include "site/oci.hpp"
#include "site/pack.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace {

// The manifest is compared as exact bytes: sorted keys, no whitespace, the file count as a string
// annotation and the creation time fixed at the epoch.
TEST(SiteManifest, BytesAreTheContract) {
    const std::string config = sha256_digest(k_empty_config).value();
    const std::string layer = "sha256:" + std::string(64, 'a');
    const std::string bytes = site_manifest_bytes(
        {.config_digest = config, .layer_digest = layer, .layer_size = 1234, .files = 3});
    EXPECT_EQ(bytes,
              R"({"annotations":{"dev.quarn.site.files":"3","org.opencontainers.image.created":)"
              R"("1970-01-01T00:00:00Z"},"artifactType":"application/vnd.quarn.static-site.v1",)"
              R"("config":{"digest":"sha256:44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c)"
              R"(060f61caaff8a","mediaType":"application/vnd.oci.empty.v1+json","size":2},)"
              R"("layers":[{"digest":"sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa)"
              R"(aaaaaaaaaaaa","mediaType":"application/vnd.oci.image.layer.v1.tar+zstd",)"
              R"("size":1234}],"mediaType":"application/vnd.oci.image.manifest.v1+json",)"
              R"("schemaVersion":2})");
}

TEST(StripHttps, RemovesEveryLeadingHttpsAndNothingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"reg.example", "reg.example"},
        {"https://reg.example", "reg.example"},
        {"https://https://reg.example/", "reg.example/"},
        {"http://reg.example", "http://reg.example"},
        {"HTTPS://reg.example", "HTTPS://reg.example"},
        {"reg.example/https://", "reg.example/https://"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(strip_https(input), expected);
    }
}

TEST(BlobUploadUrl, AbsoluteAndRelativeLocations) {
    const std::string digest = "sha256:" + std::string(64, 'f');
    const std::string encoded = "sha256%3A" + std::string(64, 'f');
    struct Case {
        std::string location;
        std::string expected;
    };
    // A relative Location is joined to the base with no slash added, as v2/up shows. The digest
    // goes after ?, or after & when a query already exists, with its colon encoded as %3A, and the
    // scheme check ignores case.
    const Case cases[] = {
        {"/v2/p/a/blobs/uploads/u?_state=x", "https://r/v2/p/a/blobs/uploads/u?_state=x&digest="},
        {"/v2/p/a/blobs/uploads/u", "https://r/v2/p/a/blobs/uploads/u?digest="},
        {"https://other/v2/up", "https://other/v2/up?digest="},
        {"httpS://other/v2/up", "httpS://other/v2/up?digest="},
        {"v2/up", "https://rv2/up?digest="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        auto url = blob_upload_url("https://r", c.location, digest);
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(*url, c.expected + encoded);
    }
}

// The upload PUT carries the registry token: an absolute Location must not
// take it off TLS. Anything starting with "http" counts as absolute, and the
// HTTP client would guess plain http for a Location without "://".
TEST(BlobUploadUrl, RefusesLocationsThatLeaveHttps) {
    const std::string digest = "sha256:" + std::string(64, 'f');
    // http:/ and httpr count as absolute because they start with http, yet they lack https, so
    // they are refused as well.
    for (const std::string location :
         {"http://other/v2/up?s=1", "http://r/v2/up", "http:/r/v2/up", "httpr/v2/up"}) {
        SCOPED_TRACE(location);
        auto url = blob_upload_url("https://r", location, digest);
        ASSERT_FALSE(url) << *url;
        EXPECT_EQ(url.error(),
                  "upload start returned a Location that leaves https — refusing to send the "
                  "registry token over plain HTTP");
    }
    // A session that never had TLS loses nothing by following one.
    auto plain = blob_upload_url("http://r", "http://other/v2/up", digest);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, "http://other/v2/up?digest=sha256%3A" + std::string(64, 'f'));
}

// Tab and the bytes from space to tilde pass; DEL, CR, LF and any byte above 127 fail.
TEST(UsableLocation, OnlyTabsAndVisibleAscii) {
    EXPECT_TRUE(usable_location("/v2/x?y=z\t ~"));
    EXPECT_FALSE(usable_location("/v2/\x7f"));
    EXPECT_FALSE(usable_location("/v2/\r\n"));
    EXPECT_FALSE(usable_location("/v2/\xc3\xa9"));
}

TEST(TokenFromResponse, ChoosesTokenThenAccessToken) {
    struct Case {
        std::string body;
        std::string expected;  // the token, or the message
        bool ok;
    };
    const std::string missing = "registry token response had no token";
    // token wins over access_token whenever it is a string, even an empty one. A token of another
    // type or null is an error rather than a fallback, and a body that is not an object has no
    // token.
    const Case cases[] = {
        {R"({"access_token":"a"})", "a", true},
        {R"({"token":"t","access_token":"a"})", "t", true},
        {R"({"token":"","expires_in":60})", "", true},
        {R"({"token":5,"access_token":"a"})", missing, false},
        {R"({"token":null})", missing, false},
        {R"({})", missing, false},
        {R"(["t"])", missing, false},
        {R"("t")", missing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto token = token_from_response(c.body);
        ASSERT_EQ(token.ok(), c.ok);
        EXPECT_EQ(c.ok ? token.value() : token.error(), c.expected);
    }
}

TEST(TokenFromResponse, UnreadableBodyNamesTheParserError) {
    // Empty, truncated and non-JSON bodies fail with the parser's own message, which carries a
    // line and column, after the bad token response prefix.
    for (const std::string body : {"", "{", "<html>"}) {
        SCOPED_TRACE(body);
        auto token = token_from_response(body);
        ASSERT_FALSE(token);
        EXPECT_TRUE(token.error().starts_with("bad token response: ")) << token.error();
        EXPECT_NE(token.error().find("line 1, column"), std::string::npos) << token.error();
    }
}

}  // namespace
}  // namespace quarn
