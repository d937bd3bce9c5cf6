// Ids the platform hands back become path segments of later requests. An id
// that is an empty text must never become one: the path would be that of the
// whole collection (`DELETE .../domains/`), which the platform may answer for
// something else entirely. Each row gives one flow's answer an entry whose id
// is empty; the flow ends as it does for an entry without any id, and no
// request goes to a path with an empty segment.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/app_folder_test.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

// Names app web in project demo with a deploy image, so every flow resolves the same app before
// reaching its row's request.
constexpr const char* k_app_toml =
    "app = \"web\"\nproject = \"demo\"\n\n[deploy]\nimage = \"ghcr.io/acme/web:1\"\n";
constexpr const char* k_secrets = "/v1/projects/demo/secrets";
constexpr const char* k_catalog = "/v1/projects/demo/service-catalog";
constexpr const char* k_instances = "/v1/projects/demo/service-instances";
constexpr const char* k_orgs = "/v1/orgs";
const std::string k_domains = std::string(k_demo_app) + "/domains";

// The metadata.id / spec.name shape that apps, secrets, service instances, catalog offers and orgs
// share in these answers.
json entry(const std::string& id, const std::string& name) {
    return {{"metadata", {{"id", id}}}, {"spec", {{"name", name}}}};
}

// Domains carry their id at the top level instead, so they need their own builder.
json domain(const std::string& id) { return {{"id", id}, {"hostname", "shop.example.com"}}; }

// One flow: method and path pick the scripted reply that answer replaces. exit_code and err must
// match exactly.
struct Row {
    std::string name;
    std::vector<std::string> args;
    std::string method;  // the request whose answer holds the empty id
    std::string path;
    json answer;
    int exit_code;
    std::string err;
};

// gtest uses this overload to print the parameter in failure messages, so a failing row shows its
// name only.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Each expected outcome matches that flow's outcome for a missing id. status and destroy say the
// app is not found (exit 4), deploy rejects its answer (exit 1), and secrets set stops before any
// write. pg uri waits on a secret not yet ready (exit 4). An org with an empty id is skipped, so
// projects list exits 0 and prints nothing.
std::vector<Row> rows() {
    return {
        {"AppIdOfStatus",
         {"status"},
         "GET",
         k_demo_apps,
         app_list_with("web", ""),
         4,
         "error: app 'web' not found in project demo\n"},
        {"AppIdOfDestroy",
         {"destroy", "--yes"},
         "GET",
         k_demo_apps,
         app_list_with("web", ""),
         4,
         "error: app 'web' not found in project demo\n"},
        {"DeployAnswer",
         {"deploy"},
         "POST",
         k_demo_apps,
         entry("", "web"),
         1,
         "error: deploy response missing id\n"},
        {"AppSecret",
         {"secrets", "set", "B=2"},
         "GET",
         k_secrets,
         json::array({entry("", "app-web")}),
         1,
         "error: the stored secrets (app-web) could not be read: the secret has no id — nothing "
         "was changed\n"},
        {"CredentialSecret",
         {"pg", "uri", "db1"},
         "GET",
         k_secrets,
         json::array({entry("", "svc-db1")}),
         4,
         "error: credential secret for 'db1' not ready yet\n"},
        {"ListedDatabase",
         {"pg", "destroy", "db1", "--yes"},
         "GET",
         k_instances,
         json::array({entry("", "db1")}),
         1,
         "error: the platform's entry for database 'db1' has no id\n"},
        {"OrderedDatabase",
         {"pg", "create", "db2", "--detach"},
         "POST",
         k_instances,
         entry("", "db2"),
         1,
         "error: the platform's entry for database 'db2' has no id\n"},
        {"Domain",
         {"domains", "remove", "shop.example.com"},
         "GET",
         k_domains,
         json::array({domain("")}),
         4,
         "error: domain 'shop.example.com' not found\n"},
        {"Organisation", {"projects", "list"}, "GET", k_orgs, json::array({entry("", "")}), 0, ""},
    };
}

// True for "//" anywhere or a trailing '/'. For example, ".../service-instances/" fails the test.
// Expects a non-empty path, since back() reads its last character.
bool has_empty_segment(const std::string& path) {
    return path.find("//") != std::string::npos || path.back() == '/';
}

// Every answer as it comes with real ids, so that only the row's empty one
// can send a flow astray.
class EntryIds : public AppFolderTest, public testing::WithParamInterface<Row> {
protected:
    // Scripts the happy path of every flow with real ids. app-web is secret s-1, which reveals A=1
    // and accepts a PATCH. svc-db1 is s-9, which reveals a URI. db1 is instance inst-1, and
    // ordering db2 answers inst-2.
    void SetUp() override {
        write_file(m_dir / "app.toml", k_app_toml);
        const json app = {{"metadata", {{"id", "app-7"}}},
                          {"spec", {{"name", "web"}}},
                          {"status", {{"phase", "Running"}}}};
        m_fake.on("GET", k_demo_apps, Reply::json(200, app_list_with("web", "app-7")));
        m_fake.on("GET", k_demo_app, Reply::json(200, app));
        m_fake.on("POST", k_demo_apps, Reply::json(200, app));
        m_fake.on("DELETE", k_demo_app, Reply::json(202, json::object()));
        m_fake.on(
            "GET", k_secrets,
            Reply::json(200, json::array({entry("s-1", "app-web"), entry("s-9", "svc-db1")})));
        m_fake.on("POST", std::string(k_secrets) + "/s-1/reveal",
                  Reply::json(200, {{"data", {{"A", "1"}}}}));
        m_fake.on("PATCH", std::string(k_secrets) + "/s-1", Reply::json(200, json::object()));
        m_fake.on("POST", std::string(k_secrets) + "/s-9/reveal",
                  Reply::json(200, {{"data", {{"uri", "postgres://db1"}}}}));
        m_fake.on("GET", k_catalog, Reply::json(200, json::array({entry("off-pg", "postgres")})));
        m_fake.on("GET", k_instances, Reply::json(200, json::array({entry("inst-1", "db1")})));
        m_fake.on("POST", k_instances, Reply::json(201, entry("inst-2", "db2")));
        m_fake.on("DELETE", std::string(k_instances) + "/inst-1", Reply::json(202, json::object()));
        m_fake.on("GET", k_domains, Reply::json(200, json::array({domain("d1")})));
        m_fake.on("DELETE", k_domains + "/d1", Reply::json(204, nullptr));
        m_fake.on("GET", k_orgs, Reply::json(200, json::array({entry("o1", "acme")})));
        // Org o1 has no projects, so with a real id projects list also ends at exit 0.
        m_fake.on("GET", "/v1/orgs/o1/projects", Reply::json(200, json::array()));
    }
};

TEST_P(EntryIds, AnEmptyIdIsNoId) {
    const Row& row = GetParam();
    // The row's answer replaces only its own request's reply: 201 for a POST, 200 otherwise.
    m_fake.on(row.method, row.path, Reply::json(row.method == "POST" ? 201 : 200, row.answer));
    const auto result = quarn(row.args);
    EXPECT_EQ(result.exit_code, row.exit_code) << result.out << result.err;
    EXPECT_EQ(result.err, row.err);
    // Only successful rows must print nothing. Failing rows are judged by exit code and message
    // alone.
    if (row.exit_code == 0) {
        EXPECT_EQ(result.out, "");
    }
    // Every recorded request counts, including those made before the faulty answer arrived.
    for (const auto& request : m_fake.requests()) {
        EXPECT_FALSE(has_empty_segment(request.path)) << request.method << " " << request.path;
    }
}

// Names each instance after Row::name, for example Flows/EntryIds.AnEmptyIdIsNoId/Domain.
std::string row_name(const testing::TestParamInfo<Row>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(Flows, EntryIds, testing::ValuesIn(rows()), row_name);

}  // namespace
}  // namespace quarn::test
