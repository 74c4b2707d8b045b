#pragma once
// The command line: grammar, help, version and errors.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::cli {

inline constexpr std::string_view program_version = "1.0.0";

struct Ui {
  std::uint16_t port = 3030;
};
struct Request {
  std::string method = "GET";
  std::string url;
  std::optional<std::string> data;
};
struct Load {
  std::string url;
  std::string method = "GET";
  std::uint64_t concurrency = 20;
  std::uint64_t requests = 200;
};
struct Import {
  std::string file;  // bytes as given; may hold invalid UTF-8
};
struct Mcp {};
struct Update {
  std::string descriptor;
};

using Commands = std::variant<Ui, Request, Load, Import, Mcp, Update>;

struct Cli {
  std::optional<Commands> command;
  std::uint16_t port = 3030;
};

// Help, version or a command-line error: what to print and the exit status.
struct Exit {
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// args[0] is the program path. Styled output follows the terminal styling decision when `styled`.
std::variant<Cli, Exit> parse_command_line(const std::vector<std::string>& args, bool styled);

}  // namespace velmora::cli
