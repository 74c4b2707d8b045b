#include "ui/request_reader.h"

#include <velmora/text/unicode_text.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace velmora::ui {

namespace {

constexpr std::string_view head_terminator = "\r\n\r\n";

// An optional "+" then one or more ASCII digits, nothing else, within the range of size_t.
std::size_t parse_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return 0;
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() ? value : 0;
}

// The most the buffer may usefully hold: the head bound before the head is complete, the declared body
// (and a little more, as bytes beyond it are kept) afterwards. A length that never arrives costs nothing.
std::size_t buffer_limit(const Receiver& r) {
  return r.head_complete ? r.declared_length + 1024 : max_head_bytes + head_terminator.size();
}

}  // namespace

RequestHead parse_head(std::string text) {
  RequestHead head;
  auto lines = head_lines(text);
  auto tokens = text::split_white_space(lines.front());
  if (!tokens.empty()) head.method = tokens[0];
  if (tokens.size() >= 2) head.target = tokens[1];
  // The first line is the request line, never a header.
  for (std::string_view line : std::span(lines).subspan(1)) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    head.fields.push_back(HeaderField{std::string(text::trim(line.substr(0, colon))),
                                      std::string(text::trim(line.substr(colon + 1)))});
  }
  head.text = std::move(text);
  return head;
}

std::string_view target_path(const RequestHead& head) {
  return std::string_view(head.target).substr(0, head.target.find('?'));
}

std::vector<std::string_view> header_values(const RequestHead& head, std::string_view name) {
  std::vector<std::string_view> values;
  for (const HeaderField& field : head.fields)
    if (text::equals_ignoring_ascii_case(field.name, name)) values.push_back(field.value);
  return values;
}

std::span<char> read_space(Receiver& r) {
  if (r.buffer.empty()) r.buffer.resize(initial_receive_bytes);
  if (r.received == r.buffer.size()) r.buffer.resize(std::min(r.buffer.size() * 2, buffer_limit(r)));
  return std::span<char>(r.buffer).subspan(r.received);
}

Progress commit_read(Receiver& r, std::size_t count) {
  std::size_t before = r.received;
  r.received += count;
  if (!r.head_complete) {
    std::string_view bytes(r.buffer.data(), r.received);
    // Only the new bytes and the three before them can complete a terminator.
    std::size_t end = bytes.find(head_terminator, before >= 3 ? before - 3 : 0);
    if (end == std::string_view::npos) {
      return r.received >= max_head_bytes + head_terminator.size() ? Progress::too_large
                                                                   : Progress::need_more;
    }
    r.head_complete = true;
    r.head = parse_head(text::utf8_lossy(bytes.substr(0, end)));
    r.declared_length = declared_length(r.head.text);
    // From here on the buffer holds the body alone, so it can become the body without a copy.
    std::size_t body_start = end + head_terminator.size();
    std::memmove(r.buffer.data(), r.buffer.data() + body_start, r.received - body_start);
    r.received -= body_start;
    if (r.declared_length > max_body_bytes) return Progress::too_large;
  }
  return r.received >= r.declared_length ? Progress::complete : Progress::need_more;
}

ReceivedRequest received_request(Receiver r) {
  r.buffer.resize(r.received);
  return ReceivedRequest{std::move(r.head), std::move(r.buffer)};
}

std::vector<std::string_view> head_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  for (;;) {
    std::size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) return lines;
    head.remove_prefix(end + 1);
  }
}

std::size_t declared_length(std::string_view head) {
  constexpr std::string_view prefix = "content-length:";
  std::size_t length = 0;
  for (std::string_view line : head_lines(head)) {
    if (!text::equals_ignoring_ascii_case(line.substr(0, prefix.size()), prefix)) continue;
    std::string_view value = line.substr(prefix.size());
    value = value.substr(0, value.find(':'));
    length = parse_length(text::trim(value));
  }
  return length;
}

}  // namespace velmora::ui
