#include "main/cli_outline.h"

#include "main/cli_grammar.h"
#include "main/cli_help.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace velmora::cli {

namespace {

bool is_builtin(const CLI::Option& option) {
  const auto& names = option.get_lnames();
  return !names.empty() && (names.front() == "help" || names.front() == "version");
}

OptionOutline option_outline(const Grammar& g, const CLI::App& app, const CLI::Option& option) {
  OptionOutline out;
  out.short_names = option.get_snames();
  out.long_names = option.get_lnames();
  out.positional = option.get_positional();
  if (!is_builtin(option)) out.value_name = option.get_type_name();
  out.help = option.get_description();
  out.default_shown = option.get_default_str();
  // As the usage line counts them: a positional taking more than one value, an option kept each time.
  out.repeated = out.positional ? option.get_expected_max() > 1
                                : option.get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll &&
                                      !out.value_name.empty();
  out.listed = !option.get_group().empty();
  for (const Grammar::Exclusion& exclusion : g.exclusions()) {
    if (exclusion.app != &app) continue;
    // Either side of an exclusion names the other.
    if (exclusion.option == &option) out.excludes.push_back(exclusion.other);
    const CLI::Option* other = app.get_option_no_throw("--" + exclusion.other);
    if (other == &option) out.excludes.push_back(exclusion.option->get_lnames().front());
  }
  Value value = g.value_of(&option);
  out.offer = value.offer;
  out.choices.assign(value.choices.begin(), value.choices.end());
  return out;
}

CommandOutline command_outline(const Grammar& g, const CLI::App& app) {
  CommandOutline out;
  out.name = app.get_name();
  out.description = app.get_description();
  out.usage = usage_line(app, nullptr, false);
  out.usage.erase(0, out.usage.find(' ') + 1);  // "Usage: "
  out.listed = app.get_parent() == nullptr || !app.get_group().empty();
  for (const CLI::Option* option : app.get_options()) out.options.push_back(option_outline(g, app, *option));
  std::ranges::stable_partition(out.options, [](const OptionOutline& o) {
    return o.long_names.empty() || (o.long_names.front() != "help" && o.long_names.front() != "version");
  });
  return out;
}

}  // namespace

std::vector<std::string> dashed_names(const OptionOutline& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.short_names) names.push_back("-" + name);
  for (const std::string& name : option.long_names) names.push_back("--" + name);
  return names;
}

const OptionOutline* first_positional(const CommandOutline& command) {
  auto found = std::ranges::find_if(command.options, &OptionOutline::positional);
  return found == command.options.end() ? nullptr : &*found;
}

std::vector<std::string> command_names(const Outline& outline) {
  std::vector<std::string> names;
  for (const CommandOutline& command : outline.commands) names.push_back(command.name);
  return names;
}

Outline command_line_outline() {
  Grammar g("velmora-studio");
  define_commands(g);
  Outline outline{.program = command_outline(g, g.app), .commands = {}};
  for (const CLI::App* sub : g.app.get_subcommands({})) outline.commands.push_back(command_outline(g, *sub));
  return outline;
}

}  // namespace velmora::cli
