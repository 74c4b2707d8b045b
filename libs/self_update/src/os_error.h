#pragma once
// The system's message for an error number with the number itself, as the program shows operating-system
// errors elsewhere.
#include <string>
#include <system_error>

namespace velmora::updater::detail {

inline std::string os_error_text(int number) {
  return std::system_category().message(number) + " (os error " + std::to_string(number) + ")";
}

}  // namespace velmora::updater::detail
