// Process state a unit test changes and must put back: the current folder,
// and environment variables (ScopedEnv, from quarn_env.hpp). Each restores
// what it found when it dies.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/quarn_env.hpp"

namespace quarn::test {

class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& folder)
        : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedCwd() { std::filesystem::current_path(m_previous); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path m_previous;
};

}  // namespace quarn::test
