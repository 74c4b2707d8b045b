#include "json/json_reader.h"

#include <velmora/text/unicode_text.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velmora::json {

namespace {

using nlohmann::json;

struct TooDeep {};
struct Duplicate {
  std::string name;
};

// Visits the bytes outside string literals in order; `visit(offset)` returns the offset to go on from.
template <class Visit>
void scan_outside_strings(std::string_view text, Visit visit) {
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      ++i;
    } else if (c == '"') {
      in_string = true;
      ++i;
    } else {
      i = visit(i);
    }
  }
}

// Line and column of a byte, both from 1, columns in bytes.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  auto before = text.substr(0, offset);
  auto last_break = before.rfind('\n');
  auto column = last_break == std::string_view::npos ? offset + 1 : offset - last_break;
  return {1 + static_cast<std::size_t>(std::ranges::count(before, '\n')), column};
}

// The offset of the opening bracket that goes one level too deep (the end when there is none).
std::size_t first_too_deep(std::string_view text) {
  int depth = 0;
  std::size_t found = text.size();
  scan_outside_strings(text, [&](std::size_t i) {
    if (text[i] == '[' || text[i] == '{') {
      if (++depth > max_depth) {
        found = i;
        return text.size();
      }
    } else if (text[i] == ']' || text[i] == '}') {
      --depth;
    }
    return i + 1;
  });
  return found;
}

// A fault that nlohmann lets through, described the way the fault texts above name their place.
std::string stray_byte(std::string_view text, std::size_t offset, std::string_view what) {
  auto [line, column] = line_and_column(text, offset);
  return "syntax error at line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": unexpected " + std::string(what);
}

// The bytes of an incomplete UTF-8 sequence at the end of `text`, if any.
std::size_t incomplete_tail(std::string_view text) {
  std::size_t continuation = 0;
  for (auto it = text.rbegin(); it != text.rend() && continuation < 4; ++it) {
    auto byte = static_cast<unsigned char>(*it);
    if ((byte & 0xC0) == 0x80) {
      ++continuation;
      continue;
    }
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > continuation + 1 ? continuation + 1 : 0;
  }
  return 0;
}

// nlohmann's texts start with "[json.exception.parse_error.101] "; the rest names line and column and
// quotes what was last read as raw bytes. It may end inside a character (cut at the character's start)
// and hold bytes that are not UTF-8 at all (replaced by U+FFFD), since every fault text is shown as UTF-8.
std::string describe(const json::exception& e) {
  std::string_view what = e.what();
  if (auto end = what.find("] "); what.starts_with("[json.exception.") && end != std::string_view::npos)
    what.remove_prefix(end + 2);
  std::string text(what);
  constexpr std::string_view quoted = "last read: '";
  if (auto open = text.find(quoted); open != std::string::npos) {
    std::size_t start = open + quoted.size();
    if (auto close = text.find("'", start); close != std::string::npos) {
      std::size_t cut = incomplete_tail(std::string_view(text).substr(start, close - start));
      text.erase(close - cut, cut);
    }
  }
  return velmora::text::utf8_lossy(text);
}

struct NumberToken {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// The number tokens outside strings, in reading order.
std::vector<NumberToken> number_tokens(std::string_view text) {
  std::vector<NumberToken> tokens;
  scan_outside_strings(text, [&](std::size_t i) {
    if (text[i] != '-' && (text[i] < '0' || text[i] > '9')) return i + 1;
    std::size_t end = std::min(text.find_first_not_of("0123456789+-.eE", i), text.size());
    tokens.push_back(NumberToken{i, end - i});
    return end;
  });
  return tokens;
}

// A number token whose value is beyond the range of a double, as the parser itself would read it.
bool overflows(std::string_view token) {
  std::string copy(token);
  return std::isinf(std::strtod(copy.c_str(), nullptr));
}

// Numbers beyond the double range: the text with each of them rewritten to a finite number of the same
// length (so positions in fault texts stay true), and which numbers, counted in reading order, they were.
struct OverflowRewrite {
  std::string text;
  std::vector<std::pair<std::size_t, bool>> numbers;  // ordinal among all numbers, negative
  std::vector<NumberToken> tokens;                    // where they stand
};

// A fault found in the rewritten text quotes what it read last, which may hold rewritten numbers: those
// are shown as they were written.
std::string with_original_numbers(std::string message, const OverflowRewrite& rewrite,
                                  std::string_view original) {
  constexpr std::string_view quoted = "last read: '";
  std::size_t quote = message.find(quoted);
  if (quote == std::string::npos) return message;
  for (auto it = rewrite.tokens.rbegin(); it != rewrite.tokens.rend(); ++it) {
    std::string_view shown = std::string_view(rewrite.text).substr(it->offset, it->length);
    std::size_t at = message.rfind(shown);
    if (at == std::string::npos || at < quote + quoted.size()) continue;
    message.replace(at, it->length, original.substr(it->offset, it->length));
  }
  return message;
}

std::optional<OverflowRewrite> rewrite_overflows(std::string_view text) {
  OverflowRewrite rewrite;
  auto tokens = number_tokens(text);
  for (std::size_t ordinal = 0; ordinal < tokens.size(); ++ordinal) {
    auto [offset, length] = tokens[ordinal];
    if (!overflows(text.substr(offset, length))) continue;
    if (rewrite.text.empty()) rewrite.text = text;
    bool first_digit = true;
    for (std::size_t i = offset; i < offset + length; ++i) {
      char& c = rewrite.text[i];
      if (c < '0' || c > '9') continue;
      // The first digit stays non-zero when it is, so no leading zero appears; all others become zero.
      if (!first_digit || c == '0')
        c = '0';
      else
        c = '1';
      first_digit = false;
    }
    rewrite.numbers.emplace_back(ordinal, text[offset] == '-');
    rewrite.tokens.push_back(tokens[ordinal]);
  }
  if (rewrite.numbers.empty()) return std::nullopt;
  return rewrite;
}

// Builds the document as the parser reads it (string values are moved, not copied), applying the rules
// above: the nesting bound, the members kept, numbers beyond range as infinities.
class DocumentBuilder {
 public:
  DocumentBuilder(const KeptMembers* kept, const std::vector<std::pair<std::size_t, bool>>* overflowed)
      : kept_(kept), overflowed_(overflowed) {
    if (kept_ != nullptr) seen_.resize(kept_->names.size());
  }

  json take() { return std::move(root_); }

  bool null() { return place(json(nullptr)); }
  bool boolean(bool value) { return place(json(value)); }
  bool number_integer(json::number_integer_t value) { return number(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return number(json(value)); }
  bool number_float(json::number_float_t value, const std::string&) { return number(json(value)); }
  bool string(std::string& value) { return place(json(std::move(value))); }
  bool binary(json::binary_t&) { return true; }  // never produced by the text format

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    key_kept_ = keeps(name);
    if (key_kept_) key_ = std::move(name);
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  bool keeps(const std::string& name) {
    if (kept_ == nullptr || (kept_->top_level_only && stack_.size() != 1)) return true;
    auto found = std::ranges::find(kept_->names, name);
    if (found == kept_->names.end()) return false;
    auto index = static_cast<std::size_t>(found - kept_->names.begin());
    if (stack_.size() == 1 && kept_->refuse_duplicates && seen_[index]) throw Duplicate{name};
    if (stack_.size() == 1) seen_[index] = true;
    return true;
  }

  // Where the next value goes: nowhere when it belongs to a dropped member (or inside one).
  json* destination_parent(bool& kept) {
    kept = stack_.empty() || (stack_.back() != nullptr && (stack_.back()->is_array() || key_kept_));
    return stack_.empty() ? nullptr : stack_.back();
  }

  json* put(json&& value) {
    bool kept = false;
    json* parent = destination_parent(kept);
    if (!kept) return nullptr;
    if (parent == nullptr) {
      root_ = std::move(value);
      return &root_;
    }
    if (parent->is_array()) {
      parent->get_ref<json::array_t&>().push_back(std::move(value));
      return &parent->get_ref<json::array_t&>().back();
    }
    // A later duplicate replaces the earlier value.
    json& slot = (*parent)[key_];
    slot = std::move(value);
    return &slot;
  }

  bool place(json&& value) {
    put(std::move(value));
    return true;
  }

  // Every number is counted, kept or not, so the count follows the text.
  bool number(json&& value) {
    if (overflowed_ != nullptr && next_overflow_ < overflowed_->size() &&
        (*overflowed_)[next_overflow_].first == numbers_) {
      double infinity = std::numeric_limits<double>::infinity();
      value = (*overflowed_)[next_overflow_].second ? -infinity : infinity;
      ++next_overflow_;
    }
    ++numbers_;
    return place(std::move(value));
  }

  bool open(json&& container) {
    if (stack_.size() >= static_cast<std::size_t>(max_depth)) throw TooDeep{};
    stack_.push_back(put(std::move(container)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  const KeptMembers* kept_;
  const std::vector<std::pair<std::size_t, bool>>* overflowed_;
  json root_;
  std::vector<json*> stack_;  // the open containers; nullptr for one being dropped
  std::string key_;
  bool key_kept_ = true;
  std::vector<bool> seen_;
  std::size_t numbers_ = 0;
  std::size_t next_overflow_ = 0;
};

std::expected<json, std::string> read(std::string_view text, const KeptMembers* kept) {
  // nlohmann skips a leading byte order mark and takes a NUL byte for the end of the input; neither is
  // JSON white space.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(stray_byte(text, 0, "byte order mark"));
  std::optional<OverflowRewrite> rewrite;
  for (;;) {
    std::string_view input = rewrite ? std::string_view(rewrite->text) : text;
    DocumentBuilder builder(kept, rewrite ? &rewrite->numbers : nullptr);
    try {
      json::sax_parse(input.begin(), input.end(), &builder);
      // Any NUL inside the value has already failed, so one here stands after it.
      if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return std::unexpected(stray_byte(text, nul, "NUL byte after the value"));
      return builder.take();
    } catch (const TooDeep&) {
      auto [line, column] = line_and_column(text, first_too_deep(text));
      return std::unexpected("nesting deeper than " + std::to_string(max_depth) + " levels at line " +
                             std::to_string(line) + ", column " + std::to_string(column));
    } catch (const Duplicate& duplicate) {
      return std::unexpected("member \"" + duplicate.name + "\" given twice");
    } catch (const json::out_of_range& e) {
      // Only a number beyond the double range gets here (406); read again with such numbers rewritten.
      // The unusual case pays for a copy of the text, the usual one none.
      if (e.id != 406 || rewrite) return std::unexpected(describe(e));
      rewrite = rewrite_overflows(text);
      if (!rewrite) return std::unexpected(describe(e));
    } catch (const json::exception& e) {
      if (rewrite) return std::unexpected(with_original_numbers(describe(e), *rewrite, text));
      return std::unexpected(describe(e));
    }
  }
}

}  // namespace

std::expected<json, std::string> read_document(std::string_view text) {
  return read(text, nullptr);
}

std::expected<json, std::string> read_document(std::string_view text, const KeptMembers& kept) {
  return read(text, &kept);
}

}  // namespace velmora::json
