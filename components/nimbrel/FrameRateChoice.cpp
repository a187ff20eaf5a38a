/*
 * Reads the user's rate from the environment and narrows a device's intervals to the one nearest
 * it.
 */
#include "components/nimbrel/FrameRateChoice.h"

#include <cmath>
#include <cstdlib>
#include <string>

std::optional<double> ChosenFrameRate() {
  const char* text = std::getenv("NIMBREL_FRAME_RATE");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const double rate = std::strtod(text, &end);
  // Trailing text such as "30fps" is refused; NaN needs isfinite, since it would pass both range
  // comparisons.
  if (end == text || *end != '\0' || !std::isfinite(rate) || rate < kMinChosenRate || rate > kMaxChosenRate)
    return std::nullopt;
  return rate;
}

std::vector<FrameInterval> OfferedIntervals(const std::vector<FrameInterval>& offered,
                                            std::optional<double> chosen) {
  if (!chosen || offered.empty()) return offered;
  const FrameInterval* best = &offered.front();
  for (const FrameInterval& i : offered) {
    // Strictly less, so an equal distance keeps the earlier interval.
    if (std::fabs(i.Rate() - *chosen) < std::fabs(best->Rate() - *chosen)) best = &i;
  }
  return {*best};
}

FrameInterval IntervalOfRate(double rate) {
  const double thousandths = std::round(rate * 1000.0);
  // The negated test also catches NaN, and the upper bound keeps the cast within uint32_t.
  if (!(thousandths >= 1.0) || thousandths > 4e9) return FrameInterval{1, 15};
  return FrameInterval{1000, static_cast<uint32_t>(thousandths)};
}
