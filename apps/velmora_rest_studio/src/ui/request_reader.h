#pragma once
// One dashboard request gathered from the bytes of a connection: the head up to the first blank line
// (lines may end in CR LF or a bare LF, as nginx takes them), parsed once into its request line and header
// fields, then the body up to the declared Content-Length (or whatever arrived before the peer stopped),
// or a chunked body to its last chunk. No I/O here: the connection reads into `read_space` and reports
// each read to `commit_read`.
#include "ui/chunked_body.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui {

// The first read gets this much room; the buffer then grows only with what arrives.
inline constexpr std::size_t initial_receive_bytes = 4'096;
// Bigger heads or declared bodies are refused (413) instead of being buffered.
inline constexpr std::size_t max_head_bytes = 1'048'576;
inline constexpr std::size_t max_body_bytes = 67'108'864;

struct HeaderField {
  std::string name;   // trimmed, letter case as sent
  std::string value;  // trimmed
};

struct RequestHead {
  std::string text;    // the bytes before the blank line as text, invalid UTF-8 replaced by U+FFFD
  std::string method;  // first token of the request line, empty when there is none
  std::string target;  // second token, empty when there is none
  std::vector<HeaderField> fields;  // the lines after the request line that hold a colon, in order
};

// A head text split once: tokens of the request line at white space (Unicode sense), header lines at
// their first colon.
RequestHead parse_head(std::string text);

// The target without its query.
std::string_view target_path(const RequestHead& head);

// The values of the header fields named `name` (any letter case), in order.
std::vector<std::string_view> header_values(const RequestHead& head, std::string_view name);

struct Receiver {
  // Empty until the first read; while the head is incomplete it holds the head bytes, afterwards only
  // body bytes (the head is moved out once complete).
  std::string buffer;
  std::size_t received = 0;  // bytes of `buffer` in use
  bool head_complete = false;
  RequestHead head;
  // The Content-Length; for a chunked body the most it may take (its framing counts).
  std::size_t declared_length = 0;
  bool chunked = false;
  ChunkedBody chunks;
};

// bad_request: two different Content-Length values, a length and Transfer-Encoding together, or a chunked
// body out of shape; not_implemented: a transfer coding other than chunked alone.
enum class Progress { need_more, complete, too_large, bad_request, not_implemented };

// Where the next read stores its bytes; allocates or grows the buffer when it is full.
std::span<char> read_space(Receiver& receiver);

// Records `count` bytes just read into read_space().
Progress commit_read(Receiver& receiver, std::size_t count);

struct ReceivedRequest {
  RequestHead head;
  std::string body;  // raw bytes after the blank line, as many as arrived (fewer or more than declared)
};

// The request once the head is complete; the receive buffer becomes the body without a copy (a chunked
// body: its data alone).
ReceivedRequest received_request(Receiver receiver);

// The lines of a head: split at "\n", a "\r" before it removed, the last line needing no "\n".
std::vector<std::string_view> head_lines(std::string_view head);

// The declared body length of a head: the last "content-length:" line (any letter case, the colon right
// after the name) counts; a value that is not an optional "+" and digits, white space around allowed,
// gives 0.
std::size_t declared_length(std::string_view head);

}  // namespace velmora::ui
