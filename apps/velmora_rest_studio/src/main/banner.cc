#include "main/outputs.h"
#include "style/term_style.h"

#include <velmora/text/stream_write.h>

namespace velmora::cli {

using style::Color;
using style::Emphasis;

std::string banner_text(std::uint16_t port, bool on) {
  const std::string rule(80, '=');
  std::string out;
  out += style::paint(rule, {Emphasis::none, Color::cyan}, on) + "\n";
  out += style::paint("        \u26A1 VELMORA REST STUDIO \u26A1", {Emphasis::bold, Color::green}, on) + "\n";
  out += style::paint("     Zero-Electron \u2022 Sub-15MB RAM \u2022 Velmora Native Architecture",
                      {Emphasis::none, Color::yellow}, on) +
         "\n";
  out += style::paint(rule, {Emphasis::none, Color::cyan}, on) + "\n";
  out += "\U0001F5A5\uFE0F  Web HUD Dashboard   : " +
         style::paint("http://127.0.0.1:" + std::to_string(port), {Emphasis::bold, Color::white}, on) + "\n";
  out += "\U0001F680 Features Active      : " +
         style::paint("REST Dispatcher \u2022 Load Tester \u2022 Postman Importer",
                      {Emphasis::none, Color::bright_blue}, on) +
         "\n";
  out += style::paint(std::string(80, '-'), {Emphasis::dimmed, Color::none}, on) + "\n";
  out += "\U0001F449 Press Ctrl+C to terminate cleanly.\n\n";
  return out;
}

void print_banner(std::uint16_t port) {
  text::write_out(banner_text(port, style::enabled()));
}

}  // namespace velmora::cli
