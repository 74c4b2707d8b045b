/*
 * Adds to a load report the members that mark it as one shard's, reads such a document back into a
 * load::ShardReport, and writes the JSON of a merged report. Reading goes through Members, which
 * remembers the first fault and answers later lookups with nothing. The reader can therefore run
 * straight through the document and look at the fault once near the end, where a faulty report is
 * dropped with whatever was filled in so far.
 */
#include "report/shard_report_json.h"

#include "report/records_json.h"

#include <fmt/format.h>

#include <charconv>

namespace velmora::report {

namespace {

using nlohmann::json;

// Reads the members of one document, each checked for its type; the first fault names the member.
class Members {
 public:
  // Keeps a reference, so the document must outlive this object and the pointers that find() hands
  // out.
  explicit Members(const json& object) : object_(object) {}

  // Null always comes with a fault set, here or earlier, so callers may skip their work on null
  // without reporting anything.
  const json* find(const char* name, json::value_t type) {
    if (!fault_.empty()) return nullptr;
    auto it = object_.find(name);
    if (it == object_.end()) {
      fault_ = fmt::format("\"{}\" is missing", name);
      return nullptr;
    }
    // A count may also be stored as a signed integer, as in a document built from an int, provided
    // it is not negative. 5.0 is a float and does not pass as a count.
    bool fits = it->type() == type ||
                (type == json::value_t::number_unsigned && it->is_number_integer() && *it >= 0) ||
                (type == json::value_t::number_float && it->is_number());
    if (!fits) {
      fault_ = fmt::format("\"{}\" is not {}", name, description(type));
      return nullptr;
    }
    return &*it;
  }
  // Returns 0 on a fault, which looks like a real 0: only fault() tells them apart.
  std::uint64_t count(const char* name) {
    const json* value = find(name, json::value_t::number_unsigned);
    return value != nullptr ? value->get<std::uint64_t>() : 0;
  }
  std::string text(const char* name) {
    const json* value = find(name, json::value_t::string);
    return value != nullptr ? value->get<std::string>() : std::string();
  }
  // Keeps the first fault, so a later one that merely follows from it cannot hide the cause.
  void fail(std::string fault) {
    if (fault_.empty()) fault_ = std::move(fault);
  }
  const std::string& fault() const { return fault_; }

 private:
  static const char* description(json::value_t type) {
    switch (type) {
      case json::value_t::number_unsigned:
        return "a whole number";
      case json::value_t::string:
        return "a string";
      case json::value_t::array:
        return "an array";
      case json::value_t::boolean:
        return "true or false";
      default:
        return "an object";
    }
  }

  const json& object_;
  std::string fault_;
};

// The same rule as for counts in find(), for values inside objects and arrays. It has to pass
// before get<std::uint64_t>(), which would turn a negative number into a huge one.
bool is_count(const json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value >= 0);
}

void read_status_counts(Members& members, load::LoadTestReport& report) {
  const json* counts = members.find("status_counts", json::value_t::object);
  if (counts == nullptr) return;
  for (const auto& [code, count] : counts->items()) {
    std::uint16_t status = 0;
    // The whole name must be a number that fits 16 bits: "200" passes, "2xx" stops before its end,
    // and "70000" is out of range.
    auto [end, failure] = std::from_chars(code.data(), code.data() + code.size(), status);
    if (failure != std::errc{} || end != code.data() + code.size() || !is_count(count))
      return members.fail(fmt::format("\"status_counts\" holds \"{}\": {}", code, count.dump()));
    report.status_counts[status] = count.get<std::uint64_t>();
  }
}

void read_error_counts(Members& members, load::LoadTestReport& report) {
  const json* counts = members.find("error_counts", json::value_t::object);
  if (counts == nullptr) return;
  for (const auto& [kind, count] : counts->items()) {
    if (!is_count(count))
      return members.fail(fmt::format("\"error_counts\" holds \"{}\": {}", kind, count.dump()));
    report.error_counts[kind] = count.get<std::uint64_t>();
  }
}

void read_histogram(Members& members, load::LoadTestReport& report) {
  const json* pairs = members.find("latency_histogram", json::value_t::array);
  if (pairs == nullptr) return;
  for (const json& pair : *pairs) {
    if (!pair.is_array() || pair.size() != 2 || !is_count(pair[0]) || !is_count(pair[1]))
      return members.fail(
          fmt::format("\"latency_histogram\" holds {}, not [microseconds, count]", pair.dump()));
    auto micros = pair[0].get<std::uint64_t>();
    // Strictly ascending, so a repeated value is refused too: after [100, 3], neither [100, 1] nor
    // [90, 1] is taken.
    if (!report.latency_histogram.empty() && report.latency_histogram.back().first >= micros)
      return members.fail("\"latency_histogram\" is not in ascending order");
    report.latency_histogram.emplace_back(micros, pair[1].get<std::uint64_t>());
  }
}

executor::UtcTime read_time(Members& members, const char* name) {
  std::string text = members.text(name);
  // After any earlier fault the text is empty, and parsing it would be pointless. The time
  // returned then is only a placeholder.
  if (!members.fault().empty()) return {};
  auto time = executor::parse_utc_time(text);
  if (!time) members.fail(fmt::format("\"{}\": {}", name, time.error()));
  return time.value_or(executor::UtcTime{});
}

}  // namespace

void add_shard_members(nlohmann::ordered_json& report, load::Shard shard, executor::UtcTime started_at,
                       executor::UtcTime ended_at, const std::string& run_id,
                       std::optional<std::chrono::microseconds> clock_offset,
                       const std::string& body_sha256) {
  report["shard"] = {{"index", shard.index}, {"count", shard.count}};
  report["started_at"] = executor::format_utc_time(started_at);
  report["ended_at"] = executor::format_utc_time(ended_at);
  report["run_id"] = run_id;
  // Null when the offset is unknown, which read_shard_report() takes as none; 1500 microseconds
  // are written as 0.0015. Both branches are wrapped because ?: needs one common type.
  report["clock_offset_s"] =
      clock_offset ? nlohmann::ordered_json(std::chrono::duration<double>(*clock_offset).count())
                   : nlohmann::ordered_json(nullptr);
  report["body_sha256"] =
      body_sha256.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(body_sha256);
}

std::expected<load::ShardReport, std::string> read_shard_report(const json& document) {
  if (!document.is_object()) return std::unexpected("not a load report (not a JSON object)");
  // Asked before the other members, so that an ordinary load report gets the hint on how to
  // produce a shard's instead of a complaint about some member.
  if (!document.contains("shard"))
    return std::unexpected("not a shard's report (no \"shard\": run load with --shard and --json)");
  load::ShardReport shard;
  load::LoadTestReport& report = shard.report;
  Members members(document);
  report.target_url = members.text("target_url");
  report.total_requests = members.count("total_requests");
  report.successful = members.count("successful");
  report.failed = members.count("failed");
  read_status_counts(members, report);
  read_error_counts(members, report);
  read_histogram(members, report);
  report.protocol = members.text("protocol");
  if (const json* options = members.find("options", json::value_t::object)) {
    // Kept as text, whole and by option. dump() leaves a string its quotes, so 8 and "8" stay
    // different, and the sorted names make the text independent of the order in the document.
    shard.run_options = options->dump();
    for (const auto& [name, value] : options->items()) shard.options[name] = value.dump();
  }
  if (const json* which = members.find("shard", json::value_t::object)) {
    // A separate reader, so that its fault can be prefixed with "shard". It is looked at before
    // the range check, because a fault leaves zeros that would be reported as index 0 of 0.
    // Indexes start at 0: of 3 shards the last is 2.
    Members of_shard(*which);
    shard.shard = {of_shard.count("index"), of_shard.count("count")};
    if (!of_shard.fault().empty())
      members.fail("\"shard\": " + of_shard.fault());
    else if (shard.shard.count == 0 || shard.shard.index >= shard.shard.count)
      members.fail(fmt::format("\"shard\" names index {} of {}", shard.shard.index, shard.shard.count));
  }
  shard.started_at = read_time(members, "started_at");
  shard.ended_at = read_time(members, "ended_at");
  // Reports of earlier versions have neither; they read as uninterrupted runs without an id.
  if (document.contains("run_id")) shard.run_id = members.text("run_id");
  // Null or another type reads as no checksum, without a fault.
  if (auto body = document.find("body_sha256"); body != document.end() && body->is_string())
    shard.body_sha256 = body->get<std::string>();
  // Rounded, since a decimal fraction held as a double can lie just below the whole microsecond
  // and would lose one if cut off.
  if (auto offset = document.find("clock_offset_s"); offset != document.end() && offset->is_number())
    shard.clock_offset =
        std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(offset->get<double>()));
  if (document.contains("interrupted")) {
    if (const json* interrupted = members.find("interrupted", json::value_t::boolean))
      report.interrupted = interrupted->get<bool>();
  }
  // Has to come before the times are compared, which are placeholders after a fault.
  if (!members.fault().empty()) return std::unexpected("not a shard's report: " + members.fault());
  if (shard.ended_at < shard.started_at)
    return std::unexpected("not a shard's report: it ends before it starts");
  return shard;
}

nlohmann::ordered_json to_json(const load::MergedReport& merged) {
  nlohmann::ordered_json out = to_json(merged.report);
  // The merged run's options replace whatever the plain report wrote. Empty text is no JSON and
  // would make parse() throw, hence the empty object.
  out["options"] = merged.run_options.empty() ? nlohmann::ordered_json::object()
                                              : nlohmann::ordered_json::parse(merged.run_options);
  // With 4 shards and 1 missing, 3 are merged. The subtraction is unsigned, so the missing must
  // never outnumber the count.
  out["shards"] = {{"count", merged.shard_count},
                   {"merged", merged.shard_count - merged.missing_shards.size()},
                   {"missing", merged.missing_shards}};
  out["started_at"] = executor::format_utc_time(merged.started_at);
  out["ended_at"] = executor::format_utc_time(merged.ended_at);
  out["run_id"] = merged.run_id;
  out["interrupted"] = merged.report.interrupted;
  out["interrupted_shards"] = merged.interrupted_shards;
  out["start_spread_s"] = std::chrono::duration<double>(merged.start_spread).count();
  out["on_reference_clock"] = merged.on_reference_clock;
  out["clock_skew_s"] = std::chrono::duration<double>(merged.clock_skew).count();
  return out;
}

}  // namespace velmora::report
