#pragma once
// `velmora-studio completion bash|zsh|fish`: each shell's completion script, written from the command
// line's tables. Each completes the subcommands, their options, the values of options with a fixed set of
// values, and file names where a value is a path.
#include "main/cli_outline.h"

#include <string>
#include <string_view>

namespace velmora::cli {

// The script of one of completion_shells.
std::string completion_script(std::string_view shell);

// The completion mode: the script on standard output; 0.
int run_completion_command(std::string_view shell);

std::string bash_completion(const Outline& outline);
std::string zsh_completion(const Outline& outline);
std::string fish_completion(const Outline& outline);

// The words joined by `separator`, each in single quotes as POSIX shells read them.
std::string single_quoted(std::string_view text);
std::string joined(const std::vector<std::string>& words, std::string_view separator);

}  // namespace velmora::cli
