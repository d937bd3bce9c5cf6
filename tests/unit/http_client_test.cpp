// The HTTP seam as its other users (registry push, self-upgrade) rely on it:
// exactly the headers given, any method and body, redirects, status display.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "api/http_client.hpp"
#include "fake_platform/fake_platform.hpp"
#include "support/process.hpp"
#include "util/file_descriptor.hpp"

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

// A large upload (a site layer) is read from its file while it is sent.
TEST(HttpClient, SendsABodyFromAFile) {
    FakePlatform fake;
    fake.on("PUT", "/blob", Reply{201, {}, "", {}, {}, false});
    fake.on("POST", "/blob", Reply{202, {}, "", {}, {}, false});
    fake.on("PUT", "/moved", Reply{307, {{"Location", "/blob"}}, "", {}, {}, false});
    test::TempDir dir;
    std::string bytes(3 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    test::write_file(dir / "body", bytes + "trailing bytes beyond the size");
    FileDescriptor file(::open((dir / "body").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file.get(), 0);
    const HttpFileBody body{.fd = file.get(), .size = bytes.size()};

    HttpClient client;
    struct Case {
        std::string method;
        std::string path;
        long status;
    };
    const Case cases[] = {{"PUT", "/blob", 201}, {"POST", "/blob", 202}, {"PUT", "/moved", 201}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        auto sent = client.send({.method = c.method,
                                 .url = fake.base_url() + c.path,
                                 .headers = {{"content-type", "application/octet-stream"}},
                                 .body = {},
                                 .body_file = body});
        ASSERT_TRUE(sent.ok()) << sent.error();
        EXPECT_EQ(sent->status, c.status);
        const auto received = fake.requests().back();
        EXPECT_EQ(received.method, c.method);
        EXPECT_EQ(received.header("content-length"), std::to_string(bytes.size()));
        EXPECT_TRUE(received.body == bytes) << "received " << received.body.size() << " bytes";
    }

    // The file is shorter than the size it was promised at: no request
    // completes, and the message says why.
    const std::size_t before = fake.requests().size();
    auto short_file = client.send({.method = "PUT",
                                   .url = fake.base_url() + "/blob",
                                   .headers = {},
                                   .body = {},
                                   .body_file = HttpFileBody{.fd = file.get(), .size = 4u << 20}});
    ASSERT_FALSE(short_file.ok());
    EXPECT_EQ(short_file.error(), "reading the request body: the file is shorter than its size");
    FileDescriptor unreadable(::open((dir / "body").c_str(), O_WRONLY | O_CLOEXEC));
    auto write_only = client.send({.method = "PUT",
                                   .url = fake.base_url() + "/blob",
                                   .headers = {},
                                   .body = {},
                                   .body_file = HttpFileBody{.fd = unreadable.get(), .size = 10}});
    ASSERT_FALSE(write_only.ok());
    EXPECT_EQ(write_only.error(), "reading the request body: Bad file descriptor (os error 9)");
    for (std::size_t i = before; i < fake.requests().size(); ++i)
        EXPECT_NE(fake.requests()[i].method, "PUT") << "an incomplete body was taken as whole";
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
