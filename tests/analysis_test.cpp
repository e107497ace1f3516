// What the replay shows beside its picture, on tracks flown here: the thermals found in
// circling climbs (and none in glides, ridge climbs or circling descents), the readout's
// exact lines and the summary's in both systems of units, a pilot standing still before
// take-off, the climb colours, and the bitmap font.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tools/replay/analysis.h"
#include "tools/replay/font.h"

namespace {

using replay::Flight;
using replay::FlightFix;
using replay::Thermal;
using replay::Units;

// ---- Tracks flown here ----------------------------------------------------------------

// A stretch of flight: so long, at a speed over the ground, turning (degrees a second, + to
// the right) and climbing (m/s).
struct Leg {
  double seconds, speed, turn, climb;
};

constexpr double kNoon = 12 * 3600.0;  // the flights start at 12:00:00 UTC, heading north
constexpr double kStartMetres = 2000.0;
constexpr double kTurn = 360.0 / 25.0;  // a full turn in 25 s, as paragliders circle
constexpr double kTurnRadius = 10.0 / (kTurn * std::numbers::pi / 180.0);  // at 10 m/s

struct Recording {
  double interval = 1.0;     // seconds between fixes
  double noiseMetres = 0.0;  // GPS noise, standard deviation, on each coordinate
};

// The fixes of the legs flown one after the other, integrated in steps of 10 ms.
std::vector<FlightFix> fly(const std::vector<Leg>& legs, Recording rec = {}) {
  constexpr int stepsPerSecond = 100;
  const long stepsPerFix = std::lround(rec.interval * stepsPerSecond);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, rec.noiseMetres > 0 ? rec.noiseMetres : 1.0);
  const auto jitter = [&] { return rec.noiseMetres > 0 ? noise(random) : 0.0; };

  std::vector<FlightFix> fixes;
  double east = 0, north = 0, metres = kStartMetres, heading = 0;
  long step = 0;
  const auto record = [&] {
    if (step % stepsPerFix == 0) {
      fixes.push_back({kNoon + double(step) / stepsPerSecond, east + jitter(), north + jitter(),
                       metres + jitter()});
    }
  };
  record();
  for (const Leg& leg : legs) {
    const long steps = std::lround(leg.seconds * stepsPerSecond);
    for (long i = 0; i < steps; ++i) {
      const double dt = 1.0 / stepsPerSecond;
      const double middle = (heading + leg.turn * dt / 2) * std::numbers::pi / 180.0;
      east += leg.speed * dt * std::sin(middle);
      north += leg.speed * dt * std::cos(middle);
      heading += leg.turn * dt;
      metres += leg.climb * dt;
      ++step;
      record();
    }
  }
  return fixes;
}

const Leg kGlide{120, 10, 0, -1};       // 1.2 km at a glide ratio of 10
const Leg kClimbRight{300, 10, kTurn, 2};  // 12 turns, +600 m
const std::vector<Leg> kThermalFlight = {kGlide, kClimbRight, kGlide};

// ---- Thermals -------------------------------------------------------------------------

struct ThermalCase {
  const char* name;
  Recording rec;
  double turn;  // degrees a second of the circling leg
};

TEST(ReplayThermals, ACirclingClimbIsFoundWithItsFigures) {
  const ThermalCase cases[] = {
      {"1 s fixes", {1, 0}, kTurn},      {"1 s fixes, noise", {1, 3}, kTurn},
      {"10 s fixes", {10, 0}, kTurn},    {"10 s fixes, noise", {10, 3}, kTurn},
      {"turning left", {1, 3}, -kTurn},
  };
  for (const ThermalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Thermal> found =
        replay::findThermals(fly({kGlide, {300, 10, c.turn, 2}, kGlide}, c.rec));
    ASSERT_EQ(found.size(), 1u);
    const Thermal& t = found[0];
    EXPECT_NEAR(t.climb, 2.0, 0.1);
    EXPECT_NEAR(t.turns, 12.0, 0.5);
    EXPECT_NEAR(t.startSeconds, kNoon + 120, c.rec.interval);
    EXPECT_NEAR(t.endSeconds, kNoon + 420, c.rec.interval);
    EXPECT_NEAR(t.gainMetres, t.climb * (t.endSeconds - t.startSeconds), 1e-9);
    // The circle starts 1.2 km north of the start, its centre a radius to the side it turns.
    EXPECT_NEAR(t.east, c.turn > 0 ? kTurnRadius : -kTurnRadius, 5.0);
    EXPECT_NEAR(t.north, 1200.0, 5.0);
  }
}

TEST(ReplayThermals, NoneWithoutACirclingClimb) {
  const struct {
    const char* name;
    std::vector<Leg> legs;
  } cases[] = {
      {"straight glide", {{600, 10, 0, -1}}},
      {"straight climb along a ridge", {{600, 10, 0, 2}}},
      {"circling descent", {kGlide, {300, 10, kTurn, -1.5}, kGlide}},
      {"circling level", {kGlide, {300, 10, kTurn, 0}, kGlide}},
      {"gentle curve, climbing", {{600, 10, 3, 1}}},
      {"standing still", {{600, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    for (Recording rec : {Recording{1, 0}, Recording{1, 3}, Recording{10, 3}}) {
      SCOPED_TRACE(std::string(c.name) + ", fixes " + std::to_string(rec.interval) +
                   " s apart, noise " + std::to_string(rec.noiseMetres) + " m");
      EXPECT_TRUE(replay::findThermals(fly(c.legs, rec)).empty());
    }
  }
}

TEST(ReplayThermals, ClimbsApartStayApart) {
  // Where the turn reverses, the fixes within half the turn window of it read as level and
  // belong to neither climb: each may lose up to a fix interval of its turning.
  const struct {
    const char* name;
    std::vector<Leg> legs;
    bool reverses;
  } cases[] = {
      {"a glide between",
       {kGlide, {150, 10, kTurn, 2}, {60, 10, 0, -1}, {150, 10, kTurn, 3}, kGlide},
       false},
      {"the other way round", {kGlide, {150, 10, kTurn, 2}, {150, 10, -kTurn, 3}, kGlide}, true},
  };
  for (const auto& c : cases) {
    for (Recording rec : {Recording{1, 3}, Recording{10, 3}}) {
      SCOPED_TRACE(std::string(c.name) + ", fixes " + std::to_string(rec.interval) + " s apart");
      const std::vector<Thermal> found = replay::findThermals(fly(c.legs, rec));
      ASSERT_EQ(found.size(), 2u);
      EXPECT_NEAR(found[0].climb, 2.0, 0.1);
      EXPECT_NEAR(found[1].climb, 3.0, 0.1);
      const double turnsTolerance = 0.5 + (c.reverses ? rec.interval * kTurn / 360 : 0.0);
      EXPECT_NEAR(found[0].turns, 6.0, turnsTolerance);
      EXPECT_NEAR(found[1].turns, 6.0, turnsTolerance);
      EXPECT_LT(found[0].last, found[1].first);
    }
  }
}

TEST(ReplayThermals, ARecentringWobbleStaysOneThermal) {
  const std::vector<Thermal> found = replay::findThermals(
      fly({kGlide, {150, 10, kTurn, 2}, {8, 10, 0, 1}, {150, 10, kTurn, 2}, kGlide}, {1, 3}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].endSeconds - found[0].startSeconds, 308, 1);
}

// ---- The readout and the summary ------------------------------------------------------

TEST(ReplayReadout, LinesOfAGlide) {
  const Flight flight(fly({{600, 10, 0, -1}}));
  const Flight::Readout r = flight.readoutAt(kNoon + 300, 650);
  EXPECT_EQ(replay::readoutLines(r, Units::Metric, 2.0),
            (std::vector<std::string>{"12:05:00 UTC  14:05:00 local", "ALT 1700 m", "AGL 1050 m",
                                      "VARIO -1.0 m/s", "GS 36 km/h", "L/D 10.0",
                                      "DIST 3.0 km"}));
  EXPECT_EQ(replay::readoutLines(r, Units::Imperial, std::nullopt),
            (std::vector<std::string>{"12:05:00 UTC", "ALT 5577 ft", "AGL 3445 ft",
                                      "VARIO -197 ft/min", "GS 22 mph", "L/D 10.0",
                                      "DIST 1.9 mi"}));
  EXPECT_EQ(r.thermal, nullptr);
}

TEST(ReplayReadout, LinesInAThermal) {
  const Flight flight(fly(kThermalFlight));
  ASSERT_EQ(flight.thermals().size(), 1u);
  const Flight::Readout r = flight.readoutAt(kNoon + 220.5, 1500);
  EXPECT_EQ(r.thermal, &flight.thermals()[0]);
  EXPECT_EQ(replay::readoutLines(r, Units::Metric, -7.0),
            (std::vector<std::string>{"12:03:40 UTC  05:03:40 local", "ALT 2081 m", "AGL 581 m",
                                      "VARIO +2.0 m/s", "GS 36 km/h", "L/D --", "DIST 2.2 km",
                                      "THERMAL +2.0 m/s +201 m"}));
  EXPECT_EQ(replay::readoutLines(r, Units::Imperial, 5.5),
            (std::vector<std::string>{"12:03:40 UTC  17:33:40 local", "ALT 6827 ft",
                                      "AGL 1906 ft", "VARIO +394 ft/min", "GS 22 mph", "L/D --",
                                      "DIST 1.4 mi", "THERMAL +394 ft/min +659 ft"}));
}

TEST(ReplayReadout, MomentsOutsideTheFlightAreItsEnds) {
  const Flight flight(fly({{600, 10, 0, -1}}));
  EXPECT_EQ(flight.readoutAt(kNoon - 50, 0).seconds, kNoon);
  EXPECT_EQ(flight.readoutAt(kNoon - 50, 0).altitude, kStartMetres);
  EXPECT_NEAR(flight.readoutAt(kNoon + 9999, 0).altitude, kStartMetres - 600, 1e-6);
  EXPECT_NEAR(flight.readoutAt(kNoon + 9999, 0).distanceMetres, 6000, 1e-6);
}

TEST(ReplaySummary, OneThermalInBothUnits) {
  const Flight flight(fly(kThermalFlight));
  EXPECT_EQ(replay::summaryText("Jo Pilot", flight, Units::Metric, std::nullopt),
            "pilot: Jo Pilot\n"
            "duration 0:09:00, distance 5.4 km, highest 2480 m, best climb +2.0 m/s over 20 s\n"
            "thermal 1 at 12:02:00 UTC: 0:05:00, 12.0 turns, +600 m, +2.0 m/s\n"
            "thermals: 1 (average climb 2.0 m/s, total gain 600 m)\n");
  EXPECT_EQ(replay::summaryText("", flight, Units::Imperial, 1.0),
            "duration 0:09:00, distance 3.4 mi, highest 8136 ft, best climb +394 ft/min over 20 s\n"
            "thermal 1 at 13:02:00 local: 0:05:00, 12.0 turns, +1969 ft, +394 ft/min\n"
            "thermals: 1 (average climb 394 ft/min, total gain 1969 ft)\n");
}

TEST(ReplaySummary, TheAverageClimbIsTheGainOverTheTimeInThermals) {
  const Flight two(fly({kGlide, {100, 10, kTurn, 1}, kGlide, {200, 10, kTurn, 4}, kGlide}));
  const std::string text = replay::summaryText("", two, Units::Metric, std::nullopt);
  EXPECT_EQ(text.substr(text.find("thermal 1")),
            "thermal 1 at 12:02:00 UTC: 0:01:40, 4.0 turns, +100 m, +1.0 m/s\n"
            "thermal 2 at 12:05:40 UTC: 0:03:20, 8.0 turns, +800 m, +4.0 m/s\n"
            "thermals: 2 (average climb 3.0 m/s, total gain 900 m)\n");
  const Flight none(fly({{600, 10, 0, -1}}));
  const std::string glide = replay::summaryText("", none, Units::Metric, std::nullopt);
  EXPECT_EQ(glide.substr(glide.find('\n') + 1),
            "thermals: 0 (average climb 0.0 m/s, total gain 0 m)\n");
}

// ---- Standing still -------------------------------------------------------------------

bool finite(const Flight::Readout& r) {
  return std::isfinite(r.seconds) && std::isfinite(r.altitude) &&
         std::isfinite(r.heightAboveGround) && std::isfinite(r.climb) &&
         std::isfinite(r.groundSpeed) && (!r.glideRatio || std::isfinite(*r.glideRatio)) &&
         std::isfinite(r.distanceMetres) && std::isfinite(r.thermalGain) &&
         std::isfinite(r.thermalClimb);
}

bool hasNoNumberWord(const std::string& text) {
  return text.find("nan") == std::string::npos && text.find("inf") == std::string::npos;
}

TEST(ReplayStandingStill, BeforeTakeOffNothingIsNotANumber) {
  for (Recording rec : {Recording{1, 0}, Recording{1, 3}, Recording{10, 0}}) {
    SCOPED_TRACE("noise " + std::to_string(rec.noiseMetres));
    const Flight flight(fly({{120, 0, 0, 0}, kGlide, kClimbRight, kGlide}, rec));
    for (double c : flight.climbAtFixes()) ASSERT_TRUE(std::isfinite(c));
    EXPECT_TRUE(std::isfinite(flight.bestClimb()));
    EXPECT_TRUE(hasNoNumberWord(replay::summaryText("", flight, Units::Metric, 0.0)));
    for (double t = kNoon - 1; t <= kNoon + flight.duration() + 1; t += 0.25) {
      const Flight::Readout r = flight.readoutAt(t, 300);
      ASSERT_TRUE(finite(r)) << t;
      for (const std::string& line : replay::readoutLines(r, Units::Imperial, 0.0)) {
        ASSERT_TRUE(hasNoNumberWord(line)) << line;
      }
    }
  }
  const Flight still(fly({{120, 0, 0, 0}, kGlide}));
  EXPECT_EQ(replay::readoutLines(still.readoutAt(kNoon + 60, 2000), Units::Metric, std::nullopt),
            (std::vector<std::string>{"12:01:00 UTC", "ALT 2000 m", "AGL 0 m", "VARIO +0.0 m/s",
                                      "GS 0 km/h", "L/D --", "DIST 0.0 km"}));
}

TEST(ReplayStandingStill, TwoFixesOfTheSameSecond) {
  const Flight flight({{kNoon, 0, 0, 500}, {kNoon, 0, 0, 510}});
  EXPECT_EQ(flight.duration(), 0.0);
  EXPECT_TRUE(finite(flight.readoutAt(kNoon, 0)));
  EXPECT_TRUE(std::isfinite(flight.bestClimb()));
  EXPECT_TRUE(hasNoNumberWord(replay::summaryText("", flight, Units::Metric, std::nullopt)));
  EXPECT_THROW(Flight({{kNoon, 0, 0, 500}}), std::invalid_argument);
}

// ---- Climb colours --------------------------------------------------------------------

TEST(ReplayClimbColour, SinkBlueLevelWhiteClimbRed) {
  const struct {
    double climb;
    replay::Rgb rgb;
  } cases[] = {
      {-6, {0, 0, 1}},   {-3, {0, 0, 1}}, {-1.5, {0.5, 0.5, 1}}, {0, {1, 1, 1}},
      {1.5, {1, 0.5, 0.5}}, {3, {1, 0, 0}}, {9, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    const replay::Rgb rgb = replay::climbColour(c.climb);
    EXPECT_FLOAT_EQ(rgb.r, c.rgb.r) << c.climb;
    EXPECT_FLOAT_EQ(rgb.g, c.rgb.g) << c.climb;
    EXPECT_FLOAT_EQ(rgb.b, c.rgb.b) << c.climb;
  }
}

// ---- The font -------------------------------------------------------------------------

std::string glyphRows(char c) {
  std::string rows;
  for (int row = 0; row < replay::kGlyphHeight; ++row) {
    for (int column = 0; column < replay::kGlyphWidth; ++column) {
      rows += replay::glyphPixel(c, column, row) ? '#' : '.';
    }
    rows += '\n';
  }
  return rows;
}

TEST(ReplayFont, EveryGlyphIsItsOwnAndInsideItsCell) {
  std::vector<std::string> seen;
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    for (int row = -1; row <= replay::kGlyphHeight; ++row) {
      EXPECT_FALSE(replay::glyphPixel(c, -1, row));
      EXPECT_FALSE(replay::glyphPixel(c, replay::kGlyphWidth, row));
    }
    for (int column = 0; column < replay::kGlyphWidth; ++column) {
      EXPECT_FALSE(replay::glyphPixel(c, column, -1));
      EXPECT_FALSE(replay::glyphPixel(c, column, replay::kGlyphHeight));
    }
    if (code < 32 || code > 126) continue;
    const std::string rows = glyphRows(c);
    if (c != ' ') {
      EXPECT_NE(rows.find('#'), std::string::npos) << "'" << c << "' is blank";
    }
    for (std::size_t other = 0; other < seen.size(); ++other) {
      EXPECT_NE(rows, seen[other]) << "'" << c << "' looks like '" << char(32 + other) << "'";
    }
    seen.push_back(rows);
  }
  EXPECT_LE(replay::kGlyphWidth, replay::kAdvance);
  EXPECT_LE(replay::kGlyphHeight, replay::kLineHeight);
}

TEST(ReplayFont, GlyphsAsDrawn) {
  EXPECT_EQ(glyphRows('4'),
            "...#.\n"
            "..##.\n"
            ".#.#.\n"
            "#..#.\n"
            "#####\n"
            "...#.\n"
            "...#.\n"
            ".....\n"
            ".....\n");
  EXPECT_EQ(glyphRows('g').substr(7 * 6), "....#\n.###.\n");  // its descender
  const std::string box =
      "#####\n#...#\n#...#\n#...#\n#...#\n#...#\n#####\n.....\n.....\n";
  for (char unknown : {'\n', '\0', '\x7f', '\xe9'}) EXPECT_EQ(glyphRows(unknown), box);
  std::string blank;
  for (int row = 0; row < replay::kGlyphHeight; ++row) blank += ".....\n";
  EXPECT_EQ(glyphRows(' '), blank);
}

TEST(ReplayFont, TextWidth) {
  EXPECT_EQ(replay::textWidth(""), 0);
  EXPECT_EQ(replay::textWidth("A"), replay::kGlyphWidth);
  EXPECT_EQ(replay::textWidth("ALT 1520 m"), 10 * replay::kAdvance - 1);
}

}  // namespace
