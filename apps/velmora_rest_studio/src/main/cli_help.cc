#include "main/cli_help.h"

#include "style/term_style.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace velmora::cli {

namespace {

bool is_builtin(const CLI::Option* option) {
  const auto& names = option->get_lnames();
  return !names.empty() && (names.front() == "help" || names.front() == "version");
}

std::string heading(std::string_view text, bool styled) {
  return style::paint(text, {style::Emphasis::bold, style::Color::none}, styled);
}

std::string command_path(const CLI::App& app) {
  std::string path = app.get_name();
  for (const CLI::App* parent = app.get_parent(); parent != nullptr; parent = parent->get_parent())
    path = parent->get_name() + " " + path;
  return path;
}

std::string option_label(const CLI::Option* option) {
  if (option->get_positional()) return "<" + option->get_type_name() + ">";
  std::string label;
  if (!option->get_snames().empty())
    label = "-" + option->get_snames().front() + ", ";
  else
    label = "    ";
  label += "--" + option->get_lnames().front();
  if (!option->get_type_name().empty() && !is_builtin(option)) label += " <" + option->get_type_name() + ">";
  return label;
}

std::string option_help(const CLI::Option* option) {
  std::string help = option->get_description();
  if (!option->get_default_str().empty()) help += " [default: " + option->get_default_str() + "]";
  return help;
}

void append_rows(std::string& out, const std::vector<std::pair<std::string, std::string>>& rows,
                 std::size_t width) {
  for (const auto& [label, help] : rows) {
    out += "  " + label + std::string(width - label.size() + 2, ' ') + help;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
  }
}

}  // namespace

std::string usage_line(const CLI::App& app, const CLI::App*, bool styled) {
  std::string usage = heading("Usage:", styled) + " " + command_path(app);
  auto options = app.get_options();
  bool has_options = std::ranges::any_of(
      options, [](const CLI::Option* o) { return !o->get_positional() && !is_builtin(o); });
  if (has_options) usage += " [OPTIONS]";
  for (const CLI::Option* o : options) {
    if (!o->get_positional()) continue;
    if (o->get_expected_max() > 1)
      usage += " [<" + o->get_type_name() + ">]...";
    else
      usage += " <" + o->get_type_name() + ">";
  }
  if (app.get_parent() == nullptr) usage += " [COMMAND]";
  // The help subcommand names its optional topics the usual way.
  if (app.get_name() == "help" && app.get_parent() != nullptr)
    usage = heading("Usage:", styled) + " " + command_path(app) + " [COMMAND]...";
  return usage;
}

std::string help_text(const CLI::App& app, bool styled) {
  std::string out = app.get_description() + "\n\n" + usage_line(app, nullptr, styled) + "\n";

  std::vector<std::pair<std::string, std::string>> commands, arguments, options;
  for (const CLI::App* sub : app.get_subcommands({}))
    if (!sub->get_group().empty()) commands.emplace_back(sub->get_name(), sub->get_description());
  if (app.get_name() == "help" && app.get_parent() != nullptr) {
    arguments.emplace_back("[COMMAND]...", "Print help for the subcommand(s)");
  } else {
    for (const CLI::Option* o : app.get_options())
      (o->get_positional() ? arguments : options).emplace_back(option_label(o), option_help(o));
  }
  // Built-in flags come last, as users expect.
  std::ranges::stable_partition(options, [](const auto& row) {
    return row.first.find("--help") == std::string::npos && row.first.find("--version") == std::string::npos;
  });

  auto width = [](const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t w = 0;
    for (const auto& row : rows) w = std::max(w, row.first.size());
    return w;
  };

  if (!commands.empty()) {
    out += "\n" + heading("Commands:", styled) + "\n";
    append_rows(out, commands, width(commands));
  }
  if (!arguments.empty()) {
    out += "\n" + heading("Arguments:", styled) + "\n";
    append_rows(out, arguments, width(arguments));
  }
  if (!options.empty()) {
    out += "\n" + heading("Options:", styled) + "\n";
    append_rows(out, options, width(options));
  }
  return out;
}

}  // namespace velmora::cli
