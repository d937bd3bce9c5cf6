// The sites the packing benchmarks generate: text that compresses about as
// well as minified HTML, CSS and JS, and binary assets that do not compress;
// and one whose links multiply its paths, which packing refuses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace quarn::bench {

namespace fs = std::filesystem;

constexpr const char* k_words[] = {
    "<div",     "class=\"", "</div>",  "<p>",     "</p>",     "static", "site",   "quarn",
    "deploy",   "layer",    "margin:", "padding", "color:",   "#fff;",  "return", "function",
    "const",    "let",      "=>",      "{",       "}",        "(",      ");",     "the",
    "platform", "app",      "release", "<a",      "href=\"/", "docs/",  "\">",    "</a>",
    "lorem",    "ipsum",    "dolor",   "sit",     "amet",     "0px;",   "1rem;",  "import",
};

// A text file built from a small vocabulary with random numbers mixed in:
// it compresses about as well as minified HTML, CSS and JS do.
inline std::string text_body(std::mt19937_64& rng, std::size_t size) {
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
inline std::string binary_body(std::mt19937_64& rng, std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const auto value = rng();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j) {
            body[i + j] = static_cast<char>(value >> (8 * j));
        }
    }
    return body;
}

inline void write_body(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
}

// Large files of about 50 MB, written a piece at a time: alternately text
// pages (a bundle, a data dump) and binary assets (video, archives).
inline std::uint64_t generate_large_site(const fs::path& root, double size_mb) {
    std::mt19937_64 rng(20240601);
    const auto total = static_cast<std::uint64_t>(size_mb * 1e6);
    constexpr std::uint64_t k_file = 50'000'000;
    constexpr std::size_t k_piece = 1 << 20;
    std::uint64_t written = 0;
    for (int i = 0; written < total; ++i) {
        const bool binary = i % 2 == 1;
        const fs::path path =
            root / ("media" + std::to_string(i % 3)) /
            (binary ? "clip" + std::to_string(i) + ".mp4" : "bundle" + std::to_string(i) + ".js");
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        const std::uint64_t size = std::min(k_file, total - written);
        for (std::uint64_t at = 0; at < size; at += k_piece) {
            const auto piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(k_piece, size - at));
            const std::string body = binary ? binary_body(rng, piece) : text_body(rng, piece);
            out.write(body.data(), static_cast<std::streamsize>(body.size()));
        }
        written += size;
    }
    return written;
}

// `files` small files: four fifths text pages of a few kilobytes, one fifth
// binary assets of a few tens of kilobytes, spread over nested folders.
inline std::uint64_t generate_small_site(const fs::path& root, int files) {
    std::mt19937_64 rng(20240602);
    std::uint64_t written = 0;
    for (int i = 0; i < files; ++i) {
        const bool binary = i % 5 == 0;
        const std::uint64_t mean = binary ? 40'000 : 8'000;
        const auto size = static_cast<std::size_t>(mean / 2 + rng() % (mean + 1));
        const fs::path folder =
            root / ("section" + std::to_string(i % 37)) / ("page" + std::to_string(i % 211));
        const std::string name =
            binary ? "asset" + std::to_string(i) + ".png" : "index" + std::to_string(i) + ".html";
        const std::string body = binary ? binary_body(rng, size) : text_body(rng, size);
        write_body(folder / name, body);
        written += body.size();
    }
    return written;
}

// `files` small text pages in one folder, "shared", and `links` symbolic
// links to it beside it: a walk that follows every link meets each page by
// `links` + 1 paths. Returns the bytes of the pages, counted once.
inline std::uint64_t generate_linked_site(const fs::path& root, int files, int links) {
    std::mt19937_64 rng(20240603);
    std::uint64_t written = 0;
    for (int i = 0; i < files; ++i) {
        const std::string body = text_body(rng, 64);
        write_body(root / "shared" / ("page" + std::to_string(i) + ".html"), body);
        written += body.size();
    }
    for (int i = 0; i < links; ++i)
        fs::create_symlink("shared", root / ("link" + std::to_string(i)));
    return written;
}

}  // namespace quarn::bench
