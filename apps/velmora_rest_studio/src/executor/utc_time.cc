#include "executor/utc_time.h"

#include <fmt/format.h>

#include <optional>
#include <thread>

namespace velmora::executor {

namespace {

using namespace std::chrono;

// Reads the text left to right; each step takes a fixed number of digits or one separator.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<int> digits(std::size_t n) {
    if (text_.size() < n) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
      char c = text_[i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(n);
    return value;
  }
  bool take(std::string_view choices) {
    if (text_.empty() || choices.find(text_.front()) == std::string_view::npos) return false;
    taken_ = text_.front();
    text_.remove_prefix(1);
    return true;
  }
  char taken() const { return taken_; }
  bool at_end() const { return text_.empty(); }

 private:
  std::string_view text_;
  char taken_ = 0;
};

}  // namespace

std::expected<UtcTime, std::string> parse_utc_time(std::string_view text) {
  const std::string expected_form = "expected an RFC 3339 time such as 2026-12-16T08:00:00Z";
  Scanner scan(text);
  auto y = scan.digits(4);
  if (!y || !scan.take("-")) return std::unexpected(expected_form);
  auto mo = scan.digits(2);
  if (!mo || !scan.take("-")) return std::unexpected(expected_form);
  auto d = scan.digits(2);
  if (!d || !scan.take("Tt ")) return std::unexpected(expected_form);
  auto h = scan.digits(2);
  if (!h || !scan.take(":")) return std::unexpected(expected_form);
  auto mi = scan.digits(2);
  if (!mi || !scan.take(":")) return std::unexpected(expected_form);
  auto s = scan.digits(2);
  if (!s) return std::unexpected(expected_form);
  microseconds fraction{0};
  if (scan.take(".")) {
    int places = 0;
    long long micros = 0;
    while (auto digit = scan.digits(1)) {
      if (places++ < 6) micros = micros * 10 + *digit;
    }
    if (places == 0) return std::unexpected(expected_form);
    for (; places < 6; ++places) micros *= 10;
    fraction = microseconds(micros);
  }
  minutes offset{0};
  if (!scan.take("Zz")) {
    if (!scan.take("+-")) return std::unexpected(expected_form);
    int sign = scan.taken() == '-' ? -1 : 1;
    auto oh = scan.digits(2);
    if (!oh || !scan.take(":")) return std::unexpected(expected_form);
    auto om = scan.digits(2);
    if (!om || *oh > 23 || *om > 59) return std::unexpected(expected_form);
    offset = minutes(sign * (*oh * 60 + *om));
  }
  if (!scan.at_end()) return std::unexpected(expected_form);
  year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
  // Second 60 is a leap second, which the system clock does not count: it reads as the next second.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 60)
    return std::unexpected(fmt::format("'{}' is not a valid date and time", text));
  return UtcTime(sys_days(date)) + hours(*h) + minutes(*mi) + seconds(*s) + fraction - offset;
}

std::string format_utc_time(UtcTime time) {
  auto day_start = floor<days>(time);
  year_month_day date(day_start);
  hh_mm_ss clock(time - day_start);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     clock.subseconds().count());
}

UtcTime utc_now() {
  return floor<microseconds>(system_clock::now());
}

microseconds sleep_until(UtcTime time) {
  UtcTime now = utc_now();
  if (time <= now) return now - time;
  // sleep_until on the system clock follows adjustments of the clock while asleep; the loop covers an
  // early wake-up and ends once the clock reads the time.
  while (utc_now() < time) std::this_thread::sleep_until(time);
  return microseconds{0};
}

}  // namespace velmora::executor
