#pragma once
// The body a request or a load run sends: the text of -d, or the bytes of --data-file ("-": standard input).
#include "main/cli.h"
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

// What one request sends: bytes in memory (-d, or a --data-file that is not a regular file), or a regular
// --data-file read as it is sent, so that a large upload is never held whole.
struct SentBody {
  std::optional<std::string> bytes;
  std::optional<RegularInput> file;
};

// The body of `request`; the error is already printed.
inline std::expected<SentBody, std::string> sent_body_of(const Request& r) {
  if (r.data_file) {
    auto file = open_regular_input(*r.data_file);
    if (!file) {
      print_input_error(*r.data_file, file.error());
      return std::unexpected(file.error());
    }
    if (*file) return SentBody{.bytes = {}, .file = **file};
  }
  auto bytes = body_of(r);
  if (!bytes) return std::unexpected(bytes.error());
  return SentBody{.bytes = std::move(*bytes), .file = {}};
}

}  // namespace velmora::cli
