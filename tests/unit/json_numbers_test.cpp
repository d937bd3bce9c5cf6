#include "api/json_numbers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace {

TEST(JsonNumbers, HeldExactlyWhenTheLibraryWritesTheSameNumberBack) {
    struct Case {
        const char* text;
        bool exact;
    };
    const Case cases[] = {
        {R"({"PORT":8080,"ON":true,"A":"x"})", true},
        {R"([18446744073709551615,-9223372036854775808])", true},  // the 64-bit edges
        {"[1.10, 1E5, 2.50E+03, 1e-7, -0, -0.0, 0.1]", true},      // other text, same number
        {R"({"t":"12345678901234567890123 1e400"})", true},        // numbers inside text
        {"[18446744073709551616]", false},                         // one past 64 bits
        {"[12345678901234567890123]", false},
        {"[0.10000000000000000000001]", false},  // more digits than a double keeps
        {"[1e400]", false},                      // too large to read
        {"[-1e-400]", false},                    // too small: it would come back as zero
        {"[1, 2, 3, 9007199254740993.0]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json_numbers_held_exactly(c.text), c.exact);
    }
}

TEST(JsonNumbers, OnlyNumbersOutsideTextAreReplaced) {
    const std::string replaced = replace_json_numbers(
        R"({"a":-1.5e3,"b":"7 -2","c":[0,10],"d":1-2})",
        [](std::string_view number) { return "<" + std::string(number) + ">"; });
    EXPECT_EQ(replaced, R"({"a":<-1.5e3>,"b":"7 -2","c":[<0>,<10>],"d":1-2})");
}

}  // namespace
}  // namespace quarn
