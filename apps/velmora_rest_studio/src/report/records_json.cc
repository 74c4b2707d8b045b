#include "report/records_json.h"

#include <limits>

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

namespace {

// The count of resends, when there were any, after every other member: a run without them reads as before.
void retries_last(ordered_json& out, const load::LoadTestReport& r) {
  if (r.retries == 0) return;
  out.erase("retries");
  out["retries"] = r.retries;
}

}  // namespace

ordered_json to_json(const load::LoadTestReport& r) {
  ordered_json out{{"target_url", r.target_url},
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
  retries_last(out, r);
  return out;
}

ordered_json to_json(std::span<const load::ThresholdVerdict> verdicts) {
  ordered_json out = ordered_json::array();
  for (const auto& v : verdicts)
    out.push_back(ordered_json{{"expression", v.expression}, {"observed", v.observed}, {"passed", v.passed}});
  return out;
}

ordered_json to_json(const load::LoadProgress& p) {
  return ordered_json{
      {"done", p.done},
      {"failed", p.failed},
      {"total", p.total ? ordered_json(*p.total) : ordered_json(nullptr)},
      {"elapsed_secs", p.elapsed_secs},
      {"duration_secs", p.duration_secs > 0.0 ? ordered_json(p.duration_secs) : ordered_json(nullptr)},
      {"rate", p.rate}};
}

namespace {

ordered_json to_json(const collection::ImportedEndpoint& e) {
  return ordered_json{{"name", e.name},
                      {"method", e.method},
                      {"url", e.url},
                      {"description", e.description ? ordered_json(*e.description) : nullptr}};
}

// The collection's members with its endpoints left out (an empty list, the last member).
ordered_json collection_head(const collection::ImportedCollection& c) {
  return ordered_json{{"collection_name", c.collection_name},
                      {"total_endpoints", c.total_endpoints},
                      {"endpoints", ordered_json::array()}};
}

}  // namespace

ordered_json to_json(const collection::ImportedCollection& c) {
  ordered_json out = collection_head(c);
  for (const auto& e : c.endpoints) out["endpoints"].push_back(to_json(e));
  return out;
}

namespace {

ordered_json text_array(const std::vector<std::string>& texts) {
  ordered_json out = ordered_json::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

ordered_json to_json(const collection::RequestOutcome& o, bool scripts_ran) {
  const auto& r = o.response;
  ordered_json out{{"iteration", o.iteration},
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
  // A run without scripts reports as it always has.
  if (!scripts_ran) return out;
  ordered_json assertions = ordered_json::array();
  for (const script::Assertion& a : o.assertions) {
    ordered_json assertion{
        {"name", a.name}, {"passed", a.passed}, {"error", a.passed ? nullptr : ordered_json(a.error)}};
    if (a.skipped) assertion["skipped"] = true;
    assertions.push_back(std::move(assertion));
  }
  out["assertions"] = std::move(assertions);
  out["script_errors"] = text_array(o.script_errors);
  ordered_json console = ordered_json::array();
  for (const script::ConsoleLine& line : o.console)
    console.push_back({{"level", line.level}, {"text", line.text}});
  out["console"] = std::move(console);
  return out;
}

}  // namespace

ordered_json to_json(const collection::RunReport& r) {
  ordered_json requests = ordered_json::array();
  for (const auto& outcome : r.requests) requests.push_back(to_json(outcome, r.scripts_ran));
  const auto& s = r.summary;
  ordered_json slowest = nullptr;
  if (s.slowest) {
    const auto& o = r.requests[*s.slowest];
    slowest = ordered_json{{"name", o.name}, {"url", o.url}, {"latency_ms", o.response->latency_ms}};
  }
  ordered_json summary{{"requests", s.requests},
                       {"passed", s.passed},
                       {"failed", s.failed},
                       {"total_latency_ms", s.total_latency_ms},
                       {"average_latency_ms", s.average_latency_ms},
                       {"slowest", std::move(slowest)}};
  if (r.scripts_ran) {
    summary["assertions"] = s.assertions;
    summary["assertions_failed"] = s.assertions_failed;
  }
  return ordered_json{{"collection_name", r.collection_name},
                      {"iterations", r.iterations},
                      {"requests", std::move(requests)},
                      {"summary", std::move(summary)},
                      {"unresolved_variables", text_array(r.unresolved_variables)},
                      {"bailed", r.bailed}};
}

ordered_json to_json(const collection::SentRequest& r) {
  return ordered_json{{"method", r.method},
                      {"url", r.url},
                      {"headers", r.headers},
                      {"body", r.body ? ordered_json(*r.body) : nullptr}};
}

std::string render(const executor::ExecutionResult& r, json::Layout layout) {
  return json::write(to_json(r), layout);
}

namespace {

ordered_json field_pairs(const std::vector<std::pair<std::string, std::string>>& fields) {
  ordered_json out = ordered_json::array();
  for (const auto& [name, value] : fields) out.push_back(ordered_json::array({name, value}));
  return out;
}

// "Name: value" lines as [name, value] pairs.
std::vector<std::pair<std::string, std::string>> split_fields(const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (std::string_view line : lines) {
    std::size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    fields.emplace_back(line.substr(0, colon), value);
  }
  return fields;
}

void add_exchange(ordered_json& out, const executor::ExchangeRecord& x) {
  out["http_version"] = x.http_version;
  out["remote_address"] = x.remote_address;
  const executor::Timings& t = x.timings;
  out["timings"] = ordered_json{{"dns_ms", t.dns_ms},
                                {"connect_ms", t.connect_ms},
                                {"tls_ms", t.tls_ms},
                                {"first_byte_ms", t.first_byte_ms},
                                {"total_ms", t.total_ms}};
  ordered_json redirects = ordered_json::array();
  for (const auto& r : x.redirects)
    redirects.push_back(ordered_json{{"status", r.status}, {"location", r.location}});
  out["redirects"] = std::move(redirects);
  // The request line is not a field: the headers are those after it.
  std::vector<std::string> sent;
  if (!x.request_heads.empty() && !x.request_heads.back().empty())
    sent.assign(x.request_heads.back().begin() + 1, x.request_heads.back().end());
  out["request_headers"] = field_pairs(split_fields(sent));
  out["total_ms"] = t.total_ms;
  out["bytes_per_sec"] = x.bytes_per_sec;
}

}  // namespace

std::string render(const executor::ExecutionResult& r, const RequestDocumentParts& parts,
                   json::Layout layout) {
  ordered_json out = to_json(r);
  if (parts.body_file) out["body_file"] = *parts.body_file;
  if (parts.exchange != nullptr) {
    add_exchange(out, *parts.exchange);
    out["response_header_lines"] = field_pairs(r.response_header_lines);
  }
  return json::write(out, layout);
}
std::string render(const load::LoadTestReport& r, json::Layout layout) {
  return json::write(to_json(r), layout);
}
ordered_json to_json(const load::LoadTestReport& r, std::span<const load::Threshold> thresholds) {
  ordered_json out = to_json(r);
  if (!thresholds.empty()) out["thresholds"] = to_json(load::judge_thresholds(thresholds, r));
  retries_last(out, r);
  return out;
}
std::string render(const load::LoadTestReport& r, std::span<const load::Threshold> thresholds,
                   json::Layout layout) {
  return json::write(to_json(r, thresholds), layout);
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

namespace {

// A little more than the texts the answer holds, for one buffer to take it all: the pages of it left
// unwritten cost no memory, and the answer, as large as the collection's bodies, is not copied as it grows.
std::size_t size_guess(const collection::ImportedCollection& c,
                       const std::vector<collection::SentRequest>& resolved) {
  std::size_t size = 256 + c.collection_name.size();
  for (const auto& e : c.endpoints)
    size += 128 + e.name.size() + e.url.size() + (e.description ? e.description->size() : 0);
  for (const auto& r : resolved) {
    size += 64 + r.method.size() + r.url.size() + (r.body ? r.body->size() : 0);
    for (const auto& [name, value] : r.headers) size += 8 + name.size() + value.size();
  }
  return size + size / 4;
}

}  // namespace

std::string render_for_dashboard(const collection::ImportedCollection& c,
                                 std::vector<collection::SentRequest> resolved) {
  std::string out;
  out.reserve(size_guess(c, resolved));
  out += json::write(collection_head(c), json::Layout::compact);
  out.resize(out.size() - 2);  // the "]}" that ends the empty list of endpoints and the collection
  // An endpoint at a time, each request given up once written.
  for (std::size_t i = 0; i < c.endpoints.size(); ++i) {
    ordered_json endpoint = to_json(c.endpoints[i]);
    if (i < resolved.size()) {
      collection::SentRequest request = std::move(resolved[i]);  // freed at the end of the step
      endpoint["resolved"] = to_json(request);
    }
    if (i > 0) out += ',';
    out += json::write(endpoint, json::Layout::compact);
  }
  out += "]}";
  return out;
}

ordered_json to_json(const load::LoadTestReport& report, const load::LoadOptions& options) {
  ordered_json out = to_json(report);
  const std::chrono::milliseconds timeout =
      options.transfer.total_timeout.count() > 0 ? options.transfer.total_timeout : executor::default_timeout;
  // A run its duration alone bounds has always been written here with the largest count.
  const std::uint64_t total = options.total_requests.value_or(std::numeric_limits<std::uint64_t>::max());
  out["options"] = ordered_json{
      {"url", options.url},
      {"method", options.method},
      {"concurrency", options.concurrency},
      {"total_requests", total},
      {"headers", options.headers},
      {"body_bytes", options.body ? ordered_json(options.body->size()) : ordered_json(nullptr)},
      {"timeout_s", static_cast<double>(timeout.count()) / 1000.0},
      {"insecure", !options.transfer.verify},
      {"cacert", options.transfer.extra_ca_file.empty() ? ordered_json(nullptr)
                                                        : ordered_json(options.transfer.extra_ca_file)},
      {"duration_s", options.duration ? ordered_json(std::chrono::duration<double>(*options.duration).count())
                                      : ordered_json(nullptr)},
      {"rate", options.rate ? ordered_json(*options.rate) : ordered_json(nullptr)},
      {"threads", options.threads ? ordered_json(*options.threads) : ordered_json(nullptr)}};
  out["interrupted"] = report.interrupted;
  retries_last(out, report);
  return out;
}

}  // namespace velmora::report
