// The seen set of `events --follow` over a long run: each event is printed
// once, and what is remembered stays as small as the newest events.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/events.hpp"

namespace quarn {
namespace {

json event(std::int64_t at, const std::string& kind) { return {{"at", at}, {"kind", kind}}; }

// Each poll returns the platform's sliding list of the last 50 events, the
// newest two sharing one time.
json window(int poll) {
    json list = json::array();
    for (int i = std::max(1, poll - 49); i <= poll; ++i)
        list.push_back(event(i / 2, "K" + std::to_string(i)));
    return list;
}

TEST(EventsSeen, EveryEventOnceAndTheSetStaysBounded) {
    constexpr int k_polls = 20'000;
    const RunCtx ctx{"events", true};
    SeenEvents seen;
    std::size_t printed = 0;
    std::size_t largest = 0;
    testing::internal::CaptureStdout();
    for (int poll = 1; poll <= k_polls; ++poll) {
        printed += print_new_events(window(poll), seen, ctx);
        largest = std::max(largest, seen.keys.size());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, static_cast<std::size_t>(k_polls));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), k_polls);
    EXPECT_LE(largest, 2u);
    EXPECT_EQ(seen.resume_point, k_polls / 2);
}

TEST(EventsSeen, OnePollPrintsEachKeyOnceWhateverItsOrder) {
    const RunCtx ctx{"events", false};
    SeenEvents seen;
    testing::internal::CaptureStdout();
    const auto printed = print_new_events(
        json::array({event(9, "B"), event(1, "A"), event(9, "B"), json::object(), 7}), seen, ctx);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, 3u);
    EXPECT_EQ(out, "B  \nA  \n  \n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        print_new_events(json::array({event(1, "C"), event(9, "B"), event(9, "D")}), seen, ctx),
        1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "D  \n");
}

}  // namespace
}  // namespace quarn
