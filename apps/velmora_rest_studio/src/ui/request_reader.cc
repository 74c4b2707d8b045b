#include "ui/request_reader.h"

#include <velmora/text/unicode_text.h>

#include <algorithm>
#include <charconv>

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

std::size_t needed_total(const Receiver& r) {
  return r.head_end + head_terminator.size() + r.declared_length;
}

}  // namespace

std::span<char> free_space(Receiver& r) {
  if (r.received == r.buffer.size()) {
    // Grow by doubling, but never beyond what the head bound or the declared body can use, so a length
    // that never arrives costs nothing.
    std::size_t limit = r.head_complete ? needed_total(r) + 1024 : max_head_bytes + head_terminator.size();
    r.buffer.resize(std::min(r.buffer.size() * 2, limit));
  }
  return std::span<char>(r.buffer).subspan(r.received);
}

Progress take(Receiver& r, std::size_t count) {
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
    r.head_end = end;
    r.head = text::utf8_lossy(bytes.substr(0, end));
    r.declared_length = declared_length(r.head);
    if (r.declared_length > max_body_bytes) return Progress::too_large;
  }
  return r.received >= needed_total(r) ? Progress::complete : Progress::need_more;
}

ReceivedRequest received_request(Receiver r) {
  auto body_start = r.buffer.begin() + static_cast<std::ptrdiff_t>(r.head_end + head_terminator.size());
  auto body_end = r.buffer.begin() + static_cast<std::ptrdiff_t>(r.received);
  return ReceivedRequest{std::move(r.head), std::string(body_start, body_end)};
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

std::vector<std::string_view> header_values(std::string_view head, std::string_view name) {
  std::vector<std::string_view> values;
  auto lines = head_lines(head);
  // The first line is the request line, never a header.
  for (std::string_view line : std::span(lines).subspan(1)) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (text::equals_ignoring_ascii_case(text::trim(line.substr(0, colon)), name))
      values.push_back(text::trim(line.substr(colon + 1)));
  }
  return values;
}

}  // namespace velmora::ui
