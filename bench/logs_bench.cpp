// Log pages: one page of many rows, read by `quarn logs` from the fake
// platform on loopback in both output forms, against `jq -c .` printing the
// same rows from a file (one row per line). Each contender runs in turn, the
// rounds interleaved so that a busy machine slows all of them alike; the
// figures are the median wall time and the largest peak RSS over the rounds.
//
// Then a follow whose one poll is answered by a long chain of pages linked by
// their cursors (a burst after a long pause), read in both output forms; its
// peak RSS is set against the bytes of that answer. `--rows 0` or
// `--follow-pages 0` leaves a case out.
//
// Usage (from the build folder):
//     ./bench/logs_bench [--rows N] [--runs R] [--jq PATH]
//                        [--follow-pages P] [--follow-rows N]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_platform.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Options {
    long rows = 100'000;
    int runs = 5;
    std::string jq = "jq";
    long follow_pages = 20;
    long follow_rows = 5'000;  // in each page
};

struct Sample {
    double seconds = 0;
    long peak_rss_kib = 0;
    int exit_code = 0;
};

struct Contender {
    const char* name;
    std::vector<std::string> argv;
    std::vector<Sample> samples;
    int expected_exit = 0;
};

// Deterministic, so that every run and every machine reads the same page.
class Lcg {
public:
    std::uint64_t next() {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return m_state >> 33;
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }

private:
    std::uint64_t m_state = 42;
};

constexpr const char* k_words[] = {
    "request", "handled",  "GET",  "/api/orders", "in",      "ms",    "user",      "cache",
    "miss",    "retrying", "db",   "pool",        "timeout", "ok",    "connected", "worker",
    "queue",   "job",      "done", "failed",      "ändern",  "naïve", "東京",      "🚀"};

constexpr const char* k_levels[] = {"info", "info", "info", "debug", "warn", "error"};
constexpr int k_severities[] = {9, 9, 9, 5, 13, 17};

std::string message_text(Lcg& random) {
    std::string text;
    const auto words = 3 + random.below(8);
    for (std::uint64_t i = 0; i < words; ++i) {
        if (i) text += ' ';
        text += k_words[random.below(std::size(k_words))];
    }
    // Now and then the escapes a real log body carries: quotes, a tab, a
    // backslash, a control character.
    switch (random.below(8)) {
        case 0:
            text += " \"quoted\" \\path\\to";
            break;
        case 1:
            text += "\tcol2\tcol3";
            break;
        case 2:
            text += " \x1b[1mbold\x1b[0m";
            break;
        default:
            break;
    }
    return text;
}

constexpr std::int64_t k_first_row_at = 1'704'067'200'000'000'000;  // 2024-01-01T00:00:00Z

json api_row(Lcg& random, long index) {
    const std::int64_t created = k_first_row_at + index * 7'000'000LL;
    const auto level = random.below(std::size(k_levels));
    json row = {
        {"id", "r-" + std::to_string(index) + "-" + std::to_string(random.next())},
        {"createdAt", created},
        {"tsObserved", created + 1'500'000},
        {"tsOrigin", created},
        {"level", k_levels[level]},
        {"severityNumber", k_severities[level]},
        {"source", "container"},
        {"stream", random.below(4) ? "stdout" : "stderr"},
        {"process", random.below(3) ? "web" : "worker"},
        {"instance", random.below(4)},
        {"resourceId", "pod-web-" + std::to_string(random.below(4)) + "-7f9c8d"},
        {"nodeId", "node-" + std::to_string(random.below(12))},
        {"message", message_text(random)},
    };
    if (random.below(3) == 0) {
        row["attributes"] = {{"duration_ms", static_cast<double>(random.below(100000)) / 100.0},
                             {"status", 200 + random.below(4) * 100},
                             {"path", "/api/orders/" + std::to_string(random.below(1000))},
                             {"tags", json::array({"a", "b"})}};
    }
    if (random.below(2) == 0) {
        row["traceId"] = "4bf92f3577b34da6a3ce929d0e0e" + std::to_string(1000 + random.below(9000));
        row["spanId"] = "00f067aa0ba9" + std::to_string(1000 + random.below(9000));
    }
    return row;
}

Sample run_once(const std::vector<std::string>& args) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Sample sample;
    sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sample.peak_rss_kib = usage.ru_maxrss;
    sample.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return sample;
}

// A child forked from this process would report this process's memory as
// part of its peak (Linux carries the peak over exec), and this process holds
// the page. So each run is made by a fresh, small copy of this program
// (`--measure`), which reports the run's figures on a pipe.
Sample run_measured(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return Sample{0, 0, 126};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        std::vector<char*> argv = {const_cast<char*>("/proc/self/exe"),
                                   const_cast<char*>("--measure")};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char report[128] = {};
    std::size_t used = 0;
    for (ssize_t got = 0; used + 1 < sizeof report &&
                          (got = ::read(fds[0], report + used, sizeof report - 1 - used)) > 0;)
        used += static_cast<std::size_t>(got);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    Sample sample{0, 0, 126};
    std::sscanf(report, "%lf %ld %d", &sample.seconds, &sample.peak_rss_kib, &sample.exit_code);
    return sample;
}

double median_seconds(std::vector<Sample> samples) {
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
    return samples[samples.size() / 2].seconds;
}

long peak_rss_kib(const std::vector<Sample>& samples) {
    long peak = 0;
    for (const auto& sample : samples) peak = std::max(peak, sample.peak_rss_kib);
    return peak;
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rows")
            options.rows = std::atol(argv[i + 1]);
        else if (flag == "--runs")
            options.runs = std::atoi(argv[i + 1]);
        else if (flag == "--jq")
            options.jq = argv[i + 1];
        else if (flag == "--follow-pages")
            options.follow_pages = std::atol(argv[i + 1]);
        else if (flag == "--follow-rows")
            options.follow_rows = std::atol(argv[i + 1]);
    }
    return options;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void run_rounds(std::vector<Contender>& contenders, int runs) {
    for (int round = 0; round < runs; ++round)
        for (auto& contender : contenders)
            contender.samples.push_back(run_measured(contender.argv));
}

// Prints each contender's figures, memory set against `body_mib`; false when
// a run ended otherwise than expected.
bool report(const std::vector<Contender>& contenders, double baseline, double body_mib,
            const char* body_name) {
    bool ok = true;
    for (const auto& contender : contenders) {
        const double seconds = median_seconds(contender.samples);
        const double rss_mib = static_cast<double>(peak_rss_kib(contender.samples)) / 1024.0;
        std::printf("%-26s %8.3f s", contender.name, seconds);
        if (baseline > 0) std::printf("  %5.2f× jq", seconds / baseline);
        std::printf("   peak RSS %7.1f MiB  %5.2f× %s\n", rss_mib, rss_mib / body_mib, body_name);
        for (const auto& sample : contender.samples)
            ok &= sample.exit_code == contender.expected_exit;
    }
    return ok;
}

void serve_json(quarn::test::FakePlatform& fake, std::string body) {
    quarn::test::Reply reply = quarn::test::Reply::text(200, std::move(body));
    reply.headers = {{"content-type", "application/json"}};
    fake.on("GET", "/v1/logs", std::move(reply));
}

bool bench_page(const Options& options, const std::string& quarn) {
    const fs::path scratch =
        fs::temp_directory_path() / ("quarn-logs-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);

    // The page body as the API sends it, and the same rows one per line for jq.
    Lcg random;
    std::string body = "[";
    std::string lines;
    for (long i = 0; i < options.rows; ++i) {
        const std::string row = api_row(random, options.rows - i).dump();
        if (i) body += ',';
        body += row;
        lines += row;
        lines += '\n';
    }
    body += ']';
    const fs::path rows_file = scratch / "rows.ndjson";
    write_file(rows_file, lines);
    lines.clear();
    lines.shrink_to_fit();

    quarn::test::FakePlatform fake;
    ::setenv("QUARN_API", fake.base_url().c_str(), 1);
    const double body_mib = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    serve_json(fake, std::move(body));

    const std::vector<std::string> logs = {"logs", "--platform", "--since", "2024-01-01T00:00:00Z"};
    std::vector<Contender> contenders = {
        {"jq -c . (baseline)", {options.jq, "-c", ".", rows_file.string()}, {}},
        {"quarn --json logs", {quarn, "--json"}, {}},
        {"quarn logs (human)", {quarn}, {}},
    };
    for (std::size_t i = 1; i < contenders.size(); ++i)
        contenders[i].argv.insert(contenders[i].argv.end(), logs.begin(), logs.end());
    run_rounds(contenders, options.runs);

    std::printf("page: %ld rows, %.1f MiB body; %d interleaved runs each\n", options.rows, body_mib,
                options.runs);
    const bool ok = report(contenders, median_seconds(contenders[0].samples), body_mib, "body");
    fs::remove_all(scratch);
    return ok;
}

// The fake's answers for a follow: the first read gets one row at the first
// instant; the first poll (since just after it) gets the chain's first page,
// and each cursor the next, newest rows first; any later poll is refused, which
// ends the follow with exit code 4.
class FollowAnswers {
public:
    explicit FollowAnswers(const Options& options) {
        Lcg random;
        m_first = "[" + api_row(random, 0).dump() + "]";
        long index = options.follow_pages * options.follow_rows;
        for (long page = 0; page < options.follow_pages; ++page) {
            std::string body = "[";
            for (long i = 0; i < options.follow_rows; ++i, --index) {
                if (i) body += ',';
                body += api_row(random, index).dump();
            }
            body += ']';
            m_bytes += body.size();
            m_pages.push_back(std::move(body));
        }
    }

    std::size_t bytes() const { return m_bytes; }

    quarn::test::Reply answer(const quarn::test::RecordedRequest& request) const {
        if (const auto cursor = request.query("cursor")) return page(std::stoul(*cursor));
        const auto since = request.query("since");
        if (since == std::to_string(k_first_row_at)) return rows(m_first);
        if (since == std::to_string(k_first_row_at + 1)) return page(0);
        return quarn::test::Reply::json(404, {{"detail", "the bench's follow is over"}});
    }

private:
    static quarn::test::Reply rows(const std::string& body) {
        quarn::test::Reply reply = quarn::test::Reply::text(200, body);
        reply.headers = {{"content-type", "application/json"}};
        return reply;
    }
    quarn::test::Reply page(std::size_t index) const {
        quarn::test::Reply reply = rows(m_pages.at(index));
        if (index + 1 < m_pages.size())
            reply.headers.push_back(
                {"Link", "</v1/logs?cursor=" + std::to_string(index + 1) + ">; rel=\"next\""});
        return reply;
    }

    std::string m_first;
    std::vector<std::string> m_pages;
    std::size_t m_bytes = 0;
};

bool bench_follow(const Options& options, const std::string& quarn) {
    const FollowAnswers answers(options);
    quarn::test::FakePlatform fake;
    ::setenv("QUARN_API", fake.base_url().c_str(), 1);
    fake.on("GET", "/v1/logs", [&answers](const quarn::test::RecordedRequest& request) {
        return answers.answer(request);
    });
    // The pause before a poll is not what is measured.
    ::setenv("QUARN_TEST_POLL_INTERVAL_MS", "1", 1);

    const std::vector<std::string> logs = {"logs", "--platform", "--since", "2024-01-01T00:00:00Z",
                                           "--follow"};
    std::vector<Contender> contenders = {
        {"quarn --json logs --follow", {quarn, "--json"}, {}, 4},
        {"quarn logs --follow", {quarn}, {}, 4},
    };
    for (auto& contender : contenders)
        contender.argv.insert(contender.argv.end(), logs.begin(), logs.end());
    run_rounds(contenders, options.runs);
    ::unsetenv("QUARN_TEST_POLL_INTERVAL_MS");

    const double body_mib = static_cast<double>(answers.bytes()) / (1024.0 * 1024.0);
    std::printf(
        "follow: one poll of %ld pages of %ld rows through the cursor, %.1f MiB of "
        "answers; %d interleaved runs each\n",
        options.follow_pages, options.follow_rows, body_mib, options.runs);
    return report(contenders, 0, body_mib, "answers");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--measure") {
        const Sample sample = run_once(std::vector<std::string>(argv + 2, argv + argc));
        std::printf("%f %ld %d\n", sample.seconds, sample.peak_rss_kib, sample.exit_code);
        return 0;
    }
    const Options options = parse_options(argc, argv);
    const std::string quarn = fs::absolute("quarn").string();
    ::setenv("QUARN_API_TOKEN", "bench-key", 1);
    bool ok = true;
    if (options.rows > 0) ok &= bench_page(options, quarn);
    if (options.follow_pages > 0 && options.follow_rows > 0) ok &= bench_follow(options, quarn);
    if (!ok) std::printf("a run failed (an unexpected exit code)\n");
    return ok ? 0 : 1;
}
