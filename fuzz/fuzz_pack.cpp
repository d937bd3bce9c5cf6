// Packing generated folder trees. The input is lines, each one entry below
// the site folder: "path=content" a file, "path/" a folder, "path->target" a
// symbolic link. Paths are cut into at most eight segments; "." and ".."
// segments are dropped so the tree stays in its scratch folder. Backslashes
// stay in the names ("..\\x" is one file), which the archive turns into "/".
//
// Promises checked: the archive is well formed (512-byte blocks, valid header
// checksums, regular files only, long names through their own entries, two
// zero blocks at the end), every name in it is a plain path below the site
// (no empty, "." or ".." part, no leading "/"), it names every file once and
// no other, its counts match, and packing the same tree twice gives the same
// bytes.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "site/pack.hpp"
#include "site/tar_writer.hpp"
#include "support/fuzz_support.hpp"
#include "util/text.hpp"

namespace {

namespace fs = std::filesystem;
using quarn::fuzz::check;

class MemorySink : public quarn::TarSink {
public:
    quarn::Result<quarn::Unit, std::string> write(std::span<const std::uint8_t> bytes) override {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return quarn::Unit{};
    }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

struct Tree {
    std::map<std::string, std::uint64_t> files;  // relative path to size
    bool has_links = false;
};

std::string clean_path(std::string_view text) {
    std::string path;
    int segments = 0;
    while (!text.empty() && segments < 8) {
        const auto slash = text.find('/');
        std::string segment(text.substr(0, slash));
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
        std::erase(segment, '\0');
        if (segment.empty() || segment == "." || segment == "..") continue;
        if (segment.size() > 200) segment.resize(200);
        path += (path.empty() ? "" : "/") + segment;
        ++segments;
    }
    return path;
}

void make_entry(const fs::path& root, std::string_view line, Tree& tree) {
    std::error_code ec;
    if (const auto arrow = line.find("->"); arrow != std::string_view::npos) {
        const std::string path = clean_path(line.substr(0, arrow));
        if (path.empty()) return;
        fs::create_directories((root / path).parent_path(), ec);
        fs::create_symlink(std::string(line.substr(arrow + 2)), root / path, ec);
        tree.has_links = tree.has_links || !ec;
        return;
    }
    if (const auto equals = line.find('='); equals != std::string_view::npos) {
        const std::string path = clean_path(line.substr(0, equals));
        if (path.empty()) return;
        fs::create_directories((root / path).parent_path(), ec);
        if (ec || fs::exists(fs::symlink_status(root / path))) return;
        quarn::fuzz::write_text_file(root / path, line.substr(equals + 1));
        // Every leading folder of a file must be a folder, not a file.
        tree.files[path] = line.size() - equals - 1;
        return;
    }
    const std::string path = clean_path(line);
    if (!path.empty()) fs::create_directories(root / path, ec);
}

Tree make_tree(const fs::path& root, std::string_view text) {
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
    Tree tree;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        make_entry(root, text.substr(0, newline), tree);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    }
    // A later entry may have turned a file's folder into something else.
    for (auto it = tree.files.begin(); it != tree.files.end();) {
        if (fs::is_regular_file(fs::symlink_status(root / it->first)))
            ++it;
        else
            it = tree.files.erase(it);
    }
    return tree;
}

std::uint64_t octal_field(const std::uint8_t* field, std::size_t length) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length && field[i] >= '0' && field[i] <= '7'; ++i)
        value = value * 8 + (field[i] - '0');
    return value;
}

bool checksum_holds(const std::uint8_t* header) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < quarn::k_tar_block; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : header[i];
    return sum == octal_field(header + 148, 8);
}

std::string name_field(const std::uint8_t* header) {
    std::size_t length = 0;
    while (length < quarn::k_tar_name_field && header[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(header), length);
}

bool is_plain_path(std::string_view name) {
    while (true) {
        const auto slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        name.remove_prefix(slash + 1);
    }
}

bool is_zero_block(const std::uint8_t* block) {
    for (std::size_t i = 0; i < quarn::k_tar_block; ++i)
        if (block[i] != 0) return false;
    return true;
}

// The names of the archive's files and their sizes, checking its shape.
std::map<std::string, std::uint64_t> read_archive(const std::vector<std::uint8_t>& archive) {
    constexpr std::size_t k_block = quarn::k_tar_block;
    check(archive.size() % k_block == 0 && archive.size() >= 2 * k_block,
          "the archive is not whole blocks ending in two zero blocks");
    std::map<std::string, std::uint64_t> names;
    std::optional<std::string> long_name;
    std::size_t at = 0;
    const std::size_t end = archive.size() - 2 * k_block;
    check(is_zero_block(&archive[end]) && is_zero_block(&archive[end + k_block]),
          "the archive does not end in two zero blocks");
    while (at < end) {
        const std::uint8_t* header = &archive[at];
        check(checksum_holds(header), "a header with a wrong checksum");
        const std::uint64_t size = octal_field(header + 124, 12);
        const std::size_t data_blocks = (size + k_block - 1) / k_block;
        check(at + k_block + data_blocks * k_block <= end, "an entry runs past the archive");
        const char type = static_cast<char>(header[156]);
        if (type == 'L') {
            check(!long_name, "two long names in a row");
            const char* text = reinterpret_cast<const char*>(header + k_block);
            long_name = std::string(text, size > 0 && text[size - 1] == '\0' ? size - 1 : size);
        } else {
            check(type == '0' || type == '\0', "an entry that is not a regular file",
                  std::string(1, type) + " " + name_field(header));
            const std::string name = long_name ? *long_name : name_field(header);
            long_name.reset();
            check(is_plain_path(name), "an entry whose name is not a plain path", name);
            check(names.emplace(name, size).second, "a name archived twice", name);
        }
        at += k_block + data_blocks * k_block;
    }
    check(!long_name, "a long name without its entry");
    return names;
}

// The names files get in the archive: their paths as text (invalid UTF-8
// replaced) with backslashes as "/". Two files that would share a name, or a
// file whose name is not a plain path, must have been refused.
std::map<std::string, std::uint64_t> archive_names(
    const std::map<std::string, std::uint64_t>& files) {
    std::map<std::string, std::uint64_t> names;
    for (const auto& [path, file_size] : files) {
        std::string name = quarn::lossy_utf8(path);
        std::replace(name.begin(), name.end(), '\\', '/');
        check(is_plain_path(name), "a tree with a name that is not a plain path was packed", name);
        check(names.emplace(name, file_size).second, "a tree with two files of one name was packed",
              name);
    }
    return names;
}

std::string listing(const std::map<std::string, std::uint64_t>& files) {
    std::string text;
    for (const auto& [name, file_size] : files)
        text += name + "=" + std::to_string(file_size) + " ";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fs::path root = quarn::fuzz::scratch_folder() / "site";
    const Tree tree = make_tree(root, text);

    MemorySink first;
    MemorySink second;
    const auto summary = quarn::write_site_tar(root.string(), first);
    const auto again = quarn::write_site_tar(root.string(), second);
    check(summary.ok() == again.ok(), "packing the same tree twice differs");
    if (!summary) return 0;
    check(first.bytes() == second.bytes(), "the same tree gave two archives");

    const auto names = read_archive(first.bytes());
    check(names.size() == summary->files, "the archive's file count is wrong");
    std::uint64_t content = 0;
    for (const auto& [name, file_size] : names) content += file_size;
    check(content == summary->content_bytes, "the archive's content size is wrong");
    if (!tree.has_links) {
        const auto expected = archive_names(tree.files);
        check(names == expected, "the archive does not name exactly the tree's files",
              listing(names) + " | " + listing(expected));
    }

    const auto packed = quarn::pack_site(root.string());
    const auto repacked = quarn::pack_site(root.string());
    check(packed.ok() == repacked.ok(), "packing the same site twice differs");
    if (packed) check(packed->blob == repacked->blob, "the same site gave two layers");
    return 0;
}
