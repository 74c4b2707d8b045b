#include "ui/chunked_body.h"

#include <algorithm>
#include <cstring>

namespace velmora::ui {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ChunkedProgress decode_chunks(ChunkedBody& b, std::span<char> buffer, std::size_t max_body) {
  using Part = ChunkedBody::Part;
  while (b.parsed < buffer.size() && b.part != Part::done) {
    if (b.part == Part::data) {
      std::size_t take = std::min(b.chunk_left, buffer.size() - b.parsed);
      std::memmove(buffer.data() + b.decoded, buffer.data() + b.parsed, take);
      b.decoded += take;
      b.parsed += take;
      b.chunk_left -= take;
      if (b.chunk_left == 0) b.part = Part::data_end;
      continue;
    }
    char c = buffer[b.parsed++];
    switch (b.part) {
      case Part::size:
        if (int digit = hex_digit(c); digit >= 0) {
          // Checked before it grows, so the size can never overflow.
          if (b.chunk_left > (max_body - b.decoded) / 16) return ChunkedProgress::too_large;
          b.chunk_left = b.chunk_left * 16 + static_cast<std::size_t>(digit);
          if (b.chunk_left > max_body - b.decoded) return ChunkedProgress::too_large;
          b.size_digits = true;
          break;
        }
        if (!b.size_digits) return ChunkedProgress::malformed;
        if (c == ';' || c == ' ' || c == '\t')
          b.part = Part::extension;
        else if (c == '\r')
          b.part = Part::size_lf;
        else if (c == '\n')
          b.part = b.chunk_left == 0 ? Part::trailer_start : Part::data;
        else
          return ChunkedProgress::malformed;
        break;
      case Part::extension:
        if (c == '\r') b.part = Part::size_lf;
        if (c == '\n') b.part = b.chunk_left == 0 ? Part::trailer_start : Part::data;
        break;
      case Part::size_lf:
        if (c != '\n') return ChunkedProgress::malformed;
        b.part = b.chunk_left == 0 ? Part::trailer_start : Part::data;
        break;
      case Part::data_end:
        if (c == '\r') {
          b.part = Part::data_lf;
          break;
        }
        [[fallthrough]];
      case Part::data_lf:
        if (c != '\n') return ChunkedProgress::malformed;
        b.size_digits = false;
        b.part = Part::size;
        break;
      case Part::trailer_start:
        b.part = c == '\n' ? Part::done : c == '\r' ? Part::trailer_lf : Part::trailer;
        break;
      case Part::trailer:
        if (c == '\n') b.part = Part::trailer_start;
        break;
      case Part::trailer_lf:
        if (c != '\n') return ChunkedProgress::malformed;
        b.part = Part::done;
        break;
      case Part::data:
      case Part::done:
        break;
    }
  }
  return b.part == Part::done ? ChunkedProgress::complete : ChunkedProgress::need_more;
}

}  // namespace velmora::ui
