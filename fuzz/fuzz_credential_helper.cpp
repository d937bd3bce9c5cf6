// `docker-credential-quarn get`: the container tool writes the server URL on
// standard input and reads one answer from standard output. The input's lead
// is a first line that picks the login ("key TOKEN" for a service-account key
// in QUARN_API_TOKEN, "login" for a stored login whose file is the rest of
// that line) and then the text sent on standard input; any answers after it
// serve a token refresh (see parse_exchange).
//
// Promises checked: standard output holds exactly one line of JSON with the
// three members of the protocol, or nothing at all, and the exit code says
// which.
#include <cstdlib>
#include <string>

#include "output/output.hpp"
#include "registry/credential_helper.hpp"
#include "support/fuzz_support.hpp"

namespace {

using quarn::json;
using quarn::fuzz::check;

std::string_view first_line(std::string_view text, std::string_view& rest) {
    const auto newline = text.find('\n');
    rest = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    return text.substr(0, newline);
}

// Sets up the login the line names; ordinary C strings cannot carry a NUL.
void prepare_login(std::string_view line) {
    const auto home = quarn::fuzz::scratch_folder() / "home";
    const auto stored = home / ".config" / "quarn" / "credentials.json";
    std::filesystem::remove(stored);
    ::unsetenv("QUARN_API_TOKEN");
    ::setenv("HOME", home.c_str(), 1);
    if (line.rfind("key ", 0) == 0 && line.find('\0') == std::string_view::npos) {
        ::setenv("QUARN_API_TOKEN", std::string(line.substr(4)).c_str(), 1);
    } else if (line.rfind("login ", 0) == 0) {
        quarn::fuzz::write_text_file(stored, line.substr(6));
    }
}

void check_answer(const quarn::fuzz::Captured& captured) {
    if (captured.out.empty()) {
        check(captured.code != 0, "success without an answer");
        return;
    }
    check(captured.code == 0, "an answer with a failing exit code", captured.out);
    check(captured.out.back() == '\n' && captured.out.find('\n') == captured.out.size() - 1,
          "the answer is not one line", captured.out);
    const json answer = json::parse(captured.out, nullptr, false);
    check(answer.is_object() && answer.size() == 3, "the answer is not the protocol's object",
          captured.out);
    for (const char* member : {"Secret", "ServerURL", "Username"})
        check(answer.contains(member) && answer[member].is_string(), "a member is missing", member);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto exchange = quarn::fuzz::parse_exchange(input);
    std::string_view stdin_text;
    prepare_login(first_line(exchange.lead, stdin_text));
    quarn::fuzz::script_answers(std::move(exchange.answers));
    const auto captured =
        quarn::fuzz::run_captured(stdin_text, [] { return quarn::run_credential_helper("get"); });
    check_answer(captured);
    return 0;
}
