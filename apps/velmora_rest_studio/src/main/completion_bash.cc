// The bash script: one function that finds the subcommand on the line, then offers the value of the option
// before the cursor, or the subcommand's options, or what its positional takes. It needs no
// bash-completion helpers.
#include "main/completion_script.h"

namespace velmora::cli {

namespace {

// The offer function and the first half of the subcommand search, cut off inside a case statement
// so that bash_completion can add branches before value_lookup closes it. In _velmora_studio_offer
// a list word is split at its last comma: "cli,js" moves "cli," into before and completes "js",
// giving "cli,json". compgen -P puts before in front of each match, and mapfile takes one match
// per line, so a file name with a space stays one entry.
constexpr std::string_view preamble =
    R"(# bash completion for velmora-studio                           -*- shell-script -*-
# Written by `velmora-studio completion bash` from the program's command line.

# Sets COMPREPLY to what $1 offers for the word $3 (after the text $4 kept in front of it): path, choice
# (one of the words $2) or list (of them, comma-separated).
_velmora_studio_offer() {
  local word=$3 before=$4
  case $1 in
    path)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -P "$before" -f -- "$word") ;;
    choice)
      mapfile -t COMPREPLY < <(compgen -P "$before" -W "$2" -- "$word") ;;
    list)
      [[ $word == *,* ]] && before+=${word%,*},
      mapfile -t COMPREPLY < <(compgen -P "$before" -W "$2" -- "${word##*,}") ;;
  esac
}

_velmora_studio() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= command= i
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # The subcommand is the first word that is neither an option nor an option's value.
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
)";

// Starts with the branch for the remaining options, so it must follow the branches that skip a
// value: bash takes the first pattern that matches. When a value is typed, the words "--name",
// "=", "x" lead to the option two words back, while an unsplit "--name=x" gives option "--name",
// before "--name=" and cur "x"; cur is assigned last because the other two are cut from it.
constexpr std::string_view value_lookup = R"(      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  # The option whose value is being typed: "--name=value" comes as three words where "=" breaks words.
  local option=$prev before=
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*} before=${cur%%=*}= cur=${cur#*=}
  fi
  local options= positional= choices=
  case $command in
)";

// Reached when no option's branch has returned: a word starting with a dash, or a command without
// an offered positional, gets the option names.
constexpr std::string_view ending = R"(  esac
  if [[ $cur == -* || -z $positional ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    _velmora_studio_offer "$positional" "$choices" "$cur"
  fi
}

complete -F _velmora_studio velmora-studio
)";

std::string offer_name(Offer offer) {
  switch (offer) {
    case Offer::path:
      return "path";
    case Offer::choice:
    // Subcommand names are a fixed word list to the script, so they share the choice kind;
    // choices_of supplies them.
    case Offer::command:
      return "choice";
    case Offer::choice_list:
      return "list";
    case Offer::nothing:
      break;
  }
  return "";
}

std::vector<std::string> choices_of(const OptionOutline& option, const Outline& outline) {
  return option.offer == Offer::command ? command_names(outline) : option.choices;
}

// The lines of one subcommand's branch (or the program's, for the empty name).
std::string branch(const CommandOutline& command, const std::string& name, const Outline& outline) {
  std::vector<std::string> options;
  std::string values;
  for (const OptionOutline& option : command.options) {
    if (option.positional) continue;
    std::vector<std::string> names = dashed_names(option);
    options.insert(options.end(), names.begin(), names.end());
    // A flag takes no value, so it gets no branch and the word after it is completed as usual.
    if (option.value_name.empty()) continue;
    // A free-text value offers nothing: no options or files while it is typed.
    std::string what = offer_name(option.offer);
    values += "        " + joined(names, "|") + ") ";
    // An empty choice list still prints as '', which keeps "$cur" third and "$before" fourth among
    // the function's arguments.
    if (!what.empty())
      values += "_velmora_studio_offer " + what + " " +
                single_quoted(joined(choices_of(option, outline), " ")) + " \"$cur\" \"$before\"; ";
    values += "return ;;\n";
  }
  std::string out =
      "    " + single_quoted(name) + ")\n      options=" + single_quoted(joined(options, " ")) + "\n";
  if (const OptionOutline* positional = first_positional(command);
      positional != nullptr && !offer_name(positional->offer).empty())
    out += "      positional=" + offer_name(positional->offer) +
           " choices=" + single_quoted(joined(choices_of(*positional, outline), " ")) + "\n";
  if (!values.empty()) out += "      case $option in\n" + values + "      esac\n";
  return out + "      ;;\n";
}

}  // namespace

std::string bash_completion(const Outline& outline) {
  // In the skip branches below, i moves to the option's value and the loop's own i++ moves past
  // it: the words "--name", "=", "x" need two steps, "--name", "x" one.
  std::string out(preamble);
  // The program's own options that take a value: their value is no subcommand.
  for (const OptionOutline& option : outline.program.options)
    if (!option.positional && !option.value_name.empty())
      out += "      " + joined(dashed_names(option), "|") +
             ") [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++)); ((i++)) ;;\n";
  out += value_lookup;
  // A copy, since the outline is const and the extra positional is meant for this script's
  // empty-name branch alone.
  CommandOutline program = outline.program;
  // Without a subcommand, the line takes one.
  OptionOutline command_word;
  command_word.positional = true;
  command_word.offer = Offer::command;
  program.options.push_back(command_word);
  out += branch(program, "", outline);
  for (const CommandOutline& command : outline.commands) out += branch(command, command.name, outline);
  return out + std::string(ending);
}

}  // namespace velmora::cli
