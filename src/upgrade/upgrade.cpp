/*
 * Decides whether and how to move the running program to another published version. run_upgrade
 * fills one UpgradePlan with the compiled version and a target, which is either the --version
 * argument with leading "v"s taken off or the latest version fetched from cli_base(). It then
 * takes one of three paths: report() for --check, unchanged() when nothing is to be installed, or
 * install(). install() downloads the asset for this platform from pkg_base(), writes it over the
 * running executable and refreshes the credential helper. Each path ends with one emit_result
 * whose keys tell which path ran.
 */
#include "upgrade/upgrade.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>

#include "api/request.hpp"
#include "cli/grammar.hpp"
#include "cli/records.hpp"
#include "upgrade/defaults.hpp"
#include "upgrade/fetch.hpp"
#include "upgrade/install.hpp"
#include "upgrade/semver.hpp"
#include "util/executable_path.hpp"
#include "util/text.hpp"

namespace quarn {

namespace fs = std::filesystem;

namespace {

// os and arch are matched against k_this_os and k_this_arch; target becomes the suffix of the
// asset's name.
struct BuildTarget {
    std::string_view os;
    std::string_view arch;
    std::string_view target;
};

// The builds that are published, by operating system and architecture.
constexpr std::array<BuildTarget, 4> k_build_targets = {{
    {"macos", "x86_64", "x86_64-apple-darwin"},
    {"macos", "aarch64", "aarch64-apple-darwin"},
    {"linux", "x86_64", "x86_64-unknown-linux-gnu"},
    {"linux", "aarch64", "aarch64-unknown-linux-gnu"},
}};

#if defined(__APPLE__)
// Fixed at compile time; "unknown" matches no row of k_build_targets, so asset_name() then gives
// none.
constexpr std::string_view k_this_os = "macos";
#elif defined(__linux__)
constexpr std::string_view k_this_os = "linux";
#else
constexpr std::string_view k_this_os = "unknown";
#endif

#if defined(__x86_64__)
constexpr std::string_view k_this_arch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view k_this_arch = "aarch64";
#else
constexpr std::string_view k_this_arch = "unknown";
#endif

// A variable that is set but not valid UTF-8 falls back to the compiled default; an empty one is
// kept as given. Trailing slashes are trimmed either way.
std::string base_from_env(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    if (value != nullptr && is_valid_utf8(value)) return trim_trailing_slashes(value);
    return trim_trailing_slashes(fallback);
}

// Filled once by run_upgrade, then only read by report, unchanged and install.
struct UpgradePlan {
    std::string current;
    std::string target;
    bool version_given = false;
    bool check = false;
    bool force = false;
    bool upgrade_available = false;
};

// False when either text fails to parse, so an unparsable target never counts as available. The
// comparison is numeric per field in declaration order, so "0.10.0" beats "0.9.2", which a string
// comparison would not.
bool is_newer(std::string_view target, std::string_view current) {
    const auto wanted = parse_semver(target);
    const auto running = parse_semver(current);
    return wanted && running && *wanted > *running;
}

// Every leading "v" goes: `--version v0.3.0` names the build 0.3.0.
std::string named_version(std::string_view text) {
    // Trimmed before the prefixes go, so " v0.3.0 " also gives "0.3.0"; "vv1.0.0" gives "1.0.0".
    text = trim_unicode(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    return std::string(text);
}

// The --check path: it only prints and emits, and never downloads.
Result<Unit> report(const UpgradePlan& plan, const RunCtx& ctx) {
    say(ctx.json, plan.upgrade_available ? "quarn " + plan.current + " — " + plan.target +
                                               " is available (run: quarn upgrade)"
                                         : "quarn " + plan.current + " — up to date");
    emit_result(ctx, {{"current", plan.current},
                      {"latest", plan.target},
                      {"upgradeAvailable", plan.upgrade_available}});
    return ok_unit;
}

// Same keys as report's apart from "changed": false, so a JSON reader can tell that nothing was
// installed.
Result<Unit> unchanged(const UpgradePlan& plan, std::string line, const RunCtx& ctx) {
    say(ctx.json, std::move(line));
    emit_result(ctx, {{"changed", false}, {"current", plan.current}, {"latest", plan.target}});
    return ok_unit;
}

// The platform and the executable's path are both settled before any download, so those failures
// cost no network traffic.
Result<Unit> install(const UpgradePlan& plan, const RunCtx& ctx) {
    const std::optional<std::string> asset = asset_name();
    if (!asset) {
        return Err{make_error(ErrorKind::failure,
                              "no published build for " + std::string(k_this_os) + "-" +
                                  std::string(k_this_arch) + " — install manually from " +
                                  std::string(k_default_cli_base))};
    }
    auto executable = running_executable();
    if (!executable) {
        return Err{make_error(ErrorKind::failure,
                              "cannot locate the running binary: " + executable.error())};
    }
    say(ctx.json, "downloading quarn " + plan.target + " (" + *asset + ") ...");
    // Shown before the download's wait, also when standard output is a file
    // or a pipe, and not lost if it is interrupted.
    if (auto flushed = flush_stdout(); !flushed) return flushed;
    // A download or checksum failure is reported as a network error and leaves the installed
    // binary untouched.
    auto bytes = download_verified(pkg_base(), plan.target, *asset);
    if (!bytes) return Err{make_error(ErrorKind::network, std::move(bytes).error())};
    // Any failure to put the new bytes in place is reported as the executable's path not being
    // writable.
    if (auto installed = install_binary(*executable, *bytes); !installed) {
        return Err{not_writable_error(*executable, installed.error())};
    }
    // Runs only after the new binary is in place; when none is refreshed, "credentialHelper" is
    // emitted as JSON null.
    const std::optional<fs::path> helper = refresh_credential_helper(*executable, *bytes);

    say(ctx.json,
        "quarn " + plan.current + " -> " + plan.target + "  (" + path_text(*executable) + ")");
    if (helper) say(ctx.json, "refreshed credential helper: " + path_text(*helper));
    emit_result(ctx, {{"changed", true},
                      {"credentialHelper", helper ? json(path_text(*helper)) : json(nullptr)},
                      {"current", plan.current},
                      {"latest", plan.target},
                      {"path", path_text(*executable)}});
    return ok_unit;
}

}  // namespace

std::string cli_base() { return base_from_env("QUARN_CLI_BASE", k_default_cli_base); }
std::string pkg_base() { return base_from_env("QUARN_PKG_BASE", k_default_pkg_base); }

// A linear scan of the four rows; on Linux on aarch64 this gives
// "quarn-aarch64-unknown-linux-gnu".
std::optional<std::string> asset_name() {
    for (const BuildTarget& row : k_build_targets) {
        if (row.os == k_this_os && row.arch == k_this_arch)
            return "quarn-" + std::string(row.target);
    }
    return std::nullopt;
}

Result<Unit> run_upgrade(const Cli&, const Upgrade& upgrade, const RunCtx& ctx) {
    UpgradePlan plan;
    plan.current = std::string(k_program_version);
    plan.version_given = upgrade.version.has_value();
    plan.check = upgrade.check;
    plan.force = upgrade.force;
    if (upgrade.version) {
        plan.target = named_version(*upgrade.version);
    } else {
        auto latest = fetch_latest_version(cli_base());
        if (!latest) return Err{make_error(ErrorKind::network, std::move(latest).error())};
        plan.target = *std::move(latest);
    }
    // Computed once here, before any branch, so --check reports the same answer that decides an
    // install.
    plan.upgrade_available = is_newer(plan.target, plan.current);

    // Tested first, so --check never installs, even together with --force or --version.
    if (plan.check) return report(plan, ctx);
    // An exact string comparison, not a semantic one; --force reinstalls the same version.
    if (plan.target == plan.current && !plan.force) {
        return unchanged(plan, "quarn " + plan.current + " — already up to date", ctx);
    }
    // Running 0.5.0 with 0.4.0 published: not newer, so without flags it stops here. With
    // --version 0.4.0 or --force it goes on and installs 0.4.0.
    if (!plan.upgrade_available && !plan.version_given && !plan.force) {
        return unchanged(plan,
                         "quarn " + plan.current + " is newer than the published " + plan.target +
                             " — not downgrading (use --force, or --version " + plan.target + ")",
                         ctx);
    }
    return install(plan, ctx);
}

}  // namespace quarn
