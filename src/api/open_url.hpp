// Shows a URL in the user's browser through the system's opener, never
// waiting for it and ignoring every failure: the caller always prints the URL
// too, so a missing opener costs nothing.
#pragma once

#include <string>

namespace quarn {

void open_in_browser(const std::string& url);

}  // namespace quarn
