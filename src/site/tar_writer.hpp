// A writer of the one tar dialect our site layers use: GNU headers, every
// entry a regular file with mode 644, mtime 0 and no owner, long names through
// ././@LongLink entries, and two zero blocks at the end with no record padding.
//
// No tar library writes exactly these bytes (they differ in checksum format,
// owner fields or padding), and the layer's digest depends on every byte, so
// the headers are built here by hand. The writer pushes its output into a
// `TarSink` as it goes, so the archive never has to exist whole in memory.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "output/result.hpp"

namespace quarn {

inline constexpr std::size_t k_tar_block = 512;
inline constexpr std::size_t k_tar_name_field = 100;

using TarBlock = std::array<std::uint8_t, k_tar_block>;

// Where the archive's bytes go. A failing sink ends the archive; its message
// is passed up unchanged.
class TarSink {
public:
    virtual ~TarSink() = default;
    virtual Result<Unit, std::string> write(std::span<const std::uint8_t> bytes) = 0;
};

// The header of a file entry; `name` is cut to the name field's 100 bytes on
// a UTF-8 character boundary.
TarBlock make_file_header(std::string_view name, std::uint64_t size);

// The header of the ././@LongLink entry that carries a name of `name_length`
// bytes (its data is the name and one zero byte).
TarBlock make_long_name_header(std::uint64_t name_length);

// The longest prefix of `name` of at most `limit` bytes that does not end
// inside a multi-byte UTF-8 character.
std::string_view cut_at_char_boundary(std::string_view name, std::size_t limit);

// Writes entries one after another: `begin_file`, then exactly `size` bytes of
// data through `write_data`, then `end_file`; `finish` closes the archive.
// Data that disagrees with the size in the header is refused, since it would
// shift every later header out of place.
class TarWriter {
public:
    explicit TarWriter(TarSink& sink) : m_sink(sink) {}

    Result<Unit, std::string> begin_file(std::string_view name, std::uint64_t size);
    Result<Unit, std::string> write_data(std::span<const std::uint8_t> bytes);
    Result<Unit, std::string> end_file();
    Result<Unit, std::string> finish();

private:
    Result<Unit, std::string> write_padding(std::uint64_t written);

    TarSink& m_sink;
    std::uint64_t m_data_size = 0;
    std::uint64_t m_data_written = 0;
};

}  // namespace quarn
