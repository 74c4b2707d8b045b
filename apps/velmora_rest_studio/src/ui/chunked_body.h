#pragma once
// A chunked request body (Transfer-Encoding: chunked) decoded as its bytes arrive, in place: the data of
// each chunk moves to the front of the receive buffer, so the buffer becomes the body without a copy.
// Line ends may be CR LF or a bare LF; chunk extensions and trailer fields are read and dropped.
#include <cstddef>
#include <span>

namespace velmora::ui {

struct ChunkedBody {
  // Where the next byte belongs; the *_lf parts follow a CR and need its LF.
  enum class Part {
    size,
    extension,
    size_lf,
    data,
    data_end,
    data_lf,
    trailer_start,
    trailer,
    trailer_lf,
    done
  };
  Part part = Part::size;
  bool size_digits = false;  // the size line has at least one digit
  std::size_t chunk_left = 0;
  std::size_t parsed = 0;   // bytes of the buffer read so far
  std::size_t decoded = 0;  // bytes of body data gathered at the front of the buffer
};

enum class ChunkedProgress { need_more, complete, malformed, too_large };

// Reads the bytes of `buffer` after `body.parsed` (all of `buffer` is in use). A chunk that would make the
// body longer than `max_body` is too large.
ChunkedProgress decode_chunks(ChunkedBody& body, std::span<char> buffer, std::size_t max_body);

}  // namespace velmora::ui
