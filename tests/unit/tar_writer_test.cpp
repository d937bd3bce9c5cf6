// The tar headers are part of the layer's digest, so these tests pin bytes.
#include "site/tar_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/string_sink.hpp"

namespace quarn {
namespace {

using test::StringSink;

// Copies length raw bytes from offset, NULs included, so a whole field compares against a padded
// string.
std::string field(const TarBlock& block, std::size_t offset, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(block.data()) + offset, length);
}

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// The sum of all bytes with the checksum field counted as blanks.
unsigned checksum_of(const TarBlock& block) {
    unsigned sum = 0;
    // Bytes 148 to 155 are the checksum field itself, summed as eight blanks so the result does
    // not depend on what the field holds.
    for (std::size_t i = 0; i < block.size(); ++i) sum += (i >= 148 && i < 156) ? ' ' : block[i];
    return sum;
}

// Writes the low 21 bits as seven octal digits, last digit first, then a NUL; for example, 102
// gives "0000146" and the NUL.
std::string octal7(unsigned value) {
    std::string digits(7, '0');
    for (std::size_t i = 0; i < 7; ++i, value >>= 3)
        digits[6 - i] = static_cast<char>('0' + (value & 7));
    return digits + '\0';
}

TEST(TarHeader, FileEntryFieldsByteForByte) {
    const TarBlock h = make_file_header("css/site.css", 1234);
    EXPECT_EQ(field(h, 0, 100), "css/site.css" + zeros(88));
    EXPECT_EQ(field(h, 100, 8), std::string("0000644\0", 8));
    EXPECT_EQ(field(h, 108, 16), zeros(16)) << "file entries carry no owner digits";
    // 1234 is 2322 in octal (2·512 + 3·64 + 2·8 + 2), zero-padded to eleven digits plus a NUL.
    EXPECT_EQ(field(h, 124, 12), std::string("00000002322\0", 12));
    EXPECT_EQ(field(h, 136, 12), std::string("00000000000\0", 12));
    EXPECT_EQ(field(h, 148, 8), octal7(checksum_of(h)));
    EXPECT_EQ(h[156], 0);
    EXPECT_EQ(field(h, 157, 100), zeros(100));
    EXPECT_EQ(field(h, 257, 8), std::string("ustar  \0", 8));
    EXPECT_EQ(field(h, 265, 247), zeros(247));
}

TEST(TarHeader, ChecksumIsSevenDigitsAndZero) {
    // Computed independently for this exact header.
    const TarBlock h = make_file_header("a.txt", 5);
    // Only the fixed value is pinned here; the full-layout tests check the field against
    // checksum_of instead.
    EXPECT_EQ(field(h, 148, 8), std::string("0005341\0", 8));
}

TEST(TarHeader, LongNameEntry) {
    const TarBlock h = make_long_name_header(101);
    EXPECT_EQ(field(h, 0, 100), "././@LongLink" + zeros(87));
    EXPECT_EQ(field(h, 100, 8), std::string("0000644\0", 8));
    EXPECT_EQ(field(h, 108, 8), std::string("0000000\0", 8));
    EXPECT_EQ(field(h, 116, 8), std::string("0000000\0", 8));
    EXPECT_EQ(field(h, 124, 12), std::string("00000000146\0", 12)) << "name length + 1 = 102";
    EXPECT_EQ(field(h, 136, 12), std::string("00000000000\0", 12));
    EXPECT_EQ(field(h, 148, 8), octal7(checksum_of(h)));
    EXPECT_EQ(h[156], 'L');
    EXPECT_EQ(field(h, 257, 8), std::string("ustar  \0", 8));
}

TEST(TarHeader, SizeFieldSwitchesToBase256At8GiB) {
    // 2^33 - 1 is the largest size that eleven octal digits hold (all sevens); from 2^33 on, the
    // field turns binary.
    const std::uint64_t limit = std::uint64_t{1} << 33;
    EXPECT_EQ(field(make_file_header("f", limit - 1), 124, 12), std::string("77777777777\0", 12));

    const TarBlock big = make_file_header("f", limit + 0x0102);
    // A leading 0x80 byte marks the binary form, and the value follows big-endian: 2^33 shows as
    // the 0x02 byte, and 0x0102 fills the last two.
    const std::string expected_big("\x80\0\0\0\0\0\0\x02\0\0\x01\x02", 12);
    EXPECT_EQ(field(big, 124, 12), expected_big);
    EXPECT_EQ(field(big, 148, 8), octal7(checksum_of(big)));
}

TEST(TarHeader, NameFieldCutOnCharacterBoundary) {
    struct Case {
        const char* label;
        std::string name;
        std::string field;
    };
    const std::string a99(99, 'a');
    const std::string a98(98, 'a');
    // The field keeps only whole UTF-8 characters. A character that would straddle byte 100 is
    // dropped and its bytes are left zero, so 98 a's and a 3-byte euro sign leave 98 a's and two
    // zeros.
    const Case cases[] = {
        {"100 bytes fill the field, no terminator", std::string(100, 'n'), std::string(100, 'n')},
        {"101 ASCII bytes cut at 100", std::string(101, 'n'), std::string(100, 'n')},
        {"2-byte char across the cut", a99 + "é", a99 + '\0'},
        {"3-byte char across the cut", a98 + "€x", a98 + zeros(2)},
        {"4-byte char across the cut", a98 + "😀", a98 + zeros(2)},
        {"char ending exactly at the cut", a98 + "é" + "tail", a98 + "é"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(field(make_file_header(c.name, 0), 0, 100), c.field);
    }
}

TEST(TarWriter, PadsDataToBlocksAndEndsWithTwoZeroBlocks) {
    struct Case {
        std::size_t size;
        std::size_t archive;  // header + data blocks + 1024
    };
    // Data is padded to whole 512-byte blocks, and the archive ends with two zero blocks; 513
    // bytes take two data blocks, so 512 + 1024 + 1024 = 2560 in total.
    const Case cases[] = {
        {0, 512 + 1024}, {1, 1024 + 1024}, {512, 1024 + 1024}, {513, 1536 + 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        StringSink sink;
        TarWriter writer(sink);
        const std::vector<std::uint8_t> data(c.size, 'x');
        ASSERT_TRUE(writer.begin_file("f", c.size));
        ASSERT_TRUE(writer.write_data(data));
        ASSERT_TRUE(writer.end_file());
        ASSERT_TRUE(writer.finish());
        const std::string& out = sink.bytes();
        ASSERT_EQ(out.size(), c.archive);
        EXPECT_EQ(out.substr(512, c.size), std::string(c.size, 'x'));
        // Everything after the data, both the block padding and the end marker, must be zero.
        EXPECT_EQ(out.substr(512 + c.size), zeros(out.size() - 512 - c.size));
    }
}

TEST(TarWriter, LongNameEntryCarriesFullNameAndZero) {
    struct Case {
        std::size_t length;
        std::size_t name_blocks;
    };
    // A name of 511 bytes plus its zero fills one block; at 512 the zero
    // needs a block of its own.
    const Case cases[] = {{101, 1}, {511, 1}, {512, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        StringSink sink;
        TarWriter writer(sink);
        const std::string name(c.length, 'n');
        ASSERT_TRUE(writer.begin_file(name, 0));
        ASSERT_TRUE(writer.end_file());
        const std::string& out = sink.bytes();
        // With no finish() there are no trailing zero blocks: only the LongLink header, the name
        // blocks and the real file header.
        ASSERT_EQ(out.size(), 512 * (2 + c.name_blocks));
        EXPECT_EQ(out.substr(0, 13), "././@LongLink");
        EXPECT_EQ(out.substr(512, c.length), name);
        EXPECT_EQ(out.substr(512 + c.length, 512 * c.name_blocks - c.length),
                  zeros(512 * c.name_blocks - c.length));
        // The real header's name field holds the first 100 bytes of the long name.
        EXPECT_EQ(out.substr(512 * (1 + c.name_blocks), 100), std::string(100, 'n'));
    }
}

TEST(TarWriter, RefusesDataThatDisagreesWithTheHeader) {
    StringSink sink;
    TarWriter writer(sink);
    const std::vector<std::uint8_t> four(4, 'x');
    ASSERT_TRUE(writer.begin_file("f", 3));
    // Four bytes for a declared size of 3 are refused.
    EXPECT_FALSE(writer.write_data(four));
    // The writer still accepts a new entry after that refusal.
    ASSERT_TRUE(writer.begin_file("g", 5));
    ASSERT_TRUE(writer.write_data(four));
    // Only four of the five declared bytes were written, so ending the entry fails.
    EXPECT_FALSE(writer.end_file());
}

}  // namespace
}  // namespace quarn
