/*
 * Builds a tar archive one 512-byte block at a time. Each header starts from a common base (mode,
 * size, mtime, type, magic), then gets its name, and gets its checksum last because the checksum
 * covers every other byte. TarWriter streams headers, data and zero padding into the sink. It also
 * tracks how many data bytes the current entry still expects, so the order begin_file, write_data,
 * end_file for each entry and finish once is enforced through those size counters.
 */
#include "site/tar_writer.hpp"

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {

// Byte offsets and lengths of the header fields we fill.
struct Field {
    std::size_t offset;
    std::size_t length;
};
constexpr Field k_name{0, 100};
constexpr Field k_mode{100, 8};
constexpr Field k_uid{108, 8};
constexpr Field k_gid{116, 8};
constexpr Field k_size{124, 12};
constexpr Field k_mtime{136, 12};
constexpr Field k_chksum{148, 8};
constexpr std::size_t k_typeflag = 156;
constexpr Field k_magic{257, 8};  // "ustar " and the version " \0"

constexpr std::string_view k_long_link_name = "././@LongLink";
constexpr std::string_view k_gnu_magic{"ustar  \0", 8};
// 2^33 is 8^11, one past the largest size that eleven octal digits can hold (8 GiB minus one
// byte).
constexpr std::uint64_t k_octal_size_limit = std::uint64_t{1} << 33;

void put_text(TarBlock& block, Field field, std::string_view text) {
    // Text longer than the field is cut. Shorter text leaves the rest of the field as the zero
    // bytes the block started with.
    std::memcpy(block.data() + field.offset, text.data(), std::min(text.size(), field.length));
}

// `digits` octal digits with leading zeros, then a zero byte.
void put_octal(TarBlock& block, Field field, std::uint64_t value) {
    const std::size_t digits = field.length - 1;
    for (std::size_t i = 0; i < digits; ++i) {
        // Fills from the last digit backward, three bits per digit. Unused leading digits stay
        // '0', and bits beyond the width are dropped. Example: mode 0644 in the 8-byte field gives
        // "0000644" followed by a zero byte.
        block[field.offset + digits - 1 - i] = static_cast<std::uint8_t>('0' + (value & 7));
        value >>= 3;
    }
    block[field.offset + digits] = 0;
}

// Sizes from 8 GiB up do not fit eleven octal digits: GNU's base-256 form
// marks the field with 0x80 and stores the value big-endian in its last bytes.
void put_size(TarBlock& block, std::uint64_t size) {
    if (size < k_octal_size_limit) {
        put_octal(block, k_size, size);
        return;
    }
    // Bytes 1 to 3 of the 12-byte field keep their zeros, and the value fills bytes 4 to 11 with
    // its lowest byte last.
    block[k_size.offset] = 0x80;
    for (std::size_t i = 0; i < 8; ++i) {
        block[k_size.offset + k_size.length - 1 - i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
}

// Seven digits and a zero byte, computed over the block with the checksum
// field counted as blanks.
void put_checksum(TarBlock& block) {
    std::memset(block.data() + k_chksum.offset, ' ', k_chksum.length);
    std::uint64_t sum = 0;
    // The sum is at most 512 × 255 = 130560, which fits in seven octal digits, so it is never cut.
    for (std::uint8_t byte : block) sum += byte;
    put_octal(block, k_chksum, sum);
}

TarBlock make_header_base(std::uint64_t size, std::uint8_t typeflag) {
    TarBlock block{};
    put_octal(block, k_mode, 0644);
    put_size(block, size);
    put_octal(block, k_mtime, 0);
    // A typeflag of 0 here is the byte value zero, not the character '0'.
    block[k_typeflag] = typeflag;
    put_text(block, k_magic, k_gnu_magic);
    return block;
}

std::span<const std::uint8_t> as_bytes(const TarBlock& block, std::size_t length) {
    return {block.data(), length};
}

}  // namespace

std::string_view cut_at_char_boundary(std::string_view name, std::size_t limit) {
    if (name.size() <= limit) return name;
    std::size_t cut = limit;
    // A continuation byte (10xxxxxx) at the cut means a character straddles it.
    while (cut > 0 && (static_cast<std::uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

TarBlock make_file_header(std::string_view name, std::uint64_t size) {
    TarBlock block = make_header_base(size, 0);
    put_text(block, k_name, cut_at_char_boundary(name, k_tar_name_field));
    put_checksum(block);
    return block;
}

TarBlock make_long_name_header(std::uint64_t name_length) {
    // The entry's data is the name plus one terminating zero byte, hence the + 1.
    TarBlock block = make_header_base(name_length + 1, 'L');
    put_text(block, k_name, k_long_link_name);
    // Only this header fills uid and gid with octal zeros. File headers keep them as plain zero
    // bytes, and the layer's bytes depend on that difference.
    put_octal(block, k_uid, 0);
    put_octal(block, k_gid, 0);
    put_checksum(block);
    return block;
}

Result<Unit, std::string> TarWriter::begin_file(std::string_view name, std::uint64_t size) {
    // A name over 100 bytes is written whole in its own entry first, while the header that follows
    // still carries the cut form. Example: a 150-byte name writes 151 data bytes and 361 padding
    // bytes, filling exactly one block.
    if (name.size() > k_tar_name_field) {
        const TarBlock long_header = make_long_name_header(name.size());
        if (auto s = m_sink.write(long_header); !s) return s;
        const auto* data = reinterpret_cast<const std::uint8_t*>(name.data());
        if (auto s = m_sink.write({data, name.size()}); !s) return s;
        const std::uint8_t terminator = 0;
        if (auto s = m_sink.write({&terminator, 1}); !s) return s;
        if (auto s = write_padding(name.size() + 1); !s) return s;
    }
    const TarBlock header = make_file_header(name, size);
    if (auto s = m_sink.write(header); !s) return s;
    m_data_size = size;
    m_data_written = 0;
    return ok_unit;
}

Result<Unit, std::string> TarWriter::write_data(std::span<const std::uint8_t> bytes) {
    // m_data_written never exceeds m_data_size, so this subtraction cannot wrap.
    if (bytes.size() > m_data_size - m_data_written) {
        return Err{std::string("more data than the entry's size")};
    }
    m_data_written += bytes.size();
    return m_sink.write(bytes);
}

Result<Unit, std::string> TarWriter::end_file() {
    if (m_data_written != m_data_size) return Err{std::string("less data than the entry's size")};
    // Example: 1000 data bytes leave 488 in the last block, so 24 zero bytes follow.
    return write_padding(m_data_written);
}

Result<Unit, std::string> TarWriter::finish() {
    const TarBlock zero{};
    // Two zero blocks end the archive, and no padding to a larger record follows them.
    if (auto s = m_sink.write(zero); !s) return s;
    return m_sink.write(zero);
}

Result<Unit, std::string> TarWriter::write_padding(std::uint64_t written) {
    // Writes zero bytes up to the next multiple of 512, and nothing when the count is already a
    // multiple, including zero.
    const std::size_t rest = static_cast<std::size_t>(written % k_tar_block);
    if (rest == 0) return ok_unit;
    const TarBlock zero{};
    return m_sink.write(as_bytes(zero, k_tar_block - rest));
}

}  // namespace quarn
