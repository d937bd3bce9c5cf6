// The declarations of the commands about quarn itself: docs, upgrade,
// completions, skill, and the hidden credential-helper (see declaration.hpp).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "cli/declaration.hpp"

namespace quarn {

// The enumerators and the table below list the same five shells in the same order.
enum class CompletionShell { Bash, Elvish, Fish, PowerShell, Zsh };

// FieldReader::word compares the line's text exactly with these words. When there is no text at
// all, it returns the first entry's value, so with "bash" first the fallback equals
// Completions::shell's initialiser. The size 5 must match the number of entries.
inline constexpr std::array<std::pair<std::string_view, CompletionShell>, 5> k_completion_shells = {
    {
        {"bash", CompletionShell::Bash},
        {"elvish", CompletionShell::Elvish},
        {"fish", CompletionShell::Fish},
        {"powershell", CompletionShell::PowerShell},
        {"zsh", CompletionShell::Zsh},
    }};
// The parameter only selects the table by type: FieldReader calls word_table(T{}). Any other enum
// read through an Arg needs its own overload.
constexpr const auto& word_table(CompletionShell) { return k_completion_shells; }

namespace arg {
inline constexpr Arg<bool> k_full{"full"};
inline constexpr Arg<bool> k_check{"check"};
inline constexpr Arg<OptText> k_version{"version"};
inline constexpr Arg<bool> k_force{"force"};
// An enum identifier takes FieldReader's word branch. A word missing from the table, such as
// "tcsh", aborts through internal_fault.
inline constexpr Arg<CompletionShell> k_shell{"shell"};
inline constexpr Arg<bool> k_install{"install"};
inline constexpr Arg<OptText> k_dir{"dir"};
// Read as a required std::string, so a missing verb fails the conversion and leaves verb empty.
inline constexpr Arg<std::string> k_verb{"verb"};
}  // namespace arg

struct Docs;
Result<Unit> run_docs(const Cli& cli, const Docs& command, const RunCtx& ctx);
struct Docs {
    static constexpr char k_name[] = "docs";
    static constexpr Flow<Docs> k_flow = run_docs;
    bool full = false;

    static CommandSpec grammar();
    static Docs read(auto& r) { return {.full = r.get(arg::k_full)}; }
};

struct Upgrade;
Result<Unit> run_upgrade(const Cli& cli, const Upgrade& command, const RunCtx& ctx);
// check and force are plain flags, and version stays nullopt unless --version was given.
struct Upgrade {
    static constexpr char k_name[] = "upgrade";
    static constexpr Flow<Upgrade> k_flow = run_upgrade;
    bool check = false;
    OptText version;
    bool force = false;

    static CommandSpec grammar();
    static Upgrade read(auto& r) {
        return {.check = r.get(arg::k_check),
                .version = r.get(arg::k_version),
                .force = r.get(arg::k_force)};
    }
};

struct Completions;
Result<Unit> run_completions(const Cli& cli, const Completions& command, const RunCtx& ctx);
struct Completions {
    static constexpr char k_name[] = "completions";
    static constexpr Flow<Completions> k_flow = run_completions;
    // Bash matches the front of k_completion_shells, the value word returns when the line gives no
    // text.
    CompletionShell shell = CompletionShell::Bash;

    static CommandSpec grammar();
    static Completions read(auto& r) { return {.shell = r.get(arg::k_shell)}; }
};

struct Skill;
Result<Unit> run_skill(const Cli& cli, const Skill& command, const RunCtx& ctx);
struct Skill {
    static constexpr char k_name[] = "skill";
    static constexpr Flow<Skill> k_flow = run_skill;
    bool install = false;
    OptText dir;

    static CommandSpec grammar();
    static Skill read(auto& r) {
        return {.install = r.get(arg::k_install), .dir = r.get(arg::k_dir)};
    }
};

struct CredentialHelper;
// This is the only flow whose outcome is Result<Finished> rather than Result<Unit>, so k_flow
// spells out the second Flow parameter.
Result<Finished> run_credential_helper(const Cli& cli, const CredentialHelper& command,
                                       const RunCtx& ctx);
struct CredentialHelper {
    static constexpr char k_name[] = "credential-helper";
    static constexpr Flow<CredentialHelper, Result<Finished>> k_flow = run_credential_helper;
    std::string verb;

    static CommandSpec grammar();
    static CredentialHelper read(auto& r) { return {.verb = r.get(arg::k_verb)}; }
};
// The helper speaks only its protocol and chooses its own exit code.

}  // namespace quarn
