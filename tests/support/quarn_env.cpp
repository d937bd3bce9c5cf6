/*
 * Builds the per-test world: a temporary HOME plus a child environment map seeded from base_env(),
 * which the helpers extend before spec() turns it into a ProcessSpec for run_process. The helpers
 * that write a login or a fake program work on the temp HOME and the map, so they only need the
 * object to exist. run_unprivileged takes effect on each later spec() or run(). ScopedEnv records
 * the value each variable had when it was first touched and puts every one back when it is
 * destroyed.
 */
#include "support/quarn_env.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

namespace quarn::test {

namespace fs = std::filesystem;

namespace {

// adopt() unsets these in this process before copying the child map in. Values the test runner
// inherited, such as the API base, a token, proxies, SSH markers or the test HTTP knobs, reach
// in-process tests only if the QuarnEnv map sets them.
constexpr const char* k_isolated_variables[] = {
    "QUARN_API",
    "QUARN_API_TOKEN",
    "QUARN_CLI_BASE",
    "QUARN_PKG_BASE",
    "SSH_CONNECTION",
    "SSH_TTY",
    "http_proxy",
    "HTTP_PROXY",
    "https_proxy",
    "HTTPS_PROXY",
    "all_proxy",
    "ALL_PROXY",
    "no_proxy",
    "NO_PROXY",
    "USERPROFILE",
    "QUARN_TEST_HTTP_TIMEOUT_MS",
    "QUARN_TEST_HTTP_BODY_CAP",
};

// Quotes and escapes text as a JSON string literal, so a"b becomes "a\"b" with its surrounding
// quotes.
std::string json_string(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

// HOME is assigned after base_env(), so the child sees the temp folder whatever base_env supplies.
QuarnEnv::QuarnEnv() : m_env(base_env()) { m_env["HOME"] = m_home.path().string(); }

fs::path QuarnEnv::credentials_file() const {
    return home() / ".config" / "quarn" / "credentials.json";
}

void QuarnEnv::use_platform(const FakePlatform& fake) { m_env["QUARN_API"] = fake.base_url(); }

// The file is written before chmod so there is a file to act on; 0600 leaves it readable and
// writable by its owner only.
void QuarnEnv::store_login(const StoredLogin& login) {
    write_file(credentials_file(), stored_login_text(login));
    ::chmod(credentials_file().c_str(), 0600);
}

fs::path QuarnEnv::put_on_path(const std::string& name, const std::string& script) {
    const fs::path bin = home() / "test-bin";
    fs::create_directories(bin);
    const fs::path program = bin / name;
    write_file(program, script);
    // owner_all replaces every permission bit, leaving rwx for the owner and nothing for anyone
    // else.
    fs::permissions(program, fs::perms::owner_all);
    // With no PATH in the map, the search path falls back to /usr/bin:/bin.
    const std::string path = m_env.count("PATH") ? m_env["PATH"] : "/usr/bin:/bin";
    // The prefix check keeps the folder from being prepended twice. A PATH of /usr/bin becomes
    // <home>/test-bin:/usr/bin, and a second call sees that prefix and leaves PATH alone.
    if (path.rfind(bin.string() + ":", 0) != 0) m_env["PATH"] = bin.string() + ":" + path;
    return program;
}

// Later calls return early, so the binary is copied only once; a second copy_file onto the
// existing file would throw.
void QuarnEnv::run_unprivileged() {
    if (m_program_folder) return;
    m_program_folder = std::make_shared<TempDir>();
    const fs::path copy = m_program_folder->path() / "quarn";
    fs::copy_file(QUARN_BINARY, copy);
    // Both the folder and the copy get 0755, so another user can enter the folder and execute the
    // copy.
    fs::permissions(m_program_folder->path(), fs::perms(0755));
    fs::permissions(copy, fs::perms(0755));
}

ProcessSpec QuarnEnv::spec(std::vector<std::string> args) const {
    ProcessSpec spec;
    spec.args = std::move(args);
    spec.env = m_env;
    // The working folder falls back to HOME when work_in was never called.
    spec.cwd = m_cwd ? *m_cwd : home();
    if (m_program_folder) {
        spec.program = (m_program_folder->path() / "quarn").string();
        spec.unprivileged = true;
        // This runs on every spec() call, not once in run_unprivileged, so files a test writes to
        // HOME later are covered by each hand-over as well.
        give_to_unprivileged(home());
    }
    return spec;
}

ProcessResult QuarnEnv::run(std::vector<std::string> args, const std::string& stdin_data) const {
    ProcessSpec process = spec(std::move(args));
    process.stdin_data = stdin_data;
    return run_process(process);
}

// The layout is fixed: two-space indent, keys in this order, and no trailing newline.
std::string stored_login_text(const StoredLogin& login) {
    return "{\n  \"api_base\": " + json_string(login.api_base) +
           ",\n  \"account\": " + json_string(login.account) +
           ",\n  \"session_token\": " + json_string(login.session_token) +
           ",\n  \"refresh_token\": " + json_string(login.refresh_token) + "\n}";
}

// Header and payload are base64url-encoded and joined by dots; the third segment is a fixed
// constant, never a real signature.
std::string make_jwt(const nlohmann::json& payload) {
    return base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(payload.dump()) +
           ".c2lnbmF0dXJl";
}

// exp is taken from the system clock in whole seconds at call time, so -600 gives a token that
// expired ten minutes earlier.
std::string jwt_expiring_in(std::int64_t secs_from_now) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return make_jwt({{"exp", now + secs_from_now}, {"sub", "ada"}});
}

ScopedEnv::~ScopedEnv() {
    // Each saved name is either set again to its old value or unset if it had none.
    for (const auto& [name, value] : m_saved) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first set() of a name records its original. After set("X","a") and then
    // set("X","b"), destruction restores X as it was before both calls, not "a".
    if (!m_saved.count(name)) {
        const char* old = std::getenv(name.c_str());
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

void ScopedEnv::adopt(const QuarnEnv& env) {
    // Unsetting comes first, so a name that is both in the list and in the QuarnEnv map ends with
    // the map's value; destruction still restores both to their values from before adopt().
    for (const char* name : k_isolated_variables) set(name, std::nullopt);
    for (const auto& [name, value] : env.env()) set(name, value);
}

}  // namespace quarn::test
