#include "commands/polling.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace quarn {

std::chrono::milliseconds poll_interval() {
    constexpr std::chrono::milliseconds k_default{2000};
    const char* text = std::getenv("QUARN_TEST_POLL_INTERVAL_MS");
    if (!text) return k_default;
    std::string_view view(text);
    unsigned millis = 0;
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), millis);
    if (error != std::errc{} || end != view.data() + view.size()) return k_default;
    return std::chrono::milliseconds(millis);
}

// std::this_thread::sleep_for resumes after a signal interrupts it, so the
// full pause always passes.
void sleep_for_poll() { std::this_thread::sleep_for(poll_interval()); }

}  // namespace quarn
