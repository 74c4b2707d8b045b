#include "main/cli_grammar.h"

#include "main/cli_help.h"
#include "main/version_report.h"

#include <CLI/CLI.hpp>

namespace velmora::cli {

Grammar::Grammar(const std::string& program) {
  app.name(program);
  app.description(std::string(top_level_description));
  app.set_help_flag("-h,--help", "Print help");
  app.set_version_flag("-V,--version", version_line(), "Print version");
  app.allow_extras();
  app.require_subcommand(0, 1);
}

CLI::Option* Grammar::bind_slot(CLI::App* target, Slot& slot, std::string_view names,
                                std::string_view value_name, std::string_view about,
                                std::string_view default_shown, Kind kind) {
  // Const: CLI11 takes a non-const string after the name as the flag's result and writes into it.
  const std::string name(names), description(about);
  if (kind == Kind::flag) return target->add_flag(name, description);
  CLI::Option* option = kind == Kind::repeated ? target->add_option(name, slot.values, description)
                                               : target->add_option(name, slot.value, description);
  // One value per occurrence, so that a repeated option never swallows the positional after it; a
  // repeated positional takes every value left.
  if (kind == Kind::repeated && !option->get_positional()) option->expected(1)->allow_extra_args(false);
  option->type_name(std::string(value_name))
      ->multi_option_policy(kind == Kind::repeated ? CLI::MultiOptionPolicy::TakeAll
                                                   : CLI::MultiOptionPolicy::TakeLast);
  if (!default_shown.empty()) option->default_str(std::string(default_shown));
  return option;
}

const Grammar::Subcommand* Grammar::parsed_subcommand() const {
  for (const Subcommand& sub : subcommands)
    if (sub.app->parsed()) return &sub;
  return nullptr;
}

const CLI::App* Grammar::concerned() const {
  if (help != nullptr && help->parsed()) return help;
  const Subcommand* sub = parsed_subcommand();
  return sub != nullptr ? sub->app : &app;
}

CLI::App* Grammar::add_subcommand(std::string_view name, std::string_view description) {
  CLI::App* sub = app.add_subcommand(std::string(name), std::string(description));
  sub->allow_extras();
  sub->set_help_flag("-h,--help", "Print help");
  return sub;
}

void Grammar::hide(std::string_view subcommand) {
  // CLI11's own mark of a hidden subcommand: no group.
  app.get_subcommand(std::string(subcommand))->group("");
}

Value Grammar::value_of(const CLI::Option* option) const {
  auto found = values_.find(option);
  if (found != values_.end()) return found->second;
  return Value("");
}

}  // namespace velmora::cli
