#include "main/man_page.h"

#include <velmora/text/unicode_text.h>
#include <velmora/version.h>
#include "main/build_stamp.h"
#include "main/cli_outline.h"

#include <fmt/format.h>

#include <algorithm>
#include <regex>

namespace velmora::cli {

// docs/velmora-studio.1.in, embedded at build time.
extern const std::string_view MAN_PAGE_TEMPLATE;

namespace {

std::string escaped(std::string_view utf8, bool every_dash) {
  std::string out;
  bool word_start = true;
  for (char32_t c : text::scalars(utf8)) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-' && (every_dash || word_start || out.ends_with("\\-")))
      out += "\\-";
    else if (c == '@')  // by its glyph's name: "@" marks the places of the template
      out += "\\[at]";
    else if (c >= 0x80)
      out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(c));
    else
      out += static_cast<char>(c);
    word_start = c == ' ' || c == '(' || c == '[' || c == '\n';
  }
  return out;
}

// Lines of roff text at most this long, as the linters like them; roff joins them again.
constexpr std::size_t line_width = 80;

// What is typed as it is (a command, an option, a value) in bold or italic, every dash a minus sign.
std::string bold(std::string_view typed) {
  return "\\fB" + roff_typed(typed) + "\\fR";
}
std::string italic(std::string_view typed) {
  return "\\fI" + roff_typed(typed) + "\\fR";
}

// Roff text (already escaped) broken at spaces into lines of at most line_width bytes where the words
// allow; a line that would start with a dot or a quote is protected from being read as a request.
std::string text_lines(std::string_view text) {
  std::string out, line;
  auto flush = [&] {
    if (line.empty()) return;
    out += (line.front() == '.' || line.front() == '\'' ? "\\&" : "") + line + "\n";
    line.clear();
  };
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find(' ', start), text.size());
    std::string_view word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > line_width) flush();
    line += (line.empty() ? "" : " ") + std::string(word);
    start = end + 1;
  }
  flush();
  return out;
}

std::string sentence(std::string_view text) {
  std::string escaped = roff_escaped(text);
  if (!escaped.empty() && escaped.back() != '.') escaped += '.';
  return escaped;
}

std::string listed(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : ", ") + bold(word);
  return out;
}

// "\fB\-m\fR, \fB\-\-method\fR \fIMETHOD\fR", or "\fIURL\fR" for a positional.
std::string option_term(const OptionOutline& option) {
  if (option.positional) return italic(option.value_name);
  std::vector<std::string> names;
  for (const std::string& name : dashed_names(option)) names.push_back(name);
  std::string term = listed(names);
  if (!option.value_name.empty()) term += " " + italic(option.value_name);
  return term;
}

std::string option_entry(const OptionOutline& option, const Outline& outline) {
  std::string text = sentence(option.help);
  if (option.offer == Offer::choice) text += " Values: " + listed(option.choices) + ".";
  if (option.offer == Offer::choice_list) text += " Values: " + listed(option.choices) + ", comma-separated.";
  if (option.offer == Offer::command) text += " Values: " + listed(command_names(outline)) + ".";
  if (!option.default_shown.empty()) text += " Default: " + bold(option.default_shown) + ".";
  if (option.repeated && !option.positional) text += " May be given more than once.";
  for (const std::string& other : option.excludes) text += " Not with " + bold("--" + other) + ".";
  return ".TP\n" + option_term(option) + "\n" + text_lines(text);
}

// "velmora-studio request [OPTIONS] <URL>" with the words bold and the placeholders italic.
std::string synopsis_entry(const std::string& usage) {
  std::size_t words_end = std::min(usage.find(" ["), usage.find(" <"));
  std::string rest = words_end == std::string::npos ? "" : usage.substr(words_end + 1);
  rest = std::regex_replace(rest, std::regex("<([^>]+)>"), "\\fI$1\\fR");
  rest = std::regex_replace(rest, std::regex("\\[([A-Z]+)\\]"), "[\\fI$1\\fR]");
  return ".B " + roff_typed(usage.substr(0, words_end)) + "\n" + (rest.empty() ? "" : text_lines(rest));
}

std::string synopsis(const Outline& outline) {
  std::string out = synopsis_entry(outline.program.usage);
  for (const CommandOutline& command : outline.commands) out += ".br\n" + synopsis_entry(command.usage);
  return out;
}

// The arguments first, then the options, as the help shows them.
std::string options(const CommandOutline& command, const Outline& outline) {
  std::string out;
  for (bool positional : {true, false})
    for (const OptionOutline& option : command.options)
      if (option.positional == positional) out += option_entry(option, outline);
  return out;
}

std::string commands(const Outline& outline) {
  std::string out;
  for (const CommandOutline& command : outline.commands)
    out += ".SS " + roff_typed(command.name) + "\n" + synopsis_entry(command.usage) + ".PP\n" +
           text_lines(sentence(command.description)) + options(command, outline);
  return out;
}

void fill(std::string& page, std::string_view marker, const std::string& text) {
  std::size_t at = page.find(marker);
  if (at != std::string::npos) page.replace(at, marker.size(), text);
}

}  // namespace

std::string roff_escaped(std::string_view utf8) {
  return escaped(utf8, false);
}

std::string roff_typed(std::string_view utf8) {
  return escaped(utf8, true);
}

std::string man_page() {
  Outline outline = command_line_outline();
  std::string page(MAN_PAGE_TEMPLATE);
  fill(page, "@DATE@", std::string(build_stamp::date()));
  fill(page, "@VERSION@", std::string(program_version));
  fill(page, ".\\\" @SYNOPSIS@\n", synopsis(outline));
  fill(page, ".\\\" @OPTIONS@\n", options(outline.program, outline));
  fill(page, ".\\\" @COMMANDS@\n", commands(outline));
  return page;
}

}  // namespace velmora::cli
