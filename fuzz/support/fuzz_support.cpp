/*
 * Gives the fuzz targets their shared tools: a failure report sent to a saved copy of standard
 * error before aborting, runs of code with descriptors 0, 1 and 2 swapped for memory files, one
 * scratch folder per process, and the reading of scripted HTTP answers out of an input. run_quarn
 * stacks the pieces: run_captured redirects the streams through Redirect, run_in_folder enters a
 * folder and comes back, and cli_main runs inside both. report_fd must first be called while
 * descriptor 2 is still the real standard error, which is why Redirect's constructor calls it.
 * parse_exchange cuts an input at "\n@@ " and turns each head line into a ScriptedAnswer through
 * answer_head and fill_answer.
 */
#include "support/fuzz_support.hpp"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "cli/cli_main.hpp"

namespace quarn::fuzz {

namespace fs = std::filesystem;

namespace {

// The standard error libFuzzer and the sanitizers print on, saved before any
// capture moves descriptor 2 elsewhere.
int report_fd() {
    static const int fd = [] {
        // F_DUPFD_CLOEXEC with 10 takes the lowest free descriptor at or above 10, so the copy
        // never collides with 0, 1 or 2, which Redirect overwrites, and is closed in any program
        // this process execs.
        const int saved = ::fcntl(2, F_DUPFD_CLOEXEC, 10);
        // Sanitizer reports go to the same copy, so a crash found while standard error is captured
        // still reaches the fuzzer's log instead of a memory file.
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<long>(saved)));
        return saved;
    }();
    return fd;
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        // A failed or zero-length write ends the loop instead of spinning; whatever is left of the
        // text is dropped.
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string escaped(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // Backslash is escaped along with non-printable bytes, so an input holding the four
        // characters \x0a stays distinct from the single byte 0x0a, which prints as \x0a.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// Rewound after writing so that a reader on descriptor 0 starts at the first byte; empty text
// gives an empty file.
int memfd_with(std::string_view text) {
    const int fd = ::memfd_create("fuzz-stream", MFD_CLOEXEC);
    if (fd < 0) fail("memfd_create failed");
    write_all(fd, text);
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string read_back(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Stops at end of file or on a read error, keeping whatever was read so far.
        if (n <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Descriptors 0, 1 and 2 pointed elsewhere for the life of the object.
class Redirect {
public:
    Redirect(int in, int out, int err) {
        // Pins the saved standard error before descriptor 2 is replaced; a first call during the
        // capture would save the memory file instead.
        report_fd();
        // Flushing before the swap keeps text already buffered by stdio out of the capture; the
        // flush in the destructor pushes captured text into the memory files before the real
        // streams come back.
        std::fflush(stdout);
        std::fflush(stderr);
        for (int i = 0; i < 3; ++i) m_saved[i] = ::fcntl(i, F_DUPFD_CLOEXEC, 10);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
    }
    ~Redirect() {
        std::fflush(stdout);
        std::fflush(stderr);
        // Clears the end-of-file mark the captured input left on stdin, so later reads in this
        // process are not refused.
        std::clearerr(stdin);
        for (int i = 0; i < 3; ++i) {
            ::dup2(m_saved[i], i);
            ::close(m_saved[i]);
        }
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int m_saved[3] = {-1, -1, -1};
};

struct Scratch {
    fs::path path;
    Scratch() {
        // mkdtemp rewrites the six X characters in place, so the pattern lives in a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "quarn-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
        path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        // The error_code overload keeps a failed removal at exit from throwing.
        fs::remove_all(path, ec);
    }
};

std::optional<ScriptedAnswer> answer_head(std::string_view line) {
    // An answer with no response keeps the default fault, so "fail" acts as a refused connection.
    if (line == "fail") return ScriptedAnswer{};
    long status = 0;
    // from_chars stops at the first non-digit: "200 cut" gives 200 with " cut" left over, while
    // "200" leaves nothing and yields a plain response.
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), status);
    // A status line holds three digits: nothing else can come from a server.
    if (error != std::errc{} || status < 100 || status > 999) return std::nullopt;
    // A body that breaks off is no answer at all once the client is done.
    const std::string_view rest(end, line.data() + line.size());
    if (rest == " cut")
        return ScriptedAnswer{std::nullopt,
                              HttpFailure{.message = "transfer closed before the body ended"}};
    // A body past the client's limit: only the status arrives.
    if (rest == " big")
        return ScriptedAnswer{std::nullopt, body_too_large(k_max_answer_bytes, status)};
    HttpResponse response;
    response.status = status;
    return ScriptedAnswer{std::move(response)};
}

std::string_view take_line(std::string_view& text) {
    // Without a newline the whole text is the line and the text becomes empty.
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    return line;
}

// Headers up to the first empty line, then the body.
void fill_answer(HttpResponse& response, std::string_view text) {
    while (!text.empty()) {
        const std::string_view line = take_line(text);
        if (line.empty()) break;
        const auto colon = line.find(':');
        // A line without a colon becomes a header named by the whole line with an empty value;
        // only one space after the colon is dropped.
        std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    // Everything after the empty line, newlines included, is the body.
    response.body = std::string(text);
}

}  // namespace

void fail(std::string_view what, std::string_view detail) {
    std::string text = "fuzz check failed: " + std::string(what);
    if (!detail.empty()) text += "\n  detail: " + escaped(detail);
    // Writes to the saved descriptor rather than descriptor 2, so the message is seen even from
    // inside run_captured.
    write_all(report_fd(), text + "\n");
    std::abort();
}

bool has_control_byte(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

Captured run_captured(std::string_view input, const std::function<int()>& body) {
    const int in = memfd_with(input);
    const int out = memfd_with("");
    const int err = memfd_with("");
    Captured captured;
    {
        Redirect redirect(in, out, err);
        captured.code = body();
    }
    captured.out = read_back(out);
    captured.err = read_back(err);
    for (int fd : {in, out, err}) ::close(fd);
    return captured;
}

const fs::path& scratch_folder() {
    // Made at the first call and destroyed at process exit, where ~Scratch removes the folder.
    static const Scratch scratch;
    return scratch.path;
}

int run_in_folder(const fs::path& folder, const std::function<int()>& body) {
    // Holding the starting folder open lets fchdir return there without keeping its path.
    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || ::chdir(folder.c_str()) != 0) fail("cannot enter a scratch folder");
    const int code = body();
    if (::fchdir(home) != 0) fail("cannot return to the starting folder");
    ::close(home);
    return code;
}

void use_scripted_platform() {
    ::setenv("HOME", (scratch_folder() / "home").c_str(), 1);
    ::setenv("QUARN_API_TOKEN", "fuzz-service-key", 1);
    ::setenv("QUARN_API", "http://127.0.0.1:9", 1);
    ::setenv("QUARN_TEST_POLL_INTERVAL_MS", "0", 1);
}

Captured run_quarn(const fs::path& folder, const std::vector<const char*>& args,
                   std::string_view input) {
    // cli_main takes mutable strings, hence the casts; the trailing null mirrors main's argv and
    // is left out of the count passed as argc.
    std::vector<char*> argv{const_cast<char*>("quarn")};
    for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
    argv.push_back(nullptr);
    const Captured captured = run_captured(input, [&] {
        return run_in_folder(
            folder, [&] { return cli_main(static_cast<int>(argv.size() - 1), argv.data()); });
    });
    check(captured.code >= 0 && captured.code <= 9, "an exit code outside the ten",
          std::to_string(captured.code));
    return captured;
}

void write_text_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    // O_TRUNC makes each write replace the file's whole content; 0600 applies only when the file
    // is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot write a scratch file", path.string());
    write_all(fd, text);
    ::close(fd);
}

Exchange parse_exchange(std::string_view input) {
    constexpr std::string_view k_marker = "@@ ";
    Exchange exchange;
    std::size_t start = 0;
    // When the input does not open with a marker, everything up to the first "\n@@ " is the lead
    // (without that newline); with no marker at all the whole input is the lead.
    if (input.substr(0, k_marker.size()) != k_marker) {
        const auto first = input.find("\n@@ ");
        exchange.lead = std::string(input.substr(0, first));
        if (first == std::string_view::npos) return exchange;
        start = first + 1;
    }
    std::string_view rest = input.substr(start);
    while (!rest.empty()) {
        // Each piece starts at "@@ ". Example: "x\n@@ 200\nA: b\n\nhi" gives the lead "x" and one
        // answer, status 200, header A with value b, body "hi".
        rest.remove_prefix(k_marker.size());
        const auto next = rest.find("\n@@ ");
        std::string_view piece = rest.substr(0, next);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        std::string_view head = take_line(piece);
        auto answer = answer_head(head);
        // An unreadable head drops its piece entirely, so the next answer takes its place in the
        // queue.
        if (!answer) continue;
        if (answer->response) fill_answer(*answer->response, piece);
        exchange.answers.push_back(*std::move(answer));
    }
    return exchange;
}

}  // namespace quarn::fuzz
