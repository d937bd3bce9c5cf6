// Moving a value out of a Result must move it: answers can be tens of
// megabytes, and a silent copy doubles the peak.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "output/result.hpp"

namespace quarn {
namespace {

struct CopyCounter {
    int* copies;
    explicit CopyCounter(int* counter) : copies(counter) {}
    CopyCounter(const CopyCounter& other) : copies(other.copies) { ++*copies; }
    CopyCounter(CopyCounter&&) noexcept = default;
    CopyCounter& operator=(const CopyCounter&) = delete;
    CopyCounter& operator=(CopyCounter&&) = delete;
};

static_assert(std::is_same_v<decltype(*std::declval<Result<std::string>>()), std::string&&>);
static_assert(std::is_same_v<decltype(*std::declval<Result<std::string>&>()), std::string&>);
// Moving out of a const result would copy, so it does not compile.
template <class R>
concept DerefMovable = requires(R r) {
    *std::move(r);
};
static_assert(!DerefMovable<const Result<std::string>>);

TEST(Result, DereferencingAnRvalueMovesTheValue) {
    int copies = 0;
    Result<CopyCounter> result(CopyCounter{&copies});
    copies = 0;
    const CopyCounter taken = *std::move(result);
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(taken.copies, &copies);
    Result<CopyCounter> other(CopyCounter{&copies});
    copies = 0;
    const CopyCounter by_value = std::move(other).value();
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(by_value.copies, &copies);
}

}  // namespace
}  // namespace quarn
