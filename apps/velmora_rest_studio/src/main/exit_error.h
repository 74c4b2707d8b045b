#pragma once
// The diagnostic renderings printed after "Error: " when a long-running mode fails.
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::cli {

// Os { code: 98, kind: AddrInUse, message: "Address already in use" }
std::string os_error_diagnostic(const std::error_code& error);

// The text in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted_diagnostic(std::string_view text);

}  // namespace velmora::cli
