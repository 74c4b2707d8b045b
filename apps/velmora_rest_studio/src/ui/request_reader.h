#pragma once
// One dashboard request gathered from the bytes of a connection: the head up to the first blank line,
// the body up to the declared Content-Length (or whatever arrived before the peer stopped). No I/O here:
// the connection reads into `free_space` and reports each read to `take`.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui {

inline constexpr std::size_t initial_receive_bytes = 65'536;
// Bigger heads or declared bodies are refused (413) instead of being buffered.
inline constexpr std::size_t max_head_bytes = 1'048'576;
inline constexpr std::size_t max_body_bytes = 67'108'864;

struct Receiver {
  std::vector<char> buffer = std::vector<char>(initial_receive_bytes);
  std::size_t received = 0;
  bool head_complete = false;
  std::size_t head_end = 0;  // offset of the first "\r\n\r\n", once the head is complete
  std::string head;          // the bytes before it as text, invalid UTF-8 replaced by U+FFFD
  std::size_t declared_length = 0;
};

enum class Progress { need_more, complete, too_large };

// Where the next read stores its bytes; grows the buffer when it is full.
std::span<char> free_space(Receiver& receiver);

// Records `count` bytes just read into free_space().
Progress take(Receiver& receiver, std::size_t count);

struct ReceivedRequest {
  std::string head;
  std::string body;  // raw bytes after the blank line, as many as arrived (fewer or more than declared)
};

// The request once the head is complete; the receive buffer goes with the receiver.
ReceivedRequest received_request(Receiver receiver);

// The lines of a head: split at "\n", a "\r" before it removed, the last line needing no "\n".
std::vector<std::string_view> head_lines(std::string_view head);

// The declared body length of a head: the last "content-length:" line (any letter case, the colon right
// after the name) counts; a value that is not an optional "+" and digits, white space around allowed,
// gives 0.
std::size_t declared_length(std::string_view head);

// The trimmed values of the header lines named `name` (any letter case), in order.
std::vector<std::string_view> header_values(std::string_view head, std::string_view name);

}  // namespace velmora::ui
