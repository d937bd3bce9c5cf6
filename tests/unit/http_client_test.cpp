// The HTTP seam as its other users (registry push, self-upgrade) rely on it:
// exactly the headers given, any method and body, redirects, status display.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <optional>

#include "api/http_client.hpp"
#include "fake_platform/fake_platform.hpp"
#include "support/process.hpp"
#include "util/file_descriptor.hpp"

namespace quarn {
namespace {

using test::FakePlatform;
using test::Reply;
using test::WireEnd;

// One client sends a PUT with a 5000-byte body, a bodiless POST and a HEAD. The fake records each
// request, so the test sees what went out on the wire.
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
    ASSERT_TRUE(put.ok()) << put.error().message;
    EXPECT_EQ(put->status, 201);
    // Asked in lower case for a header the fake sent capitalised, so lookups ignore case.
    EXPECT_EQ(put->header("docker-content-digest"), "sha256:x");
    auto post = client.send({"POST", fake.base_url() + "/start", {}, ""});
    ASSERT_TRUE(post.ok());
    EXPECT_EQ(post->status, 202) << "a Location is not followed without a 3xx";
    auto head = client.send({"HEAD", fake.base_url() + "/v2/", {}, ""});
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(head->status, 200);
    // A HEAD answer has no body, whatever headers it carries.
    EXPECT_EQ(head->body, "");

    const auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].body, big);
    EXPECT_EQ(sent[0].target, "/blob?digest=sha256%3Ax");
    // The large PUT must carry no expect header.
    EXPECT_FALSE(sent[0].header("expect"));
    // A bodiless POST given no headers gets no content-type added.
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
    // 3 << 20 bytes, 3 MiB. The pattern mixes i * 7 with i / 4096, so a block of 4096 bytes sent
    // twice or out of place would not match.
    std::string bytes(3 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    // Extra bytes follow the promised size, so the client must stop at size rather than read to
    // the end of the file.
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
    // The third case is answered 307 to /blob, which answers 201. The file body must be sent whole
    // again on that second hop, and again on each send, though earlier sends already read the same
    // descriptor.
    const Case cases[] = {{"PUT", "/blob", 201}, {"POST", "/blob", 202}, {"PUT", "/moved", 201}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        auto sent = client.send({.method = c.method,
                                 .url = fake.base_url() + c.path,
                                 .headers = {{"content-type", "application/octet-stream"}},
                                 .body = {},
                                 .body_file = body});
        ASSERT_TRUE(sent.ok()) << sent.error().message;
        EXPECT_EQ(sent->status, c.status);
        const auto received = fake.requests().back();
        EXPECT_EQ(received.method, c.method);
        // content-length is the promised size, not the file's length.
        EXPECT_EQ(received.header("content-length"), std::to_string(bytes.size()));
        EXPECT_TRUE(received.body == bytes) << "received " << received.body.size() << " bytes";
    }

    // The file is shorter than the size it was promised at: no request
    // completes, and the message says why.
    const std::size_t before = fake.requests().size();
    // 4 << 20 bytes are promised, more than the file holds, so reading ends early.
    auto short_file = client.send({.method = "PUT",
                                   .url = fake.base_url() + "/blob",
                                   .headers = {},
                                   .body = {},
                                   .body_file = HttpFileBody{.fd = file.get(), .size = 4u << 20}});
    ASSERT_FALSE(short_file.ok());
    EXPECT_EQ(short_file.error().message,
              "reading the request body: the file is shorter than its size");
    // Opened write-only, so reading the body fails with the system's bad-descriptor error.
    FileDescriptor unreadable(::open((dir / "body").c_str(), O_WRONLY | O_CLOEXEC));
    auto write_only = client.send({.method = "PUT",
                                   .url = fake.base_url() + "/blob",
                                   .headers = {},
                                   .body = {},
                                   .body_file = HttpFileBody{.fd = unreadable.get(), .size = 10}});
    ASSERT_FALSE(write_only.ok());
    EXPECT_EQ(write_only.error().message,
              "reading the request body: Bad file descriptor (os error 9)");
    // No PUT was recorded after the two failures, so a partial body never reached the fake as a
    // complete request.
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

    // A 30-second timeout, with false as the second option, which turns following off: the 302
    // itself is returned with its Location.
    HttpClient staying({std::chrono::seconds(30), false});
    auto stayed = staying.send({"GET", fake.base_url() + "/old", {}, ""});
    ASSERT_TRUE(stayed.ok());
    EXPECT_EQ(stayed->status, 302);
    EXPECT_EQ(stayed->header("location"), "/new");
}

TEST(HttpClient, ARedirectToNowhereIsNoAnswer) {
    FakePlatform fake;
    // The redirect points at port 1 on the loopback address. Following it fails to connect, and
    // send reports an error rather than handing back the 302.
    fake.on("GET", "/old", Reply{302, {{"Location", "http://127.0.0.1:1/x"}}, "", {}, {}, false});
    HttpClient client;
    EXPECT_FALSE(client.send({"GET", fake.base_url() + "/old", {}, ""}).ok());
}

// Each fault of the wire is no answer at all, never a response with whatever
// part of the body arrived.
TEST(HttpClient, ATransferThatBreaksOffIsNoAnswer) {
    struct Row {
        const char* fault;
        std::string wire;
        WireEnd end;
    };
    // Each row breaks the wire differently: a short body after Content-Length, a chunk cut off, no
    // closing zero chunk, a chunk size that is not hexadecimal, a reset inside the headers. A 404
    // whose body is short counts as no answer too.
    const Row rows[] = {
        {"2xx body shorter than its Content-Length, then close",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":", WireEnd::close},
        {"2xx body shorter than its Content-Length, then reset",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":", WireEnd::reset},
        {"chunked body that stops inside a chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n[1,2", WireEnd::close},
        {"chunked body without its last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n[1]\r\n", WireEnd::close},
        {"chunk size that is not hexadecimal",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n[1]\r\n0\r\n\r\n",
         WireEnd::close},
        {"reset in the middle of the headers", "HTTP/1.1 200 OK\r\nContent-Ty", WireEnd::reset},
        {"refusal whose body is cut short",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 50\r\n\r\n{\"detail\"", WireEnd::close},
    };
    FakePlatform fake;
    HttpClient client;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        fake.on("GET", "/fault", Reply::wire_fault(row.wire, row.end));
        auto answer = client.send({"GET", fake.base_url() + "/fault", {}, ""});
        ASSERT_FALSE(answer.ok()) << "status " << answer->status << ", body " << answer->body;
        // A broken transfer is its own failure kind, kept apart from a body over the limit.
        EXPECT_EQ(answer.error().kind, HttpFailureKind::no_answer);
        EXPECT_FALSE(answer.error().message.empty());
    }
}

// The body limit counts the bytes an answer brings, not what a HEAD's
// Content-Length announces (a registry's large blob). A body past it is a
// failure of its own kind, with the status of the answer it belonged to.
TEST(HttpClient, TakesABodyUpToItsLimit) {
    struct Row {
        const char* what;
        std::string method;
        std::string wire;
        long status;  // of the answer, or of the failure when it is not taken
        bool taken;
    };
    // The limit is 16 bytes. Chunk size 11 is hexadecimal for 17, one byte over. An announced
    // Content-Length of 17 is refused before any body arrives. The 102 row must report 410, the
    // final status, not the interim one. A HEAD announcing 5000000000 is taken, since no body
    // bytes come.
    const Row rows[] = {
        {"a body of exactly the limit", "GET",
         "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n0123456789abcdef", 200, true},
        {"a chunked body one byte past it", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n0123456789abcdefg\r\n"
         "0\r\n\r\n",
         200, false},
        {"a length announced past it", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n", 200,
         false},
        {"a refusal whose length is past it", "GET",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 17\r\n\r\n", 404, false},
        {"a refusal whose chunked body grows past it", "GET",
         "HTTP/1.1 503 Service Unavailable\r\nTransfer-Encoding: chunked\r\n\r\n"
         "11\r\n0123456789abcdefg\r\n0\r\n\r\n",
         503, false},
        {"a refusal after an interim answer", "GET",
         "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 410 Gone\r\nContent-Length: 99\r\n\r\n", 410,
         false},
        {"a HEAD whose length is past it", "HEAD",
         "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n", 200, true},
    };
    FakePlatform fake;
    // A body limit of 16 bytes makes each row's byte count easy to check.
    HttpClient client({.timeout = std::chrono::seconds(30), .max_body_bytes = 16});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fake.on(row.method, "/body", Reply::wire_fault(row.wire, WireEnd::close));
        auto answer = client.send({row.method, fake.base_url() + "/body", {}, ""});
        if (row.taken) {
            ASSERT_TRUE(answer.ok()) << answer.error().message;
            EXPECT_EQ(answer->status, row.status);
        } else {
            ASSERT_FALSE(answer.ok()) << "status " << answer->status;
            EXPECT_EQ(answer.error().kind, HttpFailureKind::body_too_large);
            // The failure keeps the status of the answer whose body was too large.
            EXPECT_EQ(answer.error().status, row.status);
            EXPECT_EQ(answer.error().message, "the answer's body is larger than 16 bytes");
        }
    }
}

TEST(HttpClient, FollowsAtMostTenRedirects) {
    FakePlatform fake;
    // /loop answers 307 back to itself. The first request plus 10 followed hops make the 11
    // recorded, and the next hop is refused.
    fake.on("GET", "/loop", Reply{307, {{"Location", "/loop"}}, "", {}, {}, false});
    HttpClient client;
    auto answer = client.send({"GET", fake.base_url() + "/loop", {}, ""});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "too many redirects (more than 10)");
    EXPECT_EQ(fake.requests_to("GET", "/loop").size(), 11u);
}

// The token goes to the origin it was meant for; a hop to another host or
// port arrives without it.
TEST(HttpClient, CredentialsStayWithTheirOrigin) {
    FakePlatform fake;
    FakePlatform other;
    // Reaches the same fake under the host name localhost, which the test treats as another host
    // than the one in base_url.
    const std::string elsewhere = "http://localhost:" + std::to_string(fake.port()) + "/landing";
    fake.on("GET", "/same", Reply{302, {{"Location", "/landing"}}, "", {}, {}, false});
    fake.on("GET", "/host", Reply{302, {{"Location", elsewhere}}, "", {}, {}, false});
    fake.on("GET", "/port",
            Reply{307, {{"Location", other.base_url() + "/landing"}}, "", {}, {}, false});
    fake.on("GET", "/landing", Reply::text(200, "here"));
    other.on("GET", "/landing", Reply::text(200, "here"));
    HttpClient client;
    for (const char* path : {"/same", "/host", "/port"}) {
        auto answer =
            client.send({"GET", fake.base_url() + path, {{"authorization", "Bearer secret"}}, ""});
        ASSERT_TRUE(answer.ok()) << path << ": " << answer.error().message;
        EXPECT_EQ(answer->body, "here");
    }
    auto landed = fake.requests_to("GET", "/landing");
    // /landing on the first fake gets two requests: from /same first, then from /host.
    ASSERT_EQ(landed.size(), 2u);
    EXPECT_EQ(landed[0].header("authorization"), "Bearer secret") << "same origin";
    EXPECT_FALSE(landed[1].header("authorization")) << "another host name";
    auto other_landed = other.requests_to("GET", "/landing");
    ASSERT_EQ(other_landed.size(), 1u);
    // The second fake differs only in port, and its request arrives without the token too.
    EXPECT_FALSE(other_landed[0].header("authorization")) << "another port";
}

// A body (a refresh token, a secret's value, a layer read from its file) is
// not carried to another origin: a redirect that keeps it is not followed. A
// redirect that turns the request into a GET without a body still is.
TEST(HttpClient, ABodyStaysWithItsOrigin) {
    FakePlatform fake;
    FakePlatform other;
    test::TempDir dir;
    test::write_file(dir / "body", "layer bytes");
    FileDescriptor file(::open((dir / "body").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file.get(), 0);
    struct Case {
        std::string method;
        int status;
        std::string body;
        std::optional<HttpFileBody> body_file;
        bool followed;
    };
    // 307 and 308 keep the method and body, so those POSTs are refused. So is the PATCH answered
    // 302, and the PUT reading from a file. A POST with no body is followed, and so is a 303,
    // which turns the request into a GET.
    const Case cases[] = {
        {"POST", 307, "{\"refresh_token\":\"r\"}", std::nullopt, false},
        {"POST", 308, "{\"refresh_token\":\"r\"}", std::nullopt, false},
        {"PATCH", 302, "{\"data\":{\"A\":\"1\"}}", std::nullopt, false},
        {"PUT", 307, "", HttpFileBody{.fd = file.get(), .size = 11}, false},
        {"POST", 307, "", std::nullopt, true},
        {"POST", 303, "{\"refresh_token\":\"r\"}", std::nullopt, true},
    };
    HttpClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " answered " + std::to_string(c.status));
        // Counted before each case, so only this case's arrival at the other origin is checked.
        const std::size_t before = other.requests().size();
        fake.on(c.method, "/moved",
                Reply{c.status, {{"Location", other.base_url() + "/landing"}}, "", {}, {}, false});
        auto answer = client.send({.method = c.method,
                                   .url = fake.base_url() + "/moved",
                                   .headers = {{"authorization", "Bearer secret"}},
                                   .body = c.body,
                                   .body_file = c.body_file});
        const auto landed = other.requests();
        if (!c.followed) {
            ASSERT_FALSE(answer.ok()) << "status " << answer->status;
            EXPECT_EQ(answer.error().message,
                      "a redirect to another origin would carry the request body there");
            EXPECT_EQ(landed.size(), before) << "the request reached the other origin";
            continue;
        }
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        ASSERT_EQ(landed.size(), before + 1);
        // A followed hop to the other origin arrives with no body and without the authorization
        // header.
        EXPECT_EQ(landed.back().body, "");
        EXPECT_FALSE(landed.back().header("authorization"));
    }
}

// A 303 from the same origin is followed as a GET with no body. The request's own content-type is
// dropped along with the body.
TEST(HttpClient, ASeeOtherTurnsAPostIntoAGetWithoutBody) {
    FakePlatform fake;
    fake.on("POST", "/create", Reply{303, {{"Location", "/result"}}, "", {}, {}, false});
    fake.on("GET", "/result", Reply::json(200, {{"ok", true}}));
    HttpClient client;
    auto answer = client.send(
        {"POST", fake.base_url() + "/create", {{"content-type", "application/json"}}, "{}"});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    auto got = fake.requests_to("GET", "/result");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "");
    EXPECT_FALSE(got[0].header("content-type"));
}

TEST(HttpClient, AProxyThatRefusesTheTunnelIsNoAnswer) {
    FakePlatform proxy;
    proxy.on("CONNECT", "platform.test:443", Reply::json(403, {{"detail", "not here"}}));
    ::setenv("https_proxy", proxy.base_url().c_str(), 1);
    HttpClient client;
    auto answer = client.send({"GET", "https://platform.test/v1/me", {}, ""});
    ::unsetenv("https_proxy");
    ASSERT_FALSE(answer.ok()) << "status " << answer->status;
    // The proxy's 403 shows in the error message rather than coming back as the answer's status.
    EXPECT_NE(answer.error().message.find("403"), std::string::npos) << answer.error().message;
    // Exactly one CONNECT is sent for the target host and port.
    EXPECT_EQ(proxy.requests_to("CONNECT", "platform.test:443").size(), 1u);
}

TEST(StatusDisplay, UsesTheRegisteredPhraseOrSaysUnknown) {
    // The display is the number, a space, then the phrase.
    EXPECT_EQ(status_display(404), "404 Not Found");
    EXPECT_EQ(status_display(401), "401 Unauthorized");
    EXPECT_EQ(status_display(429), "429 Too Many Requests");
    // The registry's current names, and a late registration.
    EXPECT_EQ(status_display(413), "413 Content Too Large");
    EXPECT_EQ(status_display(422), "422 Unprocessable Content");
    EXPECT_EQ(status_display(425), "425 Too Early");
    // An unregistered code within a known class still gets the unknown text.
    EXPECT_EQ(status_display(599), "599 <unknown status code>");
    // The registry keeps 306 and 418 only as "(Unused)": no phrase of theirs.
    EXPECT_EQ(status_display(306), "306 <unknown status code>");
    EXPECT_EQ(status_display(418), "418 <unknown status code>");
}

}  // namespace
}  // namespace quarn
