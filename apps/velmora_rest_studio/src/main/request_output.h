#pragma once
// Terminal output of the request mode: the response report.
#include "executor/records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::cli {

// Each function writes complete lines and flushes, so a pipe sees them as they come.

// What -i and -o change in the request report.
struct RequestReportParts {
  bool headers = false;                  // the response's status line and header fields after the status
  std::optional<std::string> body_file;  // the body went to this file: named instead of shown
  bool pretty = false;                   // a JSON body shown indented (pretty_json)
};
void print_request_report(const executor::ExecutionResult& result, const RequestReportParts& parts = {});

// The same rows as text (styled or not), for tests and for the print functions above.
std::string request_report_text(const executor::ExecutionResult& result, bool styled,
                                const RequestReportParts& parts = {});

// --pretty: a body that is one JSON document, indented, its keys, strings, numbers and literals coloured
// when styling is on; nothing for any other body.
std::optional<std::string> pretty_json(std::string_view body, bool styled);

// -v, for standard error: each request head as sent after "> " (ended by a lone ">"), each redirect
// followed, and, when a response came (`body_bytes` given), its protocol, the remote address, the
// timings and the rate, each after "* ".
std::string exchange_text(const executor::ExchangeRecord& exchange, std::optional<std::uint64_t> body_bytes);

}  // namespace velmora::cli
