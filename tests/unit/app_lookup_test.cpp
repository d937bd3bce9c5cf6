/*
 * Tests find_app_id and the path builders against the fake platform. One GET of the project's app
 * list, carrying the session's bearer token, is scanned for the first row whose spec.name equals
 * the name, and that row's metadata.id is returned. Every malformed or non-matching answer gives
 * the same not_found message, while HTTP errors pass through with their kind and detail. Project
 * names and ids are percent-encoded so each stays a single path segment.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/resolve.hpp"
#include "fake_platform/fake_platform.hpp"
#include "output/output.hpp"

namespace quarn {
namespace {

using test::FakePlatform;
using test::Reply;

class FindAppId : public testing::Test {
protected:
    // m_fake is declared before m_session, so its base_url exists when the session is built.
    FakePlatform m_fake;
    Session m_session{m_fake.base_url(), "tok"};

    // Each call replaces the reply for that path, which the case loops rely on.
    void serve_apps(const std::string& path, const json& answer) {
        m_fake.on("GET", path, Reply::json(200, answer));
    }
};

// A null argument leaves that key out, so a row can lack a name or an id while still holding both
// objects.
json app_row(const json& name, const json& id) {
    json row = {{"spec", json::object()}, {"metadata", json::object()}};
    if (!name.is_null()) row["spec"]["name"] = name;
    if (!id.is_null()) row["metadata"]["id"] = id;
    return row;
}

TEST_F(FindAppId, FirstRowOfThatNameGivesTheId) {
    // Two rows are named web; the first, id-1, wins.
    serve_apps("/v1/projects/p/apps", json::array({app_row("api", "id-api"), app_row("web", "id-1"),
                                                   app_row("web", "id-2")}));
    auto id = find_app_id(m_session, "p", "web");
    ASSERT_TRUE(id.ok()) << id.error().message;
    EXPECT_EQ(*id, "id-1");
    const auto sent = m_fake.requests_to("GET", "/v1/projects/p/apps");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok");
}

TEST_F(FindAppId, NotFoundCases) {
    struct Case {
        std::string name;
        json answer;
    };
    // Every case must give the same not_found. The search stops at the first row whose name
    // matches, even when that row has no usable id, and an empty id is refused.
    const std::vector<Case> cases = {
        {"answer is an object", {{"web", {{"metadata", {{"id", "x"}}}}}}},
        {"no row of that name", json::array({app_row("api", "1")})},
        {"names compare case-sensitively", json::array({app_row("Web", "1")})},
        {"first match without id hides a later one",
         json::array({app_row("web", nullptr), app_row("web", "2")})},
        {"id not a text", json::array({app_row("web", 7)})},
        {"empty id, which would address the whole app list", json::array({app_row("web", "")})},
        {"name not a text", json::array({app_row(json::array({"web"}), "1")})},
        {"rows that are not objects", json::array({"web", 1, nullptr})},
        {"empty list", json::array()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve_apps("/v1/projects/p/apps", c.answer);
        auto id = find_app_id(m_session, "p", "web");
        ASSERT_FALSE(id.ok());
        EXPECT_EQ(id.error().kind, ErrorKind::not_found);
        EXPECT_EQ(id.error().message, "app 'web' not found in project p");
    }
}

TEST_F(FindAppId, RequestFailureIsPassedThrough) {
    // A 403 becomes an auth error whose message is the reply's detail.
    m_fake.on("GET", "/v1/projects/p/apps", Reply::json(403, {{"detail", "not yours"}}));
    auto id = find_app_id(m_session, "p", "web");
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().kind, ErrorKind::auth);
    EXPECT_EQ(id.error().message, "not yours");
}

// A project name is one path segment whatever it holds: "/", "?", "#" and
// blanks must not reach another resource or turn into a query.
TEST_F(FindAppId, ProjectNameIsPercentEncoded) {
    // "." and ".." become %2E because they are dot segments a URL resolver would collapse; "..."
    // is not one and stays as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"team/a", "/v1/projects/team%2Fa/apps"}, {"p?x=1", "/v1/projects/p%3Fx%3D1/apps"},
        {"p#frag", "/v1/projects/p%23frag/apps"}, {" p ", "/v1/projects/%20p%20/apps"},
        {"..", "/v1/projects/%2E%2E/apps"},       {".", "/v1/projects/%2E/apps"},
        {"...", "/v1/projects/.../apps"},
    };
    for (const auto& [project, path] : cases) {
        SCOPED_TRACE(project);
        // Each case serves its own path with an id built from the project, so a request sent to
        // the wrong path cannot return the expected id.
        serve_apps(path, json::array({app_row("web", "id-" + project)}));
        auto id = find_app_id(m_session, project, "web");
        ASSERT_TRUE(id.ok()) << id.error().message;
        EXPECT_EQ(*id, "id-" + project);
        EXPECT_EQ(m_fake.requests_to("GET", path).size(), 1u);
    }
}

// App ids are encoded like project names, while plain ids such as 0b9f-11 pass unchanged.
TEST(AppPaths, EncodeProjectAndId) {
    EXPECT_EQ(project_path("p"), "/v1/projects/p");
    EXPECT_EQ(project_apps_path("a/b"), "/v1/projects/a%2Fb/apps");
    EXPECT_EQ(app_path("p?q", "id/1"), "/v1/projects/p%3Fq/apps/id%2F1");
    EXPECT_EQ(app_path("p", "0b9f-11"), "/v1/projects/p/apps/0b9f-11");
    EXPECT_EQ(app_path("..", ".."), "/v1/projects/%2E%2E/apps/%2E%2E");
}

}  // namespace
}  // namespace quarn
