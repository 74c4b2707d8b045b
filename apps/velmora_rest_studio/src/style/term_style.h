#pragma once
// Terminal styling: ESC "[" codes "m" text ESC "[0m", decided once per process for both streams.
#include <string>
#include <string_view>

namespace velmora::style {

enum class Emphasis { none = 0, bold = 1, dimmed = 2 };
enum class Color {
  none = 0,
  black = 30,
  red,
  green,
  yellow,
  blue,
  magenta,
  cyan,
  white,
  bright_black = 90,
  bright_red,
  bright_green,
  bright_yellow,
  bright_blue,
  bright_magenta,
  bright_cyan,
  bright_white,
};

struct Style {
  Emphasis emphasis = Emphasis::none;
  Color color = Color::none;
};

// CLICOLOR_FORCE (not "0") forces on; else NO_COLOR turns off; else on when CLICOLOR is not "0" and
// standard output is a terminal. Computed on first use.
bool enabled();

// For tests: the decision from explicit inputs.
bool decide(const char* clicolor_force, const char* no_color, const char* clicolor, bool stdout_is_tty);

// The text wrapped in the style's escape sequences when `on`; the text alone otherwise.
std::string paint(std::string_view text, Style style, bool on);

}  // namespace velmora::style
