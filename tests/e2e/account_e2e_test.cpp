// login, logout and whoami through the real binary, each run with its own
// temporary HOME against the fake platform.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/quarn_env.hpp"
#include "util/atomic_file.hpp"

namespace quarn::test {
namespace {

using json = nlohmann::json;

constexpr const char* k_fake_opener = R"(#!/bin/sh
exec curl -s -o /dev/null -L --noproxy '*' --max-time 20 "$1"
)";

class AccountE2E : public ::testing::Test {
protected:
    void SetUp() override {
        env.use_platform(fake);
        env.put_on_path("xdg-open", k_fake_opener);
        fake.on("GET", "/v1/me", Reply::json(200, {{"displayName", "Ada Lovelace"}}));
        fake.on("GET", "/v1/auth/cli/hrd", [](const RecordedRequest& r) {
            Reply reply;
            reply.status = 302;
            reply.headers = {{"Location", percent_decode(*r.query("return_to")) +
                                              "?token=tok&refresh=ref&account=ada"}};
            return reply;
        });
    }

    unsigned file_mode() const {
        struct stat info {};
        if (::stat(env.credentials_file().c_str(), &info) != 0) return 0;
        return info.st_mode & 0777;
    }

    FakePlatform fake;
    QuarnEnv env;
};

TEST_F(AccountE2E, BrowserLoginThroughTheCallbackListener) {
    auto r = env.run({"--json", "login"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"command\":\"login\",\"data\":{\"account\":\"ada\",\"api\":\"" +
                         fake.base_url() + "\",\"label\":\"Ada Lovelace\"},\"ok\":true}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(env.credentials_file()),
              stored_login_text({fake.base_url(), "ada", "tok", "ref"}));
    EXPECT_EQ(file_mode(), 0600u);
}

// A client socket to the callback listener on the loopback interface.
int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the listener answers on `fd`, which is then closed.
std::string read_reply(int fd) {
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

// Sends a GET of `target` in two packets (as a browser may) and returns the
// whole reply.
std::string http_get(int port, const std::string& target) {
    const int fd = connect_loopback(port);
    if (fd < 0) return "";
    const std::string first = "GET " + target.substr(0, target.size() / 2);
    const std::string rest =
        target.substr(target.size() / 2) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
    ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    return read_reply(fd);
}

// Sends `bytes` as they are, in one go, and returns the whole reply.
std::string send_raw(int port, const std::string& bytes) {
    const int fd = connect_loopback(port);
    if (fd < 0) return "";
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return read_reply(fd);
}

// Where a login that waits for its callback listens, read from the sign-in
// URL it printed.
struct CallbackAddress {
    int port = 0;
    std::string path;  // "/callback/" and the secret
};

void read_callback_address(SpawnedProcess& login, CallbackAddress& address) {
    const std::string shown = login.read_stdout_until("\n\n", 20'000);
    const std::string marker = "return_to=";
    const auto at = shown.find(marker);
    ASSERT_NE(at, std::string::npos)
        << "the sign-in line is not readable while it waits: " << shown;
    const std::string callback =
        percent_decode(shown.substr(at + marker.size(), shown.find('\n', at) - at - marker.size()));
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_EQ(callback.rfind(prefix, 0), 0u) << callback;
    const auto slash = callback.find('/', prefix.size());
    address.port = std::stoi(callback.substr(prefix.size(), slash - prefix.size()));
    address.path = callback.substr(slash);
    ASSERT_EQ(address.path.rfind("/callback/", 0), 0u) << address.path;
}

// What a browser's stray connections and a local process that finds the
// port cannot do: end the login, or have their own tokens stored. The test
// is the browser here; it reads the sign-in URL from the command's pipe
// while the command waits.
TEST_F(AccountE2E, BrowserLoginTakesOnlyItsOwnCallback) {
    env.put_on_path("xdg-open", "#!/bin/sh\nexit 0\n");
    SpawnedProcess login(env.spec({"login"}));
    CallbackAddress callback;
    ASSERT_NO_FATAL_FAILURE(read_callback_address(login, callback));
    const int port = callback.port;
    const std::string& path = callback.path;
    EXPECT_GE(path.size() - 10, 32u) << "at least 128 bits of secret";

    const int idle = connect_loopback(port);
    ASSERT_GE(idle, 0);
    ::close(connect_loopback(port));
    EXPECT_EQ(http_get(port, "/favicon.ico").rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    EXPECT_EQ(http_get(port, "/callback?token=evil&refresh=evil&account=mallory")
                  .rfind("HTTP/1.1 404 Not Found\r\n", 0),
              0u);
    EXPECT_EQ(http_get(port, path + "x?token=evil&refresh=evil&account=mallory")
                  .rfind("HTTP/1.1 404 Not Found\r\n", 0),
              0u);
    const std::string page = http_get(port, path + "?token=tok&refresh=ref&account=ada");
    EXPECT_NE(page.find("You're signed in to quarn."), std::string::npos) << page;
    ::close(idle);

    auto r = login.finish();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("✓ Logged in as Ada Lovelace.\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(env.credentials_file()),
              stored_login_text({fake.base_url(), "ada", "tok", "ref"}));
}

// The listener reads at most k_callback_request_limit (8192) bytes of a
// request. A request line that fills them with no line feed may have lost
// the end of its token, so it counts as a callback without tokens; a long
// line that ends within the limit is whole.
TEST_F(AccountE2E, ACallbackLineCutAtTheLimitCarriesNoTokens) {
    struct Case {
        const char* name;
        std::size_t line_length;
        std::string line_end;
        const char* page;
        int exit_code;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"9000 bytes, no line feed", 9000, "", "Unexpected callback. You can close this tab.", 3,
         "error: login callback did not carry the expected tokens\n"},
        {"8000 bytes, then the end of the head", 8000, " HTTP/1.1\r\n\r\n",
         "You're signed in to quarn.", 0, ""},
    };
    env.put_on_path("xdg-open", "#!/bin/sh\nexit 0\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(env.credentials_file());
        SpawnedProcess login(env.spec({"login"}));
        CallbackAddress callback;
        ASSERT_NO_FATAL_FAILURE(read_callback_address(login, callback));
        std::string line = "GET " + callback.path + "?refresh=ref&account=ada&token=";
        const std::size_t token_at = line.size();
        line.resize(c.line_length, 't');
        const std::string page = send_raw(callback.port, line + c.line_end);
        EXPECT_NE(page.find(c.page), std::string::npos) << page;

        auto r = login.finish();
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.err, c.err);
        if (c.exit_code == 0) {
            EXPECT_EQ(read_file(env.credentials_file()),
                      stored_login_text({fake.base_url(), "ada", line.substr(token_at), "ref"}));
        } else {
            EXPECT_FALSE(std::filesystem::exists(env.credentials_file()));
        }
    }
}

// A real browser as the peer: headless Chromium opens the sign-in URL, the
// platform sends it back to the callback, and it shows the signed-in page.
TEST_F(AccountE2E, BrowserLoginWithARealBrowser) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium"))
        << "chromium is missing: run scripts/install-deps.sh";
    TempDir profile;
    const auto dom = env.home() / "dom.html";
    const auto pid = env.home() / "browser.pid";
    env.put_on_path("xdg-open",
                    "#!/bin/sh\n"
                    "/usr/bin/chromium --headless=new --no-sandbox --disable-gpu "
                    "--no-first-run --disable-background-networking "
                    "--disable-component-update --disable-sync --no-proxy-server "
                    "--user-data-dir='" +
                        profile.path().string() + "' --dump-dom \"$1\" > '" + dom.string() +
                        ".part' 2>/dev/null &\n"
                        "echo $! > '" +
                        pid.string() +
                        "'\n"
                        "wait $!\n"
                        "mv '" +
                        dom.string() + ".part' '" + dom.string() + "'\n");
    auto spec = env.spec({"--json", "login"});
    spec.timeout_secs = 120;
    auto r = run_process(spec);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(env.credentials_file()),
              stored_login_text({fake.base_url(), "ada", "tok", "ref"}));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(dom) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!std::filesystem::exists(dom) && std::filesystem::exists(pid))
        ::kill(std::stoi(read_file(pid)), SIGKILL);
    EXPECT_NE(read_file(dom).find("You're signed in to quarn. You can close this tab and return "
                                  "to the terminal."),
              std::string::npos)
        << read_file(dom);
}

TEST_F(AccountE2E, ACallbackErrorExitsWithTheAuthCode) {
    fake.on("GET", "/v1/auth/cli/hrd", [](const RecordedRequest& r) {
        Reply reply;
        reply.status = 302;
        reply.headers = {
            {"Location", percent_decode(*r.query("return_to")) + "?error=access_denied"}};
        return reply;
    });
    auto r = env.run({"login"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "error: identity provider returned an error: access_denied\n");
    EXPECT_FALSE(std::filesystem::exists(env.credentials_file()));
}

TEST_F(AccountE2E, PairingLoginOverSsh) {
    env.env()["SSH_CONNECTION"] = "10.0.0.1 5000 10.0.0.2 22";
    fake.on("POST", "/v1/auth/cli/pair",
            Reply::json(200, {{"pairingId", "p"},
                              {"secret", "s"},
                              {"verificationUrl", "https://verify.test/X"},
                              {"interval", 1},
                              {"expiresIn", 60}}));
    fake.on("POST", "/v1/auth/cli/claim",
            std::vector<Reply>{Reply::json(202, {{"status", "pending"}}),
                               Reply::json(200, {{"status", "ready"},
                                                 {"token", "t2"},
                                                 {"refresh", "r2"},
                                                 {"account", "ada"}})});
    auto r = env.run({"login", "--email", "ada@x.test"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\n  https://verify.test/X\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("✓ Logged in as Ada Lovelace.\n"), std::string::npos) << r.out;
    EXPECT_EQ(fake.requests_to("POST", "/v1/auth/cli/pair")[0].body,
              R"({"login_hint":"ada@x.test"})");
    EXPECT_EQ(read_file(env.credentials_file()),
              stored_login_text({fake.base_url(), "ada", "t2", "r2"}));
}

TEST_F(AccountE2E, ServiceAccountKeyLogin) {
    env.env()["QUARN_API_TOKEN"] = "key";
    auto r = env.run({"--json", "login", "--no-browser"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "{\"command\":\"login\",\"data\":{\"api\":\"" + fake.base_url() +
                         "\",\"mode\":\"service-account-key\"},\"ok\":true}\n");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountE2E, LogoutForgetsTheLoginThenWhoamiHasNone) {
    env.store_login({fake.base_url(), "ada", "tok", "ref"});
    auto out = env.run({"logout"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.out, "✓ Logged out.\n");
    EXPECT_EQ(fake.requests_to("POST", "/v1/auth/cli/logout").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(env.credentials_file()));

    auto who = env.run({"--json", "whoami"});
    EXPECT_EQ(who.exit_code, 3);
    EXPECT_EQ(who.out, "");
    EXPECT_EQ(who.err,
              "{\"command\":\"whoami\",\"error\":{\"code\":\"auth\",\"message\":\"not logged in — "
              "run `quarn login` or set QUARN_API_TOKEN\"},\"ok\":false}\n");
}

// A command that changes the stored login, and what it leaves in
// credentials.json (none: no stored login).
struct LoginChange {
    const char* name;
    std::vector<std::string> args;
    std::optional<StoredLogin> left;
    std::string asks_first = {};  // a path it calls on the platform before it takes the lock
};

void expect_login_left(const QuarnEnv& env, const std::optional<StoredLogin>& left) {
    if (left) {
        EXPECT_EQ(read_file(env.credentials_file()), stored_login_text(*left));
    } else {
        EXPECT_FALSE(std::filesystem::exists(env.credentials_file()));
    }
}

// How long the tests of a race wait for the other side at most, so that a
// test that fails does not hang; no test waits this long when it passes.
constexpr std::chrono::seconds k_longest_wait{30};

// Polls `seen` until it holds (true) or k_longest_wait has passed (false).
bool eventually(const std::function<bool()>& seen) {
    const auto deadline = std::chrono::steady_clock::now() + k_longest_wait;
    while (!seen()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Holds an answer of the fake platform until the test opens it (at most
// k_longest_wait).
class Gate {
public:
    ~Gate() { open(); }
    void open() {
        if (!m_opened.exchange(true)) m_promise.set_value();
    }
    void wait() const { (void)m_opening.wait_for(k_longest_wait); }

private:
    std::promise<void> m_promise;
    std::shared_future<void> m_opening = m_promise.get_future().share();
    std::atomic<bool> m_opened = false;
};

// A command refreshes an expired login; the platform holds the refresh answer
// until a logout, or a login as another account, has run to its end. When
// the refresh ends last, what the second command left in credentials.json
// stays, and the first command still works with its fresh token.
TEST_F(AccountE2E, ARefreshThatEndsLastLeavesALogoutOrANewerLoginInPlace) {
    const std::vector<LoginChange> cases = {
        {"logout", {"logout"}, std::nullopt},
        {"login as another account", {"login"}, StoredLogin{fake.base_url(), "ada", "tok", "ref"}},
    };
    fake.on("GET", "/v1/orgs", [](const RecordedRequest& r) {
        if (r.header("authorization") == "Bearer fresh-b") return Reply::json(200, json::array());
        return Reply::json(401, {{"detail", "stale token"}});
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.store_login({fake.base_url(), "bob", jwt_expiring_in(-60), "ref-b"});
        const auto refresh_answer = std::make_shared<Gate>();
        fake.on("POST", "/v1/auth/cli/refresh", [refresh_answer](const RecordedRequest&) {
            refresh_answer->wait();
            return Reply::json(200, {{"token", "fresh-b"}});
        });
        const std::size_t refreshes = fake.requests_to("POST", "/v1/auth/cli/refresh").size();

        SpawnedProcess first(env.spec({"--json", "projects", "list"}));
        EXPECT_TRUE(eventually([&] {
            return fake.requests_to("POST", "/v1/auth/cli/refresh").size() > refreshes;
        })) << "the refresh never reached the platform";
        const ProcessResult second = env.run(c.args);
        EXPECT_EQ(second.exit_code, 0) << second.err;
        refresh_answer->open();

        const ProcessResult r = first.finish();
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "{\"command\":\"projects\",\"data\":[],\"ok\":true}\n");
        expect_login_left(env, c.left);
    }
}

// Whether process `pid`, once it runs `program` (before, it may hold what
// the test process held when it forked), has `file` open.
bool holds_open(int pid, const std::string& program, const std::filesystem::path& file) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    if (std::filesystem::read_symlink(proc + "/exe", ec) !=
        std::filesystem::weakly_canonical(program))
        return false;
    for (std::filesystem::directory_iterator fd(proc + "/fd", ec), end; !ec && fd != end;
         fd.increment(ec)) {
        if (std::filesystem::read_symlink(fd->path(), ec) == file) return true;
    }
    return false;
}

// The lock file of the stored login's folder, opened and locked as quarn
// takes it; closed (and so let go) when the object dies.
class HeldLock {
public:
    explicit HeldLock(const std::filesystem::path& folder)
        : m_fd(::open((folder / k_lock_file_name).c_str(),
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)),
          m_held(m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {}
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return m_held; }
    void release() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    bool m_held;
};

using Clock = std::chrono::steady_clock;

// Whatever changes the stored login takes the lock of its folder first, and
// only after its calls to the platform: while the test holds the lock, a
// logout, a login and a refresh's write-back each wait for it with their
// call made, and credentials.json stays as it was until the lock is let go.
TEST_F(AccountE2E, EveryChangeOfTheStoredLoginWaitsForTheLockOfItsFolder) {
    if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc to watch";
    const std::vector<LoginChange> cases = {
        {"logout", {"logout"}, std::nullopt, "/v1/auth/cli/logout"},
        {"login", {"login"}, StoredLogin{fake.base_url(), "ada", "tok", "ref"}, "/v1/me"},
        {"refresh",
         {"projects", "list"},
         StoredLogin{fake.base_url(), "ada", "fresh-a", "ref-a"},
         "/v1/auth/cli/refresh"},
    };
    const auto calls_to = [&](const std::string& path) {
        const auto seen = fake.requests();
        return std::count_if(seen.begin(), seen.end(),
                             [&](const auto& r) { return r.path == path; });
    };
    fake.on("POST", "/v1/auth/cli/refresh", Reply::json(200, {{"token", "fresh-a"}}));
    fake.on("GET", "/v1/orgs", Reply::json(200, json::array()));
    const std::filesystem::path folder = env.credentials_file().parent_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.store_login({fake.base_url(), "ada", jwt_expiring_in(-60), "ref-a"});
        const std::string before = read_file(env.credentials_file());
        const auto calls_before = calls_to(c.asks_first);
        HeldLock lock(folder);
        ASSERT_TRUE(lock.held());

        const auto start = Clock::now();
        const ProcessSpec spec = env.spec(c.args);
        SpawnedProcess command(spec);
        EXPECT_TRUE(eventually([&] {
            return holds_open(command.pid(), spec.program, folder / k_lock_file_name);
        })) << "the command changed the file without the lock";
        EXPECT_GT(calls_to(c.asks_first), calls_before) << "the lock was held across a request";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(read_file(env.credentials_file()), before);
        lock.release();

        const ProcessResult r = command.finish();
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_LT(Clock::now() - start, k_lock_patience) << "it waited past the lock's release";
        expect_login_left(env, c.left);
    }
}

// A holder that never lets the lock go (a process stopped in a debugger, a
// stuck one) holds a change up for the lock's deadline, not for good: then
// the change is made without the lock.
TEST_F(AccountE2E, ALockHeldForGoodDelaysARefreshOnlyUntilItsDeadline) {
    fake.on("POST", "/v1/auth/cli/refresh", Reply::json(200, {{"token", "fresh-a"}}));
    fake.on("GET", "/v1/orgs", Reply::json(200, json::array()));
    env.store_login({fake.base_url(), "ada", jwt_expiring_in(-60), "ref-a"});
    const HeldLock lock(env.credentials_file().parent_path());
    ASSERT_TRUE(lock.held());
    const auto start = Clock::now();
    const ProcessResult r = env.run({"--json", "projects", "list"});
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"command\":\"projects\",\"data\":[],\"ok\":true}\n");
    EXPECT_GE(took, k_lock_patience);
    EXPECT_LT(took, k_lock_patience + std::chrono::seconds(10));
    expect_login_left(env, StoredLogin{fake.base_url(), "ada", "fresh-a", "ref-a"});
}

// The ways the lock cannot be had in the field. None may stop a login, a
// refresh or a logout, nor hold one up past the lock's deadline: the change
// is made without the lock, as before there was one. `arrange` readies the
// world (its folder of the stored login exists) and returns what must live
// while the command runs.
struct LockFault {
    const char* name;
    std::function<std::shared_ptr<void>(QuarnEnv&, const std::filesystem::path& folder)> arrange;
    bool needs_root = false;  // only root can make it
};

std::vector<LockFault> lock_faults() {
    namespace fs = std::filesystem;
    return {
        // `flock -x ~/.config/quarn sleep 600` as another user (as the
        // test's own user when it is no root: the folder is as open to it).
        {"another user holds a lock on the folder",
         [](QuarnEnv& env, const fs::path& folder) -> std::shared_ptr<void> {
             open_to_other_users(env.home(), folder);
             auto holder = std::make_shared<LockHolder>(folder, true);
             EXPECT_TRUE(holder->held());
             return holder;
         }},
        {"a file system without locks (ENOLCK)",
         [](QuarnEnv& env, const fs::path&) -> std::shared_ptr<void> {
             env.env()["LD_PRELOAD"] = QUARN_PRELOAD_FLOCK_ENOLCK;
             return nullptr;
         }},
        {"an NFS home (EBADF for an exclusive lock on a read-only descriptor)",
         [](QuarnEnv& env, const fs::path&) -> std::shared_ptr<void> {
             env.env()["LD_PRELOAD"] = QUARN_PRELOAD_FLOCK_NFS;
             return nullptr;
         }},
        {"a folder one may write into but not list (0300)",
         [](QuarnEnv& env, const fs::path& folder) -> std::shared_ptr<void> {
             env.run_unprivileged();
             fs::permissions(folder, fs::perms(0300));
             // Put back for the checks and the removal of the test's folder.
             return std::shared_ptr<void>(
                 nullptr, [folder](void*) { fs::permissions(folder, fs::perms(0700)); });
         }},
        {"a link planted as the lock file",
         [](QuarnEnv& env, const fs::path& folder) -> std::shared_ptr<void> {
             const fs::path aim = env.home() / "aim";
             fs::create_symlink(aim, folder / k_lock_file_name);
             return std::shared_ptr<void>(nullptr, [aim](void*) {
                 EXPECT_FALSE(fs::exists(fs::symlink_status(aim))) << "the link was followed";
             });
         }},
        {"another user's lock file, held",
         [](QuarnEnv& env, const fs::path& folder) -> std::shared_ptr<void> {
             const fs::path file = folder / k_lock_file_name;
             write_file(file, "");
             ::chmod(file.c_str(), 0600);
             give_to_unprivileged(file);
             open_to_other_users(env.home(), folder);
             auto holder = std::make_shared<LockHolder>(file, true);
             EXPECT_TRUE(holder->held());
             return holder;
         },
         true},
    };
}

TEST_F(AccountE2E, ALockThatCannotBeHadNeverStopsALoginARefreshOrALogout) {
    const std::vector<LoginChange> changes = {
        {"logout", {"logout"}, std::nullopt},
        {"login", {"login"}, StoredLogin{fake.base_url(), "ada", "tok", "ref"}},
        {"refresh", {"projects", "list"}, StoredLogin{fake.base_url(), "ada", "fresh-a", "ref-a"}},
    };
    fake.on("POST", "/v1/auth/cli/refresh", Reply::json(200, {{"token", "fresh-a"}}));
    fake.on("GET", "/v1/orgs", Reply::json(200, json::array()));
    for (const LockFault& fault : lock_faults()) {
        SCOPED_TRACE(fault.name);
        if (fault.needs_root && !running_as_root()) continue;
        for (const LoginChange& change : changes) {
            SCOPED_TRACE(change.name);
            QuarnEnv world;
            world.use_platform(fake);
            world.put_on_path("xdg-open", k_fake_opener);
            world.store_login({fake.base_url(), "ada", jwt_expiring_in(-60), "ref-a"});
            const auto folder = world.credentials_file().parent_path();
            {
                const std::shared_ptr<void> arranged = fault.arrange(world, folder);
                ProcessSpec spec = world.spec(change.args);
                spec.timeout_secs = 30;
                const auto start = Clock::now();
                const ProcessResult r = run_process(spec);
                EXPECT_LT(Clock::now() - start, k_lock_patience) << "held up by the lock";
                EXPECT_EQ(r.exit_code, 0) << r.err;
            }
            expect_login_left(world, change.left);
        }
    }
}

TEST_F(AccountE2E, WhoamiAgainstAnUnreachablePlatformStillSucceeds) {
    env.store_login({"http://127.0.0.1:1", "ada", "opaque", "ref"});
    auto r = env.run({"whoami"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Account:  ada\nAPI:      http://127.0.0.1:1\nSession:  unknown\n");
}

TEST_F(AccountE2E, WhoamiWithAKeyMakesNoRequest) {
    env.env()["QUARN_API_TOKEN"] = "key";
    auto r = env.run({"--api", "https://api.test/", "whoami"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "Account:  service-account key (QUARN_API_TOKEN)\nAPI:      https://api.test\n");
    EXPECT_TRUE(fake.requests().empty());
}

// A sparse file of 64 GiB where a state file belongs: read whole it would
// exhaust memory, so it must read as a damaged file does, without being read.
// The address space is held small so that reading it could not pass unseen
// (under the address sanitizer, its allocator refuses 64 GiB by itself).
TEST_F(AccountE2E, AStateFileFarTooLargeReadsAsDamaged) {
    struct Case {
        const char* name;
        std::filesystem::path file;
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
        bool file_kept;
    };
    const std::filesystem::path credentials = env.credentials_file();
    const std::filesystem::path context = env.home() / ".config" / "quarn" / "context.json";
    const std::vector<Case> cases = {
        {"whoami",
         credentials,
         {"whoami"},
         3,
         "",
         "error: not logged in — run `quarn login` or set QUARN_API_TOKEN\n",
         true},
        {"logout", credentials, {"logout"}, 0, "✓ Logged out.\n", "", false},
        {"saved project",
         context,
         {"-a", "web", "runs"},
         2,
         "",
         "error: no project — pass --project, set it in app.toml, or `quarn projects use <p>`\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(c.file.parent_path());
        const int fd = ::open(c.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{64} << 30), 0);
        ::close(fd);

        ProcessSpec spec = env.spec(c.args);
        if (!k_address_sanitizer) spec.address_space_limit = 256ul << 20;
        const ProcessResult r = run_process(spec);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(std::filesystem::exists(c.file), c.file_kept);
        std::filesystem::remove(c.file);
    }
    EXPECT_TRUE(fake.requests().empty()) << "nothing read, nothing to revoke or ask for";
}

// The opener lists the descriptors it holds before it plays the browser; the
// listing's own folder takes the lowest free one, 3, when nothing leaked. The
// test hands quarn a descriptor without close-on-exec, and quarn holds the
// login's listening socket while the opener runs.
TEST_F(AccountE2E, TheUrlOpenerInheritsOnlyTheStandardStreams) {
    env.put_on_path("xdg-open",
                    "#!/bin/sh\n"
                    "ls /proc/self/fd > \"$HOME/opener-fds\"\n"
                    "exec curl -s -o /dev/null -L --noproxy '*' --max-time 20 \"$1\"\n");
    const int inherited = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 0);
    const ProcessResult r = env.run({"login"});
    ::close(inherited);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(env.home() / "opener-fds"), "0\n1\n2\n3\n");
}

using Deadline = std::chrono::steady_clock::time_point;

// A connection to the loopback port that is only started: a listener that
// takes one connection at a time leaves the rest waiting, and the test must
// not wait with them.
int start_connection(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// Whether `fd` is ready for `events` before `deadline`.
bool ready_before(int fd, short events, Deadline deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, events, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        return polled > 0;
    }
}

// Connections the test opens to a listener and holds open; closed when the
// object dies.
class ConnectionCrowd {
public:
    ConnectionCrowd(int port, int count) {
        for (int i = 0; i < count; ++i) m_fds.push_back(start_connection(port));
    }
    ~ConnectionCrowd() {
        for (int fd : m_fds) ::close(fd);
    }
    ConnectionCrowd(const ConnectionCrowd&) = delete;
    ConnectionCrowd& operator=(const ConnectionCrowd&) = delete;

    // Sends `bytes` on every connection made before `deadline`.
    void send_on_each(const std::string& bytes, Deadline deadline) {
        for (int fd : m_fds)
            if (ready_before(fd, POLLOUT, deadline))
                ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

private:
    std::vector<int> m_fds;
};

// Sends `bytes` on a new connection and returns what comes back before the
// listener closes it or `deadline` passes.
std::string exchange_before(int port, const std::string& bytes, Deadline deadline) {
    const int fd = start_connection(port);
    std::string reply;
    if (ready_before(fd, POLLOUT, deadline)) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char buffer[4096];
        while (ready_before(fd, POLLIN, deadline)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

// A local process that holds connections to the listener open, silent or
// part-way through a request, must not keep the browser's callback waiting.
// The login runs with few descriptors, so a listener that held every one of
// a flood of connections would run out of them. The waits are bounded only
// so that a listener that starves the callback fails the test, not CI.
TEST_F(AccountE2E, TheCallbackIsAnsweredWhateverElseHoldsTheListener) {
    struct Case {
        const char* name;
        int connections;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"40 silent connections", 40, ""},
        {"40 connections part-way through a request line", 40, "GET /callback/"},
        {"200 silent connections, more than the listener holds", 200, ""},
    };
    env.put_on_path("xdg-open", "#!/bin/sh\nexit 0\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(env.credentials_file());
        ProcessSpec spec = env.spec({"login"});
        spec.args = {"-c", "ulimit -n 64 && exec \"$0\" \"$@\"", spec.program, "login"};
        spec.program = "/bin/sh";
        spec.timeout_secs = 30;
        SpawnedProcess login(spec);
        CallbackAddress callback;
        ASSERT_NO_FATAL_FAILURE(read_callback_address(login, callback));

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        ConnectionCrowd crowd(callback.port, c.connections);
        if (!c.sent.empty()) crowd.send_on_each(c.sent, deadline);
        const std::string page = exchange_before(
            callback.port,
            "GET " + callback.path + "?token=tok&refresh=ref&account=ada HTTP/1.1\r\n\r\n",
            deadline);
        EXPECT_NE(page.find("You're signed in to quarn."), std::string::npos) << page;

        auto r = login.finish();
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_file(env.credentials_file()),
                  stored_login_text({fake.base_url(), "ada", "tok", "ref"}));
    }
}

}  // namespace
}  // namespace quarn::test
