// The fish script: `complete` lines conditioned on the subcommand found on the line.
#include "main/completion_script.h"

namespace velmora::cli {

namespace {

// Stops inside a switch so that fish_completion can add a case for each program option that takes
// a value. commandline -opc gives the words before the one being typed, and the first of them, the
// program itself, is dropped.
constexpr std::string_view preamble =
    R"(# fish completion for velmora-studio, written by `velmora-studio completion fish` from the program's
# command line.

# The subcommand on the line so far: the first word that is neither an option nor an option's value.
function __velmora_studio_command
    set -l words (commandline -opc)
    set -e words[1]
    while set -q words[1]
        switch $words[1]
)";

// The '-*' case must come after the added ones, as fish runs the first case that matches. A
// value-taking option is erased in its own case and its value by the erase after the switch;
// "--name=x" is one word and needs just the latter. In __velmora_studio_list, "cli,js" leaves
// "cli," in before, and $before$argv joins it to each choice: "cli,json", "cli,junit".
constexpr std::string_view helpers = R"(            case '-*'
            case '*'
                echo $words[1]
                return 0
        end
        set -e words[1]
    end
    return 1
end

function __velmora_studio_using -a name
    set -l command (__velmora_studio_command)
    and test "$command" = $name
end

# The choices given, after those already typed before the last comma of the word.
function __velmora_studio_list
    set -l word (commandline -ct | string replace -r -- '^-[^=]*=' '')
    set -l before (string match -r -- '^.*,' $word)
    if set -q before[1]
        printf '%s\n' $before$argv
    else
        printf '%s\n' $argv
    end
end

# Files only where a value or an argument is a path.
complete -c velmora-studio -f
)";

// Text in single quotes as fish reads it.
std::string fish_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Inside fish's single quotes a backslash is an escape before these two characters alone.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string offered(const OptionOutline& option, const Outline& outline) {
  switch (option.offer) {
    case Offer::path:
      // -F lifts the script's global -f for this one spot; -r says that the option needs a value.
      return option.positional ? " -F" : " -r -F";
    case Offer::choice:
      return " -x -a " + fish_quoted(joined(option.choices, " "));
    case Offer::choice_list:
      // Quoted, so fish runs the substitution at completion time, when the word being typed is
      // known.
      return " -x -a " + fish_quoted("(__velmora_studio_list " + joined(option.choices, " ") + ")");
    case Offer::command:
      return " -x -a " + fish_quoted(joined(command_names(outline), " "));
    case Offer::nothing:
      break;
  }
  // A free-text value still needs -x, so that no files are offered; a flag or a positional adds
  // nothing, and lines() then leaves the positional out.
  return option.value_name.empty() || option.positional ? "" : " -x";
}

std::string lines(const CommandOutline& command, const std::string& condition, const Outline& outline) {
  std::string out;
  std::string start = "complete -c velmora-studio -n " + fish_quoted(condition);
  for (const OptionOutline& option : command.options) {
    if (option.positional) {
      std::string what = offered(option, outline);
      if (!what.empty()) out += start + what + "\n";
      continue;
    }
    std::string names;
    for (const std::string& name : option.short_names) names += " -s " + name;
    for (const std::string& name : option.long_names) names += " -l " + name;
    out += start + names + offered(option, outline) + " -d " + fish_quoted(option.help) + "\n";
  }
  return out;
}

}  // namespace

std::string fish_completion(const Outline& outline) {
  std::string out(preamble);
  for (const OptionOutline& option : outline.program.options)
    if (!option.positional && !option.value_name.empty())
      out += "            case " + joined(dashed_names(option), " ") + "\n                set -e words[1]\n";
  out += helpers;
  // Holds until a subcommand is on the line, because __velmora_studio_command returns 1 when it
  // finds none.
  const std::string top = "not __velmora_studio_command";
  for (const CommandOutline& command : outline.commands)
    out += "complete -c velmora-studio -n " + fish_quoted(top) + " -a " + fish_quoted(command.name) + " -d " +
           fish_quoted(command.description) + "\n";
  out += lines(outline.program, top, outline);
  for (const CommandOutline& command : outline.commands)
    out += "\n" + lines(command, "__velmora_studio_using " + command.name, outline);
  return out;
}

}  // namespace velmora::cli
