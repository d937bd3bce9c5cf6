// Packing throughput and memory against the zstd tool's default mode.
//
// Generates a site (--shape large: --size-mb megabytes in files of about
// 50 MB; --shape small: --files small files; --shape linked: one folder of
// --files small files reached by --links symbolic links, which packing must
// refuse), warms the page cache, then times pack_site and the shell pipeline
// `tar --format=gnu -cf - -C SITE . | zstd -9 --no-check > FILE` alternately,
// --runs times each, and reports the medians and their ratio. Each contender
// runs in a child process, so its peak resident memory and CPU time are its
// own (wait4). Both write their blob into $TMPDIR (or /tmp). The linked site
// has no pipeline to compare with (tar does not follow links by default, and
// with --dereference it would archive millions of paths): there the time and
// peak memory of pack_site up to its refusal are reported.
//
//   pack_bench [--shape large|small|linked] [--size-mb MB] [--files N]
//              [--links N] [--runs 3] [--dir SITE] [--keep] [--tar-out FILE]
//
// --dir packs an existing folder instead of generating one; --keep leaves the
// generated folder in place; --tar-out also writes the uncompressed archive
// (for a byte comparison with the zstd command, see pack_bench.sh).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/site_generator.hpp"
#include "site/pack.hpp"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string shape = "large";
    double size_mb = 1000;
    int files = 2000;
    int links = 999;
    int runs = 3;
    std::string dir;
    bool keep = false;
    std::string tar_out;
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--shape") {
            options.shape = next();
            if (options.shape != "large" && options.shape != "small" && options.shape != "linked") {
                std::fprintf(stderr, "--shape is large, small or linked\n");
                std::exit(2);
            }
        } else if (arg == "--size-mb") {
            options.size_mb = std::stod(next());
        } else if (arg == "--files") {
            options.files = std::stoi(next());
        } else if (arg == "--links") {
            options.links = std::stoi(next());
        } else if (arg == "--runs") {
            options.runs = std::max(1, std::stoi(next()));
        } else if (arg == "--dir") {
            options.dir = next();
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--tar-out") {
            options.tar_out = next();
        } else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            std::exit(2);
        }
    }
    return options;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What one contender cost: wall time, CPU time and peak resident memory of
// the child process that ran it (with the children it waited for).
struct RunCost {
    double wall_s = 0;
    double cpu_s = 0;
    double peak_rss_mib = 0;
};

// Runs `body` in a child process; its exit status must be 0.
template <class Body>
RunCost run_in_child(Body body) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    RunCost cost;
    cost.wall_s = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a benchmark child failed\n");
        std::exit(1);
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    cost.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    cost.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024;
    return cost;
}

double median_of(const std::vector<RunCost>& costs, double RunCost::*field) {
    std::vector<double> values;
    for (const RunCost& cost : costs) values.push_back(cost.*field);
    return median(values);
}

// Reads every file once so that neither contender pays for the disk.
void warm_cache(const fs::path& root) {
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
        }
    }
}

class FileSink final : public quarn::TarSink {
public:
    explicit FileSink(const std::string& path) : m_out(path, std::ios::binary) {}
    quarn::Result<quarn::Unit, std::string> write(std::span<const std::uint8_t> bytes) override {
        m_out.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
        if (!m_out) return quarn::Err{std::string("write failed")};
        return quarn::ok_unit;
    }

private:
    std::ofstream m_out;
};

std::uint64_t generate_site(const fs::path& root, const Options& options) {
    if (options.shape == "large") return quarn::bench::generate_large_site(root, options.size_mb);
    if (options.shape == "linked") {
        return quarn::bench::generate_linked_site(root, options.files, options.links);
    }
    return quarn::bench::generate_small_site(root, options.files);
}

// pack_site on a site it must refuse: how long and how much memory it takes
// to say so.
int time_refusal(const fs::path& root, int runs) {
    std::vector<RunCost> costs;
    for (int run = 0; run < runs; ++run) {
        costs.push_back(run_in_child([&] {
            auto packed = quarn::pack_site(root.string());
            if (packed) {
                std::fprintf(stderr, "pack_site packed a site it must refuse\n");
                return 1;
            }
            if (run == 0) std::printf("refused: %s\n", packed.error().c_str());
            std::fflush(stdout);
            return 0;
        }));
    }
    std::printf("pack_site up to its refusal:     median %.3f s, CPU %.3f s, peak RSS %.1f MiB\n",
                median_of(costs, &RunCost::wall_s), median_of(costs, &RunCost::cpu_s),
                median_of(costs, &RunCost::peak_rss_mib));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    fs::path root = options.dir;
    const bool generated = options.dir.empty();
    if (generated) {
        std::string pattern = (fs::temp_directory_path() / "quarn-pack-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return 1;
        root = pattern;
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t bytes = generate_site(root, options);
        std::printf("site: %s, %s shape, %.1f MB (generated in %.1f s)\n", root.c_str(),
                    options.shape.c_str(), static_cast<double>(bytes) / 1e6, seconds_since(start));
    }
    warm_cache(root);
    if (options.shape == "linked") {
        const int status = time_refusal(root, options.runs);
        if (generated && !options.keep) fs::remove_all(root);
        return status;
    }

    const fs::path their_blob =
        fs::temp_directory_path() / ("quarn-pack-bench-blob-" + std::to_string(::getpid()));
    const std::string pipeline = "tar --format=gnu -cf - -C '" + root.string() +
                                 "' . | zstd -9 --no-check -q -c > '" + their_blob.string() + "'";
    std::vector<RunCost> ours;
    std::vector<RunCost> theirs;
    for (int run = 0; run < options.runs; ++run) {
        ours.push_back(run_in_child([&] {
            auto packed = quarn::pack_site(root.string());
            if (!packed) {
                std::fprintf(stderr, "pack_site: %s\n", packed.error().c_str());
                return 1;
            }
            if (run == 0) {
                std::printf("content: %.1f MB in %llu files, blob: %.1f MiB (%s)\n",
                            static_cast<double>(packed->content_bytes) / 1e6,
                            static_cast<unsigned long long>(packed->files),
                            static_cast<double>(packed->size) / (1 << 20), packed->digest.c_str());
                std::fflush(stdout);
            }
            return 0;
        }));
        theirs.push_back(run_in_child([&] { return std::system(pipeline.c_str()) == 0 ? 0 : 1; }));
        fs::remove(their_blob);
    }

    const double ours_s = median_of(ours, &RunCost::wall_s);
    const double theirs_s = median_of(theirs, &RunCost::wall_s);
    std::printf("pack_site:                       median %.3f s, CPU %.3f s, peak RSS %.1f MiB\n",
                ours_s, median_of(ours, &RunCost::cpu_s), median_of(ours, &RunCost::peak_rss_mib));
    std::printf("tar --format=gnu | zstd -9 --no-check: median %.3f s, CPU %.3f s\n", theirs_s,
                median_of(theirs, &RunCost::cpu_s));
    std::printf("throughput ratio (%s): %.3f (goal >= 1.0)\n", options.shape.c_str(),
                theirs_s / ours_s);

    if (!options.tar_out.empty()) {
        FileSink sink(options.tar_out);
        auto summary = quarn::write_site_tar(root.string(), sink);
        if (!summary) {
            std::fprintf(stderr, "write_site_tar: %s\n", summary.error().c_str());
            return 1;
        }
    }
    if (generated && !options.keep) fs::remove_all(root);
    return 0;
}
