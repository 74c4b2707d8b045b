#pragma once
// Terminal lines every command may write: the dashboard banner, the dispatch line, errors, warnings
// and the reading of input files. The reports of each mode have headers of their own (request_output.h,
// load_output.h, import_output.h, run_output.h).
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::cli {

// Each function writes complete lines and flushes, so a pipe sees them as they come.
void print_banner(std::uint16_t port);
void print_dispatch_line(std::string_view method, std::string_view url);
// "ERROR: " and the text: how every command reports a failure on standard error.
void print_error(std::string_view error);
// The -o file could not be written.
void print_output_error(std::string_view path, std::string_view description);
// The -c file cannot be written.
void print_cookie_jar_error(std::string_view path, std::string_view description);
void print_failure_cause(std::string_view cause);
// "WARNING: " and the text, on standard error.
void print_warning(std::string_view warning);
void print_input_error(std::string_view path, std::string_view description);
// A JSON document on one line of standard output.
void print_json_line(std::string_view json);
void print_reading_line(std::string_view shown_path);
void print_read_error(std::string_view description);
void print_parse_error(std::string_view error);

// The same rows as text (styled or not), for tests and for the print functions above.
std::string banner_text(std::uint16_t port, bool styled);
std::string dispatch_line_text(std::string_view method, std::string_view url, bool styled);
std::string error_text(std::string_view error, bool styled);
// The line after "ERROR:" saying why, in the client's own words.
std::string failure_cause_text(std::string_view cause, bool styled);
std::string warning_text(std::string_view warning, bool styled);
// A body file that cannot be read.
std::string input_error_text(std::string_view path, std::string_view description, bool styled);
std::string output_error_text(std::string_view path, std::string_view description, bool styled);
std::string cookie_jar_error_text(std::string_view path, std::string_view description, bool styled);
std::string reading_line_text(std::string_view shown_path);
std::string read_error_text(std::string_view description);
std::string parse_error_text(std::string_view error);

}  // namespace velmora::cli
