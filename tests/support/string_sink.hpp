// A tar sink that keeps everything written to it, for tests that read the
// archive back.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "site/tar_writer.hpp"

namespace quarn::test {

class StringSink final : public TarSink {
public:
    Result<Unit, std::string> write(std::span<const std::uint8_t> bytes) override {
        m_bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return ok_unit;
    }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

}  // namespace quarn::test
