#include "main/request_command.h"

#include "executor/executor.h"
#include "main/input_file.h"
#include "main/outputs.h"
#include "main/request_body.h"
#include "main/request_output.h"
#include "report/records_json.h"
#include "runtime/runtime.h"
#include "style/term_style.h"

#include <velmora/text/stream_write.h>

namespace velmora::cli {

int run_request_command(const Request& r) {
  auto body = body_of(r);
  if (!body) return 2;
  TransferSetup transfer = transfer_settings(r);
  if (transfer.warning) print_warning(*transfer.warning);
  if (r.json)
    text::write_err(dispatch_line_text(r.method, r.url, style::enabled()));
  else
    print_dispatch_line(r.method, r.url);
  executor::HttpClient client = executor::build_http_client();
  std::optional<std::string_view> body_view;
  if (*body) body_view = **body;
  auto outcome = runtime::block_on(
      executor::execute_request(client, r.method, r.url, r.headers, body_view, transfer.settings));
  if (!outcome && r.json) {
    text::write_out(json::failure_object(outcome.error().message, outcome.error().cause) + "\n");
    return 1;
  }
  // No response at all is a failure whether or not -f was given; -f adds the 4xx and 5xx answers.
  if (!outcome) {
    print_error(outcome.error().message);
    print_failure_cause(outcome.error().cause);
    return 1;
  }
  bool saved = true;
  if (r.output) {
    const std::string& bytes = outcome->raw_body ? *outcome->raw_body : outcome->response_body;
    if (auto written = write_file_bytes(*r.output, bytes); !written) {
      print_output_error(*r.output, written.error());
      saved = false;
    }
  }
  if (r.json) {
    text::write_out(report::render(*outcome, json::Layout::compact) + "\n");
  } else {
    RequestReportParts parts{.headers = r.include, .body_file = {}};
    if (r.output && saved) parts.body_file = shown_path(*r.output);
    print_request_report(*outcome, parts);
  }
  if (!saved) return 1;
  return r.fail && outcome->status >= 400 ? 1 : 0;
}

}  // namespace velmora::cli
