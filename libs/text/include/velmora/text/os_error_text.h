#pragma once
// The one rendering of an operating-system error number: the system's message, then the number.
#include <string>
#include <system_error>

namespace velmora::text {

// "No such file or directory (os error 2)"
inline std::string os_error_text(int number) {
  return std::system_category().message(number) + " (os error " + std::to_string(number) + ")";
}

}  // namespace velmora::text
