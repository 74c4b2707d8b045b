#include "report/records_json.h"

namespace velmora::report {

using nlohmann::ordered_json;

ordered_json to_json(const executor::ExecutionResult& r) {
  ordered_json headers = ordered_json::object();
  for (const auto& [name, value] : r.response_headers) headers[name] = value;
  return ordered_json{{"status", r.status},
                      {"status_text", r.status_text},
                      {"latency_ms", r.latency_ms},
                      {"body_bytes", r.body_bytes},
                      {"response_body", r.response_body},
                      {"response_headers", std::move(headers)}};
}

// Status code (as text, JSON keys being strings) → count, in ascending order of code.
ordered_json status_counts_json(const std::map<std::uint16_t, std::uint64_t>& counts) {
  ordered_json out = ordered_json::object();
  for (const auto& [status, count] : counts) out[std::to_string(status)] = count;
  return out;
}

ordered_json to_json(const load::LoadTestReport& r) {
  return ordered_json{{"target_url", r.target_url},
                      {"total_requests", r.total_requests},
                      {"successful", r.successful},
                      {"failed", r.failed},
                      {"elapsed_secs", r.elapsed_secs},
                      {"requests_per_sec", r.requests_per_sec},
                      {"avg_latency_ms", r.avg_latency_ms},
                      {"min_latency_ms", r.min_latency_ms},
                      {"max_latency_ms", r.max_latency_ms},
                      {"p50_ms", r.p50_ms},
                      {"p90_ms", r.p90_ms},
                      {"p99_ms", r.p99_ms},
                      {"status_counts", status_counts_json(r.status_counts)},
                      {"error_counts", r.error_counts},
                      {"latency_histogram", r.latency_histogram},
                      {"protocol", r.protocol}};
}

ordered_json to_json(const load::LoadProgress& p) {
  return ordered_json{
      {"done", p.done},
      {"failed", p.failed},
      {"total", p.total == load::no_request_limit ? ordered_json(nullptr) : ordered_json(p.total)},
      {"elapsed_secs", p.elapsed_secs},
      {"duration_secs", p.duration_secs > 0.0 ? ordered_json(p.duration_secs) : ordered_json(nullptr)},
      {"rate", p.rate}};
}

ordered_json to_json(const collection::ImportedCollection& c) {
  ordered_json endpoints = ordered_json::array();
  for (const auto& e : c.endpoints) {
    endpoints.push_back(
        ordered_json{{"name", e.name},
                     {"method", e.method},
                     {"url", e.url},
                     {"description", e.description ? ordered_json(*e.description) : nullptr}});
  }
  return ordered_json{{"collection_name", c.collection_name},
                      {"total_endpoints", c.total_endpoints},
                      {"endpoints", std::move(endpoints)}};
}

namespace {

ordered_json text_array(const std::vector<std::string>& texts) {
  ordered_json out = ordered_json::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

ordered_json to_json(const collection::RequestOutcome& o) {
  const auto& r = o.response;
  return ordered_json{{"iteration", o.iteration},
                      {"folder", text_array(o.folder_path)},
                      {"name", o.name},
                      {"method", o.method},
                      {"url", o.url},
                      {"status", r ? ordered_json(r->status) : nullptr},
                      {"status_text", r ? ordered_json(r->status_text) : nullptr},
                      {"latency_ms", r ? ordered_json(r->latency_ms) : nullptr},
                      {"size_bytes", r ? ordered_json(r->body_bytes) : nullptr},
                      {"passed", o.passed},
                      {"error", r ? nullptr : ordered_json(o.error)},
                      {"skipped", text_array(o.skipped)},
                      {"scripts_not_run", text_array(o.scripts_not_run)}};
}

}  // namespace

ordered_json to_json(const collection::RunReport& r) {
  ordered_json requests = ordered_json::array();
  for (const auto& outcome : r.requests) requests.push_back(to_json(outcome));
  const auto& s = r.summary;
  ordered_json slowest = nullptr;
  if (s.slowest) {
    const auto& o = r.requests[*s.slowest];
    slowest = ordered_json{{"name", o.name}, {"url", o.url}, {"latency_ms", o.response->latency_ms}};
  }
  return ordered_json{{"collection_name", r.collection_name},
                      {"iterations", r.iterations},
                      {"requests", std::move(requests)},
                      {"summary", ordered_json{{"requests", s.requests},
                                               {"passed", s.passed},
                                               {"failed", s.failed},
                                               {"total_latency_ms", s.total_latency_ms},
                                               {"average_latency_ms", s.average_latency_ms},
                                               {"slowest", std::move(slowest)}}},
                      {"unresolved_variables", text_array(r.unresolved_variables)},
                      {"bailed", r.bailed}};
}

std::string render(const executor::ExecutionResult& r, json::Layout layout) {
  return json::write(to_json(r), layout);
}
std::string render(const load::LoadTestReport& r, json::Layout layout) {
  return json::write(to_json(r), layout);
}
std::string render(const load::LoadProgress& p, json::Layout layout) {
  return json::write(to_json(p), layout);
}
std::string render(const collection::ImportedCollection& c, json::Layout layout) {
  return json::write(to_json(c), layout);
}

std::string render(const collection::RunReport& r, json::Layout layout) {
  return json::write(to_json(r), layout);
}

ordered_json to_json(const load::LoadTestReport& report, const load::LoadOptions& options) {
  ordered_json out = to_json(report);
  const auto timeout = options.transfer.total_timeout.count() > 0 ? options.transfer.total_timeout
                                                                  : std::chrono::milliseconds(30'000);
  out["options"] = ordered_json{
      {"url", options.url},
      {"method", options.method},
      {"concurrency", options.concurrency},
      {"total_requests", options.total_requests},
      {"headers", options.headers},
      {"body_bytes", options.body ? ordered_json(options.body->size()) : ordered_json(nullptr)},
      {"timeout_s", static_cast<double>(timeout.count()) / 1000.0},
      {"insecure", !options.transfer.verify},
      {"cacert", options.transfer.extra_ca_file.empty() ? ordered_json(nullptr)
                                                        : ordered_json(options.transfer.extra_ca_file)},
      {"duration_s", options.duration ? ordered_json(std::chrono::duration<double>(*options.duration).count())
                                      : ordered_json(nullptr)},
      {"rate", options.rate ? ordered_json(*options.rate) : ordered_json(nullptr)}};
  out["interrupted"] = report.interrupted;
  return out;
}

std::string render(const load::LoadTestReport& report, const load::LoadOptions& options,
                   json::Layout layout) {
  return json::write(to_json(report, options), layout);
}

}  // namespace velmora::report
