// The replay's analysis of a long flight: ten hours of fixes a second apart (36,000),
// glides and circling climbs with a few metres of GPS noise, built into a Flight, then the
// readout and its lines at every frame of a minute's replay. Prints the times.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "tools/replay/analysis.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Glide four minutes, circle up for six, again and again; a fix every second.
std::vector<replay::FlightFix> longFlight(std::size_t count) {
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 3.0);
  std::vector<replay::FlightFix> fixes;
  double east = 0, north = 0, metres = 1500, heading = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const bool circling = i % 600 >= 240;
    heading += circling ? 360.0 / 25.0 : 0.0;
    metres += circling ? 1.5 : -1.0;
    east += 10 * std::sin(heading * std::numbers::pi / 180);
    north += 10 * std::cos(heading * std::numbers::pi / 180);
    fixes.push_back({36000.0 + double(i), east + noise(random), north + noise(random),
                     metres + noise(random)});
  }
  return fixes;
}

}  // namespace

int main() {
  const std::vector<replay::FlightFix> fixes = longFlight(36000);
  std::vector<double> builds;
  std::size_t thermals = 0;
  for (int run = 0; run < 5; ++run) {
    const Clock::time_point start = Clock::now();
    const replay::Flight flight(fixes);
    builds.push_back(millisecondsSince(start));
    thermals = flight.thermals().size();
  }
  std::sort(builds.begin(), builds.end());

  const replay::Flight flight(fixes);
  constexpr int frames = 1500;  // a minute at 25 frames a second
  std::size_t characters = 0;
  const Clock::time_point start = Clock::now();
  for (int frame = 0; frame < frames; ++frame) {
    const double t = fixes.front().seconds + flight.duration() * frame / (frames - 1);
    for (const std::string& line :
         replay::readoutLines(flight.readoutAt(t, 400), replay::Units::Metric, 1.0)) {
      characters += line.size();
    }
  }
  const double perFrame = millisecondsSince(start) * 1000 / frames;

  std::printf("%zu fixes, %zu thermals found\n", fixes.size(), thermals);
  std::printf("Flight built in %.1f ms (median of 5; fastest %.1f, slowest %.1f)\n",
              builds[2], builds[0], builds[4]);
  std::printf("readout and its lines: %.2f us a frame (%zu characters over %d frames)\n",
              perFrame, characters, frames);
}
