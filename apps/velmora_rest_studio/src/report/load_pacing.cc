#include "report/load_pacing.h"

#include "executor/duration_text.h"

#include <cmath>

namespace velmora::report {

namespace {

bool given(const nlohmann::json* value) {
  return value != nullptr && !value->is_null();
}

}  // namespace

std::expected<LoadPacing, std::string> read_load_pacing(const nlohmann::json* duration_s,
                                                        const nlohmann::json* rate) {
  LoadPacing pacing;
  if (given(duration_s)) {
    constexpr double longest_s = std::chrono::duration<double>(executor::longest_duration).count();
    double seconds = duration_s->is_number() ? duration_s->get<double>() : 0.0;
    auto millis = std::llround(seconds * 1000.0);
    // Beyond the double range a number reads as infinite; a fraction of a millisecond rounds to none.
    if (!(seconds > 0.0 && seconds <= longest_s) || millis <= 0)
      return std::unexpected("duration_s must be a number of seconds above 0 (at most 100 days)");
    pacing.duration = std::chrono::milliseconds(millis);
  }
  if (given(rate)) {
    double per_second = rate->is_number() ? rate->get<double>() : 0.0;
    if (!(per_second > 0.0 && std::isfinite(per_second)))
      return std::unexpected("rate must be a number of requests per second above 0");
    pacing.rate = per_second;
  }
  return pacing;
}

}  // namespace velmora::report
