#include "tools/replay/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace replay {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kGravity = 9.81;  // m/s²

double lerp(double a, double b, double f) { return a + (b - a) * f; }

// The way from fix `i - 1` to fix `i + 1` (the ends use themselves): heading and climb of a
// pilot who moves, nothing for one who stands still.
struct Way {
  std::optional<double> heading, climb;
  double metresPerSecond = 0.0;
};

Way wayAround(const std::vector<WorldFix>& fixes, std::size_t i, double unitsPerMetre,
              double exaggeration) {
  const WorldFix& a = fixes[i == 0 ? 0 : i - 1];
  const WorldFix& b = fixes[std::min(i + 1, fixes.size() - 1)];
  const double dt = b.seconds - a.seconds;
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double across = std::hypot(dx, dz);
  Way way;
  if (!(dt > 0)) return way;
  way.metresPerSecond = across / unitsPerMetre / dt;
  if (way.metresPerSecond < kStillMetresPerSecond) return way;
  way.heading = std::atan2(dx, -dz) / kDegree;  // north is -z
  way.climb = std::atan2(dy / exaggeration, across) / kDegree;
  return way;
}

// Each unknown value takes the one before it; those before the first known take that one,
// and with none known all are `otherwise`.
std::vector<double> filled(const std::vector<std::optional<double>>& values, double otherwise) {
  const auto first = std::find_if(values.begin(), values.end(),
                                  [](const std::optional<double>& v) { return v.has_value(); });
  double last = first == values.end() ? otherwise : **first;
  std::vector<double> result;
  result.reserve(values.size());
  for (const std::optional<double>& value : values) {
    if (value) last = *value;
    result.push_back(last);
  }
  return result;
}

// Headings turned so that neighbours differ by at most half a turn.
void unwrap(std::vector<double>& headings) {
  for (std::size_t i = 1; i < headings.size(); ++i)
    headings[i] -= 360.0 * std::round((headings[i] - headings[i - 1]) / 360.0);
}

// Each value averaged with its neighbours in time, weighted by a Gaussian of
// kSmoothingSeconds, out to three of them either way.
std::vector<double> smoothed(const std::vector<WorldFix>& fixes, const std::vector<double>& values) {
  const double reach = 3.0 * kSmoothingSeconds;
  std::vector<double> result(values.size());
  std::size_t from = 0, to = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double t = fixes[i].seconds;
    while (fixes[from].seconds < t - reach) ++from;
    while (to + 1 < fixes.size() && fixes[to + 1].seconds <= t + reach) ++to;
    double sum = 0.0, weights = 0.0;
    for (std::size_t j = from; j <= to; ++j) {
      const double d = (fixes[j].seconds - t) / kSmoothingSeconds;
      const double w = std::exp(-0.5 * d * d);
      sum += w * values[j];
      weights += w;
    }
    result[i] = sum / weights;
  }
  return result;
}

// The bank of a coordinated turn at the fixes' speeds and turn rates (of the smoothed
// headings).
std::vector<double> banks(const std::vector<WorldFix>& fixes, const std::vector<double>& headings,
                          const std::vector<double>& speeds) {
  std::vector<double> result(fixes.size(), 0.0);
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    const std::size_t a = i == 0 ? 0 : i - 1, b = std::min(i + 1, fixes.size() - 1);
    const double dt = fixes[b].seconds - fixes[a].seconds;
    if (!(dt > 0)) continue;
    const double turnRate = (headings[b] - headings[a]) / dt * kDegree;  // rad/s
    const double bank = std::atan(speeds[i] * turnRate / kGravity) / kDegree;
    result[i] = std::clamp(bank, -kMaxBankDegrees, kMaxBankDegrees);
  }
  return result;
}

}  // namespace

FlightPath::FlightPath(std::vector<WorldFix> fixes, double unitsPerMetre, double exaggeration)
    : fixes_(std::move(fixes)), unitsPerMetre_(unitsPerMetre) {
  std::vector<std::optional<double>> headings, climbs;
  std::vector<double> speeds;
  for (std::size_t i = 0; i < fixes_.size(); ++i) {
    const Way way = wayAround(fixes_, i, unitsPerMetre_, exaggeration);
    headings.push_back(way.heading);
    climbs.push_back(way.climb ? std::optional(std::clamp(*way.climb, -kMaxClimbDegrees,
                                                          kMaxClimbDegrees))
                               : std::optional(0.0));
    speeds.push_back(way.metresPerSecond);
  }
  std::vector<double> heading = filled(headings, 0.0);
  unwrap(heading);
  heading = smoothed(fixes_, heading);
  const std::vector<double> climb = smoothed(fixes_, filled(climbs, 0.0));
  const std::vector<double> bank = smoothed(fixes_, banks(fixes_, heading, speeds));
  attitudes_.reserve(fixes_.size());
  for (std::size_t i = 0; i < fixes_.size(); ++i)
    attitudes_.push_back({heading[i], climb[i], bank[i]});
}

std::pair<std::size_t, double> FlightPath::segmentAt(double seconds) const {
  if (!(seconds > start())) return {0, 0.0};
  if (seconds >= end()) return {fixes_.size() - 1, 0.0};
  const auto after = std::upper_bound(fixes_.begin(), fixes_.end(), seconds,
                                      [](double t, const WorldFix& fix) { return t < fix.seconds; });
  const std::size_t i = static_cast<std::size_t>(after - fixes_.begin()) - 1;
  const double span = fixes_[i + 1].seconds - fixes_[i].seconds;
  return {i, (seconds - fixes_[i].seconds) / span};
}

Point FlightPath::positionAt(double seconds) const {
  const auto [i, f] = segmentAt(seconds);
  const WorldFix& a = fixes_[i];
  if (f == 0.0) return {a.x, a.y, a.z};
  const WorldFix& b = fixes_[i + 1];
  return {lerp(a.x, b.x, f), lerp(a.y, b.y, f), lerp(a.z, b.z, f)};
}

Attitude FlightPath::attitudeAt(double seconds) const {
  const auto [i, f] = segmentAt(seconds);
  const Attitude& a = attitudes_[i];
  if (f == 0.0) return a;
  const Attitude& b = attitudes_[i + 1];
  return {lerp(a.heading, b.heading, f), lerp(a.climb, b.climb, f), lerp(a.bank, b.bank, f)};
}

}  // namespace replay
