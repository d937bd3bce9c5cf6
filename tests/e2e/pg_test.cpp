// pg (alias db) end to end: the real binary against scripted platform routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.hpp"
#include "support/app_folder_test.hpp"
#include "support/process.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

// All routes sit under project demo, because quarn() below prepends --project demo.
constexpr const char* k_catalog = "/v1/projects/demo/service-catalog";
constexpr const char* k_instances = "/v1/projects/demo/service-instances";
constexpr const char* k_instance = "/v1/projects/demo/service-instances/inst-1";
constexpr const char* k_endpoints = "/v1/projects/demo/service-instances/inst-1/endpoints";
constexpr const char* k_all_endpoints = "/v1/projects/demo/service-endpoints";
constexpr const char* k_networks = "/v1/projects/demo/networks";
constexpr const char* k_secrets = "/v1/projects/demo/secrets";
constexpr const char* k_reveal = "/v1/projects/demo/secrets/s-9/reveal";
// The value the reveal route returns as the secret's "uri" key, printed as DATABASE_URL.
constexpr const char* k_uri = "postgres://app:pw@10.0.0.5:5432/db1";

// Builds a resource with an id in metadata, a name in spec and a status object.
json named(const std::string& id, const std::string& name, json status = json::object()) {
    return {{"metadata", {{"id", id}}}, {"spec", {{"name", name}}}, {"status", status}};
}

// A missing network or vip leaves the key out, rather than setting it to null.
json endpoint(std::optional<std::string> network, std::optional<std::string> vip) {
    json e = {{"spec", json::object()}, {"status", json::object()}};
    if (network) e["spec"]["network"] = *network;
    if (vip) e["status"]["vip"] = *vip;
    return e;
}

json network(const std::string& id, const std::string& name, bool is_default = false) {
    return {{"metadata", {{"id", id}}}, {"spec", {{"name", name}, {"default", is_default}}}};
}

class PgTest : public AppFolderTest {
protected:
    void SetUp() override {
        // The catalog has two offerings; an order must name postgres by its id, off-pg.
        m_fake.on(
            "GET", k_catalog,
            Reply::json(200, json::array({named("off-r", "redis"), named("off-pg", "postgres")})));
        // No instances exist yet, so create orders one, and the POST answers with inst-1.
        m_fake.on("GET", k_instances, Reply::json(200, json::array()));
        m_fake.on("POST", k_instances, Reply::json(201, named("inst-1", "db1")));
        // A single network, so it is chosen without --network.
        m_fake.on("GET", k_networks, Reply::json(200, json::array({network("net-1", "paas")})));
        m_fake.on("POST", k_endpoints, Reply::json(201, json::object()));
        // The credential secret for db1 is found under this name; db2 has none here.
        m_fake.on("GET", k_secrets, Reply::json(200, json::array({named("s-9", "svc-db1")})));
        m_fake.on("POST", k_reveal, Reply::json(200, {{"data", {{"uri", k_uri}}}}));
    }

    void script_provisioning_then_ready() {
        m_fake.on(
            "GET", k_instance,
            std::vector<Reply>{Reply::json(200, named("inst-1", "db1", {{"phase", "Pending"}})),
                               Reply::json(200, named("inst-1", "db1", {{"phase", "Ready"}}))});
        // The wiring step's read, then one per poll.
        m_fake.on(
            "GET", k_endpoints,
            std::vector<Reply>{Reply::json(200, json::array()), Reply::json(200, json::array()),
                               Reply::json(200, json::array({endpoint("net-1", "10.0.0.5")}))});
    }

    ProcessResult quarn(std::vector<std::string> args) {
        // --project demo goes first, so later global flags such as --json still parse.
        args.insert(args.begin(), {"--project", "demo"});
        // Set in the shared environment, so every later run polls every 10 ms.
        m_env.env()["QUARN_TEST_POLL_INTERVAL_MS"] = "10";
        return AppFolderTest::quarn(std::move(args));
    }

    // Returns null when no such request exists, so comparisons fail instead of throwing.
    json last_body(const char* method, const char* path) const {
        auto requests = m_fake.requests_to(method, path);
        return requests.empty() ? json(nullptr) : json::parse(requests.back().body);
    }
};

TEST_F(PgTest, CreateOrdersWiresAndWaitsUntilReady) {
    script_provisioning_then_ready();
    // --security-group is repeatable, and its values are sent in order.
    auto result =
        quarn({"pg", "create", "db1", "--security-group", "sg-a", "--security-group", "sg-b"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // With no --plan, the order uses plan dev.
    EXPECT_EQ(result.out,
              "✓ Ordered db1 (postgres/dev).\n"
              "✓ Wiring private endpoint into your network…\n"
              "✓ db1 is ready at 10.0.0.5.\n"
              "  DATABASE_URL = postgres://app:pw@10.0.0.5:5432/db1\n"
              "  reference it in an app:  quarn pg attach db1\n");
    // The order names the catalog entry by id; no option means no params.
    EXPECT_EQ(last_body("POST", k_instances).dump(),
              R"({"spec":{"name":"db1","offering":"off-pg","plan":"dev"}})");
    // The wiring POST names the chosen network id and the security groups.
    EXPECT_EQ(last_body("POST", k_endpoints).dump(),
              R"({"spec":{"network":"net-1","securityGroups":["sg-a","sg-b"]}})");
    // Two instance reads: one Pending poll and one Ready poll.
    EXPECT_EQ(m_fake.requests_to("GET", k_instance).size(), 2u);
}

TEST_F(PgTest, CreateThroughTheAliasPrintsOnlyTheEnvelope) {
    script_provisioning_then_ready();
    auto result = quarn({"--json", "db", "create", "db1"});
    // The db alias still reports its command as "pg".
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(
        result.out,
        R"({"command":"pg","data":{"instance":"inst-1","name":"db1","phase":"Ready","secret":"svc-db1","uri":"postgres://app:pw@10.0.0.5:5432/db1","vip":"10.0.0.5"},"ok":true})"
        "\n");
    // Without --security-group, the securityGroups key is left out entirely.
    EXPECT_EQ(last_body("POST", k_endpoints).dump(), R"({"spec":{"network":"net-1"}})");
}

TEST_F(PgTest, ReadyBeforeItsCredentialSecretShowsNoUri) {
    script_provisioning_then_ready();
    m_fake.on("GET", k_secrets, Reply::json(200, json::array()));
    auto text = quarn({"pg", "create", "db1"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    // Without the credential secret, the ready line is still printed, but with no DATABASE_URL
    // line.
    EXPECT_EQ(text.out.find("DATABASE_URL"), std::string::npos);
    EXPECT_NE(text.out.find("✓ db1 is ready at 10.0.0.5.\n"), std::string::npos);

    // The scripted reply sequences were used up by the first run, so they are set again.
    script_provisioning_then_ready();
    auto as_json = quarn({"--json", "pg", "create", "db1"});
    // In JSON mode, the missing URI is an empty string, not absent.
    EXPECT_EQ(json::parse(as_json.out)["data"]["uri"], "");
}

TEST_F(PgTest, OrderParameters) {
    struct Case {
        std::vector<std::string> options;
        json params;  // null: no params member
    };
    // --fsync nests under persistence; --topology is sent as typed, case included. "Replica" with
    // --persistence none is ordered, unlike the lowercase refusal below. Failover options are
    // dropped unless topology is replica and --auto-failover is given; --failover-after becomes
    // autoFailoverGraceSeconds.
    const Case cases[] = {
        {{}, nullptr},
        {{"--fsync", "always"}, {{"persistence", {{"fsync", "always"}}}}},
        {{"--topology", "replica"}, {{"topology", "replica"}}},
        {{"--topology", "Replica", "--persistence", "none"},
         {{"topology", "Replica"}, {"persistence", {{"mode", "none"}}}}},
        {{"--topology", "single", "--auto-failover", "--failover-after", "30"},
         {{"topology", "single"}}},
        {{"--topology", "replica", "--failover-after", "30"}, {{"topology", "replica"}}},
        {{"--topology", "replica", "--persistence", "aof", "--auto-failover", "--failover-after",
          "30"},
         {{"topology", "replica"},
          {"persistence", {{"mode", "aof"}}},
          {"autoFailover", true},
          {"autoFailoverGraceSeconds", 30}}},
    };
    // An endpoint already in net-1 means no wiring POST, and --detach skips the wait.
    m_fake.on("GET", k_endpoints, Reply::json(200, json::array({endpoint("net-1", {})})));
    for (const auto& c : cases) {
        SCOPED_TRACE(json(c.options).dump());
        std::vector<std::string> args = {"pg", "create", "db1", "--plan", "prod", "--detach"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto result = quarn(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        json expected = {{"name", "db1"}, {"offering", "off-pg"}, {"plan", "prod"}};
        if (!c.params.is_null()) expected["params"] = c.params;
        EXPECT_EQ(last_body("POST", k_instances), json({{"spec", expected}}));
    }
}

TEST_F(PgTest, ReplicaWithoutPersistenceIsRefusedBeforeAnyRequest) {
    // This topology and persistence pair is refused.
    auto result = quarn({"pg", "create", "db1", "--topology", "replica", "--persistence", "none"});
    EXPECT_EQ(result.exit_code, 2);
    // Only the fixed start of the message is checked.
    EXPECT_EQ(result.err.rfind("error: --topology replica needs a persistence mode: ", 0), 0u)
        << result.err;
    // Refused before any request, including the catalog read.
    EXPECT_TRUE(m_fake.requests().empty());
}

TEST_F(PgTest, SecondCreateReusesInstanceAndEndpoint) {
    // db1 exists with an endpoint in net-old, while the network resolved for this project is
    // net-1.
    m_fake.on("GET", k_instances, Reply::json(200, json::array({named("inst-1", "db1")})));
    m_fake.on("GET", k_endpoints, Reply::json(200, json::array({endpoint("net-old", {})})));
    for (bool json_mode : {false, true}) {
        SCOPED_TRACE(json_mode);
        // --topology is not sent for an existing instance; no order is made at all.
        std::vector<std::string> args = {"pg", "create", "db1", "--detach", "--topology", "x"};
        if (json_mode) args.insert(args.begin(), "--json");
        auto result = quarn(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(
            result.out,
            json_mode
                ? R"({"command":"pg","data":{"detached":true,"instance":"inst-1","name":"db1"},"ok":true})"
                  "\n"
                : "✓ Ordered db1 (postgres/dev).\n"
                  "• db1 is already reachable in network net-old; leaving it there.\n");
    }
    EXPECT_TRUE(m_fake.requests_to("POST", k_instances).empty());
    EXPECT_TRUE(m_fake.requests_to("POST", k_endpoints).empty());

    // In the resolved network already: no note. A first endpoint without a
    // network gets a new one.
    m_fake.on("GET", k_endpoints, Reply::json(200, json::array({endpoint("net-1", {})})));
    EXPECT_EQ(quarn({"pg", "create", "db1", "--detach"}).out, "✓ Ordered db1 (postgres/dev).\n");
    // An endpoint with no network does not count, so a new one is posted.
    m_fake.on("GET", k_endpoints,
              Reply::json(200, json::array({endpoint({}, {}), endpoint("net-1", {})})));
    EXPECT_EQ(quarn({"pg", "create", "db1", "--detach"}).exit_code, 0);
    // One wiring POST across the whole test: this last run's.
    EXPECT_EQ(m_fake.requests_to("POST", k_endpoints).size(), 1u);
}

TEST_F(PgTest, NetworkChoice) {
    struct Case {
        std::string name;
        json networks;
        std::vector<std::string> options;
        std::string network_id;  // empty: the command fails with `err`
        int exit_code;
        std::string err;
    };
    // A network marked default wins, then one named paas, then the only one. --network matches an
    // id or a name. An unknown name exits 4; no network, or several with none preferred, exits 2.
    const Case cases[] = {
        {"default wins",
         json::array({network("n-a", "paas"), network("n-b", "main", true)}),
         {},
         "n-b",
         0,
         ""},
        {"paas without a default",
         json::array({network("n-a", "app"), network("n-b", "paas")}),
         {},
         "n-b",
         0,
         ""},
        {"the only one", json::array({network("n-a", "app")}), {}, "n-a", 0, ""},
        {"--network by id",
         json::array({network("n-a", "paas"), network("n-b", "app")}),
         {"--network", "n-b"},
         "n-b",
         0,
         ""},
        {"--network by name",
         json::array({network("n-a", "paas"), network("n-b", "app")}),
         {"--network", "app"},
         "n-b",
         0,
         ""},
        {"--network unknown",
         json::array({network("n-a", "paas")}),
         {"--network", "vpc"},
         "",
         4,
         "error: network 'vpc' not found in demo\n"},
        {"no network",
         json::array(),
         {},
         "",
         2,
         "error: no network in this project — create one first or pass --network\n"},
        {"several, none preferred",
         json::array({network("n-a", "app"), network("n-b", "jobs")}),
         {},
         "",
         2,
         "error: multiple networks — pass --network\n"},
    };
    // No endpoints exist, so each successful case posts one.
    m_fake.on("GET", k_endpoints, Reply::json(200, json::array()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake.on("GET", k_networks, Reply::json(200, c.networks));
        // Failing cases must add no wiring POST.
        const auto posts_before = m_fake.requests_to("POST", k_endpoints).size();
        std::vector<std::string> args = {"pg", "create", "db1", "--detach"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto result = quarn(args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.err, c.err);
        if (c.network_id.empty()) {
            EXPECT_EQ(m_fake.requests_to("POST", k_endpoints).size(), posts_before);
        } else {
            EXPECT_EQ(last_body("POST", k_endpoints)["spec"]["network"], c.network_id);
        }
    }
}

TEST_F(PgTest, CreateFailures) {
    // The offering is not in the catalog, so the command exits 4.
    auto no_offering = quarn({"pg", "create", "db1", "--offering", "mysql"});
    EXPECT_EQ(no_offering.exit_code, 4);
    EXPECT_EQ(no_offering.err,
              "error: no offering 'mysql' in the catalog — ask an operator to publish one\n");
    // The catalog check comes before listing instances.
    EXPECT_TRUE(m_fake.requests_to("GET", k_instances).empty());

    // Wiring posts succeed, then the instance read reports Failed.
    m_fake.on("GET", k_endpoints, Reply::json(200, json::array()));
    m_fake.on("GET", k_instance,
              Reply::json(200, named("inst-1", "db1",
                                     {{"phase", "Failed"}, {"status_message", "disk full"}})));
    auto failed = quarn({"--json", "pg", "create", "db1"});
    EXPECT_EQ(failed.exit_code, 1);
    // status_message becomes the failure text, with exit 1 and code failure.
    EXPECT_EQ(
        failed.err,
        R"({"command":"pg","error":{"code":"failure","message":"provisioning failed: disk full"},"ok":false})"
        "\n");
    m_fake.on("GET", k_instance, Reply::json(200, named("inst-1", "db1", {{"phase", "Failed"}})));
    // Without a status_message, the reason is "unknown".
    EXPECT_EQ(quarn({"pg", "create", "db1"}).err, "error: provisioning failed: unknown\n");

    // A failed instance listing passes its detail through and exits 1.
    m_fake.on("GET", k_instances, Reply::json(500, {{"detail", "catalog database down"}}));
    auto broken = quarn({"pg", "create", "db1"});
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_EQ(broken.err, "error: catalog database down\n");
}

// The time-out itself is shown on a fake clock (tests/unit/wait_test.cpp).
TEST_F(PgTest, WaitKeepsGoingUntilReadyWithAnAddress) {
    // Ready without a VIP is not ready yet.
    m_fake.on("GET", k_instance, Reply::json(200, named("inst-1", "db1", {{"phase", "Ready"}})));
    // The wiring read, then a Ready instance whose endpoint has no vip, then an empty vip, then an
    // address. Only the last counts as ready.
    m_fake.on("GET", k_endpoints,
              std::vector<Reply>{Reply::json(200, json::array()),
                                 Reply::json(200, json::array({endpoint("net-1", {})})),
                                 Reply::json(200, json::array({endpoint("net-1", "")})),
                                 Reply::json(200, json::array({endpoint("net-1", "10.0.0.7")}))});
    auto ready = quarn({"pg", "create", "db1"});
    EXPECT_EQ(ready.exit_code, 0) << ready.err;
    // Three polls: an empty vip counts as no address.
    EXPECT_EQ(m_fake.requests_to("GET", k_instance).size(), 3u);
}

TEST_F(PgTest, ListShowsPhaseAndAddress) {
    // The last entry has no id, name or status.
    const json instances = json::array({
        named("inst-1", "db1", {{"phase", "Ready"}}),
        named("inst-2", "a-database-name-over-twenty", {{"phase", "Provisioning"}}),
        named("inst-3", "db3", {{"phase", "Ready"}}),
        {{"spec", json::object()}},
    });
    m_fake.on("GET", k_instances, Reply::json(200, instances));
    // inst-1 has two endpoints; inst-3 has none with an address. One endpoint has an empty
    // instance field.
    m_fake.on("GET", k_all_endpoints,
              Reply::json(
                  200, json::array({
                           {{"spec", {{"instance", "inst-1"}}}, {"status", {{"vip", "10.0.0.5"}}}},
                           {{"spec", {{"instance", "inst-1"}}}, {"status", {{"vip", "10.9.9.9"}}}},
                           {{"spec", {{"instance", "inst-3"}}}},
                           {{"spec", {{"instance", ""}}}, {"status", {{"vip", "10.0.0.8"}}}},
                       })));
    auto text = quarn({"pg", "list"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    // Names are padded to 20 characters and phases to 12, each followed by a space; longer values
    // push the rest along. A missing vip prints "-", and a missing name or phase prints "?". The
    // entry without an id takes the endpoint whose instance is empty.
    EXPECT_EQ(text.out,
              "db1                  Ready        10.0.0.5\n"
              "a-database-name-over-twenty Provisioning -\n"
              "db3                  Ready        -\n"
              "?                    ?            10.0.0.8\n");

    auto as_json = quarn({"--json", "db", "list"});
    // In JSON mode, the instance list is the data, unchanged.
    EXPECT_EQ(as_json.out,
              json({{"command", "pg"}, {"data", instances}, {"ok", true}}).dump() + "\n");
}

// Endpoints come in any order; an instance shows its first one, even when
// that one has no address yet and a later one does.
TEST_F(PgTest, ListTakesTheFirstEndpointOfEachInstance) {
    const auto serving = [](const std::string& instance, std::optional<std::string> vip) {
        json e = {{"spec", {{"instance", instance}}}, {"status", json::object()}};
        if (vip) e["status"]["vip"] = *vip;
        return e;
    };
    m_fake.on("GET", k_instances,
              Reply::json(200, json::array({named("inst-1", "db1", {{"phase", "Ready"}}),
                                            named("inst-2", "db2", {{"phase", "Ready"}}),
                                            named("inst-3", "db3", {{"phase", "Ready"}})})));
    m_fake.on(
        "GET", k_all_endpoints,
        Reply::json(200,
                    json::array({serving("inst-2", "10.0.0.2"), serving("inst-1", "10.0.0.1"),
                                 serving("inst-3", {}), serving("inst-2", "10.0.0.20"),
                                 serving("inst-1", "10.0.0.10"), serving("inst-3", "10.0.0.30")})));
    auto text = quarn({"pg", "list"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out,
              "db1                  Ready        10.0.0.1\n"
              "db2                  Ready        10.0.0.2\n"
              "db3                  Ready        -\n");
}

TEST_F(PgTest, UriAndAttachNeedTheCredentialSecret) {
    auto uri = quarn({"pg", "uri", "db1"});
    EXPECT_EQ(uri.exit_code, 0) << uri.err;
    // uri prints the revealed value alone.
    EXPECT_EQ(uri.out, std::string(k_uri) + "\n");
    EXPECT_EQ(quarn({"--json", "pg", "uri", "db1"}).out,
              json({{"command", "pg"}, {"data", {{"name", "db1"}, {"uri", k_uri}}}, {"ok", true}})
                      .dump() +
                  "\n");

    auto attach = quarn({"pg", "attach", "db1"});
    EXPECT_EQ(attach.exit_code, 0) << attach.err;
    // attach reads the secret's name, not its value, and shows both the env form and the app.toml
    // form.
    EXPECT_EQ(attach.out,
              "Reference the database from an app via secretKeyRef:\n"
              "  env:  DATABASE_URL  ←  secret 'svc-db1' key 'uri'\n"
              "  app.toml:  [env]\n"
              "  DATABASE_URL = { secret = \"svc-db1\", key = \"uri\" }\n");
    EXPECT_EQ(
        quarn({"--json", "pg", "attach", "db1"}).out,
        R"({"command":"pg","data":{"env":"DATABASE_URL","key":"uri","name":"db1","secret":"svc-db1"},"ok":true})"
        "\n");

    // Without a secret named for db2, both commands exit 4 and print nothing to stdout.
    for (const char* sub : {"uri", "attach"}) {
        SCOPED_TRACE(sub);
        auto not_yet = quarn({"pg", sub, "db2"});
        EXPECT_EQ(not_yet.exit_code, 4);
        EXPECT_EQ(not_yet.out, "");
        EXPECT_EQ(not_yet.err, "error: credential secret for 'db2' not ready yet\n");
    }
}

TEST_F(PgTest, FailoverStates) {
    struct Case {
        std::vector<std::string> args;
        json answer_params;
        json grace_sent;  // null when sent as null
        bool on;
        std::string out;
    };
    // Values are trimmed and case-folded: " ON ", "Yes" and "enabled" all mean on. --after is sent
    // as the grace value, or null without it. The message uses the answer's params: grace 30
    // prints "30 s", while a grace that is absent or -1 prints the provider's default.
    const Case cases[] = {
        {{" ON "},
         json::object(),
         nullptr,
         true,
         "✓ db1: the platform promotes the replica after the provider's default of an "
         "unreachable primary.\n"
         "  It promotes only when the replica also reports its link down; the unreplicated tail "
         "is discarded.\n"},
        {{"Yes", "--after", "30"},
         {{"autoFailover", true}, {"autoFailoverGraceSeconds", 30}},
         30,
         true,
         "✓ db1: the platform promotes the replica after 30 s of an unreachable primary.\n"
         "  It promotes only when the replica also reports its link down; the unreplicated tail "
         "is discarded.\n"},
        {{"enabled"},
         {{"autoFailoverGraceSeconds", -1}},
         nullptr,
         true,
         "✓ db1: the platform promotes the replica after the provider's default of an "
         "unreachable primary.\n"
         "  It promotes only when the replica also reports its link down; the unreplicated tail "
         "is discarded.\n"},
        {{"off"},
         {{"autoFailover", false}},
         nullptr,
         false,
         "✓ db1: automatic failover off — nothing moves the write address until you promote the "
         "replica yourself.\n"},
    };
    m_fake.on("GET", k_instances, Reply::json(200, json::array({named("inst-1", "db1")})));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Each case's PATCH answer sets the params the output is built from.
        m_fake.on("PATCH", k_instance, Reply::json(200, {{"spec", {{"params", c.answer_params}}}}));
        std::vector<std::string> args = {"pg", "failover", "db1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto text = quarn(args);
        EXPECT_EQ(text.exit_code, 0) << text.err;
        EXPECT_EQ(text.out, c.out);
        // The PATCH always carries both keys, with autoFailover and the grace value.
        EXPECT_EQ(
            last_body("PATCH", k_instance),
            json({{"spec",
                   {{"params",
                     {{"autoFailover", c.on}, {"autoFailoverGraceSeconds", c.grace_sent}}}}}}));

        args.insert(args.begin(), "--json");
        auto as_json = quarn(args);
        // JSON data echoes the answer's params, not what was sent.
        EXPECT_EQ(
            as_json.out,
            json({{"command", "pg"},
                  {"data", {{"autoFailover", c.on}, {"name", "db1"}, {"params", c.answer_params}}},
                  {"ok", true}})
                    .dump() +
                "\n");
    }

    // An answer without spec gives null params.
    m_fake.on("PATCH", k_instance, Reply::json(200, json::object()));
    EXPECT_EQ(
        quarn({"--json", "pg", "failover", "db1", "on"}).out,
        R"({"command":"pg","data":{"autoFailover":true,"name":"db1","params":null},"ok":true})"
        "\n");
}

TEST_F(PgTest, FailoverAndDestroyRefusals) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    // "Maybe " is reported trimmed and lowercased. --after with off is refused, and destroy needs
    // --yes; all of these exit 2.
    const Case cases[] = {
        {{"pg", "failover", "db1", "Maybe "}, 2, "error: expected `on` or `off`, got 'maybe'\n"},
        {{"pg", "failover", "db1", "off", "--after", "5"},
         2,
         "error: --after only means something with `on`\n"},
        {{"pg", "destroy", "db1"}, 2, "error: refusing to destroy 'db1' without --yes\n"},
        {{"--json", "pg", "destroy", "db1"},
         2,
         R"({"command":"pg","error":{"code":"usage","message":"refusing to destroy 'db1' without --yes"},"ok":false})"
         "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json(c.args).dump());
        auto result = quarn(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.err, c.err);
    }
    // Every case is refused before any request.
    EXPECT_TRUE(m_fake.requests().empty());

    for (const char* sub : {"failover", "destroy"}) {
        SCOPED_TRACE(sub);
        // Each command gets the argument that would otherwise let it act.
        std::vector<std::string> args = {"pg", sub, "ghost",
                                         std::string(sub) == "failover" ? "on" : "--yes"};
        auto missing = quarn(args);
        // An unknown name exits 4.
        EXPECT_EQ(missing.exit_code, 4);
        EXPECT_EQ(missing.err, "error: no database 'ghost'\n");
    }

    // An entry without an id cannot be addressed: its path would be the
    // whole collection's.
    m_fake.on("GET", k_instances, Reply::json(200, json::array({{{"spec", {{"name", "db1"}}}}})));
    // All three acting commands refuse the id-less entry with exit 1.
    const std::vector<std::vector<std::string>> acting = {{"pg", "failover", "db1", "on"},
                                                          {"pg", "destroy", "db1", "--yes"},
                                                          {"pg", "create", "db1"}};
    for (const auto& args : acting) {
        SCOPED_TRACE(args[1]);
        auto refused = quarn(args);
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_EQ(refused.err, "error: the platform's entry for database 'db1' has no id\n");
    }
    // Only reads were made: no PATCH, DELETE or POST.
    for (const auto& request : m_fake.requests()) EXPECT_EQ(request.method, "GET") << request.path;
}

TEST_F(PgTest, DestroyWithYesDeletes) {
    m_fake.on("GET", k_instances, Reply::json(200, json::array({named("inst-1", "db1")})));
    // The deletion is accepted with 202.
    m_fake.on("DELETE", k_instance, Reply::json(202, json::object()));
    auto text = quarn({"pg", "destroy", "db1", "--yes"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out, "✓ Destroyed db1.\n");
    auto as_json = quarn({"--json", "db", "destroy", "db1", "--yes"});
    EXPECT_EQ(as_json.out, R"({"command":"pg","data":{"destroyed":true,"name":"db1"},"ok":true})"
                           "\n");
    // One DELETE per run, including the one through the db alias.
    EXPECT_EQ(m_fake.requests_to("DELETE", k_instance).size(), 2u);
}

}  // namespace
}  // namespace quarn::test
