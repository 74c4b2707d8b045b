#pragma once
// The command line as plain data: every subcommand and option with its value, help and default, read
// from the grammar's tables, for the manual page and the shell completions written from it.
#include <string>
#include <vector>

namespace velmora::cli {

// What a shell's completion offers for a value.
enum class Offer {
  nothing,      // free text: the value's name is all a shell shows
  path,         // a file name
  choice,       // one of the value's choices
  choice_list,  // the value's choices, comma-separated
  command,      // a subcommand's name
};

struct OptionOutline {
  std::vector<std::string> short_names;  // without the dash: "m"
  std::vector<std::string> long_names;   // without the dashes: "method"
  std::string value_name;                // "METHOD"; empty for a flag
  std::string help;
  std::string default_shown;
  bool positional = false;
  bool repeated = false;  // an option given more than once, or a positional taking every value left
  bool listed = true;     // shown by --help
  std::vector<std::string> excludes;  // long names of the options it cannot be used with
  Offer offer = Offer::nothing;
  std::vector<std::string> choices;
};

struct CommandOutline {
  std::string name;  // the subcommand's; the program's for the program itself
  std::string description;
  std::string usage;                   // "velmora-studio request [OPTIONS] <URL>"
  bool listed = true;                  // in the help's list of commands
  std::vector<OptionOutline> options;  // in the help's order, the help and version flags last
};

struct Outline {
  CommandOutline program;
  std::vector<CommandOutline> commands;
};

// The command line of velmora-studio.
Outline command_line_outline();

// The option's names as typed: "-m", "--method".
std::vector<std::string> dashed_names(const OptionOutline& option);

// The first positional of the command (the one a shell completes), or null.
const OptionOutline* first_positional(const CommandOutline& command);

// The names of the subcommands, in the help's order.
std::vector<std::string> command_names(const Outline& outline);

}  // namespace velmora::cli
