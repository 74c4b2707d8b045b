#pragma once
// Command-line errors in our words: the parser's exceptions, arguments nobody took, options given twice or
// together, missing positionals and refused values, each followed by the usage of the subcommand concerned.
#include "main/cli.h"
#include "main/cli_grammar.h"

#include <CLI/Error.hpp>

#include <optional>
#include <string_view>

namespace velmora::cli {

// "error: MESSAGE", the usage line of `concerned` and the pointer to --help; exit status 2.
Exit usage_error(std::string_view message, const CLI::App& concerned, bool styled);

// What a parser exception means: help, version or an error.
Exit from_parse_error(const CLI::ParseError& error, const Grammar& grammar, bool styled);

// The first fault of a line the parser accepted, before any value is converted.
std::optional<Exit> line_fault(const Grammar& grammar, bool styled);

// A value its converter refused.
Exit invalid_value(const Invalid& invalid, bool styled);

}  // namespace velmora::cli
