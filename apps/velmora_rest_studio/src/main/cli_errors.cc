#include "main/cli_errors.h"

#include "main/cli_help.h"
#include "main/version_report.h"
#include "style/term_style.h"

#include <CLI/CLI.hpp>

namespace velmora::cli {

namespace {

std::string quote(std::string_view s) {
  return "'" + std::string(s) + "'";
}

std::string display_name(const CLI::Option* option) {
  if (option->get_positional()) return "<" + option->get_type_name() + ">";
  std::string name = "--" + option->get_lnames().front();
  if (option->get_type_name().empty()) return name;
  return name + " <" + option->get_type_name() + ">";
}

bool single_valued(const CLI::Option* option) {
  return !option->get_positional() && !option->get_type_name().empty() &&
         option->get_multi_option_policy() != CLI::MultiOptionPolicy::TakeAll &&
         option->get_lnames().front() != "help";
}

}  // namespace

Exit usage_error(std::string_view message, const CLI::App& concerned, bool styled) {
  std::string text = style::paint("error:", {style::Emphasis::bold, style::Color::red}, styled) + " ";
  text += message;
  text += "\n\n" + usage_line(concerned, nullptr, styled) + "\n\nFor more information, try '--help'.\n";
  return Exit{2, {}, text};
}

Exit from_parse_error(const CLI::ParseError& error, const Grammar& g, bool styled) {
  const CLI::App* concerned = g.concerned();
  if (dynamic_cast<const CLI::CallForHelp*>(&error) != nullptr)
    return Exit{0, help_text(*concerned, styled), {}};
  if (dynamic_cast<const CLI::CallForVersion*>(&error) != nullptr) return Exit{0, version_line() + "\n", {}};
  std::string_view what = error.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // A value option at the end of the line, or followed by another option.
    std::string name(what.substr(0, what.find(':')));
    for (const CLI::Option* option : concerned->get_options())
      if (option->check_name(name) || option->get_name() == name)
        return usage_error(
            "a value is required for " + quote(display_name(option)) + " but none was supplied", *concerned,
            styled);
  }
  return usage_error(what, *concerned, styled);
}

std::optional<Exit> line_fault(const Grammar& g, bool styled) {
  const CLI::App* concerned = g.concerned();
  const bool named = concerned != &g.app;

  // Arguments nobody took.
  if (named && !concerned->remaining().empty())
    return usage_error("unexpected argument " + quote(concerned->remaining().front()) + " found", *concerned,
                       styled);
  if (!g.app.remaining().empty()) {
    const std::string extra = g.app.remaining().front();
    if (!named && !extra.starts_with("-"))
      return usage_error("unrecognized subcommand " + quote(extra), g.app, styled);
    return usage_error("unexpected argument " + quote(extra) + " found", g.app, styled);
  }

  // Single-valued options given twice.
  for (const CLI::App* app : {static_cast<const CLI::App*>(&g.app), concerned})
    for (const CLI::Option* option : app->get_options())
      if (single_valued(option) && option->count() > 1)
        return usage_error("the argument " + quote(display_name(option)) + " cannot be used multiple times",
                           *app, styled);

  // Options that exclude each other.
  for (const auto& [app, option, other_name] : g.exclusions()) {
    const CLI::Option* other = app->get_option_no_throw("--" + other_name);
    if (option->count() > 0 && other != nullptr && other->count() > 0)
      return usage_error("the argument " + quote(display_name(option)) + " cannot be used with " +
                             quote(display_name(other)),
                         *app, styled);
  }

  // Required positionals.
  for (const CLI::Option* option : concerned->get_options())
    if (option->get_positional() && option->count() == 0 && concerned != g.help)
      return usage_error("the following required arguments were not provided:\n  " + display_name(option),
                         *concerned, styled);
  return std::nullopt;
}

Exit invalid_value(const Invalid& invalid, bool styled) {
  return usage_error("invalid value " + quote(invalid.value) + " for " + quote(display_name(invalid.option)) +
                         ": " + invalid.reason,
                     *invalid.app, styled);
}

}  // namespace velmora::cli
