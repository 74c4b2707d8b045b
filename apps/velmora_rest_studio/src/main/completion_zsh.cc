// The zsh script: an _arguments specification per subcommand, in a file that zsh autoloads from its
// fpath (_velmora-studio) or that can be sourced after compinit.
#include "main/completion_script.h"

namespace velmora::cli {

namespace {

// The #compdef line has to be the file's first for compinit to pick it up. The text stops inside
// the commands array, which zsh_completion fills with "name:description" entries.
constexpr std::string_view preamble = R"(#compdef velmora-studio
# zsh completion for velmora-studio, written by `velmora-studio completion zsh` from the program's command
# line.

_velmora-studio_commands() {
  local -a commands=(
)";

// ret starts at 1 and drops to 0 when an _arguments call succeeds.
constexpr std::string_view dispatch = R"(  local curcontext=$curcontext state state_descr line ret=1
  typeset -A opt_args
)";

// Autoloading runs the file's body as the first call of _velmora-studio, so the body must pass its
// arguments on to the function it has just defined; a sourced file registers the function instead.
constexpr std::string_view ending = R"(  esac
  return ret
}

if [[ $funcstack[1] == _velmora-studio ]]; then
  _velmora-studio "$@"
else
  compdef _velmora-studio velmora-studio
fi
)";

// Text inside an option's [description]: brackets and backslashes escaped.
std::string described(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Text before a colon in a specification (a message or a command's name): colons escaped.
std::string message(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string action(const OptionOutline& option) {
  switch (option.offer) {
    case Offer::path:
      return "_files";
    case Offer::choice:
      return "(" + joined(option.choices, " ") + ")";
    case Offer::choice_list:
      return "_values -s , " + message(option.value_name) + " " + joined(option.choices, " ");
    case Offer::command:
      return "_velmora-studio_commands";
    case Offer::nothing:
      break;
  }
  // A lone space makes _arguments show the message without offering matches.
  return " ";
}

bool is_builtin(const OptionOutline& option) {
  return !option.long_names.empty() &&
         (option.long_names.front() == "help" || option.long_names.front() == "version");
}

// One word of _arguments: "'(-m --method)'{-m+,--method=}'[HTTP Method]:METHOD:(GET POST)'".
std::string specification(const OptionOutline& option) {
  if (option.positional)
    return single_quoted((option.repeated ? "*:" : ":") + message(option.value_name) + ":" + action(option));
  std::vector<std::string> names = dashed_names(option);
  std::string excluded;
  // "(- *)" rules out the other options and the arguments once --help or --version is typed.
  if (is_builtin(option))
    excluded = "(- *)";
  else if (!option.repeated || !option.excludes.empty()) {
    // A repeated option must not exclude its own names, or it would be offered once; its list
    // starts empty and holds just the declared conflicts.
    std::vector<std::string> others = option.repeated ? std::vector<std::string>{} : names;
    for (const std::string& other : option.excludes) others.push_back("--" + other);
    excluded = "(" + joined(others, " ") + ")";
  }
  if (option.repeated) excluded += "*";
  const bool takes_value = !option.value_name.empty();
  // With "+" a short option's value may follow in the same word or the next; with "=" a long
  // option's value comes after the equals sign or as the next word.
  for (std::string& name : names)
    if (takes_value) name += name.starts_with("--") ? "=" : "+";
  std::string rest = "[" + described(option.help) + "]";
  if (takes_value) rest += ":" + message(option.value_name) + ":" + action(option);
  // Brace expansion gives each name its own copy of the rest.
  if (names.size() == 1) return single_quoted(excluded + names.front() + rest);
  // The braces stay outside the quotes, or zsh would not expand them. A single name is handled
  // above because zsh leaves {x} as it is.
  return (excluded.empty() ? "" : single_quoted(excluded)) + "{" + joined(names, ",") + "}" +
         single_quoted(rest);
}

std::string arguments(const CommandOutline& command, std::string_view indent, std::string_view flags = "") {
  // -s lets single-letter options be stacked, and -S ends the options at "--".
  std::string out = "_arguments -s -S" + std::string(flags);
  for (const OptionOutline& option : command.options)
    out += " \\\n" + std::string(indent) + specification(option);
  return out;
}

}  // namespace

std::string zsh_completion(const Outline& outline) {
  std::string out(preamble);
  for (const CommandOutline& command : outline.commands)
    out += "    " + single_quoted(message(command.name) + ":" + command.description) + "\n";
  out += "  )\n  _describe -t commands 'velmora-studio command' commands\n}\n\n_velmora-studio() {\n";
  out += dispatch;
  // -C lets the ->argument state change curcontext. The two colons in '*::' narrow words to the
  // non-option arguments, so words[1] is the subcommand in the case below and the nested
  // _arguments sees it in the place of the command name.
  out += "  " + arguments(outline.program, "    ", " -C") +
         " \\\n    ':command:_velmora-studio_commands' \\\n" + "    '*::argument:->argument' && ret=0\n";
  out += "  [[ $state == argument ]] || return ret\n";
  out += "  curcontext=${curcontext%:*:*}:velmora-studio-$words[1]:\n  case $words[1] in\n";
  for (const CommandOutline& command : outline.commands)
    out += "    (" + command.name + ")\n      " + arguments(command, "        ") + " && ret=0 ;;\n";
  return out + std::string(ending);
}

}  // namespace velmora::cli
