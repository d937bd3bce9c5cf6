// How an operating-system error reads inside a message: the system's own
// description, and where the message names it as such, the error number.
#pragma once

#include <string>
#include <system_error>

namespace quarn {

// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

// The description alone ("No such file or directory"), for the messages of
// the login machinery, which carry no number.
std::string os_error_description(int error_number);

}  // namespace quarn
