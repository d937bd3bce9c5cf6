// secrets end to end: the real binary against a fake platform that keeps its
// project secrets in memory, so every change can be read back as stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.hpp"
#include "support/app_folder_test.hpp"
#include "support/process.hpp"

namespace quarn::test {
namespace {

using nlohmann::json;

// The routes the binary is expected to call for project demo; k_secret and k_reveal name sec-1,
// the one id SecretStore gives out on create and in its listing.
constexpr const char* k_secrets = "/v1/projects/demo/secrets";
constexpr const char* k_secret = "/v1/projects/demo/secrets/sec-1";
constexpr const char* k_reveal = "/v1/projects/demo/secrets/sec-1/reveal";
constexpr const char* k_apps = "/v1/projects/demo/apps";

// Written before each test: app web in project demo with a deploy image. Commands then need no -a
// or --project flags, and an applied change redeploys with this image.
constexpr const char* k_app_toml =
    "app = \"web\"\nproject = \"demo\"\n\n[deploy]\nimage = \"ghcr.io/acme/web:1\"\n";

// One stored secret, "sec-1", that the routes create, reveal, update and
// delete as the platform would.
class SecretStore {
public:
    // Each handler captures this, so the fake calls back into this store. Tests that build a local
    // SecretStore, or register a canned Reply for the same method and path, rely on the later
    // registration taking over these routes.
    explicit SecretStore(FakePlatform& fake) {
        fake.on("GET", k_secrets, [this](const RecordedRequest&) { return listing(); });
        fake.on("POST", k_reveal, [this](const RecordedRequest&) { return reveal(); });
        fake.on("POST", k_secrets, [this](const RecordedRequest& r) { return create(r); });
        fake.on("PATCH", k_secret, [this](const RecordedRequest& r) { return update(r); });
        fake.on("DELETE", k_secret, [this](const RecordedRequest&) { return remove(); });
    }

    // Sets name and map together under the lock. listing() and data() treat an empty name as no
    // stored secret.
    void put(const std::string& name, json data) {
        std::lock_guard lock(m_mutex);
        m_name = name;
        m_data = std::move(data);
    }
    // The stored map, or null when no secret is stored.
    json data() const {
        std::lock_guard lock(m_mutex);
        // A stored secret whose map is empty still reports an empty object here, not null.
        return m_name.empty() ? json(nullptr) : m_data;
    }

private:
    // Always lists a secret named app-api with id "other" first, so the binary has to find its own
    // secret by name among others. sec-1 follows only while a name is stored, carrying key names
    // but no values.
    Reply listing() {
        std::lock_guard lock(m_mutex);
        json rows =
            json::array({{{"metadata", {{"id", "other"}}}, {"spec", {{"name", "app-api"}}}}});
        if (!m_name.empty()) {
            json keys = json::array();
            // Keys come out in the json object's sorted order: a map put as {"TOKEN",
            // "DATABASE_URL"} lists as ["DATABASE_URL","TOKEN"].
            for (const auto& item : m_data.items()) keys.push_back(item.key());
            rows.push_back(
                {{"metadata", {{"id", "sec-1"}}}, {"spec", {{"name", m_name}, {"keys", keys}}}});
        }
        return Reply::json(200, rows);
    }
    // Answers with the whole map under data whatever the request says. With nothing stored, that
    // is an empty object.
    Reply reveal() {
        std::lock_guard lock(m_mutex);
        return Reply::json(200, {{"data", m_data}});
    }
    // Parses the body before taking the lock. The name and map come from spec, and the id is
    // always sec-1, so later PATCH and DELETE calls reach k_secret.
    Reply create(const RecordedRequest& request) {
        json body = json::parse(request.body);
        std::lock_guard lock(m_mutex);
        m_name = body["spec"]["name"];
        m_data = body["spec"]["data"];
        return Reply::json(201, {{"metadata", {{"id", "sec-1"}}}});
    }
    // Replaces the whole map with spec.data rather than merging, so the stored result shows
    // exactly what the binary sent; the name is kept.
    Reply update(const RecordedRequest& request) {
        json body = json::parse(request.body);
        std::lock_guard lock(m_mutex);
        m_data = body["spec"]["data"];
        return Reply::json(200, {});
    }
    // Clearing the name drops sec-1 from the listing and makes data() null. The map goes back to
    // an empty object, so a reveal after this answers {"data":{}}.
    Reply remove() {
        std::lock_guard lock(m_mutex);
        m_name.clear();
        m_data = json::object();
        return Reply::json(204, nullptr);
    }

    // Guards name and map between the fake's handlers and the test's own put and data calls;
    // mutable so the const data() can lock it.
    mutable std::mutex m_mutex;
    // Empty means no secret is stored.
    std::string m_name;
    json m_data = json::object();
};

// A JSON answer of the bytes as given, valid UTF-8 or not.
Reply json_bytes(std::string bytes) {
    // Starts from Reply::json so the reply is otherwise built as a JSON answer. It then swaps in
    // bytes a json value could not produce, such as invalid UTF-8 or an integer past 64 bits.
    Reply reply = Reply::json(200, nullptr);
    reply.body = std::move(bytes);
    return reply;
}

class SecretsTest : public AppFolderTest {
protected:
    // Replaces the inherited app.toml with k_app_toml and answers the apps POST. The number of
    // those POSTs shows whether a command redeployed.
    void SetUp() override {
        write_file(m_dir / "app.toml", k_app_toml);
        m_fake.on("POST", k_apps, Reply::json(200, {{"metadata", {{"id", "app-7"}}}}));
    }

    // Sums every request that changes the stored secret: create, update and delete. Reveal is also
    // a POST, but on its own path, so it is not counted.
    std::size_t writes() const {
        return m_fake.requests_to("POST", k_secrets).size() +
               m_fake.requests_to("PATCH", k_secret).size() +
               m_fake.requests_to("DELETE", k_secret).size();
    }

    // Built after the base class's m_fake, so the secret routes exist before SetUp runs.
    SecretStore m_store{m_fake};
};

TEST_F(SecretsTest, ListShowsKeyNamesNeverValues) {
    m_store.put("app-web", {{"DATABASE_URL", "postgres://u:hunter2@db"}, {"TOKEN", "s3cret"}});
    // Text output is one key per line, in the listing's order.
    auto text = quarn({"secrets", "list"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out, "DATABASE_URL\nTOKEN\n");

    auto as_json = quarn({"--json", "secrets", "list"});
    EXPECT_EQ(
        as_json.out,
        R"({"command":"secrets","data":{"app":"web","keys":["DATABASE_URL","TOKEN"]},"ok":true})"
        "\n");
    // The key names came from the listing alone: list made no reveal request, so no value was
    // fetched.
    EXPECT_TRUE(m_fake.requests_to("POST", k_reveal).empty());
}

TEST_F(SecretsTest, ListOfAnAppWithoutSecretIsEmpty) {
    // An invalid app.toml counts as none; the app and project come from flags.
    write_file(m_dir / "app.toml", "app = [broken");
    // -a web names the app, but the listing holds no app-web, only app-api. So list prints nothing
    // and exits 0 rather than failing.
    auto text = quarn({"--project", "demo", "-a", "web", "secrets", "list"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out, "");
    auto as_json = quarn({"--project", "demo", "-a", "web", "--json", "secrets", "list"});
    EXPECT_EQ(as_json.out, R"({"command":"secrets","data":{"app":"web","keys":[]},"ok":true})"
                           "\n");
}

TEST_F(SecretsTest, SetMergesIntoTheStoredMapAndRedeploys) {
    m_store.put("app-web", {{"A", "old"}, {"KEEP", "k"}, {"ODD", 42}});
    // A word in brackets is one pair too: its key is "[B".
    auto result =
        quarn({"secrets", "set", "A=1", "A=2", "URL=https://x?a=b&c=d", "EMPTY=", "[B=1,C=2]"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // "5 key(s)" counts the pairs given, not distinct keys. A appears twice, so four keys change,
    // and the later A=2 wins.
    EXPECT_EQ(result.out, "✓ Secrets set 5 key(s); redeploying.\n");
    // A value the platform holds as a non-text is written back as it was.
    EXPECT_EQ(m_store.data(), json({{"A", "2"},
                                    {"EMPTY", ""},
                                    {"KEEP", "k"},
                                    {"ODD", 42},
                                    {"URL", "https://x?a=b&c=d"},
                                    {"[B", "1,C=2]"}}));
    // One PATCH of sec-1 and no create, since the listing already held app-web.
    ASSERT_EQ(m_fake.requests_to("PATCH", k_secret).size(), 1u);
    auto posted = m_fake.requests_to("POST", k_apps);
    ASSERT_EQ(posted.size(), 1u);
    // The redeploy posts the image from app.toml's [deploy] table.
    EXPECT_EQ(json::parse(posted[0].body)["spec"]["image"], "ghcr.io/acme/web:1");
}

TEST_F(SecretsTest, FirstSetCreatesTheSecret) {
    // --stage writes the secret but skips the redeploy, and the JSON result reports staged instead
    // of applied.
    auto result = quarn({"--json", "secrets", "set", "--stage", "K=v"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, R"({"command":"secrets","data":{"app":"web","staged":true},"ok":true})"
                          "\n");
    auto created = m_fake.requests_to("POST", k_secrets);
    ASSERT_EQ(created.size(), 1u);
    // The store was empty, so the create carries only the new pair, under the name app-web for app
    // web.
    EXPECT_EQ(created[0].body, R"({"spec":{"data":{"K":"v"},"name":"app-web"}})");
    EXPECT_TRUE(m_fake.requests_to("POST", k_apps).empty());
    // With no app-web in the listing there is nothing to reveal; the binary goes straight to
    // create.
    EXPECT_TRUE(m_fake.requests_to("POST", k_reveal).empty());
}

// The whole map is written back, so every value a change does not touch must
// go back as the platform gave it, whatever its JSON type.
TEST_F(SecretsTest, UntouchedValuesAreWrittenBackAsTheyWereRead) {
    // One value of each JSON kind, including the largest unsigned 64-bit integer, an empty object
    // and a nested array holding a double and a null. Turning any of them into text or a double
    // would fail the comparison.
    const json stored = {{"A", "1"},
                         {"BIG", 18446744073709551615u},
                         {"EMPTY", json::object()},
                         {"NEG", -3},
                         {"NESTED", {{"x", json::array({1.5, nullptr, "y", false})}}},
                         {"NONE", nullptr},
                         {"ON", true},
                         {"PORT", 8080},
                         {"TEXT", "t"}};
    struct Case {
        std::vector<std::string> args;
        json added;
        std::string removed;
    };
    const Case cases[] = {
        {{"secrets", "set", "--stage", "B=1"}, {{"B", "1"}}, ""},
        {{"secrets", "unset", "--stage", "A"}, json::object(), "A"},
        {{"secrets", "import", "--stage"}, {{"C", "3"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        m_store.put("app-web", stored);
        // Every case gets "C=3\n" on standard input. Only import turns it into a key; the set and
        // unset expectations have no C.
        auto result = quarn(c.args, "C=3\n");
        EXPECT_EQ(result.exit_code, 0) << result.err;
        json expected = stored;
        expected.update(c.added);
        // For set and import, removed is empty, and erasing "" removes nothing because stored has
        // no such key.
        expected.erase(c.removed);
        EXPECT_EQ(m_store.data(), expected);
    }
}

// Only the values under `data` are written back: what else a reveal says of
// the secret (when, by whom) is never judged as if it were, while a value
// under the `data` the reader keeps (the last) still is.
TEST_F(SecretsTest, OnlyTheRevealedDataIsJudgedForWritingBack) {
    struct Row {
        const char* what;
        std::string body;
        bool written;
    };
    const Row rows[] = {
        {"a time beside the data that the reader would round",
         R"({"data":{"A":"x"},"metadata":{"revealedAt":1718000000.123456789}})", true},
        {"an integer beside the data past 64 bits",
         R"({"metadata":{"version":123456789012345678901234567890},"data":{"A":"x"}})", true},
        {"a name beside the data that is not UTF-8",
         "{\"data\":{\"A\":\"x\"},\"metadata\":{\"by\":\"ad\xff\"}}", true},
        {"a data written twice whose first would be rounded",
         R"({"data":{"A":12345678901234567890123},"data":{"A":"x"}})", true},
        {"a value of the data that would be rounded",
         R"({"data":{"A":"x","B":1718000000.123456789},"metadata":{}})", false},
        {"a value of the data that is not UTF-8", "{\"data\":{\"A\":\"x\xff\"}}", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh store per row whose routes take over the fixture's. Its reveal route is then
        // replaced by the raw body, while listing, update and create still reach this store.
        SecretStore store(m_fake);
        store.put("app-web", {{"A", "x"}});
        m_fake.on("POST", k_reveal, json_bytes(row.body));
        auto result = quarn({"--json", "secrets", "set", "--stage", "NEW=1"});
        if (row.written) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            // The written map holds A as "x" plus NEW and nothing from metadata, so only data was
            // kept.
            EXPECT_EQ(store.data(), json({{"A", "x"}, {"NEW", "1"}}));
        } else {
            // A data value that cannot be kept exactly stops the change with exit 1, and the store
            // is left as put.
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_NE(result.err.find("could not be read: bad response: "), std::string::npos)
                << result.err;
            EXPECT_EQ(store.data(), json({{"A", "x"}}));
        }
    }
}

TEST_F(SecretsTest, BadPairWritesNothingAndDoesNotEchoIt) {
    m_store.put("app-web", {{"A", "1"}});
    for (bool json_mode : {false, true}) {
        SCOPED_TRACE(json_mode);
        // The second word has no '='. It is reported by its position, pair 2, and its text must
        // not show up in stderr in either output mode.
        std::vector<std::string> args = {"secrets", "set", "B=2", "sk_live_pasted_value"};
        if (json_mode) args.insert(args.begin(), "--json");
        auto result = quarn(args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.find("sk_live"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("bad KEY=VALUE: pair 2 has no '='"), std::string::npos)
            << result.err;
    }
    // B=2 is valid, yet it is not written either: the whole command fails with exit 2 before any
    // write.
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(m_store.data(), json({{"A", "1"}}));
}

TEST_F(SecretsTest, UnsetRemovesOneKeyAndTheLastDeletesTheSecret) {
    m_store.put("app-web", {{"A", "1"}, {"B", "2"}});
    // --stage may follow the key name.
    auto first = quarn({"secrets", "unset", "A", "--stage"});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out, "✓ Secrets unset 'A' (staged — deploy to apply).\n");
    EXPECT_EQ(m_store.data(), json({{"B", "2"}}));

    // Unsetting a key that is already gone exits 4 and makes no PATCH: the PATCH count below still
    // holds only the first unset.
    auto missing = quarn({"secrets", "unset", "A"});
    EXPECT_EQ(missing.exit_code, 4);
    EXPECT_EQ(missing.err, "error: no such secret key 'A'\n");

    auto last = quarn({"secrets", "unset", "B", "--stage"});
    EXPECT_EQ(last.exit_code, 0) << last.err;
    // Removing the last key deletes sec-1 rather than patching an empty map.
    EXPECT_EQ(m_fake.requests_to("DELETE", k_secret).size(), 1u);
    EXPECT_EQ(m_fake.requests_to("PATCH", k_secret).size(), 1u);
    // After the delete, only app-api is listed, so list prints nothing.
    EXPECT_EQ(quarn({"secrets", "list"}).out, "");
}

TEST_F(SecretsTest, ImportReadsEnvLines) {
    m_store.put("app-web", {{"KEEP", "k"}});
    const std::string input =
        "# a comment\n"
        "\n"
        "  PLAIN = one two  \r\n"
        "QUOTED=\"\"wrapped\"\"\n"
        "INNER=a\"b\n"
        "SINGLE='kept'\n"
        "export X=1\n"
        "no equals sign here\n"
        "HASH=v # not a comment\n"
        "PLAIN=again\n"
        "LAST=no newline";
    auto result = quarn({"secrets", "import", "--stage"}, input);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Eight counts the lines that gave a pair, including both PLAIN lines, though only seven keys
    // result. Comment, blank and '='-less lines add nothing.
    EXPECT_EQ(result.out, "✓ Secrets imported 8 key(s) (staged — deploy to apply).\n");
    // Key and value are trimmed of spaces and "\r". Surrounding double quotes go, both pairs here,
    // while single quotes and an inner quote stay. "export " remains part of the key, a '#' after
    // the value is kept, and the later PLAIN wins.
    EXPECT_EQ(m_store.data(), json({{"KEEP", "k"},
                                    {"PLAIN", "again"},
                                    {"QUOTED", "wrapped"},
                                    {"INNER", "a\"b"},
                                    {"SINGLE", "'kept'"},
                                    {"export X", "1"},
                                    {"HASH", "v # not a comment"},
                                    {"LAST", "no newline"}}));
}

TEST_F(SecretsTest, ImportOfNothingStillWritesBack) {
    m_store.put("app-web", {{"KEEP", "k"}});
    // Empty input adds nothing, yet the map is still written back with one PATCH, and the result
    // reports applied.
    auto result = quarn({"--json", "secrets", "import"}, "");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, R"({"command":"secrets","data":{"app":"web","applied":true},"ok":true})"
                          "\n");
    EXPECT_EQ(m_fake.requests_to("PATCH", k_secret).size(), 1u);

    // Input that is not UTF-8 exits 1 before any write, so the PATCH count stays at one.
    auto not_utf8 = quarn({"secrets", "import"}, "A=\xff\xfe\n");
    EXPECT_EQ(not_utf8.exit_code, 1);
    EXPECT_EQ(not_utf8.err, "error: standard input is not valid UTF-8\n");
    EXPECT_EQ(m_fake.requests_to("PATCH", k_secret).size(), 1u);

    ProcessSpec from_folder = m_env.spec({"secrets", "import"});
    // A directory as standard input fails on reading; the OS message is passed through, and
    // nothing is written.
    from_folder.stdin_path = m_dir.path();
    auto unreadable = run_process(from_folder);
    EXPECT_EQ(unreadable.exit_code, 1);
    EXPECT_EQ(unreadable.err, "error: Is a directory (os error 21)\n");
    EXPECT_EQ(m_fake.requests_to("PATCH", k_secret).size(), 1u);
}

// A .env as editors save it: a Windows editor may put a byte-order mark
// before the first key, which must not become part of it.
TEST_F(SecretsTest, ImportTakesTheFirstKeyAfterAByteOrderMark) {
    struct Row {
        const char* what;
        std::string input;
        json stored;
        const char* out;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // Rows: the mark before the first key is dropped. It is dropped before a comment is
    // recognised, so "# OLD=1" adds nothing. Only one mark is removed, and the second joins the
    // key. A mark inside a value is kept.
    const Row rows[] = {
        {"a mark before the first key",
         bom + "DATABASE_URL=postgres://db\r\nB=2\r\n",
         {{"DATABASE_URL", "postgres://db"}, {"B", "2"}, {"KEEP", "k"}},
         "✓ Secrets imported 2 key(s) (staged — deploy to apply).\n"},
        {"a mark before a comment that holds =",
         bom + "# OLD=1\nB=2\n",
         {{"B", "2"}, {"KEEP", "k"}},
         "✓ Secrets imported 1 key(s) (staged — deploy to apply).\n"},
        {"only one mark is dropped",
         bom + bom + "K=1\n",
         {{bom + "K", "1"}, {"KEEP", "k"}},
         "✓ Secrets imported 1 key(s) (staged — deploy to apply).\n"},
        {"a mark inside a value stays",
         "V=a" + bom + "\n",
         {{"V", "a" + bom}, {"KEEP", "k"}},
         "✓ Secrets imported 1 key(s) (staged — deploy to apply).\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from the same one-key map, so only that row's import shows in the
        // result.
        m_store.put("app-web", {{"KEEP", "k"}});
        auto result = quarn({"secrets", "import", "--stage"}, row.input);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(m_store.data(), row.stored);
    }
}

// Standard input is read up to the bound of the files read whole (1 MiB):
// more is no .env, and nothing of the stored secret is read or written.
TEST_F(SecretsTest, ImportReadsAtMostOneMebibyteOfInput) {
    // 1 << 20 = 1048576 bytes.
    constexpr std::size_t k_bound = std::size_t{1} << 20;
    const std::string line = "BIG=";
    const std::filesystem::path at_bound = m_dir / "at-bound.env";
    const std::filesystem::path past_bound = m_dir / "past-bound.env";
    // 4 bytes of "BIG=" plus 1048572 'v' make exactly 1048576 bytes; the next file has one 'v'
    // more.
    write_file(at_bound, line + std::string(k_bound - line.size(), 'v'));
    write_file(past_bound, line + std::string(k_bound - line.size() + 1, 'v'));
    struct Row {
        const char* what;
        std::filesystem::path input;
        int exit_code;
    };
    const Row rows[] = {
        {"exactly 1 MiB", at_bound, 0},
        {"one byte more", past_bound, 2},
        {"input without end", "/dev/zero", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_store.put("app-web", {{"KEEP", "k"}});
        // Listing and reveal requests are counted before the run, so the oversized rows can show
        // they read nothing.
        const std::size_t reads_before = m_fake.requests_to("GET", k_secrets).size() +
                                         m_fake.requests_to("POST", k_reveal).size();
        const std::size_t writes_before = writes();
        ProcessSpec spec = m_env.spec({"--json", "secrets", "import", "--stage"});
        spec.stdin_path = row.input;
        // Caps the child at 512 MiB of address space, so the bound has to hold even for /dev/zero.
        // The cap is dropped under the address sanitizer.
        spec.address_space_limit = 512ul << 20;
        if (k_address_sanitizer) spec.address_space_limit.reset();
        auto result = run_process(spec);
        EXPECT_EQ(result.exit_code, row.exit_code) << result.err;
        if (row.exit_code == 0) {
            // At the bound, the stored value is 1048576 - 4 = 1048572 bytes, so nothing was cut.
            EXPECT_EQ(m_store.data()["BIG"].get<std::string>().size(), k_bound - line.size());
            continue;
        }
        EXPECT_EQ(result.err,
                  R"({"command":"secrets","error":{"code":"usage","message":"standard input )"
                  R"(holds more than 1 MiB (1048576 bytes), the most `secrets import` reads — )"
                  R"(import the .env in smaller parts"},"ok":false})"
                  "\n");
        EXPECT_EQ(m_fake.requests_to("GET", k_secrets).size() +
                      m_fake.requests_to("POST", k_reveal).size(),
                  reads_before);
        EXPECT_EQ(writes(), writes_before);
        EXPECT_EQ(m_store.data(), json({{"KEEP", "k"}}));
    }
}

TEST_F(SecretsTest, HowAnAppliedChangeIsRolledOut) {
    struct Case {
        std::string name;
        std::optional<std::string> app_toml;  // nullopt: no file
        std::vector<std::string> extra;
        int exit_code;
        std::string out;
        std::string err;
        std::size_t deploys;
    };
    // Case one has no app.toml, with flags naming the app: the secret is set and a manual deploy
    // is suggested. Case two is an app.toml without an image, exit 2. Case three is an app.toml
    // for web while -a names worker, so no redeploy. Case four redeploys.
    const Case cases[] = {
        {"no app.toml",
         std::nullopt,
         {"--project", "demo", "-a", "web"},
         0,
         "✓ Secrets set 1 key(s). Run `quarn deploy` to roll the change out.\n",
         "",
         0},
        {"app.toml without image",
         "app = \"web\"\nproject = \"demo\"\n",
         {},
         2,
         "",
         "error: no image — set [deploy].image in app.toml or pass --image\n",
         0},
        {"app.toml describes another app",
         k_app_toml,
         {"-a", "worker"},
         0,
         "✓ Secrets set 1 key(s). Run `quarn deploy` to roll the change out.\n",
         "",
         0},
        {"app.toml of the app", k_app_toml, {}, 0, "✓ Secrets set 1 key(s); redeploying.\n", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a file that is absent is not an error, so each case starts from its own
        // app.toml or none.
        std::filesystem::remove(m_dir / "app.toml");
        if (c.app_toml) write_file(m_dir / "app.toml", *c.app_toml);
        const auto deploys_before = m_fake.requests_to("POST", k_apps).size();
        // Whether a case creates or patches, writes() counts it as one.
        const auto writes_before = writes();
        std::vector<std::string> args = c.extra;
        for (const char* word : {"secrets", "set", "K=v"}) args.push_back(word);
        auto result = quarn(args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        // The secret is written before the rollout, whatever the rollout does.
        EXPECT_EQ(writes(), writes_before + 1);
        EXPECT_EQ(m_fake.requests_to("POST", k_apps).size(), deploys_before + c.deploys);
    }
}

TEST_F(SecretsTest, StaticAppIsNotPackedByASecretsChange) {
    write_file(m_dir / "app.toml", "app = \"web\"\nproject = \"demo\"\nkind = \"static\"\n");
    auto result = quarn({"secrets", "set", "K=v"});
    // For a static app the secret is still stored, but the command exits 2 instead of rolling out.
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(m_store.data(), json({{"K", "v"}}));
    EXPECT_TRUE(m_fake.requests_to("POST", k_apps).empty());
    // Not even the registry is asked: nothing is packed or deployed.
    EXPECT_TRUE(m_fake.requests_to("GET", "/v1/projects/demo/registry").empty());
}

TEST_F(SecretsTest, FailuresKeepTheirKind) {
    // The listing is refused with 403: the platform's detail becomes the message, with code auth
    // and exit 3.
    m_fake.on("GET", k_secrets, Reply::json(403, {{"detail", "not a member of demo"}}));
    auto refused = quarn({"--json", "secrets", "set", "K=v"});
    EXPECT_EQ(refused.exit_code, 3);
    EXPECT_EQ(
        refused.err,
        R"({"command":"secrets","error":{"code":"auth","message":"not a member of demo"},"ok":false})"
        "\n");
    EXPECT_EQ(writes(), 0u);

    std::filesystem::remove(m_dir / "app.toml");
    // Without app.toml or -a there is no app to name; this is a usage error, exit 2.
    auto no_app = quarn({"--project", "demo", "secrets", "list"});
    EXPECT_EQ(no_app.exit_code, 2);
    EXPECT_EQ(no_app.err,
              "error: no app — pass -a/--app or run inside a directory with an app.toml\n");
}

// Every change writes the whole map back; a map that could not be read must
// never be taken as empty, or the write would delete every other key.
TEST_F(SecretsTest, AnUnreadableMapEndsTheChangeBeforeAnyWrite) {
    struct Row {
        const char* what;
        const char* method;
        const char* path;
        Reply reply;
        int exit_code = 1;  // a read that got no answer keeps the request layer's kind
        // The JSON error code expected in stderr for this row.
        const char* code = "failure";
    };
    const Row rows[] = {
        {"reveal without data", "POST", k_reveal, Reply::json(200, {{"keys", {"A", "KEEP"}}})},
        {"reveal whose data is not an object", "POST", k_reveal, Reply::json(200, {{"data", "A"}})},
        {"reveal that is not JSON", "POST", k_reveal, Reply::text(200, "<html>")},
        {"reveal whose value is not UTF-8", "POST", k_reveal,
         json_bytes("{\"data\":{\"A\":\"1\xff\",\"KEEP\":\"k\"}}")},
        {"reveal whose number would come back rounded", "POST", k_reveal,
         json_bytes("{\"data\":{\"A\":\"1\",\"BIG\":12345678901234567890123}}")},
        {"reveal that gets no answer", "POST", k_reveal, Reply::drop(), 8, "network"},
        {"listing that is not a list", "GET", k_secrets, Reply::json(200, {{"items", 1}})},
        {"listing whose secret has no id", "GET", k_secrets,
         Reply::json(200, json::array({{{"spec", {{"name", "app-web"}}}}}))},
        {"listing that gets no answer", "GET", k_secrets, Reply::drop(), 8, "network"},
    };
    // Every row runs with each of the three commands, nine rows times three, and each run starts
    // from a fresh store.
    const std::vector<std::vector<std::string>> commands = {
        {"--json", "secrets", "set", "B=2"},
        {"--json", "secrets", "unset", "A"},
        {"--json", "secrets", "import"},
    };
    for (const Row& row : rows) {
        for (const auto& args : commands) {
            SCOPED_TRACE(std::string(row.what) + ", " + args[2]);
            SecretStore store(m_fake);
            store.put("app-web", {{"A", "1"}, {"KEEP", "k"}});
            m_fake.on(row.method, row.path, row.reply);
            auto result = quarn(args, "C=3\n");
            EXPECT_EQ(result.exit_code, row.exit_code) << result.err;
            EXPECT_EQ(result.out, "");
            // The error kind appears as the code in the JSON error on stderr.
            EXPECT_NE(result.err.find("\"code\":\"" + std::string(row.code) + "\""),
                      std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find("the stored secrets (app-web) could not be read: "),
                      std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find("nothing was changed"), std::string::npos) << result.err;
            EXPECT_EQ(writes(), 0u);
            EXPECT_TRUE(m_fake.requests_to("POST", k_apps).empty());
            // The store still holds both keys: the failed read led to no PATCH, DELETE or create.
            EXPECT_EQ(store.data(), json({{"A", "1"}, {"KEEP", "k"}}));
        }
    }
}

}  // namespace
}  // namespace quarn::test
