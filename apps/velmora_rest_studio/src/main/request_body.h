#pragma once
// The body a request or a load run sends: the text of -d, or the bytes of --data-file ("-": standard input).
#include "main/input_file.h"
#include "main/outputs.h"

#include <expected>
#include <optional>
#include <string>

namespace velmora::cli {

// The body given by -d or read from --data-file; the error is already printed.
template <class Command>
std::expected<std::optional<std::string>, std::string> body_of(const Command& c) {
  if (!c.data_file) return c.data;
  auto bytes = read_input_bytes(*c.data_file);
  if (!bytes) {
    print_input_error(*c.data_file, bytes.error());
    return std::unexpected(bytes.error());
  }
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace velmora::cli
