// The seen set of `events --follow`: each event is printed once, a late one
// included, and what is remembered over a long run stays within its limit.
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
    seen.limit = 100;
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
    EXPECT_EQ(largest, 100u);
}

// A later poll prints the keys it has not printed, whatever their `at`: an
// event another component stamped earlier arrives late and still shows.
TEST(EventsSeen, EachKeyOnceWhateverItsOrderAndItsTime) {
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
        2u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "C  \nD  \n");
}

// However small the limit, an event the platform still lists is remembered.
TEST(EventsSeen, AnEventStillListedIsNeverForgotten) {
    const RunCtx ctx{"events", true};
    SeenEvents seen;
    seen.limit = 2;
    const json answer = json::array({event(1, "A"), event(2, "B"), event(3, "C"), event(4, "D")});
    testing::internal::CaptureStdout();
    EXPECT_EQ(print_new_events(answer, seen, ctx), 4u);
    EXPECT_EQ(print_new_events(answer, seen, ctx), 0u);
    testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace quarn
