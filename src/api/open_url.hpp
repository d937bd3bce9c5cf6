// Shows a URL in the user's browser through the system's opener, never
// waiting for it and ignoring every failure: the caller always prints the URL
// too, so a missing opener costs nothing. Only web pages are handed over: an
// opener given file:, ssh: or an application's own scheme would run or reveal
// something on the user's machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// The scheme of a URL: the letter and the letters, digits, "+", "-" and "."
// before its first ":"; none when the URL does not begin so.
std::optional<std::string_view> url_scheme(std::string_view url);

// http or https, in any letter case.
bool is_web_url(std::string_view url);

struct Opener {
    const char* program;  // found through PATH
    // Whether the opener takes "--" to end its options. xdg-open refuses it;
    // there a web URL, which begins with its scheme, is never an option.
    bool ends_options;
};

inline constexpr Opener k_macos_opener{"open", true};
// Not `open`: on Linux that name is often openvt, which would take over a
// virtual terminal.
inline constexpr Opener k_xdg_opener{"xdg-open", false};

// The opener's arguments after the program itself, the URL last.
std::vector<std::string> opener_arguments(const Opener& opener, const std::string& url);

void open_in_browser(const std::string& url);

}  // namespace quarn
