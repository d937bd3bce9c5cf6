// Reading a descriptor to its end reads into the string itself, sized by
// what fstat said; the size is only a hint (a file can grow or shrink between
// fstat and read, and standard input has none), so every row here reads the
// whole content whatever the hint.
#include "util/file_descriptor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace quarn {
namespace {

TEST(ReadToEnd, ReadsEveryByteWhateverTheSizeHint) {
    const test::TempDir dir;
    for (const std::size_t size : {0UL, 1UL, 8191UL, 8192UL, 8193UL, 100000UL}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
        test::write_file(dir.path() / "f", content);
        for (const std::size_t hint : {std::size_t{0}, size, size / 2, size + 4096}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, hint " + std::to_string(hint));
            FileDescriptor file(::open((dir.path() / "f").c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_GE(file.get(), 0);
            const auto read = read_to_end(file.get(), hint);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->size(), size);
            EXPECT_TRUE(*read == content);
        }
    }
}

TEST(ReadToEnd, AFailedReadIsNone) {
    const test::TempDir dir;
    FileDescriptor folder(::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    ASSERT_GE(folder.get(), 0);
    EXPECT_FALSE(read_to_end(folder.get()).has_value());
    EXPECT_FALSE(read_whole_file(dir.path()).has_value());
}

TEST(ReadWholeFile, AFileOverItsSizeLimitIsNone) {
    const test::TempDir dir;
    struct Case {
        std::size_t size;
        std::optional<std::size_t> limit;
        bool read;
    };
    for (const Case& c : std::vector<Case>{{0, 0, true},
                                           {1, 0, false},
                                           {8191, 8192, true},
                                           {8192, 8192, true},
                                           {8193, 8192, false},
                                           {100000, 8192, false},
                                           {100000, std::nullopt, true}}) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " +
                     (c.limit ? std::to_string(*c.limit) : "the default"));
        const std::string content(c.size, 'x');
        test::write_file(dir.path() / "f", content);
        const auto read = c.limit ? read_whole_file(dir.path() / "f", *c.limit)
                                  : read_whole_file(dir.path() / "f");
        EXPECT_EQ(read.has_value(), c.read);
        if (read) {
            EXPECT_TRUE(*read == content);
        }
    }
}

}  // namespace
}  // namespace quarn
