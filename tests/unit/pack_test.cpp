/*
 * Checks the site packer end to end: a site folder is walked, written as a tar archive in a fixed
 * order of paths, and compressed into a zstd layer held in an unnamed temporary file, with the
 * layer's size and sha256 digest reported. write_site_tar and pack_site are the entry points used
 * most; list_site_files, write_site_files and list_site_folder expose the walk and the archiving
 * as separate steps, so a test can change the folder between them. The helpers read the tar back
 * block by block, run the real zstd and tar commands, and read the layer through its descriptor.
 * The tests cover names, long-name entries, link rules, replaced files, refused file kinds,
 * reproducible digests and cleanup after failures.
 */
#include "site/pack.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/link_fan_out.hpp"
#include "support/process.hpp"
#include "support/scoped_state.hpp"
#include "support/string_sink.hpp"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::make_link_fan_out;
using test::make_links_to_one_folder;
using test::numbered;
using test::read_file;
using test::run_process;
using test::StringSink;
using test::TempDir;
using test::write_file;

// One archive member as read_entries returns it: the preceding long name if there was one, else
// the header's name field, along with the member's data.
struct Entry {
    std::string name;
    std::string data;
};

// Parses an octal header field and drops its last byte, which holds the terminator; with offset
// 124 and length 12 it reads the size from 11 digits.
std::uint64_t octal_field(const std::string& block, std::size_t offset, std::size_t length) {
    return std::stoull(block.substr(offset, length - 1), nullptr, 8);
}

// Reads back our own archive: long names, names and data.
std::vector<Entry> read_entries(const std::string& tar) {
    std::vector<Entry> entries;
    std::string long_name;
    std::size_t at = 0;
    while (at + 512 <= tar.size()) {
        const std::string header = tar.substr(at, 512);
        // A block of zero bytes marks the end of the archive, so the closing blocks are never read
        // as members.
        if (header == std::string(512, '\0')) break;
        const std::uint64_t size = octal_field(header, 124, 12);
        std::string data = tar.substr(at + 512, size);
        // Data is padded to whole 512-byte blocks: a size of 513 gives (513+511)/512*512 = 1024,
        // so the next header starts 1536 bytes further on.
        at += 512 + (size + 511) / 512 * 512;
        // A type flag of 'L' marks a long-name entry; its data, minus the trailing NUL, is the
        // full name of the next member and takes the place of that member's cut-off name field.
        if (header[156] == 'L') {
            long_name = data.substr(0, data.size() - 1);
            continue;
        }
        // Without a long name, the name is the 100-byte field up to its first NUL, or all 100
        // bytes when the name fills the field.
        std::string name = header.substr(0, 100);
        name = name.substr(0, name.find('\0'));
        entries.push_back({long_name.empty() ? name : long_name, std::move(data)});
        // Cleared so that a long name applies only to the one member after it.
        long_name.clear();
    }
    return entries;
}

// Builds the uncompressed archive in memory; a failure counts as a test failure, and whatever
// bytes were written are still returned.
std::string site_tar(const fs::path& dir) {
    StringSink sink;
    auto summary = write_site_tar(dir.string(), sink);
    EXPECT_TRUE(summary) << (summary ? "" : summary.error());
    return sink.bytes();
}

// Names come back in archive order, so tests check their order as well as which names appear.
std::vector<std::string> entry_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : read_entries(site_tar(dir))) names.push_back(e.name);
    return names;
}

// Expects pack_site to fail and returns its message, or an empty string if it succeeds.
std::string pack_error(const std::string& dir) {
    auto packed = pack_site(dir);
    EXPECT_FALSE(packed);
    return packed ? std::string() : packed.error();
}

// Looks along PATH, or a default PATH if none is set, for an executable with this name; if none is
// found it still returns a /usr/bin path, so the failure shows up when the tool is run.
std::string find_program(const std::string& name) {
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(path, folder, ':')) {
        const fs::path candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "/usr/bin/" + name;
}

test::ProcessResult run_tool(const std::string& name, std::vector<std::string> args,
                             std::string input) {
    test::ProcessSpec spec;
    spec.program = find_program(name);
    spec.args = std::move(args);
    spec.env = test::base_env();
    // UTC makes tar's --full-time listing show a zero timestamp as 1970-01-01 00:00:00, whatever
    // the machine's time zone.
    spec.env["TZ"] = "UTC";
    spec.stdin_data = std::move(input);
    return run_process(spec);
}

// The layer as pack_site stored it, read back from its unnamed file.
std::string blob_text(const PackedSite& site) {
    // The in-memory blob must be empty; the layer's bytes are read only from blob_file.
    EXPECT_TRUE(site.blob.empty()) << "a packed layer lives in its file, not in memory";
    if (!site.blob_file) return {};
    std::string bytes(site.blob_file->size(), '\0');
    std::size_t at = 0;
    // pread reads at an explicit offset without moving the descriptor's file position; the loop
    // repeats after short reads and stops at end of file or on an error, which the check below
    // reports as a short count.
    while (at < bytes.size()) {
        const ssize_t n = ::pread(site.blob_file->fd(), bytes.data() + at, bytes.size() - at,
                                  static_cast<off_t>(at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(at, bytes.size());
    return bytes;
}

// Entries sort as if '/' were below every other byte: plain byte order puts "a.txt" before "a/z",
// because '.' is below '/', yet here "a/z" comes first, so everything below a folder precedes
// names that only share the folder's name as a prefix. The bytes of é are above 0x7f, so it sorts
// after "z".
TEST(PathOrder, SlashSortsBeforeEveryOtherByte) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {{"a-b", "a/b"}, {"a/b", "a-b"}},
        {{"b", "a/c"}, {"a/c", "b"}},
        {{"a.txt", "a/z", "a0"}, {"a/z", "a.txt", "a0"}},
        {{"B", "a", "_"}, {"B", "_", "a"}},
        {{"ab/c", "a/d", "a.x"}, {"a/d", "a.x", "ab/c"}},
        {{"é", "z", "Z/y"}, {"Z/y", "z", "é"}},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case keeps files from earlier cases out of the result.
        TempDir dir;
        for (const auto& f : c.files) write_file(dir / f, f);
        SCOPED_TRACE(c.order.front());
        EXPECT_EQ(entry_names(dir.path()), c.order);
    }
}

// Dotfiles are packed, a backslash becomes '/', and the byte 0xFF becomes the three bytes of
// U+FFFD; the converted name, not the one on disk, decides where it sorts.
TEST(PackSite, NamesDataAndSizes) {
    TempDir dir;
    write_file(dir / "empty", "");
    write_file(dir / "one_block", std::string(512, 'x'));
    write_file(dir / "two_blocks", std::string(513, 'y'));
    write_file(dir / ".hidden", "h");
    write_file(dir / ".well-known/security.txt", "s");
    write_file(dir / "dir\\with\\backslash", "b");
    write_file(dir / std::string("bad\xff"
                                 "name"),
               "u");

    const std::string tar = site_tar(dir.path());
    const auto entries = read_entries(tar);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", ".well-known/security.txt",
                                               "bad\xEF\xBF\xBDname", "dir/with/backslash", "empty",
                                               "one_block", "two_blocks"}));
    // 7 headers, data blocks 1+1+1+1+0+1+2, two closing blocks.
    EXPECT_EQ(tar.size(), 512u * (7 + 7 + 2));
    EXPECT_EQ(entries[6].data, std::string(513, 'y'));
    // The archive ends with two 512-byte blocks of zeros.
    EXPECT_EQ(tar.substr(tar.size() - 1024), std::string(1024, '\0'));

    auto packed = pack_site(dir.path().string());
    ASSERT_TRUE(packed) << packed.error();
    // files counts the seven regular files, and content_bytes sums their sizes, 0+512+513+1+1+1+1
    // = 1029; neither is the archive's size.
    EXPECT_EQ(packed->files, 7u);
    EXPECT_EQ(packed->content_bytes, 0u + 512 + 513 + 1 + 1 + 1 + 1);
    const std::string blob = blob_text(*packed);
    // size and digest describe the compressed layer as stored, not the tar archive.
    EXPECT_EQ(packed->size, blob.size());
    EXPECT_EQ(packed->digest, sha256_digest(blob).value());
}

TEST(PackSite, LongNamesGetALongLinkEntry) {
    TempDir dir;
    const std::string exact(100, 'e');
    const std::string longer = std::string(99, 'l') + "é";  // 101 bytes, a char across the cut
    write_file(dir / exact, "1");
    write_file(dir / longer, "2");
    const std::string tar = site_tar(dir.path());
    // exact: header + data; longer: long-name header + name block + header + data.
    ASSERT_EQ(tar.size(), 512u * (2 + 4 + 2));
    // A name of exactly 100 bytes fills the field with no terminator and needs no long-name entry.
    EXPECT_EQ(tar.substr(0, 100), exact) << "a 100-byte name fills the field";
    // The long-name header sits in block 2 under the usual name ././@LongLink; its size field
    // reads octal 146, which is 102: the 101-byte name plus its NUL.
    EXPECT_EQ(tar.substr(1024, 13), "././@LongLink");
    EXPECT_EQ(tar.substr(1024 + 124, 12), std::string("00000000146\0", 12));
    // Block 3 holds that name and its NUL.
    EXPECT_EQ(tar.substr(1536, 102), longer + '\0');
    // The member's own name field keeps only the 99 'l' bytes and a NUL, so the two-byte é is not
    // split at the cut.
    EXPECT_EQ(tar.substr(2048, 100), std::string(99, 'l') + '\0');
    const auto entries = read_entries(tar);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, longer);
}

TEST(PackSite, SymbolicLinks) {
    TempDir dir;
    write_file(dir / "real/page.html", "page");
    // Links inside the site are followed: a link to a file packs the file's contents, and a link
    // to a folder packs that folder's files under the link's name.
    fs::create_symlink("real/page.html", dir / "alias.html");
    fs::create_symlink("real", dir / "mirror");
    EXPECT_EQ(entry_names(dir.path()),
              (std::vector<std::string>{"alias.html", "mirror/page.html", "real/page.html"}));
    EXPECT_EQ(read_entries(site_tar(dir.path()))[0].data, "page");

    // Following a link to nothing fails when its target is stat'ed, and the message carries the
    // link's path and the system error.
    fs::create_symlink("missing", dir / "dangling");
    EXPECT_EQ(pack_error(dir.path().string()),
              "stat " + (dir / "dangling").string() + ": No such file or directory (os error 2)");
}

// Links that stay inside the site folder are packed (see SymbolicLinks); one
// that leads out would publish what it points at.
TEST(PackSite, LinkLeadingOutsideTheFolderIsRefused) {
    struct Case {
        std::string name;
        std::string link;    // below the site folder
        std::string target;  // as written in the link
    };
    // Each target leaves the site folder by a different route; in the last one, starting from
    // app/dist, ".." reaches app, "dist/.." returns there, and one more ".." reaches root, so the
    // link leads to root/.env.
    const std::vector<Case> cases = {
        {"file beside the folder", "x", "../../.env"},
        {"folder beside the folder", "assets", "../../shared"},
        {"absolute path", "hosts", "/etc/hosts"},
        {"deep inside, up and out", "a/b/c/up", "../../../../../.env"},
        {"through the folder's own name", "sneaky", "../dist/../../.env"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        write_file(root / ".env", "SECRET=1");
        write_file(root / "shared/logo.png", "png");
        write_file(root / "app/dist/index.html", "x");
        const fs::path dist = root / "app/dist";
        // Makes the parent folders the link needs, such as a/b/c in the deep case.
        fs::create_directories((dist / c.link).parent_path());
        fs::create_symlink(c.target, dist / c.link);
        // The message names the link and its target as written in the link, not as resolved.
        EXPECT_EQ(pack_error(dist.string()),
                  (dist / c.link).string() + " is a symbolic link to " + c.target +
                      ", outside the site folder — copy what it points to into the folder or "
                      "remove the link");
    }

    // Inside links keep working, even when the site folder is reached by a
    // link or its path climbs out and back in.
    TempDir root;
    write_file(root / "dist/real/page.html", "page");
    // This target climbs out to root and comes back in through dist, ending inside the site, so it
    // is packed.
    fs::create_symlink("../dist/real/page.html", root / "dist/alias.html");
    fs::create_symlink("real", root / "dist/mirror");
    fs::create_symlink("dist", root / "public");
    const auto expected =
        std::vector<std::string>{"alias.html", "mirror/page.html", "real/page.html"};
    EXPECT_EQ(entry_names(root / "dist"), expected);
    // Reaching the site folder through the link public, or by a path containing "..", gives the
    // same names, so being inside is judged by where paths lead, not by how they are spelled.
    EXPECT_EQ(entry_names(root / "public"), expected);
    EXPECT_EQ(entry_names(root / "dist/../dist"), expected);
}

// Names are converted (invalid UTF-8 to U+FFFD, a backslash to "/"), so two files can
// claim one entry; extraction would then serve one under the other's name.
TEST(PackSite, FilesThatBecomeOneEntryAreRefused) {
    struct Case {
        std::string name;
        std::string first;  // in path order
        std::string second;
        std::string shown_first;
        std::string shown_second;
        std::string entry;
    };
    // Each entry is the name after conversion; the shown names write invalid bytes as backslash-x
    // escapes, while a real U+FFFD is valid UTF-8 and is shown as is. The last case pairs a name
    // that already holds U+FFFD with one whose 0xFF turns into it.
    const std::vector<Case> cases = {
        {"backslash", "a/b", "a\\b", "a/b", "a\\b", "a/b"},
        {"backslashes in folders", "x/y/z", "x\\y/z", "x/y/z", "x\\y/z", "x/y/z"},
        {"invalid UTF-8", "caf\xE9", "caf\xFF", "caf\\xE9", "caf\\xFF", "caf\xEF\xBF\xBD"},
        {"invalid and replacement", "caf\xEF\xBF\xBD", "caf\xFF", "caf\xEF\xBF\xBD", "caf\\xFF",
         "caf\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "index.html", "x");
        write_file(dir / c.first, "1");
        write_file(dir / c.second, "2");
        // Both paths in the message are full paths under the site folder.
        const std::string base = dir.path().string() + "/";
        EXPECT_EQ(pack_error(dir.path().string()),
                  base + c.shown_first + " and " + base + c.shown_second +
                      " would both be packed as " + c.entry + " — rename one of them");
    }
}

TEST(PackSite, LinkCycleIsRefusedNotWalkedForever) {
    TempDir dir;
    write_file(dir / "a/b/index.html", "x");
    // The link up points to the parent of a/b, so entering it returns to a; the message names the
    // link and the folder it leads back to.
    fs::create_symlink("..", dir / "a/b/up");
    const std::string message = pack_error(dir.path().string());
    EXPECT_EQ(message, "folder cycle: " + (dir / "a/b/up").string() + " leads back to " +
                           (dir / "a").string() + " — remove that symbolic link");

    TempDir root;
    write_file(root / "site/index.html", "x");
    // A link to "." leads straight back into the site folder itself, the shortest possible cycle.
    fs::create_symlink(".", root / "site/self");
    EXPECT_NE(pack_error((root / "site").string()).find("folder cycle: "), std::string::npos);
}

// Site folders built to make packing publish something else, or never end.
TEST(PackSite, HostileSiteFolderIsRefused) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> build;
        std::string message;  // after the site folder's path and "/"
    };
    // named writes one file under the site folder with exactly this name; Linux file names may
    // contain backslashes.
    const auto named = [](std::string file) {
        return [file](const fs::path& site) { write_file(site / file, "evil"); };
    };
    // not_plain covers converted names that would climb out, start at the root, contain "." or
    // ".." or empty parts, or end in '/'.
    const std::string not_plain =
        ", which is not a plain path below the site folder (backslashes become \"/\") — "
        "rename it";
    const std::string fan_out =
        ": symbolic links reach this folder by more than 1000 paths, the most packing follows "
        "into one folder — remove links that lead into it again and again";
    const std::string links_add =
        ": symbolic links to folders, this one among them, add more than 100000 paths to the "
        "site, the most packing follows — remove links that lead into large folders";
    // The paths in the fan-out messages are the first places where the walk passes a limit, so
    // they follow from the helpers' layout and the path order.
    const std::vector<Case> cases = {
        {"backslashes climbing out", named("..\\..\\..\\etc\\cron.d\\evil"),
         "..\\..\\..\\etc\\cron.d\\evil would be packed as ../../../etc/cron.d/evil" + not_plain},
        {"leading backslash", named("\\abs\\path.txt"),
         "\\abs\\path.txt would be packed as /abs/path.txt" + not_plain},
        {"climbing out of a folder", named("sub/..\\..\\x"),
         "sub/..\\..\\x would be packed as sub/../../x" + not_plain},
        {"dot part", named(".\\x"), ".\\x would be packed as ./x" + not_plain},
        {"two backslashes", named("a\\\\b"), "a\\\\b would be packed as a//b" + not_plain},
        {"trailing backslash", named("a\\"), "a\\ would be packed as a/" + not_plain},
        {"only dots", named("..\\.."), "..\\.. would be packed as ../.." + not_plain},
        {"link fan-out", [](const fs::path& site) { make_link_fan_out(site, 20); },
         "f011/a/a/a/a/b/a/b/b/b" + fan_out},
        {"1001 paths into one folder",
         [](const fs::path& site) { make_links_to_one_folder(site, 1000); }, "shared" + fan_out},
        // No folder is reached by more than 1000 paths, yet the links add
        // 999 × 101 paths, and with larger folders millions.
        {"999 links to a folder of 101 files",
         [](const fs::path& site) { make_links_to_one_folder(site, 999, 101); },
         "l008" + links_add},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "index.html", "x");
        c.build(dir.path());
        // Each message starts with the site folder's full path and a '/'.
        EXPECT_EQ(pack_error(dir.path().string()), dir.path().string() + "/" + c.message);
    }
}

// A documentation site as sites are built: versions v1 to v3 of `pages`
// pages, each linking the shared assets, with "latest" and "stable" linking
// two of the versions: a few links that add thousands of paths.
void make_versioned_docs(const fs::path& site, int pages) {
    // Twenty real asset files, a000.css to a019.css.
    for (int i = 0; i < 20; ++i) write_file(site / "assets" / (numbered("a", i) + ".css"), "a");
    for (const char* version : {"v1", "v2", "v3"}) {
        for (int i = 0; i < pages; ++i) {
            write_file(site / version / (numbered("page", i) + ".html"), "p");
        }
        // Each version links to ../assets, so the 20 assets also appear under every version.
        fs::create_symlink("../assets", site / version / "assets");
    }
    // latest and stable each link a whole version, bringing its pages and, through its assets
    // link, the assets once more.
    fs::create_symlink("v3", site / "latest");
    fs::create_symlink("v2", site / "stable");
}

// What the refusals above must leave alone: names with dots that stay below
// the site folder, a folder reached by as many paths as are allowed, and a
// site whose few links to folders add thousands of paths.
TEST(PackSite, PlainNamesAndBoundedLinksArePacked) {
    TempDir dir;
    // A name in which "." or ".." is only part of a component stays plain after conversion:
    // "a..\b" becomes "a../b" and "c\.d" becomes "c/.d".
    for (const std::string name : {"...", "..a", "a..\\b", ".x\\y..", "c\\.d"})
        write_file(dir / name, "x");
    EXPECT_EQ(entry_names(dir.path()),
              (std::vector<std::string>{"...", "..a", ".x/y..", "a../b", "c/.d"}));

    struct Case {
        std::string name;
        std::function<void(const fs::path&)> build;
        std::size_t entries;
        std::vector<std::string> linked_entries;  // some of the entries, reached through links
    };
    // With 999 links plus the folder's own path, 1000 paths reach it, which is allowed. The
    // versioned site has pages in three versions plus latest and stable, 5 × 2000, and assets
    // under the real folder, three version links and the two linked versions, 6 × 20 = 120, for
    // 10120 entries.
    const std::vector<Case> cases = {
        {"1000 paths into one folder",
         [](const fs::path& site) { make_links_to_one_folder(site, 999); },
         1000,
         {"l000/logo.png", "l998/logo.png"}},
        {"versioned docs",
         [](const fs::path& site) { make_versioned_docs(site, 2000); },
         5 * 2000 + 6 * 20,
         {"latest/page1999.html", "stable/assets/a019.css", "v1/assets/a000.css"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir site;
        c.build(site.path());
        const auto names = entry_names(site.path());
        EXPECT_EQ(names.size(), c.entries);
        for (const std::string& entry : c.linked_entries) {
            // The listed entries must be present, which shows that paths through links are packed
            // and not only counted.
            EXPECT_NE(std::find(names.begin(), names.end(), entry), names.end()) << entry;
        }
    }
}

// The walk judges where links lead; the archiving opens the files later, by
// name. Whatever takes a file's place in between must not be packed.
TEST(PackSite, FileReplacedAfterTheWalkIsRefused) {
    struct Case {
        std::string name;
        std::string file;  // below the site folder
        std::function<void(const fs::path& site)> replace;
    };
    // link_in_place removes a file and puts a link with the given target under its name.
    const auto link_in_place = [](std::string file, std::string target) {
        return [file, target](const fs::path& site) {
            fs::remove(site / file);
            fs::create_symlink(target, site / file);
        };
    };
    const std::vector<Case> cases = {
        {"file swapped for a link out", "page.html", link_in_place("page.html", "../secret")},
        {"file swapped for a link inside", "page.html", link_in_place("page.html", "index.html")},
        {"file moved and a link to it put in its place", "page.html",
         [](const fs::path& site) {
             fs::rename(site / "page.html", site / "moved.html");
             fs::create_symlink("moved.html", site / "page.html");
         }},
        {"link turned out", "alias.html", link_in_place("alias.html", "../secret")},
        {"folder swapped for a link out", "css/site.css",
         [](const fs::path& site) {
             fs::rename(site / "css", site / "old-css");
             fs::create_symlink("../css", site / "css");
         }},
        {"file renamed over", "page.html",
         [](const fs::path& site) {
             write_file(site / "new.html", "SECRET");
             fs::rename(site / "new.html", site / "page.html");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        write_file(root / "secret", "SECRET");
        // Secret copies wait where the outward links lead, including css/site.css for the swapped
        // folder, so any leak would show in the sink.
        write_file(root / "css/site.css", "SECRET");
        const fs::path site = root / "site";
        write_file(site / "index.html", "index");
        write_file(site / "page.html", "page");
        write_file(site / "css/site.css", "css");
        fs::create_symlink("index.html", site / "alias.html");

        // The walk runs first, then the replacement, then the archiving of the walked list: the
        // gap this test probes.
        auto files = list_site_files(site.string());
        ASSERT_TRUE(files) << files.error();
        c.replace(site);
        StringSink sink;
        auto written = write_site_files(*files, sink);
        EXPECT_EQ(written ? "packed" : written.error(),
                  (site / c.file).string() +
                      " was replaced while the site was being packed — pack again once the "
                      "build has finished");
        // Checked even though the write failed: the bytes already in the sink must not contain the
        // replaced content.
        EXPECT_EQ(sink.bytes().find("SECRET"), std::string::npos);
    }
}

// The walk enters a folder, judging where its path leads, and lists it later
// by that path again. A folder swapped in between must not be listed.
TEST(PackSite, FolderReplacedBeforeItIsListedIsRefused) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& site)> replace;
    };
    const std::vector<Case> cases = {
        {"swapped for a link out",
         [](const fs::path& site) {
             fs::rename(site / "css", site / "old-css");
             fs::create_symlink("../css", site / "css");
         }},
        {"swapped for a link inside",
         [](const fs::path& site) {
             fs::rename(site / "css", site / "old-css");
             fs::create_symlink("js", site / "css");
         }},
        {"another folder renamed over it",
         [](const fs::path& site) {
             // A real folder, not a link, now sits at css, but its identity differs from the one
             // recorded.
             fs::remove_all(site / "css");
             fs::rename(site / "js", site / "css");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        write_file(root / "css/site.css", "SECRET");
        const fs::path site = root / "site";
        write_file(site / "css/site.css", "css");
        write_file(site / "js/app.js", "js");
        // The folder's device and inode, taken before listing, identify it; list_site_folder
        // receives them to check that the path still leads to that folder.
        struct stat entered {};
        ASSERT_EQ(::stat((site / "css").c_str(), &entered), 0);
        const FileId seen{entered.st_dev, entered.st_ino};
        // Listing the untouched folder with the same path and identity succeeds first, so the
        // later failure comes from the replacement alone.
        ASSERT_EQ(list_site_folder((site / "css").string(), seen).value(),
                  std::vector<std::string>{"site.css"});

        c.replace(site);
        auto names = list_site_folder((site / "css").string(), seen);
        EXPECT_EQ(names ? "listed" : names.error(),
                  (site / "css").string() +
                      " was replaced while the site was being packed — pack again once the "
                      "build has finished");
    }
}

// A link whose resolved path is longer than the system takes cannot be checked
// to stay inside the site folder, though opening it through the link works.
TEST(PackSite, LinkTooLongToResolveIsRefused) {
    TempDir root;
    write_file(root / "site/index.html", "x");
    // A real folder whose path is just short enough to be used whole, reached
    // through the link "deep"; one more level below it is not.
    fs::path deep = root / "o";
    while (deep.string().size() < 4090 - 250) deep /= std::string(250, 'n');
    // The last component pads the path, counting its '/', to exactly 4090 bytes; adding /beyond
    // brings the resolved path to 4097.
    deep /= std::string(4090 - deep.string().size() - 1, 'n');
    fs::create_directories(deep);
    // The link's target is relative, so "deep" is a short path through which beyond can be created
    // and written.
    fs::create_symlink(deep.string().substr(root.path().string().size() + 1), root / "deep");
    write_file(root / "deep/beyond/secret", "SECRET");
    fs::create_symlink("../deep/beyond", root / "site/a");

    auto files = list_site_files((root / "site").string());
    // Resolving site/a would give the 4090-byte path plus /beyond, which the system rejects with
    // error 36.
    EXPECT_EQ(files ? "listed" : files.error(),
              "resolving " + (root / "site/a").string() + ": File name too long (os error 36)");
    // Removed through the short path while the link still works.
    fs::remove_all(root / "deep/beyond");
}

TEST(PackSite, NamedPipeIsRefusedWithoutBlocking) {
    TempDir dir;
    write_file(dir / "index.html", "x");
    // Opening a named pipe for reading blocks until a writer appears, so the refusal has to come
    // without reading from it, or the test would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    EXPECT_EQ(pack_error(dir.path().string()),
              (dir / "pipe").string() +
                  " is a named pipe, not a regular file — remove it from the site folder");
}

TEST(PackSite, FileWhoseSizeDisagreesWithItsBytesIsRefused) {
    // Files under /proc report size 0 yet have content: the same shape as a
    // file growing while it is packed. Packed as a site folder of its own,
    // since a link out of a site folder is refused.
    const std::string folder = "/proc/sys/kernel/random";
    // Skipped where this proc file does not exist.
    if (!fs::exists(folder + "/boot_id")) GTEST_SKIP() << "no " << folder << " here";
    // The walk sees boot_id as 0 bytes but reading finds more, so the size check fails and the
    // message gives the size the walk saw.
    EXPECT_EQ(pack_error(folder),
              "packing boot_id: the file changed size while it was being packed (expected 0 "
              "bytes) — pack again once the build has finished");
}

TEST(PackSite, FolderErrors) {
    TempDir dir;
    // Folders without files count as empty: a/b and c hold nothing to pack.
    fs::create_directories(dir / "a/b");
    fs::create_directories(dir / "c");
    const std::string empty = dir.path().string();
    EXPECT_EQ(pack_error(empty), empty + " contains no files — nothing to deploy");

    const std::string missing = (dir / "nope").string();
    // A missing path and a regular file get the same message.
    EXPECT_EQ(pack_error(missing),
              missing + " is not a directory — set [static].dir to your build output");

    write_file(dir / "file", "x");
    const std::string file = (dir / "file").string();
    EXPECT_EQ(pack_error(file),
              file + " is not a directory — set [static].dir to your build output");
}

TEST(PackSite, TrailingSlashAndLinkedSiteFolder) {
    TempDir dir;
    write_file(dir / "dist/a/index.html", "x");
    fs::create_symlink("dist", dir / "link");
    const auto expected = std::vector<std::string>{"a/index.html"};
    // A trailing slash and a link to the site folder both give names relative to the folder.
    EXPECT_EQ(entry_names(dir / "dist/"), expected);
    EXPECT_EQ(entry_names(dir / "link"), expected);
}

// Owners, modes and timestamps must not reach the layer.
TEST(PackSite, SameContentSameDigest) {
    TempDir one;
    write_file(one / "index.html", "<h1>hi</h1>");
    write_file(one / "assets/app.js", "console.log(1)");
    TempDir two;
    fs::copy(one.path(), two.path(), fs::copy_options::recursive);
    // Mode, modification time and, when running as root, owner are changed on the copy; an
    // unprivileged chown to another user fails, so it is only tried as root.
    fs::permissions(two / "index.html", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(two / "assets/app.js", fs::perms::all);
    const timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes((two / "index.html").c_str(), times), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((two / "assets/app.js").c_str(), 4321, 4321), 0);
    }

    auto a = pack_site(one.path().string());
    auto b = pack_site(two.path().string());
    // Packing the same folder a second time shows the digest does not depend on the run.
    auto again = pack_site(one.path().string());
    ASSERT_TRUE(a && b && again);
    EXPECT_EQ(a->digest, b->digest);
    EXPECT_EQ(a->digest, again->digest);
    // The whole layers are compared, not only their digests.
    EXPECT_TRUE(blob_text(*a) == blob_text(*b));
}

TEST(PackSite, GoldenDigest) {
    TempDir dir;
    write_file(dir / "index.html", "<!doctype html><title>quarn</title>\n");
    write_file(dir / "css/site.css", "body{margin:0}\n");
    write_file(dir / ".well-known/security.txt", "Contact: mailto:security@example.com\n");
    write_file(dir / (std::string(120, 'n') + ".txt"), std::string(700, 'z'));
    auto packed = pack_site(dir.path().string());
    ASSERT_TRUE(packed) << packed.error();
    // The 120-byte name needs a long-name entry and the 700-byte file spans two data blocks, so
    // the fixed digest also pins those layouts; any change to the archive bytes or the compression
    // changes it.
    EXPECT_EQ(packed->digest,
              "sha256:3cac1d6eeac2be7512165d7790749baf7c55671a968c62bb36adbbfde6aa776b");
    EXPECT_EQ(packed->files, 4u);
}

// Lists the names directly inside a folder; used to show that nothing is left in TMPDIR.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The layer is written to a temporary file of the user's alone that has no
// name, so nothing is left behind whichever way the program ends.
TEST(PackSiteBlob, LivesInAnUnnamedPrivateFile) {
    TempDir tmp;
    TempDir dir;
    // TMPDIR points at an empty folder for this test, so any file the packer leaves there with a
    // name would show up.
    const test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    write_file(dir / "index.html", "<h1>hi</h1>");
    auto packed = pack_site(dir.path().string());
    ASSERT_TRUE(packed) << packed.error();
    ASSERT_TRUE(packed->blob_file);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});
    struct stat status {};
    ASSERT_EQ(::fstat(packed->blob_file->fd(), &status), 0);
    // A link count of 0 means the file has no name in any folder, and mode 0600 leaves it to its
    // owner alone.
    EXPECT_EQ(status.st_nlink, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // The file's size on disk equals the reported layer size.
    EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), packed->size);
    EXPECT_EQ(sha256_digest(blob_text(*packed)).value(), packed->digest);
}

// pack_site on a full disk; true when its message was `expected`.
bool pack_fails_on_full_disk(const fs::path& dir, const std::string& expected) {
    // True only when pack_site fails with exactly the expected message.
    return test::run_on_full_disk(64, [&] {
        auto packed = pack_site(dir.string());
        return !packed && packed.error() == expected;
    });
}

TEST(PackSiteBlob, FailuresSayWhyAndLeaveNothingBehind) {
    TempDir tmp;
    TempDir dir;
    const test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    // Shift-and-xor noise from a fixed seed gives the same bytes on every run and barely
    // compresses, so each 3 << 20 = 3 MiB image stays large once compressed.
    std::uint64_t noise = 0x9E3779B97F4A7C15u;
    std::string image(3 << 20, '\0');
    for (auto& byte : image) {
        noise ^= noise << 13, noise ^= noise >> 7, noise ^= noise << 17;
        byte = static_cast<char>(noise);
    }
    write_file(dir / "a.png", image);
    write_file(dir / "b.png", image);

    // The write failure names the TMPDIR folder and the system error, and afterwards the folder is
    // empty.
    EXPECT_TRUE(pack_fails_on_full_disk(
        dir.path(), "writing the packed site to a temporary file in " + tmp.path().string() +
                        ": File too large (os error 27) — free some space there or set TMPDIR "
                        "to another folder"));
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});

    // Half-way through the archive, with compression under way.
    ASSERT_EQ(::mkfifo((dir / "c.pipe").c_str(), 0644), 0);
    EXPECT_EQ(pack_error(dir.path().string()),
              (dir / "c.pipe").string() +
                  " is a named pipe, not a regular file — remove it from the site folder");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{});

    const std::string missing = (tmp / "gone").string();
    // TMPDIR now names a missing folder, so creating the layer's file fails, and the message
    // suggests setting TMPDIR.
    const test::ScopedEnv nowhere("TMPDIR", missing);
    EXPECT_EQ(pack_error(dir.path().string()),
              "creating a temporary file for the packed site in " + missing +
                  ": No such file or directory (os error 2) — set TMPDIR to a writable folder");
}

// Digests are the text sha256: followed by 64 lowercase hex digits.
TEST(Sha256Digest, KnownValues) {
    EXPECT_EQ(sha256_digest(std::string_view("")).value(),
              "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_digest(std::string_view("{}")).value(),
              "sha256:44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
}

// The layer as other tools see it: one zstd frame that the zstd command
// decompresses and GNU tar lists as plain 0644 files of 1970.
TEST(PackSiteTools, ZstdAndTarReadTheLayer) {
    TempDir dir;
    write_file(dir / "index.html", "hello");
    write_file(dir / "img/empty.png", "");
    const std::string long_name = std::string(150, 'q') + ".js";
    write_file(dir / long_name, std::string(600, 'j'));
    auto packed = pack_site(dir.path().string());
    ASSERT_TRUE(packed) << packed.error();

    // Decompressing the layer gives back exactly the archive that write_site_tar builds, so the
    // layer is that archive compressed.
    const auto tar = run_tool("zstd", {"-dc"}, blob_text(*packed));
    ASSERT_EQ(tar.exit_code, 0) << tar.err;
    EXPECT_EQ(tar.out, site_tar(dir.path()));

    // Reads the archive from stdin; -v with --full-time prints the mode, owner/group, size, date,
    // time and name of each member.
    const auto listing = run_tool("tar", {"--list", "-v", "--full-time", "-f", "-"}, tar.out);
    ASSERT_EQ(listing.exit_code, 0) << listing.err;
    struct Line {
        std::string size;
        std::string name;
    };
    // The 153-byte name is read through its long-name entry, so tar shows it whole.
    const Line expected[] = {{"0", "img/empty.png"}, {"5", "index.html"}, {"600", long_name}};
    std::istringstream lines(listing.out);
    for (const auto& e : expected) {
        std::string mode, owner, size, day, time, name;
        // Each field is read as one whitespace-separated word, which works because none of these
        // names contain spaces.
        lines >> mode >> owner >> size >> day >> time >> name;
        SCOPED_TRACE(e.name);
        EXPECT_EQ(mode, "-rw-r--r--");
        EXPECT_EQ(owner, "0/0");
        EXPECT_EQ(size, e.size);
        // Every member has mode 0644, owner 0/0 and a zero timestamp, whatever the files had on
        // disk.
        EXPECT_EQ(day + " " + time, "1970-01-01 00:00:00");
        EXPECT_EQ(name, e.name);
    }
    std::string rest;
    // Nothing may follow the three members, so the long-name entry is never listed as a file of
    // its own.
    EXPECT_FALSE(lines >> rest) << "unexpected entry " << rest;

    const fs::path layer = dir / "layer.tar.zst";
    write_file(layer, blob_text(*packed));
    const auto frames = run_tool("zstd", {"-l", layer.string()}, "");
    ASSERT_EQ(frames.exit_code, 0) << frames.err;
    std::istringstream table(frames.out);
    std::string heading, count;
    std::getline(table, heading);
    // The first column of the first row after the heading is the frame count in zstd -l's table.
    table >> count;
    EXPECT_EQ(count, "1") << frames.out;
}

// The whole archive compressed in one go: one context at level 9, all input
// with the continue directive, then end until nothing is left.
std::string compress_whole(const std::string& archive) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 9);
    std::string out;
    std::string buffer(32 * 1024, '\0');
    ZSTD_inBuffer input{archive.data(), archive.size(), 0};
    // Feeds all the input with ZSTD_e_continue, emptying the 32 KiB buffer into out after each
    // call.
    while (input.pos < input.size) {
        ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
        ZSTD_compressStream2(cctx, &output, &input, ZSTD_e_continue);
        out.append(buffer.data(), output.pos);
    }
    std::size_t left = 0;
    // ZSTD_e_end returns how many bytes are still to be flushed; it is called again until that
    // reaches 0 or an error code comes back.
    do {
        ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
        left = ZSTD_compressStream2(cctx, &output, &input, ZSTD_e_end);
        out.append(buffer.data(), output.pos);
    } while (left != 0 && !ZSTD_isError(left));
    ZSTD_freeCCtx(cctx);
    return out;
}

// Compressing while the archive is written must give the very frame that
// compressing the finished archive gives, and that the zstd command makes of
// it (level 9, no checksum, no content size). The command needs
// --single-thread: by default it hands compression to a worker thread whose
// framing differs from the library's plain streaming on some inputs.
TEST(PackSiteTools, BlobEqualsWholeArchiveCompression) {
    TempDir dir;
    std::uint64_t noise = 0x9E3779B97F4A7C15u;
    // Forty pages with patterned text that compresses and noise images that do not, each page
    // sized differently.
    for (int i = 0; i < 40; ++i) {
        std::string body;
        for (int j = 0; j < 2000 + i * 97; ++j)
            body += static_cast<char>('a' + (i * j + j / 7) % 26);
        write_file(dir / ("page" + std::to_string(i) + "/index.html"), body);
        std::string image(20000 + i * 1000, '\0');
        for (auto& byte : image) {
            noise ^= noise << 13, noise ^= noise >> 7, noise ^= noise << 17;
            byte = static_cast<char>(noise);
        }
        write_file(dir / ("page" + std::to_string(i) + "/image.png"), image);
    }
    // 3 MiB of one repeated byte, a long run that compresses very well.
    write_file(dir / "big.bin", std::string(3 << 20, '\x5a'));
    // More compressed output than the chunks that carry it between threads.
    std::string noise_bytes(6 << 20, '\0');
    for (auto& byte : noise_bytes) {
        noise ^= noise << 13, noise ^= noise >> 7, noise ^= noise << 17;
        byte = static_cast<char>(noise);
    }
    write_file(dir / "noise.bin", noise_bytes);
    auto packed = pack_site(dir.path().string());
    ASSERT_TRUE(packed) << packed.error();
    const std::string archive = site_tar(dir.path());

    // The layer must equal one-shot streaming of the whole archive, however the packer chunked its
    // input while writing.
    EXPECT_TRUE(compress_whole(archive) == blob_text(*packed)) << "differs from one-shot streaming";
    // The archive goes in on stdin, -c writes the frame to stdout, and -q keeps the command quiet.
    const auto command =
        run_tool("zstd", {"-9", "--no-check", "--single-thread", "-c", "-q"}, archive);
    ASSERT_EQ(command.exit_code, 0) << command.err;
    EXPECT_TRUE(command.out == blob_text(*packed)) << "differs from zstd -9 --no-check";
}

}  // namespace
}  // namespace quarn
