/*
 * Decides whether output is styled and wraps text in escape sequences. The environment and the
 * terminal are looked at once per process, and the cached decision reaches the painting code as a
 * plain flag.
 */
#include "style/term_style.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velmora::style {

bool decide(const char* clicolor_force, const char* no_color, const char* clicolor, bool stdout_is_tty) {
  // An empty value counts as set, here and for NO_COLOR; an empty CLICOLOR leaves the choice to
  // the terminal.
  if (clicolor_force != nullptr && std::string_view(clicolor_force) != "0") return true;
  if (no_color != nullptr) return false;
  if (clicolor != nullptr && std::string_view(clicolor) == "0") return false;
  return stdout_is_tty;
}

bool enabled() {
  static const bool on = decide(std::getenv("CLICOLOR_FORCE"), std::getenv("NO_COLOR"),
                                std::getenv("CLICOLOR"), isatty(STDOUT_FILENO) == 1);
  return on;
}

std::string paint(std::string_view text, Style style, bool on) {
  if (!on || (style.emphasis == Emphasis::none && style.color == Color::none)) return std::string(text);
  std::string out = "\x1b[";
  if (style.emphasis != Emphasis::none) out += std::to_string(static_cast<int>(style.emphasis));
  if (style.color != Color::none) {
    // Bold red gives "1;31" and red alone "31".
    if (style.emphasis != Emphasis::none) out += ';';
    out += std::to_string(static_cast<int>(style.color));
  }
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

}  // namespace velmora::style
