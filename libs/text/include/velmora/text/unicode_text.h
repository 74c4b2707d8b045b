#pragma once
// Unicode text helpers shared by every module.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::text {

// Full Unicode upper-case mapping, locale-independent ("ﬆ" becomes "ST", "ß" becomes "SS").
std::string to_upper(std::string_view utf8);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Leading and trailing white space (Unicode sense) removed.
std::string_view trim(std::string_view utf8);

// True when the text is empty or white space only (Unicode sense).
bool is_blank(std::string_view utf8);

// Splits at runs of white space (Unicode sense); no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view utf8);

bool is_valid_utf8(std::string_view bytes);

// Bytes decoded as UTF-8, each maximal invalid subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Bytes from elsewhere made safe to show on a terminal: invalid UTF-8 replaced as by utf8_lossy, and every
// control character (C0, DEL and C1, which can start escape sequences) by "?".
std::string terminal_safe(std::string_view bytes);

// UTF-8 (invalid sequences replaced by U+FFFD) as UTF-16, and UTF-16 (unpaired surrogates replaced) as UTF-8.
std::u16string to_utf16(std::string_view bytes);
std::string from_utf16(std::u16string_view utf16);

// Same length and the same bytes once ASCII letters are folded to one case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The scalar values of UTF-8 text, each maximal invalid subpart as U+FFFD.
std::u32string scalars(std::string_view utf8);

// The version of the Unicode library (ICU) in use, e.g. "72.1".
std::string unicode_library_version();

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t scalar_count(std::string_view utf8);

// The part of valid UTF-8 text from scalar value `start` on, at most `count` of them; empty past the end.
std::string_view scalar_slice(std::string_view utf8, std::size_t start, std::size_t count);

}  // namespace velmora::text
