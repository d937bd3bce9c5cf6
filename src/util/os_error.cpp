/*
 * Turns an operating-system error number or error code into message text: the system's
 * description, with the number appended or left out.
 */
#include "util/os_error.hpp"

namespace quarn {

std::string os_error_text(int error_number) {
    // Wrapped in the system category so that both overloads share one format.
    return os_error_text(std::error_code(error_number, std::system_category()));
}

std::string os_error_text(const std::error_code& error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string os_error_description(int error_number) {
    return std::system_category().message(error_number);
}

}  // namespace quarn
