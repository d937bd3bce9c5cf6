// Packing throughput and memory against the obvious alternative, `tar | zstd`.
//
// Generates a site of roughly --size-mb megabytes in --files files (text
// pages that compress well and binary assets that do not), warms the page
// cache, then times pack_site and the shell pipeline
// `tar -cf - -C SITE . | zstd -9 --no-check` alternately, --runs times each,
// and reports the median of each. Peak memory is this process's maximum
// resident set size (getrusage) after packing, next to the blob size.
//
//   pack_bench [--size-mb 200] [--files 3000] [--runs 3] [--dir SITE]
//              [--keep] [--tar-out FILE]
//
// --dir packs an existing folder instead of generating one; --keep leaves the
// generated folder in place; --tar-out also writes the uncompressed archive
// (for a byte comparison with the zstd command, see pack_bench.sh).
#include <sys/resource.h>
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

#include "site/pack.hpp"

namespace fs = std::filesystem;

namespace {

struct Options {
    double size_mb = 200;
    int files = 3000;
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
        if (arg == "--size-mb") {
            options.size_mb = std::stod(next());
        } else if (arg == "--files") {
            options.files = std::stoi(next());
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

constexpr const char* k_words[] = {
    "<div",     "class=\"", "</div>",  "<p>",     "</p>",     "static", "site",   "quarn",
    "deploy",   "layer",    "margin:", "padding", "color:",   "#fff;",  "return", "function",
    "const",    "let",      "=>",      "{",       "}",        "(",      ");",     "the",
    "platform", "app",      "release", "<a",      "href=\"/", "docs/",  "\">",    "</a>",
    "lorem",    "ipsum",    "dolor",   "sit",     "amet",     "0px;",   "1rem;",  "import",
};

// A text file built from a small vocabulary with random numbers mixed in:
// it compresses about as well as minified HTML, CSS and JS do.
std::string text_body(std::mt19937_64& rng, std::size_t size) {
    std::string body;
    body.reserve(size + 32);
    constexpr std::size_t k_word_count = sizeof(k_words) / sizeof(k_words[0]);
    while (body.size() < size) {
        const auto pick = rng();
        body += k_words[pick % k_word_count];
        body += (pick >> 8) % 11 == 0 ? '\n' : ' ';
        if ((pick >> 16) % 5 == 0) body += std::to_string((pick >> 24) % 100000);
    }
    body.resize(size);
    return body;
}

// Bytes that do not compress, like images and fonts.
std::string binary_body(std::mt19937_64& rng, std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const auto value = rng();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j) {
            body[i + j] = static_cast<char>(value >> (8 * j));
        }
    }
    return body;
}

std::uint64_t generate_site(const fs::path& root, const Options& options) {
    std::mt19937_64 rng(20240601);
    const auto total = static_cast<std::uint64_t>(options.size_mb * 1e6);
    const std::uint64_t average = total / static_cast<std::uint64_t>(options.files);
    std::uint64_t written = 0;
    for (int i = 0; i < options.files; ++i) {
        const bool binary = i % 5 == 0;  // a fifth of the files, about half the bytes
        const std::uint64_t mean = binary ? average * 5 / 2 : average * 5 / 8;
        const auto size = static_cast<std::size_t>(mean / 2 + rng() % (mean + 1));
        const fs::path folder =
            root / ("section" + std::to_string(i % 37)) / ("page" + std::to_string(i % 211));
        fs::create_directories(folder);
        const std::string name =
            binary ? "asset" + std::to_string(i) + ".png" : "index" + std::to_string(i) + ".html";
        std::ofstream out(folder / name, std::ios::binary);
        const std::string body = binary ? binary_body(rng, size) : text_body(rng, size);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        written += body.size();
    }
    return written;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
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
        std::printf("site: %s, %d files, %.1f MB (generated in %.1f s)\n", root.c_str(),
                    options.files, static_cast<double>(bytes) / 1e6, seconds_since(start));
    }
    warm_cache(root);
    const long rss_before = peak_rss_kib();

    const std::string pipeline =
        "tar -cf - -C '" + root.string() + "' . | zstd -9 --no-check -q -c > /dev/null";
    std::vector<double> ours;
    std::vector<double> theirs;
    std::uint64_t content = 0;
    std::uint64_t blob = 0;
    std::string digest;
    for (int run = 0; run < options.runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        {
            auto packed = quarn::pack_site(root.string());
            ours.push_back(seconds_since(start));
            if (!packed) {
                std::fprintf(stderr, "pack_site: %s\n", packed.error().c_str());
                return 1;
            }
            content = packed->content_bytes;
            blob = packed->size;
            digest = packed->digest;
        }  // the blob is freed before the pipeline runs

        start = std::chrono::steady_clock::now();
        if (std::system(pipeline.c_str()) != 0) {
            std::fprintf(stderr, "pipeline failed: %s\n", pipeline.c_str());
            return 1;
        }
        theirs.push_back(seconds_since(start));
    }
    const long rss_peak = peak_rss_kib();

    const double mb = static_cast<double>(content) / 1e6;
    const double ours_s = median(ours);
    const double theirs_s = median(theirs);
    const double blob_mib = static_cast<double>(blob) / (1 << 20);
    const double budget_mib = 1.2 * blob_mib + 64;
    std::printf("content: %.1f MB, blob: %.1f MiB (%s)\n", mb, blob_mib, digest.c_str());
    std::printf("pack_site:         median %.3f s  %.1f MB/s\n", ours_s, mb / ours_s);
    std::printf("tar | zstd -9:     median %.3f s  %.1f MB/s\n", theirs_s, mb / theirs_s);
    std::printf("throughput ratio:  %.3f (goal >= 0.95)\n", theirs_s / ours_s);
    std::printf("peak RSS:          %.1f MiB (before packing %.1f MiB; goal <= %.1f MiB)\n",
                static_cast<double>(rss_peak) / 1024, static_cast<double>(rss_before) / 1024,
                budget_mib);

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
