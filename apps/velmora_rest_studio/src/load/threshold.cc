#include "load/threshold.h"

#include "executor/latency.h"
#include "load/load.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace velmora::load {

namespace {

// A word of the grammar and what it stands for.
template <typename Value>
struct Named {
  std::string_view text;
  Value value;
};

constexpr std::array<Named<ThresholdMetric>, 8> named_metrics{{
    {"avg", ThresholdMetric::average},
    {"min", ThresholdMetric::minimum},
    {"max", ThresholdMetric::maximum},
    {"errors", ThresholdMetric::error_rate},
    {"error_count", ThresholdMetric::error_count},
    {"rps", ThresholdMetric::throughput},
    {"status_4xx", ThresholdMetric::status_4xx},
    {"status_5xx", ThresholdMetric::status_5xx},
}};

// Longest first, so that "<=" is not read as "<" followed by "=".
constexpr std::array<Named<ThresholdComparison>, 5> named_comparisons{{
    {"<=", ThresholdComparison::less_equal},
    {">=", ThresholdComparison::greater_equal},
    {"==", ThresholdComparison::equal},
    {"<", ThresholdComparison::less},
    {">", ThresholdComparison::greater},
}};

bool is_latency(ThresholdMetric metric) {
  return metric == ThresholdMetric::percentile || metric == ThresholdMetric::average ||
         metric == ThresholdMetric::minimum || metric == ThresholdMetric::maximum;
}

// Digits with an optional fraction, nothing else (no sign, exponent or spaces); `rest` keeps what follows.
std::optional<double> leading_number(std::string_view text, std::string_view& rest) {
  std::size_t end = 0;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
  if (end == 0 || text[0] == '.' || text[end - 1] == '.') return std::nullopt;
  double value = 0.0;
  auto [stop, ec] = std::from_chars(text.data(), text.data() + end, value, std::chars_format::fixed);
  if (ec != std::errc() || stop != text.data() + end || !std::isfinite(value)) return std::nullopt;
  rest = text.substr(end);
  return value;
}

std::expected<std::pair<ThresholdMetric, double>, std::string> read_metric(std::string_view name) {
  for (const auto& named : named_metrics)
    if (named.text == name) return std::pair{named.value, 0.0};
  if (name.size() > 1 && name[0] == 'p') {
    std::string_view rest;
    auto percent = leading_number(name.substr(1), rest);
    if (!percent || !rest.empty())
      return std::unexpected(
          fmt::format("unknown percentile '{}' (expected pN or pN.N, e.g. p95, p99.9)", name));
    if (*percent >= 100.0) return std::unexpected(fmt::format("percentile '{}' must be below p100", name));
    return std::pair{ThresholdMetric::percentile, *percent / 100.0};
  }
  if (name.empty()) return std::unexpected(std::string("missing metric before the comparison"));
  return std::unexpected(fmt::format(
      "unknown metric '{}' (expected pN, avg, min, max, errors, error_count, rps, status_4xx or status_5xx)",
      name));
}

bool compare(double observed, ThresholdComparison comparison, double limit) {
  switch (comparison) {
    case ThresholdComparison::less:
      return observed < limit;
    case ThresholdComparison::less_equal:
      return observed <= limit;
    case ThresholdComparison::greater:
      return observed > limit;
    case ThresholdComparison::greater_equal:
      return observed >= limit;
    case ThresholdComparison::equal:
      return observed == limit;
  }
  return false;
}

std::uint64_t latency_count(const LoadTestReport& report) {
  std::uint64_t n = 0;
  for (const auto& entry : report.latency_histogram) n += entry.second;
  return n;
}

std::uint64_t statuses_between(const LoadTestReport& report, std::uint16_t low, std::uint16_t high) {
  std::uint64_t n = 0;
  for (const auto& [status, count] : report.status_counts)
    if (status >= low && status <= high) n += count;
  return n;
}

}  // namespace

std::expected<Threshold, std::string> parse_threshold(std::string_view expression) {
  Threshold threshold{.expression = std::string(expression)};
  std::size_t at = expression.find_first_of("<>=");
  if (at == std::string_view::npos)
    return std::unexpected(std::string("missing comparison (expected <, <=, >, >= or ==)"));
  auto metric = read_metric(expression.substr(0, at));
  if (!metric) return std::unexpected(metric.error());
  threshold.metric = metric->first;
  threshold.fraction = metric->second;
  std::string_view rest = expression.substr(at);
  const Named<ThresholdComparison>* found = nullptr;
  for (const auto& named : named_comparisons)
    if (rest.starts_with(named.text)) {
      found = &named;
      break;
    }
  if (found == nullptr)
    return std::unexpected(std::string("unknown comparison (expected <, <=, >, >= or ==)"));
  threshold.comparison = found->value;
  rest.remove_prefix(found->text.size());
  std::string_view unit;
  auto limit = leading_number(rest, unit);
  if (!limit) return std::unexpected(std::string("missing or invalid limit after the comparison"));
  threshold.limit = *limit;
  if (is_latency(threshold.metric)) {
    if (unit == "us")
      threshold.unit_micros = 1.0;
    else if (unit == "ms")
      threshold.unit_micros = 1000.0;
    else if (unit == "s")
      threshold.unit_micros = 1'000'000.0;
    else
      return std::unexpected(std::string("a latency limit needs a unit: us, ms or s (e.g. 200ms)"));
  } else if (threshold.metric == ThresholdMetric::error_rate) {
    if (unit != "%") return std::unexpected(std::string("an error rate is a percentage (e.g. 1%)"));
  } else if (!unit.empty()) {
    return std::unexpected(
        fmt::format("unexpected '{}' after the limit (a count or rate takes no unit)", unit));
  }
  return threshold;
}

ThresholdVerdict judge_threshold(const Threshold& threshold, const LoadTestReport& report) {
  ThresholdVerdict verdict{.expression = threshold.expression, .metric = threshold.metric};
  const LatencyHistogram& histogram = report.latency_histogram;
  // A latency compares in the limit's unit: whole microseconds divided once, so "1.1s" holds 1100000 us.
  std::optional<std::uint64_t> micros;
  double compared = 0.0;
  switch (threshold.metric) {
    case ThresholdMetric::percentile:
      micros = percentile_micros(histogram, latency_count(report), threshold.fraction);
      break;
    case ThresholdMetric::minimum:
      if (!histogram.empty()) micros = histogram.front().first;
      break;
    case ThresholdMetric::maximum:
      if (!histogram.empty()) micros = histogram.back().first;
      break;
    case ThresholdMetric::average:
      verdict.observed = report.avg_latency_ms;
      compared = threshold.unit_micros == 1000.0 ? report.avg_latency_ms
                                                 : report.avg_latency_ms * 1000.0 / threshold.unit_micros;
      break;
    case ThresholdMetric::error_rate:
      verdict.observed = report.total_requests == 0 ? 0.0
                                                    : static_cast<double>(report.failed) * 100.0 /
                                                          static_cast<double>(report.total_requests);
      compared = verdict.observed;
      break;
    case ThresholdMetric::error_count:
      verdict.observed = compared = static_cast<double>(report.failed);
      break;
    case ThresholdMetric::throughput:
      verdict.observed = compared = report.requests_per_sec;
      break;
    case ThresholdMetric::status_4xx:
      verdict.observed = compared = static_cast<double>(statuses_between(report, 400, 499));
      break;
    case ThresholdMetric::status_5xx:
      verdict.observed = compared = static_cast<double>(statuses_between(report, 500, 599));
      break;
  }
  if (threshold.metric == ThresholdMetric::percentile || threshold.metric == ThresholdMetric::minimum ||
      threshold.metric == ThresholdMetric::maximum) {
    std::uint64_t us = micros.value_or(0);
    verdict.observed = executor::latency_us_to_ms(us);
    compared = static_cast<double>(us) / threshold.unit_micros;
  }
  verdict.passed = compare(compared, threshold.comparison, threshold.limit);
  return verdict;
}

std::vector<ThresholdVerdict> judge_thresholds(std::span<const Threshold> thresholds,
                                               const LoadTestReport& report) {
  std::vector<ThresholdVerdict> verdicts;
  verdicts.reserve(thresholds.size());
  for (const auto& threshold : thresholds) verdicts.push_back(judge_threshold(threshold, report));
  return verdicts;
}

std::string observed_text(const ThresholdVerdict& verdict) {
  if (is_latency(verdict.metric)) return fmt::format("{:.2f} ms", verdict.observed);
  switch (verdict.metric) {
    case ThresholdMetric::error_rate:
      return fmt::format("{:.2f}%", verdict.observed);
    case ThresholdMetric::throughput:
      return fmt::format("{:.1f} req/sec", verdict.observed);
    default:
      return fmt::format("{:.0f}", verdict.observed);
  }
}

}  // namespace velmora::load
