#include "main/request_command.h"

#include "executor/executor.h"
#include "main/body_destination.h"
#include "main/input_file.h"
#include "main/outputs.h"
#include "main/request_output.h"
#include "main/request_parts.h"
#include "report/records_json.h"
#include "runtime/runtime.h"
#include "style/term_style.h"

#include <velmora/text/stream_write.h>

namespace velmora::cli {

namespace {

// Where the body goes when the report does not show it. A body indented on standard output is held
// instead, to be read whole.
std::optional<BodyDestination> body_destination(const Request& r) {
  std::optional<BodyDestination> destination;
  if (r.output && *r.output != "-")
    destination.emplace().path = *r.output;
  else if ((r.body_only || r.output) && !r.pretty)
    destination.emplace().path = "-";
  return destination;
}

// --body --pretty: a JSON body indented (with a final line feed), any other body byte for byte.
void print_held_body(const executor::ExecutionResult& result) {
  if (auto pretty = pretty_json(result.response_body, style::enabled()))
    text::write_out(*pretty + "\n");
  else
    text::write_out(result.raw_body ? *result.raw_body : result.response_body);
}

}  // namespace

int run_request_command(const Request& r) {
  auto sent = request_parts(r);
  if (!sent) return 2;
  TransferSetup& transfer = sent->transfer;
  const SentBody* body = &sent->body;
  transfer.settings.decode_content = r.compressed;
  transfer.settings.receive_buffer_bytes = 512 * 1024;
  transfer.settings.upload_buffer_bytes = 512 * 1024;
  if (transfer.warning) print_warning(*transfer.warning);
  // With the body alone on standard output, everything else goes to standard error.
  const bool body_to_stdout = r.body_only || r.output == "-";
  if (r.json || body_to_stdout)
    text::write_err(dispatch_line_text(sent->method, r.url, style::enabled()));
  else
    print_dispatch_line(sent->method, r.url);

  std::optional<BodyDestination> destination = body_destination(r);
  executor::RequestStreams streams;
  executor::FileBody upload;
  if (body->file) {
    upload = {.fd = body->file->fd, .offset = body->file->offset, .size = body->file->size};
    streams.upload = &upload;
  }
  streams.form = sent->form;
  if (destination) streams.sink = [&](std::string_view bytes) { return take_body(*destination, bytes); };
  executor::ExchangeRecord exchange;
  if (r.verbose) streams.exchange = &exchange;
  std::optional<std::string_view> body_view;
  if (body->bytes) body_view = *body->bytes;
  executor::HttpClient client = executor::build_http_client();
  auto outcome = runtime::block_on(executor::execute_request(
      client, sent->method, r.url, sent->headers, body_view, transfer.settings, std::move(streams)));
  if (body->file) close_regular_input(*body->file);
  if (r.verbose)
    text::write_err(exchange_text(exchange, outcome ? std::optional(outcome->body_bytes) : std::nullopt));

  bool saved = true;
  if (destination) {
    saved = finish_body(*destination, outcome.has_value());
    if (!saved) print_output_error(destination->path, *destination->error);
    // A body that could not be written stopped the transfer: that is the failure to report.
    if (!saved && !destination->holding) return 1;
    // A file that could not be opened: the body was held, and the report shows it as it would without -o.
    if (outcome && destination->holding) executor::keep_body(*outcome, std::move(destination->held));
  }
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
  std::optional<std::string> body_file;
  if (destination && saved)
    body_file = destination->path == "-" ? std::string("standard output") : shown_path(destination->path);
  if (r.json) {
    report::RequestDocumentParts parts{.body_file = body_file, .exchange = r.verbose ? &exchange : nullptr};
    text::write_out(report::render(*outcome, parts, json::Layout::compact) + "\n");
  } else {
    RequestReportParts parts{.headers = r.include, .body_file = body_file, .pretty = r.pretty};
    if (body_to_stdout) {
      if (!destination) {
        print_held_body(*outcome);
        parts.body_file = "standard output";
      }
      text::write_err(request_report_text(*outcome, style::enabled(), parts));
    } else {
      print_request_report(*outcome, parts);
    }
  }
  if (!saved) return 1;
  return r.fail && outcome->status >= 400 ? 1 : 0;
}

}  // namespace velmora::cli
