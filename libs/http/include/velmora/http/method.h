#pragma once
// Request methods as the program sends them: any token, upper-cased, so that PURGE, PROPFIND or a
// method of one's own reach the server as typed.
#include <expected>
#include <string>
#include <string_view>

namespace velmora::http {

// The method to send for the one typed, in ASCII upper case; why it cannot be sent when it is not a token.
std::expected<std::string, std::string> request_method(std::string_view typed);

}  // namespace velmora::http
