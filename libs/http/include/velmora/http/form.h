#pragma once
// Form bodies: the percent-encoding of URL-encoded ones.
#include <string>
#include <string_view>

namespace velmora::http {

// Every byte but the unreserved characters (letters, digits, "-._~") as %XX, as libcurl escapes them.
std::string percent_encoded(std::string_view text);

}  // namespace velmora::http
