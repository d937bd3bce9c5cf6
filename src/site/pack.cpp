// The layer must come out byte-identical for identical content, so nothing of
// the file system's metadata but names and sizes reaches the archive, and the
// file order is fixed by sorting rather than by the order of directory reads.
//
// Memory: neither the archive nor the blob is ever held whole. Each file's
// bytes go from a read buffer through the tar writer to the compressing thread
// (see layer_compressor.hpp), and its output is hashed and written to an
// unnamed temporary file (see blob_file.hpp) from which the push uploads it.
#include "site/pack.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "site/blob_file.hpp"
#include "site/layer_compressor.hpp"
#include "site/zstd_api.hpp"
#include "util/crypto.hpp"
#include "util/file_descriptor.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace quarn {

namespace {

constexpr std::size_t k_read_buffer = std::size_t{1} << 20;

// --- walking ----------------------------------------------------------------

// Compares paths component by component, each by its unsigned bytes, a prefix
// first: so "a/b" comes before "a-b" although '-' < '/'.
bool path_order_less(std::string_view a, std::string_view b) {
    while (true) {
        const std::size_t end_a = std::min(a.find('/'), a.size());
        const std::size_t end_b = std::min(b.find('/'), b.size());
        const int order = a.substr(0, end_a).compare(b.substr(0, end_b));
        if (order != 0) return order < 0;
        const bool a_done = end_a == a.size();
        const bool b_done = end_b == b.size();
        if (a_done || b_done) return a_done && !b_done;
        a.remove_prefix(end_a + 1);
        b.remove_prefix(end_b + 1);
    }
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

FileId file_id(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

struct FileIdHash {
    std::size_t operator()(const FileId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.inode ^ (id.device << 40));
    }
};

// Links to folders are followed, so one folder may be reached by several
// paths (a "latest" link beside the versions, shared assets linked from each
// language). Links that fan out multiply them: twenty folders, each holding
// two links to the next, reach the last by 2^20 paths. No real site reaches
// one folder by a thousand; with the paths into each folder counted, the
// walk lists no folder more often than that.
constexpr std::uint32_t k_max_paths_into_folder = 1000;

// Bounding each folder is not enough: one folder of 20,000 files reached by
// 999 links gives 20 million paths. Real sites link a few folders (the latest
// version, shared assets) and so add thousands of paths, rarely more; every
// entry listed below a followed link to a folder counts against this one
// budget for the whole walk, which bounds the list of files, and the time
// spent judging them, by what the site folder itself holds plus this.
constexpr std::uint64_t k_max_paths_added_by_links = 100'000;

// A folder waiting to be listed: its path, the folder the walk judged it to
// be, how deep below the site folder it lies, and how much of its path leads
// up to the first link to a folder on it (0 when none does).
struct PendingFolder {
    std::string path;
    FileId id;
    std::size_t depth = 0;
    std::size_t link_end = 0;
};

// A folder on the path from the site folder down to the one being listed:
// its path is the first `path_length` bytes of every path below it.
struct Ancestor {
    FileId id;
    std::size_t path_length = 0;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string replaced_message(const std::string& path) {
    return lossy_utf8(path) +
           " was replaced while the site was being packed — pack again once the build has finished";
}

std::string cycle_message(const std::string& path, const std::string& ancestor) {
    return "folder cycle: " + lossy_utf8(path) + " leads back to " + lossy_utf8(ancestor) +
           " — remove that symbolic link";
}

std::string fan_out_message(const std::string& path) {
    return lossy_utf8(path) + ": symbolic links reach this folder by more than " +
           std::to_string(k_max_paths_into_folder) +
           " paths, the most packing follows into one folder — remove links that lead into it "
           "again and again";
}

std::string links_add_message(const std::string& link) {
    return lossy_utf8(link) + ": symbolic links to folders, this one among them, add more than " +
           std::to_string(k_max_paths_added_by_links) +
           " paths to the site, the most packing follows — remove links that lead into large "
           "folders";
}

bool lies_within(std::string_view path, std::string_view root) {
    if (root == "/") return true;
    return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

std::string link_text(const std::string& link) {
    std::array<char, 4096> target{};
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return "?";
    return lossy_utf8(std::string_view(target.data(), static_cast<std::size_t>(n)));
}

// What the walk found at one path: whether it is a symbolic link and, if
// anything is there, its status.
struct Judged {
    bool is_link = false;
    bool found = false;
    struct stat status {};
};

// A link that leads out of the site folder would publish whatever it points
// at (a secret beside the build output, say). The status is read from the
// path that was checked, never through the link again: by then it may have
// been retargeted. Links whose target is missing are left to the archiving,
// which reports them; one that cannot be resolved otherwise (a resolved path
// too long, say) cannot be checked and is refused.
Result<Judged, std::string> judge_entry(const std::string& path, const std::string& root) {
    Judged judged;
    if (::lstat(path.c_str(), &judged.status) != 0) return judged;
    judged.is_link = S_ISLNK(judged.status.st_mode);
    judged.found = !judged.is_link;
    if (!judged.is_link) return judged;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved && errno == ENOENT) return judged;
    if (!resolved) return Err{"resolving " + lossy_utf8(path) + ": " + os_error_text(errno)};
    if (!lies_within(resolved.get(), root)) {
        return Err{lossy_utf8(path) + " is a symbolic link to " + link_text(path) +
                   ", outside the site folder — copy what it points to into the folder or "
                   "remove the link"};
    }
    judged.found = ::stat(resolved.get(), &judged.status) == 0;
    return judged;
}

// The walk's state: the folders still to list; the folders on the path to
// the one being listed (a folder that meets itself among them was reached
// through a link cycle and would be walked forever); how many paths have led
// into each folder so far, and how many paths links have added. Depth-first,
// the walk keeps one lineage, cut back to each folder's depth as it is
// listed, so its bookkeeping grows with the folders on disk and the pending
// ones, not with every path walked.
struct Walk {
    std::vector<PendingFolder> stack;
    std::vector<Ancestor> lineage;
    std::unordered_map<FileId, std::uint32_t, FileIdHash> paths_into;
    std::uint64_t added_by_links = 0;

    PendingFolder next() {
        PendingFolder folder = std::move(stack.back());
        stack.pop_back();
        lineage.resize(folder.depth);
        lineage.push_back({folder.id, folder.path.size()});
        return folder;
    }

    // Counted as the folder is listed, before any of its entries is judged.
    Result<Unit, std::string> count_listed(const PendingFolder& folder, std::size_t entries) {
        if (folder.link_end == 0) return ok_unit;
        added_by_links += entries;
        if (added_by_links <= k_max_paths_added_by_links) return ok_unit;
        return Err{links_add_message(folder.path.substr(0, folder.link_end))};
    }

    Result<Unit, std::string> enter(const PendingFolder& parent, std::string path, FileId id,
                                    bool is_link) {
        for (const Ancestor& ancestor : lineage) {
            if (ancestor.id != id) continue;
            return Err{cycle_message(path, path.substr(0, ancestor.path_length))};
        }
        if (++paths_into[id] > k_max_paths_into_folder) return Err{fan_out_message(path)};
        std::size_t link_end = parent.link_end;
        if (link_end == 0 && is_link) link_end = path.size();
        stack.push_back({std::move(path), id, parent.depth + 1, link_end});
        return ok_unit;
    }
};

// Depth-first with an explicit stack; every entry that is not a folder (after
// following links) is a file to pack, including links whose target is gone,
// so that the packing reports them rather than dropping them. `root` is the
// site folder with every link resolved.
Result<std::vector<SiteFile>, std::string> collect_files(const std::string& dir,
                                                         const struct stat& dir_status,
                                                         const std::string& root) {
    std::vector<SiteFile> files;
    Walk walk;
    walk.paths_into[file_id(dir_status)] = 1;
    walk.stack.push_back({dir, file_id(dir_status), 0, 0});
    while (!walk.stack.empty()) {
        const PendingFolder folder = walk.next();
        auto names = list_site_folder(folder.path, folder.id);
        if (!names) return Err{std::move(names.error())};
        if (auto counted = walk.count_listed(folder, names->size()); !counted) {
            return Err{std::move(counted.error())};
        }
        for (const std::string& name : *names) {
            std::string path = join_path(folder.path, name);
            auto judged = judge_entry(path, root);
            if (!judged) return Err{std::move(judged.error())};
            const FileId id = judged->found ? file_id(judged->status) : FileId{};
            if (judged->found && S_ISDIR(judged->status.st_mode)) {
                auto entered = walk.enter(folder, std::move(path), id, judged->is_link);
                if (!entered) return Err{std::move(entered.error())};
                continue;
            }
            files.push_back({std::move(path), {}, judged->is_link, id});
        }
    }
    std::sort(files.begin(), files.end(),
              [](const SiteFile& a, const SiteFile& b) { return path_order_less(a.path, b.path); });
    return files;
}

// --- archiving --------------------------------------------------------------

Result<std::string, std::string> entry_name(const std::string& dir, const std::string& path) {
    if (path.compare(0, dir.size(), dir) != 0) return Err{std::string("prefix not found")};
    std::string_view relative = std::string_view(path).substr(dir.size());
    if (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    std::string name = lossy_utf8(relative);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

const char* special_file_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

// Reading a pipe or device could block forever or never end, and its bytes
// are no part of a built site.
std::string special_file_message(const std::string& path, mode_t mode) {
    return lossy_utf8(path) + " is " + special_file_kind(mode) +
           ", not a regular file — remove it from the site folder";
}

ssize_t read_some(int fd, std::uint8_t* buffer, std::size_t length) {
    while (true) {
        const ssize_t n = ::read(fd, buffer, length);
        if (n >= 0 || errno != EINTR) return n;
    }
}

std::string changed_size_message(std::uint64_t expected) {
    return "the file changed size while it was being packed (expected " + std::to_string(expected) +
           " bytes) — pack again once the build has finished";
}

struct CopyError {
    bool from_sink = false;  // the sink's own message, passed up unchanged
    std::string message;
};

// Copies exactly `size` bytes: the header already carries that size, and data
// of another length would shift every later header.
Result<Unit, CopyError> copy_file_data(int fd, std::uint64_t size, TarWriter& writer,
                                       std::vector<std::uint8_t>& buffer) {
    std::uint64_t left = size;
    while (left > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        const ssize_t n = read_some(fd, buffer.data(), want);
        if (n < 0) return Err{CopyError{false, os_error_text(errno)}};
        if (n == 0) return Err{CopyError{false, changed_size_message(size)}};
        if (auto s = writer.write_data({buffer.data(), static_cast<std::size_t>(n)}); !s) {
            return Err{CopyError{true, std::move(s.error())}};
        }
        left -= static_cast<std::uint64_t>(n);
    }
    std::uint8_t probe = 0;
    const ssize_t extra = read_some(fd, &probe, 1);
    if (extra < 0) return Err{CopyError{false, os_error_text(errno)}};
    if (extra > 0) return Err{CopyError{false, changed_size_message(size)}};
    return ok_unit;
}

std::string same_entry_message(const std::string& first, const std::string& second,
                               const std::string& name) {
    return escaped_utf8(first) + " and " + escaped_utf8(second) + " would both be packed as " +
           name + " — rename one of them";
}

// An entry whose name has an empty, "." or ".." part, or starts with "/", is
// unpacked somewhere else than below the root of the site, or not at all.
// File names may hold backslashes, which become "/": a file named
// "..\..\etc\x" would climb out.
bool is_plain_path(std::string_view name) {
    while (true) {
        const std::size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        name.remove_prefix(slash + 1);
    }
}

std::string not_plain_message(const std::string& path, const std::string& name) {
    return escaped_utf8(path) + " would be packed as " + name +
           ", which is not a plain path below the site folder (backslashes become \"/\") — "
           "rename it";
}

// Two paths may become one name (invalid UTF-8 turns into U+FFFD, a backslash
// into "/"); a layer holding both entries serves one of them under the other's
// name, so such a tree is refused before anything is archived.
Result<std::vector<SiteFile>, std::string> name_files(const std::string& dir,
                                                      std::vector<SiteFile> files) {
    std::unordered_map<std::string, std::size_t> first_with_name;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto name = entry_name(dir, files[i].path);
        if (!name) return Err{std::move(name.error())};
        if (!is_plain_path(*name)) return Err{not_plain_message(files[i].path, *name)};
        const auto [seen, added] = first_with_name.emplace(*name, i);
        if (!added) return Err{same_entry_message(files[seen->second].path, files[i].path, *name)};
        files[i].name = std::move(*name);
    }
    return files;
}

// Non-blocking, so that a pipe swapped in after the status read cannot hang
// the open; it is refused once opened. Where the walk found no link, none is
// followed now.
int open_site_file(const SiteFile& file) {
    const int no_follow = file.is_link ? 0 : O_NOFOLLOW;
    return ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | no_follow);
}

std::string open_failure_message(const SiteFile& file, int error) {
    if (error == ELOOP && !file.is_link) return replaced_message(file.path);
    return "open " + lossy_utf8(file.path) + ": " + os_error_text(error);
}

// The walk judged the file it found under this path (where a link leads, what
// kind it is); between the walk and the open, a file, a link or a folder on
// the way may have been swapped for a link to something else, outside the
// site folder, say. What was opened must be what was judged; its status is
// the one the entry is written from.
Result<struct stat, std::string> check_opened_file(int fd, const SiteFile& file) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        return Err{"stat " + lossy_utf8(file.path) + ": " + os_error_text(errno)};
    }
    if (!S_ISREG(opened.st_mode)) return Err{special_file_message(file.path, opened.st_mode)};
    if (file_id(opened) != file.seen) return Err{replaced_message(file.path)};
    return opened;
}

struct Archiver {
    TarWriter& writer;
    std::vector<std::uint8_t>& buffer;
    TarSummary summary;

    Result<Unit, std::string> add_file(const SiteFile& site_file) {
        const std::string& path = site_file.path;
        const std::string& name = site_file.name;
        // Opening a device may already act on it; only regular files are opened.
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            return Err{"stat " + lossy_utf8(path) + ": " + os_error_text(errno)};
        }
        if (!S_ISREG(status.st_mode)) return Err{special_file_message(path, status.st_mode)};
        FileDescriptor file(open_site_file(site_file));
        if (file.get() < 0) return Err{open_failure_message(site_file, errno)};
        auto opened = check_opened_file(file.get(), site_file);
        if (!opened) return Err{std::move(opened.error())};

        const auto size = static_cast<std::uint64_t>(opened->st_size);
        summary.files += 1;
        summary.content_bytes += size;
        if (auto s = writer.begin_file(name, size); !s) return s;
        if (auto s = copy_file_data(file.get(), size, writer, buffer); !s) {
            if (s.error().from_sink) return Err{std::move(s.error().message)};
            return Err{"packing " + name + ": " + s.error().message};
        }
        return writer.end_file();
    }
};

// --- the blob ---------------------------------------------------------------

// The compressed bytes, hashed and stored as they come.
class HashedBlob final : public CompressedSink {
public:
    HashedBlob(BlobFile& file, Sha256& hash) : m_file(file), m_hash(hash) {}

    Result<Unit, std::string> take(std::span<const std::uint8_t> bytes) override {
        if (auto hashed = m_hash.update(bytes); !hashed) return hashed;
        return m_file.append(bytes);
    }

private:
    BlobFile& m_file;
    Sha256& m_hash;
};

}  // namespace

// The folder is opened by its path again, so it is checked to be the one the
// walk judged when it entered it: a folder swapped for a link in between
// would have its listing lead out of the site.
Result<std::vector<std::string>, std::string> list_site_folder(const std::string& path,
                                                               FileId seen) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) return Err{"reading " + lossy_utf8(path) + ": " + os_error_text(errno)};
    struct stat opened {};
    if (::fstat(::dirfd(dir.get()), &opened) != 0) {
        return Err{"reading " + lossy_utf8(path) + ": " + os_error_text(errno)};
    }
    if (file_id(opened) != seen) return Err{replaced_message(path)};
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return Err{"reading " + lossy_utf8(path) + ": " + os_error_text(errno)};
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::vector<SiteFile>, std::string> list_site_files(const std::string& dir) {
    struct stat dir_status {};
    if (::stat(dir.c_str(), &dir_status) != 0 || !S_ISDIR(dir_status.st_mode)) {
        return Err{dir + " is not a directory — set [static].dir to your build output"};
    }
    std::unique_ptr<char, decltype(&std::free)> root(::realpath(dir.c_str(), nullptr), &std::free);
    if (!root) return Err{"reading " + lossy_utf8(dir) + ": " + os_error_text(errno)};
    auto paths = collect_files(dir, dir_status, root.get());
    if (!paths) return Err{std::move(paths.error())};
    return name_files(dir, std::move(*paths));
}

Result<TarSummary, std::string> write_site_files(const std::vector<SiteFile>& files,
                                                 TarSink& sink) {
    TarWriter writer(sink);
    std::vector<std::uint8_t> buffer(k_read_buffer);
    Archiver archiver{writer, buffer, {}};
    for (const SiteFile& file : files) {
        if (auto s = archiver.add_file(file); !s) return Err{std::move(s.error())};
    }
    if (auto s = writer.finish(); !s) return Err{std::move(s.error())};
    return archiver.summary;
}

Result<TarSummary, std::string> write_site_tar(const std::string& dir, TarSink& sink) {
    auto files = list_site_files(dir);
    if (!files) return Err{std::move(files.error())};
    return write_site_files(*files, sink);
}

Result<PackedSite, std::string> pack_site(const std::string& dir) {
    auto zstd = load_zstd_api();
    if (!zstd) return Err{std::move(zstd.error())};
    auto hash = Sha256::start();
    if (!hash) return Err{std::move(hash.error())};
    auto file = BlobFile::create();
    if (!file) return Err{std::move(file.error())};
    HashedBlob blob(**file, *hash);
    LayerCompressor compressor(*zstd, blob);
    if (auto s = compressor.start(); !s) return Err{std::move(s.error())};
    auto summary = write_site_tar(dir, compressor);
    if (!summary) return Err{std::move(summary.error())};
    if (summary->files == 0) return Err{dir + " contains no files — nothing to deploy"};
    if (auto s = compressor.finish(); !s) return Err{std::move(s.error())};
    auto hex = hash->finish_hex();
    if (!hex) return Err{std::move(hex.error())};

    PackedSite site;
    site.digest = "sha256:" + *hex;
    site.size = (*file)->size();
    site.blob_file = std::move(*file);
    site.files = summary->files;
    site.content_bytes = summary->content_bytes;
    return site;
}

Result<std::string, std::string> sha256_digest(std::span<const std::uint8_t> bytes) {
    auto hex = sha256_hex(bytes);
    if (!hex) return Err{std::move(hex.error())};
    return "sha256:" + *hex;
}

Result<std::string, std::string> sha256_digest(std::string_view bytes) {
    return sha256_digest(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace quarn
