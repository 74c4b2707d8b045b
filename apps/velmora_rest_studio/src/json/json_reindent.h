#pragma once
// A JSON text laid out again, token by token, for people to read: indented as json_writer's indented
// layout (two spaces, ": " after keys, "{}" and "[]" when empty), with every string and number exactly as
// written, since the text is never read into values (no number is rounded, no escape rewritten).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::json {

enum class TokenKind { key, string, number, literal, punctuation };

// How a token is written: its text, or its text with decoration (terminal colours, say).
using TokenPainter = std::function<std::string(TokenKind kind, std::string_view token)>;

// The text indented, when it is one JSON document (white space around it allowed); nothing otherwise.
std::optional<std::string> reindented(std::string_view text, const TokenPainter& paint);

}  // namespace velmora::json
