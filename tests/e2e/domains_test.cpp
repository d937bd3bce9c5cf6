// domains end to end: the listing lines, add with its hint, and remove and
// check finding a host byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/app_folder_test.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

// Path of the demo app's domains collection; every scripted GET, POST and DELETE in this file keys
// on it or on a segment below it.
const std::string k_domains = std::string(k_demo_app) + "/domains";

// A well-formed default entry: its certificate string lists as cert=requested, and the member
// outside the known ones must come back unchanged in JSON mode.
const json k_default = {{"id", "d1"},         {"hostname", "web.demo.quarn.app"},
                        {"isDefault", true},  {"dnsState", "ok"},
                        {"certificate", "c"}, {"extra", {{"kept", 1}}}};
// Each member is mistyped. isDefault "yes" earns no "(default)" mark, a numeric dnsState lists as
// dns=?, and a null certificate as cert=none. The id holds '/' and '?', so remove must send it
// percent-encoded as d%2F2%3F.
const json k_pending = {{"id", "d/2?"},
                        {"hostname", "shop.example.com"},
                        {"isDefault", "yes"},
                        {"dnsState", 3},
                        {"certificate", nullptr}};
// An entry with no id, no isDefault and no certificate. It still lists, with cert=none, but remove
// and check find nothing for it.
const json k_bare = {{"hostname", "bare.example.com"}, {"dnsState", "pending"}};

class DomainsTest : public AppCommandTest {
protected:
    // Every test starts from the three-entry listing. Scripting the same method and path again
    // later replaces this reply, and several tests rely on that.
    void SetUp() override {
        AppCommandTest::SetUp();
        m_fake.on("GET", k_domains, Reply::json(200, json::array({k_default, k_pending, k_bare})));
    }
};

// The human form prints one line per entry, in answer order, with two spaces after the host. The
// JSON form wraps the answer array unchanged in the domains envelope.
TEST_F(DomainsTest, ListInBothForms) {
    auto human = quarn({"domains", "list"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.out,
              "web.demo.quarn.app (default)  dns=ok cert=requested\n"
              "shop.example.com  dns=? cert=none\n"
              "bare.example.com  dns=pending cert=none\n");

    auto machine = quarn({"--json", "domains", "list"});
    EXPECT_EQ(machine.exit_code, 0) << machine.err;
    EXPECT_EQ(machine.out, envelope("domains", json::array({k_default, k_pending, k_bare})));

    // An object holding an items array is not a listing. Nothing is printed, and the exit code
    // stays 0.
    m_fake.on("GET", k_domains, Reply::json(200, {{"items", json::array({k_default})}}));
    auto odd = quarn({"domains", "list"});
    EXPECT_EQ(odd.exit_code, 0) << odd.err;
    EXPECT_EQ(odd.out, "");
}

// add POSTs the host and, in human mode, follows the success mark with DNS instructions that name
// the host twice.
TEST_F(DomainsTest, AddPostsTheHostAndPrintsTheHint) {
    const json created = {{"id", "d9"}, {"hostname", "new.example.com"}, {"dnsState", "pending"}};
    m_fake.on("POST", k_domains, Reply::json(201, created));
    auto human = quarn({"domains", "add", "new.example.com"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.out,
              "✓ Added new.example.com.\n"
              "  Point an A record for new.example.com at your project's ingress VIP (the load "
              "balancer's front-end), then `quarn domains check new.example.com`.\n");
    auto posted = m_fake.requests_to("POST", k_domains);
    ASSERT_EQ(posted.size(), 1u);
    // The whole body is the host under spec.hostname, with no other members.
    EXPECT_EQ(posted[0].body, R"({"spec":{"hostname":"new.example.com"}})");

    // A leading space and capitals are neither trimmed nor lowered. JSON mode echoes the
    // platform's created object as it came.
    auto machine = quarn({"--json", "domains", "add", " New.Example.com"});
    EXPECT_EQ(machine.exit_code, 0) << machine.err;
    EXPECT_EQ(machine.out, envelope("domains", created));
    // The host goes out exactly as typed.
    EXPECT_EQ(m_fake.requests_to("POST", k_domains).back().body,
              R"({"spec":{"hostname":" New.Example.com"}})");

    // A 422 refusal exits 2, shows the platform's detail as the message, and leaves standard
    // output empty.
    m_fake.on("POST", k_domains, Reply::json(422, {{"detail", "hostname is not valid"}}));
    auto refused = quarn({"domains", "add", "bad_host"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "error: hostname is not valid\n");
}

// remove finds the host in the listing, takes its id d/2? and deletes by the encoded segment, not
// by the hostname.
TEST_F(DomainsTest, RemoveDeletesByTheEncodedId) {
    const std::string one = k_domains + "/d%2F2%3F";
    m_fake.on("DELETE", one, Reply::json(204, nullptr));
    auto human = quarn({"domains", "remove", "shop.example.com"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.out, "✓ Removed shop.example.com.\n");
    EXPECT_EQ(m_fake.requests_to("DELETE", one).size(), 1u);

    auto machine = quarn({"--json", "domains", "remove", "shop.example.com"});
    EXPECT_EQ(machine.exit_code, 0) << machine.err;
    EXPECT_EQ(machine.out, envelope("domains", {{"removed", "shop.example.com"}}));

    // A 409 conflict exits 5, with the detail as the message.
    m_fake.on("DELETE", one, Reply::json(409, {{"detail", "default domain"}}));
    auto refused = quarn({"domains", "remove", "shop.example.com"});
    EXPECT_EQ(refused.exit_code, 5);
    EXPECT_EQ(refused.err, "error: default domain\n");
}

TEST_F(DomainsTest, UnknownHostsAreNotFound) {
    // The first entry for a host decides: without an id, a later namesake
    // that has one is not tried.
    m_fake.on(
        "GET", k_domains,
        Reply::json(200, json::array({k_bare, {{"id", "d3"}, {"hostname", "bare.example.com"}}})));
    // args is the whole command line, and host is what the error must quote back as typed.
    struct Case {
        std::vector<std::string> args;
        std::string host;
    };
    const Case cases[] = {
        {{"domains", "remove", "bare.example.com"}, "bare.example.com"},
        {{"domains", "remove", "BARE.example.com"}, "BARE.example.com"},
        {{"domains", "check", "Bare.Example.com"}, "Bare.Example.com"},
        {{"domains", "check", "bare.example.com."}, "bare.example.com."},
    };
    for (const auto& c : cases) {
        // Labels each failure with the subcommand and host, e.g. "check Bare.Example.com".
        SCOPED_TRACE(c.args[1] + " " + c.host);
        auto result = quarn(c.args);
        // A case change or a trailing dot never matches, so each case exits 4 with nothing on
        // standard output.
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "error: domain '" + c.host + "' not found\n");
    }
    // The request log shows no DELETE ever reached the namesake's id.
    EXPECT_TRUE(m_fake.requests_to("DELETE", k_domains + "/d3").empty());

    // A listing that is a single object rather than an array holds no entries, so check exits 4.
    m_fake.on("GET", k_domains, Reply::json(200, {{"hostname", "bare.example.com"}}));
    EXPECT_EQ(quarn({"domains", "check", "bare.example.com"}).exit_code, 4);
}

// check prints one line with a colon after the host. JSON mode returns the matched entry whole,
// extra member included.
TEST_F(DomainsTest, CheckShowsOneLineAndReturnsTheWholeDomain) {
    auto human = quarn({"domains", "check", "web.demo.quarn.app"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.out, "web.demo.quarn.app: dns=ok cert=requested\n");
    EXPECT_EQ(quarn({"domains", "check", "shop.example.com"}).out,
              "shop.example.com: dns=? cert=none\n");

    auto machine = quarn({"--json", "domains", "check", "web.demo.quarn.app"});
    EXPECT_EQ(machine.exit_code, 0) << machine.err;
    EXPECT_EQ(machine.out, envelope("domains", k_default));
}

// The unparsable app.toml does not stop a command whose project and app come from flags. Both
// names contain reserved characters that must be percent-encoded.
TEST_F(DomainsTest, ProjectAndAppReachTheirEncodedPath) {
    write_file(m_dir / "app.toml", "not toml [");
    const std::string apps = "/v1/projects/a%2Fb%3Fc/apps";
    // app web has id x?y, so the domains path uses the segment x%3Fy.
    m_fake.on("GET", apps, Reply::json(200, app_list_with("web", "x?y")));
    m_fake.on("GET", apps + "/x%3Fy/domains", Reply::json(200, json::array({k_bare})));
    auto result = quarn({"--project", "a/b?c", "-a", "web", "domains", "list"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "bare.example.com  dns=pending cert=none\n");

    // The lambda builds the same command's spec without the token variable. With no credentials
    // the command exits 3 with the login hint.
    auto no_login = run_process([&] {
        auto spec = this->spec({"--project", "a/b?c", "-a", "web", "domains", "list"});
        spec.env.erase("QUARN_API_TOKEN");
        return spec;
    }());
    EXPECT_EQ(no_login.exit_code, 3);
    EXPECT_EQ(no_login.err, "error: not logged in — run `quarn login` or set QUARN_API_TOKEN\n");
}

}  // namespace
}  // namespace quarn::test
