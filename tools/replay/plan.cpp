/*
 * Turns placed fixes into batches of key strokes. planReplay settles the speed, takes a bearing
 * for each fix and walks through the moments of the replay; at each one it interpolates position
 * and bearing, converts them to steered values and rounds these to whole strokes counted from the
 * start. A batch holds only the difference from the strokes already sent, so rounding errors do
 * not add up over a long track.
 */
#include "tools/replay/plan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace replay {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
// Indexes into kChannels, which must keep its order; steerFor likewise counts on x, y and z being
// channels 0 to 2.
constexpr std::size_t kYaw = 3, kPitch = 4;

// The world camera's offset of the eye from the steered point, before it is turned.
constexpr double kEyeUp = 2.0, kEyeBack = 20.0;

double strokeSize(std::size_t channel) { return 2.0 * kChannels[channel].step; }

// The value the program can really hold, in whole strokes: with a step of 0.5 a stroke is 1, and
// 7.3 becomes 7. std::round treats halves as the std::lround in strokesFor does, so both settle on
// the same stroke.
double held(std::size_t channel, double value) {
  return std::round(value / strokeSize(channel)) * strokeSize(channel);
}

// Rx(pitch) Ry(yaw) (0, kEyeUp, kEyeBack): where the world camera puts the eye.
std::array<double, 3> eyeOffset(double yawDegrees, double pitchDegrees) {
  // Yaw is applied first, then pitch. With both at 0 the offset is (0, 2, 20); a yaw of 90 swings
  // it to (20, 2, 0).
  const double y = yawDegrees * kDegree, p = pitchDegrees * kDegree;
  const double x1 = kEyeBack * std::sin(y), z1 = kEyeBack * std::cos(y);
  return {x1, kEyeUp * std::cos(p) - z1 * std::sin(p), kEyeUp * std::sin(p) + z1 * std::cos(p)};
}

// Brings an angle into -180 to 180 by taking off whole turns: 350 gives -10, -190 gives 170.
double wrapDegrees(double angle) { return angle - 360.0 * std::round(angle / 360.0); }

double lerp(double a, double b, double f) { return a + (b - a) * f; }

// The replay's times: every frame, and every fix exactly.
struct Moment {
  long atMs;
  // At a fix this is the fix's own index and the fraction is 0, so it can be the last fix, which
  // has no next one.
  std::size_t segment;  // from fix `segment` to the next
  double fraction;      // of the way along it
};

std::vector<Moment> moments(const std::vector<WorldFix>& fixes, double speed, long frameMs) {
  const double start = fixes.front().seconds;
  const auto msOf = [&](double seconds) { return std::lround((seconds - start) / speed * 1000.0); };
  std::vector<Moment> result;
  const long endMs = msOf(fixes.back().seconds);
  std::size_t segment = 0;
  for (long at = 0;; at += frameMs) {
    const double seconds = start + static_cast<double>(std::min(at, endMs)) / 1000.0 * speed;
    // Fixes passed since the last frame come first, each at its own time.
    while (segment + 1 < fixes.size() && fixes[segment + 1].seconds <= seconds) {
      ++segment;
      result.push_back({msOf(fixes[segment].seconds), segment, 0.0});
    }
    if (at >= endMs) break;
    if (segment + 1 >= fixes.size()) break;
    const double span = fixes[segment + 1].seconds - fixes[segment].seconds;
    result.push_back({at, segment, span > 0 ? (seconds - fixes[segment].seconds) / span : 0.0});
  }
  // Puts the first fix at the front even when the second has the same time and the loop has moved
  // past it. Otherwise it repeats the frame at 0, which then adds no strokes.
  result.insert(result.begin(), Moment{0, 0, 0.0});
  return result;
}

WorldFix fixAt(const std::vector<WorldFix>& fixes, const Moment& moment) {
  const WorldFix& a = fixes[moment.segment];
  // Returns before reading the next fix, which need not exist when the fraction is 0.
  if (moment.fraction == 0.0) return a;
  const WorldFix& b = fixes[moment.segment + 1];
  const double f = moment.fraction;
  return {lerp(a.seconds, b.seconds, f), lerp(a.x, b.x, f), lerp(a.y, b.y, f), lerp(a.z, b.z, f)};
}

Bearing bearingAt(const std::vector<Bearing>& all, const Moment& moment) {
  const Bearing& a = all[moment.segment];
  if (moment.fraction == 0.0) return a;
  const Bearing& b = all[moment.segment + 1];
  // Plain interpolation is right for headings only because bearings() unwraps them: 350 to 370
  // passes through north, where 350 to 10 would turn the long way back.
  return {lerp(a.heading, b.heading, moment.fraction), lerp(a.climb, b.climb, moment.fraction)};
}

// Distance of the held strokes from `steer`, in steps of the channel's key, the largest.
double stepsAway(const Strokes& strokes, const Steer& steer) {
  // A stroke is two steps, so counts rounded by strokesFor are at most about one step off: with a
  // step of 0.5, 7.4 is held as 7, which is 0.8 steps away.
  double worst = 0.0;
  for (std::size_t k = 0; k < kChannelCount; ++k) {
    worst = std::max(worst, std::fabs(strokes[k] * strokeSize(k) - steer[k]) /
                                std::fabs(kChannels[k].step));
  }
  return worst;
}

}  // namespace

std::vector<Bearing> bearings(const std::vector<WorldFix>& fixes) {
  const double shortest = std::fabs(kChannels[0].step);
  std::vector<Bearing> result(fixes.size(), Bearing{0.0, 0.0});
  std::vector<bool> known(fixes.size(), false);
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    // The last fix has no way onward and borrows the one that leads to it, hence the need for two
    // fixes.
    const std::size_t from = i + 1 < fixes.size() ? i : i - 1;
    const WorldFix& a = fixes[from];
    const WorldFix& b = fixes[from + 1];
    const double across = std::hypot(b.x - a.x, b.z - a.z);
    if (across < shortest) continue;
    // North is toward -z, so z is negated: a way toward +x gives 90, one toward +z gives 180.
    result[i] = {std::atan2(b.x - a.x, -(b.z - a.z)) / kDegree,
                 std::atan2(b.y - a.y, across) / kDegree};
    known[i] = true;
  }
  // Fixes on ways too short take the bearing before them (the first ones the first known).
  const auto first = std::find(known.begin(), known.end(), true);
  Bearing last = first == known.end() ? Bearing{0.0, 0.0} : result[first - known.begin()];
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    if (!known[i]) {
      result[i] = last;
    } else {
      // Unwraps against the heading before, itself already unwrapped, so this must run from front
      // to back: 10 after 350 becomes 370.
      if (i > 0) result[i].heading = result[i - 1].heading +
                                     wrapDegrees(result[i].heading - result[i - 1].heading);
      last = result[i];
    }
  }
  return result;
}

Steer steerFor(const WorldFix& fix, const Bearing& bearing, View view) {
  const double yaw = -bearing.heading;
  // A climb of 10 gives a pitch of 10 heading north, -10 heading south and about 0 heading east.
  const double pitch = bearing.climb * std::cos(bearing.heading * kDegree);
  Steer steer{fix.x, fix.y, fix.z, yaw, pitch};
  if (view == View::Cockpit) {
    const auto offset = eyeOffset(held(kYaw, yaw), held(kPitch, pitch));
    // The camera adds this offset back, which lands the eye on the fix. The held angles matter
    // because the eye sits 20 units out: one degree of yaw moves it by about 0.35.
    for (int k = 0; k < 3; ++k) steer[k] -= offset[k];
  }
  return steer;
}

Strokes strokesFor(const Steer& steer) {
  Strokes strokes{};
  for (std::size_t k = 0; k < kChannelCount; ++k)
    strokes[k] = std::lround(steer[k] / strokeSize(k));
  return strokes;
}

Plan planReplay(const std::vector<WorldFix>& fixes, const PlanOptions& options) {
  Plan plan;
  const double duration = fixes.back().seconds - fixes.front().seconds;
  // A track of 1800 s gets speed 30 and so lasts 60 s. One without duration gets 1, which avoids a
  // division by zero below.
  plan.speed = options.speed > 0.0 ? options.speed
               : duration > 0.0     ? duration / kDefaultSeconds
                                    : 1.0;
  plan.seconds = duration / plan.speed;
  const std::vector<Bearing> all = bearings(fixes);
  Strokes sent{};
  for (const Moment& moment : moments(fixes, plan.speed, options.frameMs)) {
    const Steer steer = steerFor(fixAt(fixes, moment), bearingAt(all, moment), options.view);
    const Strokes wanted = strokesFor(steer);
    // Only moments at a fix count toward the error; those between fixes are interpolated.
    if (moment.fraction == 0.0) plan.worstSteps = std::max(plan.worstSteps, stepsAway(wanted, steer));
    Batch batch{moment.atMs, {}};
    bool any = false;
    for (std::size_t k = 0; k < kChannelCount; ++k) {
      // If a channel wants 7, 7 and then 9 strokes, it sends 7, 0 and 2.
      batch.strokes[k] = wanted[k] - sent[k];
      any = any || batch.strokes[k] != 0;
    }
    sent = wanted;
    if (!any) continue;
    // Two moments of the same millisecond (a fix on a frame) make one batch.
    if (!plan.batches.empty() && plan.batches.back().atMs == batch.atMs) {
      // Both batches hold differences, so adding them gives the same end state.
      for (std::size_t k = 0; k < kChannelCount; ++k)
        plan.batches.back().strokes[k] += batch.strokes[k];
    } else {
      plan.batches.push_back(batch);
    }
  }
  plan.total = sent;
  return plan;
}

// Counts are printed without sign, as the key tells the direction: 3 and -2 on the first two
// channels at 40 ms give "at 40 d 3 s 2".
std::string batchLine(const Batch& batch) {
  std::string line = "at " + std::to_string(batch.atMs);
  for (std::size_t k = 0; k < kChannelCount; ++k) {
    const long count = batch.strokes[k];
    if (count == 0) continue;
    line += std::string(" ") + (count > 0 ? kChannels[k].plusKey : kChannels[k].minusKey) + " " +
            std::to_string(std::labs(count));
  }
  return line;
}

}  // namespace replay
