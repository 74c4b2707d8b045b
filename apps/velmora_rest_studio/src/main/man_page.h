#pragma once
// The manual page velmora-studio(1) in roff (man macros): the prose of docs/velmora-studio.1.in with the
// synopsis, the options and the commands written from the command line's tables.
#include <string>
#include <string_view>

namespace velmora::cli {

std::string man_page();

// Text as roff reads it literally: backslashes escaped, a dash that starts a word (an option, "-" for
// standard input) as a minus sign, and characters beyond ASCII by their code point.
std::string roff_escaped(std::string_view utf8);

// The same for what is typed as it is (a command, an option, a value): every dash a minus sign.
std::string roff_typed(std::string_view utf8);

}  // namespace velmora::cli
