// Whole command flows against answers taken from the input: every JSON answer
// a flow decodes, every status and header it judges, bodies that never
// arrive and requests that get no answer at all. The input's lead picks the
// command (see k_commands); the rest is the platform's answers in order.
//
// Promises checked: the exit code is one of the ten, and no request the flow
// hands to the HTTP layer carries a raw control byte in its URL or headers
// (a value taken from an answer must never split a request).
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "support/fuzz_support.hpp"

namespace {

using quarn::fuzz::check;
using quarn::fuzz::scratch_folder;
using quarn::fuzz::write_text_file;

// The folder a command runs in: a container app, or a static site with a
// small folder to pack.
enum class Folder { web, site };

struct Command {
    Folder folder;
    std::vector<const char*> args;
};

// Every command whose flow reads the platform's answers, except those that
// reach further than the HTTP layer (doctor resolves names, open starts a
// browser, login listens, upgrade replaces the executable) or change this
// machine's saved context (projects use).
const std::vector<Command> k_commands = {
    {Folder::web, {"status"}},
    {Folder::web, {"deploy"}},
    {Folder::site, {"deploy"}},
    {Folder::web, {"deploy", "--detach"}},
    {Folder::web, {"launch", "--name", "web", "--image", "nginx:1", "--timeout", "1m"}},
    {Folder::web, {"releases"}},
    {Folder::web, {"rollback"}},
    {Folder::web, {"rollback", "--to", "3"}},
    {Folder::web, {"destroy", "--yes"}},
    {Folder::web, {"validate"}},
    {Folder::web, {"diff"}},
    {Folder::web, {"events"}},
    {Folder::web, {"events", "--follow"}},
    {Folder::web, {"sizes"}},
    {Folder::web, {"scale", "--replicas", "2", "--size", "small-1"}},
    {Folder::web, {"run", "--", "echo", "hi"}},
    {Folder::web, {"runs"}},
    {Folder::web, {"secrets", "list"}},
    {Folder::web, {"secrets", "set", "KEY=value"}},
    {Folder::web, {"secrets", "unset", "KEY", "--stage"}},
    {Folder::web, {"domains", "list"}},
    {Folder::web, {"domains", "add", "shop.example.com"}},
    {Folder::web, {"domains", "remove", "shop.example.com"}},
    {Folder::web, {"domains", "check", "shop.example.com"}},
    {Folder::web, {"projects", "list"}},
    {Folder::web, {"pg", "create", "db"}},
    {Folder::web, {"pg", "list"}},
    {Folder::web, {"pg", "uri", "db"}},
    {Folder::web, {"pg", "attach", "db"}},
    {Folder::web, {"pg", "failover", "db", "on", "--after", "30"}},
    {Folder::web, {"pg", "destroy", "db", "--yes"}},
    {Folder::web, {"logs", "--no-follow"}},
    {Folder::web, {"logs", "--follow"}},
    {Folder::web, {"logs", "--since", "1h", "-q", "error", "--context", "30s"}},
    {Folder::web, {"logs", "--all", "--since", "2h", "--level", "warn+"}},
    {Folder::web, {"logs", "--platform", "--since", "1h", "--utc"}},
    {Folder::web, {"logs", "stats", "--since", "1h"}},
    {Folder::web, {"logs", "sql", "SELECT 1", "--since", "1h"}},
    {Folder::web, {"whoami"}},
    {Folder::web, {"logout"}},
};

std::filesystem::path folder_path(Folder folder) {
    return scratch_folder() / (folder == Folder::web ? "web" : "site");
}

void prepare_world() {
    write_text_file(folder_path(Folder::web) / "app.toml",
                    "app = \"web\"\nproject = \"demo\"\n\n[deploy]\nimage = \"nginx:1\"\n\n"
                    "[http]\nport = 8080\n");
    write_text_file(folder_path(Folder::site) / "app.toml",
                    "app = \"site\"\nproject = \"demo\"\nkind = \"static\"\n\n"
                    "[static]\ndir = \"public\"\n");
    write_text_file(folder_path(Folder::site) / "public" / "index.html", "<h1>hi</h1>\n");
    quarn::fuzz::use_scripted_platform();
    ::setenv("QUARN_TEST_DB_WAIT_SECS", "1", 1);
    ::unsetenv("SSH_CONNECTION");
}

// The lead: a decimal command number, then " json" for --json.
struct Choice {
    const Command* command;
    bool json;
};

Choice choose(std::string_view lead) {
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(lead.data(), lead.data() + lead.size(), index);
    const bool json =
        std::string_view(end, lead.data() + lead.size()).find("json") != std::string_view::npos;
    if (error != std::errc{}) index = 0;
    return {&k_commands[index % k_commands.size()], json};
}

void check_requests() {
    for (const auto& request : quarn::fuzz::sent_requests()) {
        check(!quarn::fuzz::has_control_byte(request.url), "a raw control byte in a request URL",
              request.url);
        for (const auto& [name, value] : request.headers) {
            check(!quarn::fuzz::has_control_byte(name) && !quarn::fuzz::has_control_byte(value),
                  "a raw control byte in a request header", name + ": " + value);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto exchange = quarn::fuzz::parse_exchange(input);
    const Choice choice = choose(exchange.lead);
    quarn::fuzz::script_answers(std::move(exchange.answers));

    std::vector<const char*> args;
    if (choice.json) args.push_back("--json");
    args.insert(args.end(), choice.command->args.begin(), choice.command->args.end());
    quarn::fuzz::run_quarn(folder_path(choice.command->folder), args);
    check_requests();
    return 0;
}
