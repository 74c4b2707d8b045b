/*
 * Builds the command-line outline, passes it to the chosen shell's generator and prints the
 * result; the quoting and joining helpers that the generators use live here too.
 */
#include "main/completion_script.h"

#include <velmora/text/stream_write.h>

namespace velmora::cli {

std::string completion_script(std::string_view shell) {
  Outline outline = command_line_outline();
  if (shell == "zsh") return zsh_completion(outline);
  if (shell == "fish") return fish_completion(outline);
  return bash_completion(outline);
}

int run_completion_command(std::string_view shell) {
  text::write_out(completion_script(shell));
  return 0;
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  // A quote can't stand inside single quotes, so the string closes, adds an escaped quote and
  // reopens: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : std::string(separator)) + word;
  return out;
}

}  // namespace velmora::cli
