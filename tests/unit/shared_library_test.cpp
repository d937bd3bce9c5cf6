// Libraries opened on first use: a missing library or function must come back
// as an error naming it, never as a crash at the first call.
#include <gtest/gtest.h>

#include <cstddef>

#include "util/crypto.hpp"
#include "util/shared_library.hpp"

namespace quarn {
namespace {

constexpr const char* k_missing_soname = "libquarn-missing-test.so.9";

TEST(SharedLibrary, MissingLibraryIsAnErrorNamingIt) {
    auto library = SharedLibrary::open(k_missing_soname);
    ASSERT_FALSE(library);
    EXPECT_NE(library.error().find(k_missing_soname), std::string::npos) << library.error();
}

TEST(SharedLibrary, ResolvesFunctionsAndNamesAMissingOne) {
    auto library = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(library) << library.error();

    using Strlen = std::size_t (*)(const char*);
    Strlen length = nullptr;
    SymbolBinder found(*library);
    found(length, "strlen");
    ASSERT_TRUE(found.status()) << found.status().error();
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("quarn"), 5u);

    // The first failure is kept and every later slot stays empty, so a seam
    // never calls through a half-filled table.
    Strlen missing = nullptr;
    Strlen after = length;
    SymbolBinder partial(*library);
    partial(missing, "quarn_no_such_function");
    partial(after, "strlen");
    auto status = partial.status();
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("quarn_no_such_function"), std::string::npos) << status.error();
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(after, nullptr);
}

TEST(Base64Encode, PadsToWholeQuads) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"_token:s3cr\xff", "X3Rva2VuOnMzY3L/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto encoded = base64_encode(c.in);
        ASSERT_TRUE(encoded) << encoded.error();
        EXPECT_EQ(*encoded, c.out);
    }
}

}  // namespace
}  // namespace quarn
