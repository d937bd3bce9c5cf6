// The HTTP seam as its other users (registry push, self-upgrade) rely on it:
// exactly the headers given, any method and body, redirects, status display.
#include <gtest/gtest.h>

#include "api/http_client.hpp"
#include "fake_platform/fake_platform.hpp"

namespace quarn {
namespace {

using test::FakePlatform;
using test::Reply;

TEST(HttpClient, SendsMethodsBodiesAndOnlyTheGivenHeaders) {
    FakePlatform fake;
    fake.on("PUT", "/blob", Reply{201, {{"Docker-Content-Digest", "sha256:x"}}, "", {}, {}, false});
    fake.on("POST", "/start", Reply{202, {{"Location", "/up/1"}}, "", {}, {}, false});
    fake.on("GET", "/v2/", Reply::json(200, {}));
    HttpClient client;
    const std::string big(5000, 'z');
    auto put = client.send({"PUT",
                            fake.base_url() + "/blob?digest=sha256%3Ax",
                            {{"Content-Type", "application/octet-stream"}},
                            big});
    ASSERT_TRUE(put.ok()) << put.error();
    EXPECT_EQ(put->status, 201);
    EXPECT_EQ(put->header("docker-content-digest"), "sha256:x");
    auto post = client.send({"POST", fake.base_url() + "/start", {}, ""});
    ASSERT_TRUE(post.ok());
    EXPECT_EQ(post->status, 202) << "a Location is not followed without a 3xx";
    auto head = client.send({"HEAD", fake.base_url() + "/v2/", {}, ""});
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->body, "");

    const auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].body, big);
    EXPECT_EQ(sent[0].target, "/blob?digest=sha256%3Ax");
    EXPECT_FALSE(sent[0].header("expect"));
    EXPECT_FALSE(sent[1].header("content-type")) << "no form type slipped in";
    EXPECT_EQ(sent[2].method, "HEAD");
    for (const auto& request : sent) {
        EXPECT_EQ(request.header("accept"), "*/*");
        EXPECT_FALSE(request.header("user-agent"));
        EXPECT_FALSE(request.header("accept-encoding"));
    }
}

TEST(HttpClient, FollowsRedirectsUnlessToldNotTo) {
    FakePlatform fake;
    fake.on("GET", "/old", Reply{302, {{"Location", "/new"}}, "", {}, {}, false});
    fake.on("GET", "/new", Reply::text(200, "here"));
    HttpClient following;
    auto followed = following.send({"GET", fake.base_url() + "/old", {}, ""});
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "here");

    HttpClient staying({std::chrono::seconds(30), false});
    auto stayed = staying.send({"GET", fake.base_url() + "/old", {}, ""});
    ASSERT_TRUE(stayed.ok());
    EXPECT_EQ(stayed->status, 302);
    EXPECT_EQ(stayed->header("location"), "/new");
}

TEST(HttpClient, ARedirectToNowhereIsNoAnswer) {
    FakePlatform fake;
    fake.on("GET", "/old", Reply{302, {{"Location", "http://127.0.0.1:1/x"}}, "", {}, {}, false});
    HttpClient client;
    EXPECT_FALSE(client.send({"GET", fake.base_url() + "/old", {}, ""}).ok());
}

TEST(StatusDisplay, UsesTheRegisteredPhraseOrSaysUnknown) {
    EXPECT_EQ(status_display(404), "404 Not Found");
    EXPECT_EQ(status_display(401), "401 Unauthorized");
    EXPECT_EQ(status_display(429), "429 Too Many Requests");
    EXPECT_EQ(status_display(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace quarn
