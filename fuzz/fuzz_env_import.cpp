// `secrets import`: a .env text on standard input merged into the app's
// stored secret. The input's lead is the .env text; the answers after it are
// the platform's (the secret list and reveal, the write, the redeploy).
//
// Promises checked: the exit code is one of the ten, and no imported value
// ever reaches the terminal (see is_telling; a value the platform also sent
// in an answer may be quoted from there).
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/fuzz_support.hpp"
#include "util/text.hpp"

namespace {

using quarn::fuzz::check;

// A value the command's own words cannot hold by chance: eight bytes or
// more, no white space, an upper-case letter and a digit.
bool is_telling(std::string_view value) {
    bool upper = false;
    bool digit = false;
    for (unsigned char c : value) {
        if (c <= ' ') return false;
        upper = upper || (c >= 'A' && c <= 'Z');
        digit = digit || (c >= '0' && c <= '9');
    }
    return value.size() >= 8 && upper && digit;
}

// The values of the .env lines, read afresh: "KEY=VALUE" lines, white space
// and surrounding double quotes around the value removed.
std::vector<std::string> env_values(std::string_view text) {
    std::vector<std::string> values;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view value = quarn::trim_unicode(line.substr(equals + 1));
        while (!value.empty() && value.front() == '"') value.remove_prefix(1);
        while (!value.empty() && value.back() == '"') value.remove_suffix(1);
        value = quarn::trim_unicode(value);
        if (is_telling(value)) values.emplace_back(value);
    }
    return values;
}

bool sent_by_platform(const std::vector<quarn::fuzz::ScriptedAnswer>& answers,
                      const std::string& value) {
    for (const auto& answer : answers) {
        if (!answer.response) continue;
        if (answer.response->body.find(value) != std::string::npos) return true;
        for (const auto& [name, header] : answer.response->headers)
            if (header.find(value) != std::string::npos) return true;
    }
    return false;
}

void prepare_world() {
    const auto root = quarn::fuzz::scratch_folder();
    quarn::fuzz::write_text_file(root / "web" / "app.toml",
                                 "app = \"web\"\nproject = \"demo\"\n\n[deploy]\n"
                                 "image = \"nginx:1\"\n");
    quarn::fuzz::use_scripted_platform();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto exchange = quarn::fuzz::parse_exchange(input);
    const auto answers = exchange.answers;
    quarn::fuzz::script_answers(std::move(exchange.answers));

    const auto captured = quarn::fuzz::run_quarn(quarn::fuzz::scratch_folder() / "web",
                                                 {"secrets", "import"}, exchange.lead);
    for (const auto& value : env_values(exchange.lead)) {
        if (sent_by_platform(answers, value)) continue;
        check(captured.out.find(value) == std::string::npos &&
                  captured.err.find(value) == std::string::npos,
              "an imported value reached the terminal", value);
    }
    return 0;
}
