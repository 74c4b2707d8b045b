#include "ui/request_reader.h"

#include <velmora/text/unicode_text.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace velmora::ui {

namespace {

// The longest blank line ending a head, with the line end before it: CR LF CR LF.
constexpr std::size_t longest_terminator = 4;

struct HeadEnd {
  std::size_t text_end;    // where the head's text ends
  std::size_t body_start;  // where the body starts
};

// The first empty line at or after `from`: LF, then LF or CR LF. The CR of a CR LF before it is no
// part of the head's text.
std::optional<HeadEnd> find_head_end(std::string_view bytes, std::size_t from) {
  for (std::size_t lf = bytes.find('\n', from); lf != std::string_view::npos; lf = bytes.find('\n', lf + 1)) {
    std::string_view after = bytes.substr(lf + 1);
    std::size_t blank = after.starts_with('\n') ? 1 : after.starts_with("\r\n") ? 2 : 0;
    if (blank == 0) continue;
    std::size_t text_end = lf > 0 && bytes[lf - 1] == '\r' ? lf - 1 : lf;
    return HeadEnd{text_end, lf + 1 + blank};
  }
  return std::nullopt;
}

// An optional "+" then one or more ASCII digits, nothing else, within the range of size_t.
std::optional<std::size_t> parse_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The values of the head's "content-length:" lines (any letter case, the colon right after the name), in
// order; none for a line whose value is not a length.
std::vector<std::optional<std::size_t>> length_lines(std::string_view head) {
  constexpr std::string_view prefix = "content-length:";
  std::vector<std::optional<std::size_t>> lengths;
  for (std::string_view line : head_lines(head)) {
    if (!text::equals_ignoring_ascii_case(line.substr(0, prefix.size()), prefix)) continue;
    std::string_view value = line.substr(prefix.size());
    value = value.substr(0, value.find(':'));
    lengths.push_back(parse_length(text::trim(value)));
  }
  return lengths;
}

// The most the buffer may usefully hold: the head bound before the head is complete, the declared body
// (and a little more, as bytes beyond it are kept) afterwards. A length that never arrives costs nothing.
std::size_t buffer_limit(const Receiver& r) {
  return r.head_complete ? r.declared_length + 1024 : max_head_bytes + longest_terminator;
}

// How the body is framed, from the head's Content-Length and Transfer-Encoding lines. Two lengths that
// differ, or a length beside a transfer coding, could be read otherwise by a proxy in front: refused.
Progress read_framing(Receiver& r) {
  auto lengths = length_lines(r.head.text);
  std::optional<std::size_t> length;
  for (const auto& value : lengths) {
    if (!value) continue;
    if (length && *length != *value) return Progress::bad_request;
    length = value;
  }
  auto codings = header_values(r.head, "transfer-encoding");
  if (codings.empty()) {
    r.declared_length = lengths.empty() ? 0 : lengths.back().value_or(0);
    return Progress::need_more;
  }
  if (!lengths.empty()) return Progress::bad_request;
  if (codings.size() > 1 || !text::equals_ignoring_ascii_case(codings.front(), "chunked"))
    return Progress::not_implemented;
  r.chunked = true;
  r.declared_length = max_body_bytes;
  return Progress::need_more;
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
    // Only the new bytes and the two before them can complete a blank line.
    auto end = find_head_end(bytes, before >= 2 ? before - 2 : 0);
    if (!end) {
      return r.received >= max_head_bytes + longest_terminator ? Progress::too_large : Progress::need_more;
    }
    if (end->text_end > max_head_bytes) return Progress::too_large;
    r.head_complete = true;
    r.head = parse_head(text::utf8_lossy(bytes.substr(0, end->text_end)));
    if (Progress framing = read_framing(r); framing != Progress::need_more) return framing;
    // From here on the buffer holds the body alone, so it can become the body without a copy.
    std::memmove(r.buffer.data(), r.buffer.data() + end->body_start, r.received - end->body_start);
    r.received -= end->body_start;
    if (r.declared_length > max_body_bytes) return Progress::too_large;
  }
  if (r.chunked) {
    switch (decode_chunks(r.chunks, std::span<char>(r.buffer.data(), r.received), max_body_bytes)) {
      case ChunkedProgress::complete:
        return Progress::complete;
      case ChunkedProgress::malformed:
        return Progress::bad_request;
      case ChunkedProgress::too_large:
        return Progress::too_large;
      case ChunkedProgress::need_more:
        // The framing counts against the bound too.
        return r.received >= max_body_bytes ? Progress::too_large : Progress::need_more;
    }
  }
  return r.received >= r.declared_length ? Progress::complete : Progress::need_more;
}

ReceivedRequest received_request(Receiver r) {
  r.buffer.resize(r.chunked ? r.chunks.decoded : r.received);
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
  auto lengths = length_lines(head);
  return lengths.empty() ? 0 : lengths.back().value_or(0);
}

}  // namespace velmora::ui
