#include "main/body_destination.h"

#include "main/input_file.h"

#include <velmora/text/os_error_text.h>
#include <velmora/text/stream_write.h>

#include <cerrno>

namespace velmora::cli {

namespace {

bool to_standard_output(const BodyDestination& d) {
  return d.path == "-";
}

// Opens the file the first time; when it cannot be, the body is held for the report instead.
void open_once(BodyDestination& d) {
  if (d.fd >= 0 || d.holding || to_standard_output(d)) return;
  auto fd = open_output_file(d.path);
  if (fd) {
    d.fd = *fd;
    return;
  }
  d.error = fd.error();
  d.holding = true;
}

}  // namespace

bool take_body(BodyDestination& d, std::string_view bytes) {
  if (to_standard_output(d)) {
    if (text::write_out(bytes)) return true;
    d.error = text::os_error_text(errno);
    return false;
  }
  open_once(d);
  if (d.holding) {
    d.held.append(bytes);
    return true;
  }
  if (auto written = write_all(d.fd, bytes); !written) {
    d.error = written.error();
    return false;
  }
  return true;
}

bool finish_body(BodyDestination& d, bool response_complete) {
  if (response_complete) open_once(d);
  if (d.fd >= 0) {
    auto closed = close_output_file(d.fd);
    d.fd = -1;
    if (!closed && !d.error) d.error = closed.error();
  }
  return !d.error;
}

}  // namespace velmora::cli
