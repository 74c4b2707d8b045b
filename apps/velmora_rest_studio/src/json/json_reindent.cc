#include "json/json_reindent.h"

#include <nlohmann/json.hpp>

namespace velmora::json {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && is_space(text[i])) ++i;
  return i;
}

// The end of the string literal that starts at `i` (one past its closing quote).
std::size_t string_end(std::string_view text, std::size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return i + 1;
  }
  return text.size();
}

// The end of a number or of true, false and null.
std::size_t bare_end(std::string_view text, std::size_t i) {
  while (i < text.size() && !is_space(text[i]) && text[i] != ',' && text[i] != ']' && text[i] != '}') ++i;
  return i;
}

}  // namespace

std::optional<std::string> reindented(std::string_view text, const TokenPainter& paint) {
  // Checked whole first (nlohmann's strict grammar, UTF-8 included), so that the layout below may trust it.
  if (!nlohmann::json::accept(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  std::size_t depth = 0;
  auto new_line = [&] { out.append("\n").append(2 * depth, ' '); };
  for (std::size_t i = skip_space(text, 0); i < text.size(); i = skip_space(text, i)) {
    char c = text[i];
    if (c == '{' || c == '[') {
      std::size_t next = skip_space(text, i + 1);
      char close = c == '{' ? '}' : ']';
      if (next < text.size() && text[next] == close) {
        out += paint(TokenKind::punctuation, c == '{' ? "{}" : "[]");
        i = next + 1;
        continue;
      }
      out += paint(TokenKind::punctuation, text.substr(i, 1));
      ++depth;
      new_line();
      ++i;
    } else if (c == '}' || c == ']') {
      --depth;
      new_line();
      out += paint(TokenKind::punctuation, text.substr(i, 1));
      ++i;
    } else if (c == ',') {
      out += paint(TokenKind::punctuation, ",");
      new_line();
      ++i;
    } else if (c == ':') {
      out += paint(TokenKind::punctuation, ":");
      out += ' ';
      ++i;
    } else if (c == '"') {
      std::size_t end = string_end(text, i);
      std::size_t after = skip_space(text, end);
      bool key = after < text.size() && text[after] == ':';
      out += paint(key ? TokenKind::key : TokenKind::string, text.substr(i, end - i));
      i = end;
    } else {
      std::size_t end = bare_end(text, i);
      bool literal = c == 't' || c == 'f' || c == 'n';
      out += paint(literal ? TokenKind::literal : TokenKind::number, text.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

}  // namespace velmora::json
