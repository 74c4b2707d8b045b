#include "main/load_command.h"

#include "collection/signing.h"
#include "executor/executor.h"
#include "executor/utc_time.h"
#include "load/load.h"
#include "load/load_request.h"
#include "load/threshold.h"
#include "main/dispatch.h"
#include "main/load_output.h"
#include "main/load_progress.h"
#include "main/outputs.h"
#include "main/request_body.h"
#include "main/start_signal.h"
#include "report/records_json.h"
#include "report/shard_report_json.h"
#include "runtime/runtime.h"
#include "style/term_style.h"

#include <velmora/text/stream_write.h>

#include <algorithm>

namespace velmora::cli {

int run_load_command(const Load& l) {
  auto body = body_of(l);
  if (!body) return 2;
  TransferSetup transfer = transfer_settings(l);
  std::optional<std::uint64_t> requests;
  if (l.requests_given) requests = l.requests;
  load::LoadOptions whole = load::load_options({.url = l.url,
                                                .method = l.method,
                                                .concurrency = l.concurrency,
                                                .total_requests = requests,
                                                .headers = l.headers,
                                                .body = std::move(*body),
                                                .transfer = std::move(transfer.settings),
                                                .streams = l.streams,
                                                .duration = l.duration,
                                                .rate = l.rate,
                                                .threads = l.threads,
                                                .no_retry = l.no_retry});
  // A shard sends its share of the run; its report still names the whole run's options.
  auto options = l.shard ? load::shard_options(whole, *l.shard) : whole;
  // A run that cannot go ahead is a usage error: refused before the banner, as the parser's errors are.
  if (!options) {
    print_error(options.error());
    return 2;
  }
  if (auto refusal = load::refuse_load_options(*options)) {
    print_error(*refusal);
    return 2;
  }
  if (transfer.warning) print_warning(*transfer.warning);
  if (l.json)
    text::write_err(load_header_text(options->url, options->concurrency, options->total_requests,
                                     style::enabled(), options->duration, options->rate));
  else
    print_load_header(options->url, options->concurrency, options->total_requests, options->duration,
                      options->rate);
  executor::HttpClient client = executor::build_http_client();
  StartSignal signal;
  if (l.wait_for) signal = wait_for_start(client, *l.wait_for, http::TransferSettings{});
  if (l.start_at) {
    auto late = executor::sleep_until(*l.start_at);
    if (late > std::chrono::microseconds{0}) print_late_start_warning(*l.start_at, late);
  }
  executor::UtcTime started = executor::utc_now();
  ProgressLine progress;
  InterruptCatcher interrupt;
  load::LoadWatch watch;
  watch.interrupt = &interrupt.interrupted();
  if (progress.active()) watch.on_progress = [&progress](const load::LoadProgress& p) { progress.draw(p); };
  auto report = runtime::block_on(load::run_load_test(client, *options, std::move(watch)));
  progress.clear();
  if (!report && l.json) {
    text::write_out(json::error_object(report.error()) + "\n");
    return 1;
  }
  if (!report) {
    print_error(report.error());
    return l.fail ? 1 : 0;
  }
  auto verdicts = load::judge_thresholds(l.thresholds, *report);
  if (l.json) {
    auto document = report::to_json(*report, whole);
    if (l.shard) {
      // The end follows from the run's own elapsed time, so that one shard merged alone reports it as is.
      auto elapsed =
          std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(report->elapsed_secs));
      std::string run_id =
          l.run_id ? *l.run_id
                   : load::derived_run_id(nlohmann::json(document["options"]).dump(),
                                          l.start_at ? executor::format_utc_time(*l.start_at) : "");
      // The body's digest, not its length alone, tells whether every shard sent the same one.
      std::string body_sha256 =
          whole.body ? collection::hex_of(collection::digest_of(collection::Digest::sha256, *whole.body))
                     : "";
      report::add_shard_members(document, *l.shard, started, started + elapsed, run_id, signal.clock_offset,
                                body_sha256);
    }
    if (!l.thresholds.empty()) document["thresholds"] = report::to_json(verdicts);
    text::write_out(json::write(document, json::Layout::compact) + "\n");
  } else {
    print_load_report(*report);
    print_streams_note(l.streams, *report);
    if (!l.thresholds.empty()) print_threshold_verdicts(verdicts);
  }
  // Requests abandoned in flight may still hold engine threads: end without running exit handlers.
  if (report->interrupted) exit_now(interrupt.exit_status());
  // A missed service level has its own status, so that a CI job tells it from a crash or a usage error.
  if (std::ranges::any_of(verdicts, [](const load::ThresholdVerdict& v) { return !v.passed; }))
    return load::threshold_missed_status;
  return l.fail && report->failed > 0 ? 1 : 0;
}

}  // namespace velmora::cli
