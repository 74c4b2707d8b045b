/*
 * Walks UTF-8 and UTF-16 one code point at a time with ICU's macros and builds trimming,
 * splitting, repair and conversion on those steps. Trimmed text, split pieces and scalar slices
 * are views into the argument, so the caller's buffer must outlive them. Where text is decoded
 * into a result, an ill-formed sequence becomes U+FFFD instead of raising an error; the validity
 * check returns false at the first one.
 */
#include "velmora/text/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <unicode/uversion.h>

#include <algorithm>

namespace velmora::text {

namespace {

bool is_ascii(std::string_view s) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass as
  // ASCII.
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Decodes the scalar at `i` of valid UTF-8 and advances `i`.
char32_t next_scalar(std::string_view s, std::size_t& i) {
  UChar32 c = 0;
  auto length = static_cast<int32_t>(s.size());
  auto index = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), index, length, c);
  i = static_cast<std::size_t>(index);
  // An ill-formed sequence still advances the index, so callers' loops end, and U+FFFD is not
  // white space, so trimming stops there.
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

}  // namespace

std::string to_upper(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale keeps the result independent of the system's settings; Turkish rules would
  // turn "i" into "İ".
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_white_space(char32_t c) {
  // Tab to carriage return and the space are the only White_Space characters below 0x80, so ICU is
  // asked just for the rest.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

std::string_view trim(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_scalar(utf8, next))) break;
    begin = next;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    // Step back to the start of the previous scalar.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
    // Decoding advances its index, so a copy is used and start remains available as the new end.
    std::size_t probe = start;
    if (!is_white_space(next_scalar(utf8, probe))) break;
    // For "a" followed by U+3000 (four bytes), start steps back from 3 to 1, and end becomes 1.
    end = start;
  }
  return utf8.substr(begin, end - begin);
}

bool is_blank(std::string_view utf8) {
  return trim(utf8).empty();
}

std::vector<std::string_view> split_white_space(std::string_view utf8) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0, piece_start = 0;
  bool in_piece = false;
  while (i < utf8.size()) {
    std::size_t start = i;
    bool space = is_white_space(next_scalar(utf8, i));
    if (space && in_piece) {
      // In " ab c" the piece starts at 1 and the space is at 3, so two bytes are taken: "ab".
      pieces.push_back(utf8.substr(piece_start, start - piece_start));
      in_piece = false;
    } else if (!space && !in_piece) {
      piece_start = start;
      in_piece = true;
    }
  }
  // The last piece has no white space after it to close it in the loop.
  if (in_piece) pieces.push_back(utf8.substr(piece_start));
  return pieces;
}

bool is_valid_utf8(std::string_view bytes) {
  auto length = static_cast<int32_t>(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (int32_t i = 0; i < length;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(p, i, length, c);
    // ICU also rejects overlong forms and encoded surrogates here.
    if (c < 0) return false;
  }
  return true;
}

namespace {

// Each ill-formed sequence becomes U+FFFD (U8_NEXT consumes one maximal subpart per ill-formed sequence,
// the replacement practice of Unicode); with `controls`, each control character (C0, DEL, C1) becomes "?".
std::string rewritten(std::string_view bytes, bool controls) {
  std::string out;
  out.reserve(bytes.size() + 16);
  auto length = static_cast<int32_t>(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (int32_t i = 0; i < length;) {
    // Kept so that a well-formed sequence is copied as its own bytes.
    int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(p, i, length, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else if (controls && (c < 0x20 || (c >= 0x7F && c <= 0x9F)))
      out += '?';
    else
      out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
  }
  return out;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  // Valid text needs no replacement and is copied whole.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return rewritten(bytes, false);
}

std::string terminal_safe(std::string_view bytes) {
  // Tab and line feed count as controls too: "a\nb" becomes "a?b".
  return rewritten(bytes, true);
}

std::u16string to_utf16(std::string_view bytes) {
  std::u16string out;
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(bytes.size());
  auto length = static_cast<int32_t>(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(p, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (U_IS_BMP(c)) {
      out += static_cast<char16_t>(c);
    } else {
      // Above U+FFFF two units are needed: U+1F600 becomes D83D and DE00.
      out += static_cast<char16_t>(U16_LEAD(c));
      out += static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  return out;
}

std::string from_utf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  auto length = static_cast<int32_t>(utf16.size());
  const auto* p = reinterpret_cast<const UChar*>(utf16.data());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(p, i, length, c);
    // U16_NEXT joins proper pairs, so a surrogate left here is unpaired. It must be replaced
    // first, because U8_APPEND_UNSAFE does no checking and would encode it as ill-formed UTF-8.
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    uint8_t bytes[4];
    int32_t written = 0;
    U8_APPEND_UNSAFE(bytes, written, c);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(written));
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::ranges::equal(a, b, {}, lower, lower);
}

std::u32string scalars(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) out += next_scalar(utf8, i);
  return out;
}

std::string unicode_library_version() {
  UVersionInfo version;
  u_getVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH] = {};
  u_versionToString(version, text);
  return text;
}

std::size_t scalar_count(std::string_view utf8) {
  // Continuation bytes have the top bits 10, and each other byte starts a scalar: "aé" is 61 C3 A9
  // and counts 2.
  return static_cast<std::size_t>(
      std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string_view scalar_slice(std::string_view utf8, std::size_t start, std::size_t count) {
  // The byte where scalar `n` begins, counting from `from`; the end when there are fewer.
  auto advance = [&utf8](std::size_t from, std::size_t n) {
    std::size_t at = from;
    for (; at < utf8.size(); ++at) {
      // Continuation bytes are skipped before n is tested, so a slice does not begin or end inside
      // a scalar.
      if ((static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) continue;
      if (n == 0) break;
      --n;
    }
    return at;
  };
  std::size_t begin = advance(0, start);
  // With "aéb", start 1 and count 1, begin is 1 and end is 3, which gives "é". A start past the
  // end leaves begin at the size, where substr still works and returns nothing.
  std::size_t end = count == std::string_view::npos ? utf8.size() : advance(begin, count);
  return utf8.substr(begin, end - begin);
}

}  // namespace velmora::text
