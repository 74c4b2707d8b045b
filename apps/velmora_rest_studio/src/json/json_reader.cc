#include "json/json_reader.h"

#include <algorithm>
#include <string>

namespace velmora::json {

namespace {

struct TooDeep {};

// Line and column (both from 1, columns in bytes) of the opening bracket that goes one level too deep.
std::pair<std::size_t, std::size_t> first_too_deep(std::string_view text) {
  std::size_t line = 1, column = 0;
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return {line, column};
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return {line, column};
}

// A fault that nlohmann lets through, described the way the fault texts above name their place.
std::string stray_byte(std::string_view text, std::size_t offset, std::string_view what) {
  auto before = text.substr(0, offset);
  auto last_break = before.rfind('\n');
  auto column = last_break == std::string_view::npos ? offset + 1 : offset - last_break;
  return "syntax error at line " + std::to_string(1 + std::ranges::count(before, '\n')) + ", column " +
         std::to_string(column) + ": unexpected " + std::string(what);
}

// nlohmann's texts start with "[json.exception.parse_error.101] "; the rest names line and column.
std::string describe(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (auto end = what.find("] "); what.starts_with("[json.exception.") && end != std::string_view::npos)
    what.remove_prefix(end + 2);
  return std::string(what);
}

}  // namespace

std::expected<nlohmann::json, std::string> read_document(std::string_view text) {
  // The callback sees each opening bracket in reading order, so a syntax fault earlier in the text is
  // still the one reported.
  auto limit_depth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        depth >= max_depth)
      throw TooDeep{};
    return true;
  };
  // nlohmann skips a leading byte order mark and takes a NUL byte for the end of the input; neither is
  // JSON white space.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(stray_byte(text, 0, "byte order mark"));
  try {
    auto document = nlohmann::json::parse(text.begin(), text.end(), limit_depth);
    // Any NUL inside the value has already failed, so one here stands after it.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
      return std::unexpected(stray_byte(text, nul, "NUL byte after the value"));
    return document;
  } catch (const TooDeep&) {
    auto [line, column] = first_too_deep(text);
    return std::unexpected("nesting deeper than " + std::to_string(max_depth) + " levels at line " +
                           std::to_string(line) + ", column " + std::to_string(column));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(describe(e));
  }
}

}  // namespace velmora::json
