// The world of a command that works on an app folder: the real binary, run in
// a folder of its own (apart from HOME) with a service-account key, against a
// FakePlatform the test scripts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform/fake_platform.hpp"
#include "support/process.hpp"
#include "support/quarn_env.hpp"

namespace quarn::test {

inline constexpr const char* k_service_key = "svc-key";

class AppFolderTest : public testing::Test {
protected:
    AppFolderTest() {
        m_env.use_platform(m_fake);
        m_env.env()["QUARN_API_TOKEN"] = k_service_key;
        m_env.work_in(m_dir.path());
    }

    ProcessResult quarn(std::vector<std::string> args) const { return m_env.run(std::move(args)); }

    QuarnEnv m_env;
    TempDir m_dir;
    FakePlatform m_fake;
};

}  // namespace quarn::test
