#pragma once
// The password -u leaves out, asked for on the terminal.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::cli {

// When standard input is a terminal: asks on standard error for the password of `user` and reads one
// line without echoing it. Nothing otherwise (the caller sends an empty password, as curl does).
std::optional<std::string> ask_password(std::string_view user);

}  // namespace velmora::cli
