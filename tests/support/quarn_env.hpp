// One end-to-end world per test: a temporary HOME (so the stored login and
// saved project are the test's own), an environment that starts from
// base_env(), optionally QUARN_API pointing at a FakePlatform, and helpers to
// put a login or a fake program in place before running the real binary.
//
//     QuarnEnv env;
//     FakePlatform fake;
//     env.use_platform(fake);
//     env.store_login({.api_base = fake.base_url(), .account = "ada", ...});
//     ProcessResult r = env.run({"--json", "whoami"});
//
// In-process tests of the flows use ScopedEnv to give the test process the
// same environment for the duration of a test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_platform/encoding.hpp"
#include "fake_platform/fake_platform.hpp"
#include "support/process.hpp"

namespace quarn::test {

struct StoredLogin {
    std::string api_base;
    std::string account;
    std::string session_token;
    std::string refresh_token;
};

class QuarnEnv {
public:
    QuarnEnv();

    const std::filesystem::path& home() const { return m_home.path(); }
    std::filesystem::path credentials_file() const;
    std::map<std::string, std::string>& env() { return m_env; }
    const std::map<std::string, std::string>& env() const { return m_env; }

    void use_platform(const FakePlatform& fake);  // QUARN_API = its base URL
    void store_login(const StoredLogin& login);   // credentials.json in the temp HOME
    // Writes an executable `name` with `script` into a folder first on PATH.
    std::filesystem::path put_on_path(const std::string& name, const std::string& script);
    // The folder the binary runs in; HOME unless set here.
    void work_in(const std::filesystem::path& folder) { m_cwd = folder; }
    // From now on the binary runs as k_unprivileged_id when the tests run as
    // root: a copy of it in a folder of its own (the build's folder may be
    // closed to that user), with HOME given to that user before every run.
    void run_unprivileged();

    ProcessSpec spec(std::vector<std::string> args) const;
    ProcessResult run(std::vector<std::string> args, const std::string& stdin_data = "") const;

private:
    TempDir m_home;
    std::map<std::string, std::string> m_env;
    std::optional<std::filesystem::path> m_cwd;
    std::shared_ptr<TempDir> m_program_folder;  // set by run_unprivileged
};

// The bytes quarn writes for a stored login.
std::string stored_login_text(const StoredLogin& login);

// A JWT (unsigned; quarn never checks signatures) with this payload, and one
// whose "exp" lies `secs_from_now` seconds from now.
std::string make_jwt(const nlohmann::json& payload);
std::string jwt_expiring_in(std::int64_t secs_from_now);

// Sets (or, for nullopt, unsets) variables in this process and restores them.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const std::string& name, const std::optional<std::string>& value) {
        set(name, value);
    }
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void set(const std::string& name, const std::optional<std::string>& value);
    // Makes this process's environment the child environment of `env`
    // (clearing QUARN_*, SSH_* and proxies it does not set).
    void adopt(const QuarnEnv& env);

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace quarn::test
