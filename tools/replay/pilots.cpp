/*
 * Turns track files into Pilot records and ranks them against each other at a moment. loadPilots
 * reads, places and analyses each track once; the functions after it only read the finished list.
 * A pilot's index in that list is its identity: it travels inside each Standing through the sort
 * in standings and the cut in leaders, standingLines prints it plus one, and pilotNamed accepts
 * that same number back. So the list must keep its order once loaded.
 */
#include "tools/replay/pilots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "tools/dem/track.h"
#include "tools/replay/placement.h"

namespace replay {
namespace {

constexpr std::size_t kStandingNameWidth = 18;  // characters of a name in the standings

std::vector<FlightFix> flightFixes(const std::vector<GridFix>& grid) {
  std::vector<FlightFix> fixes;
  fixes.reserve(grid.size());
  for (const GridFix& f : grid) fixes.push_back({f.seconds, f.east, f.north, f.metres});
  return fixes;
}

// Names two or more tracks share become "NAME (2)", "NAME (3)"... in the order given.
void makeNamesUnique(std::vector<Pilot>& pilots) {
  std::map<std::string, int> seen;
  for (Pilot& pilot : pilots) {
    // The count is keyed by the name as read, before a suffix is added: Anna, Ben, Anna gives
    // counts 1, 1, 2 and so Anna, Ben, Anna (2).
    const int n = ++seen[pilot.name];
    if (n > 1) pilot.name += " (" + std::to_string(n) + ")";
  }
}

std::string altitudeText(double metres, const UnitSystem& units) {
  char text[32];
  std::snprintf(text, sizeof text, "%5.0f %s", metres * units.heightPerMetre, units.height);
  return text;
}

// The sign is printed for climbs as well as sinks, and the unit system picks the decimals through
// the `*`: 2.1 with a factor of 1 and one decimal gives " +2.1".
std::string climbText(double climb, const UnitSystem& units) {
  char text[32];
  std::snprintf(text, sizeof text, "%+5.*f", units.climbDecimals, climb * units.climbPerMetreSecond);
  return text;
}

}  // namespace

std::vector<Pilot> loadPilots(const std::vector<std::string>& files,
                              const dem::WorldLocation& location, const std::string& data) {
  std::vector<Pilot> pilots;
  pilots.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const dem::Track track = dem::readTrack(files[i]);
    // A single track may be undated, since there is no other clock it has to agree with.
    if (files.size() > 1 && !track.dated)
      throw InputError(files[i] + " has no date (an IGC file's HFDTE header): several tracks "
                       "share one timeline only when each has its date");
    PlacedTrack placed = placeTrack(track, location, files[i], data);
    // The path takes the world coordinates and the flight analysis the grid metres. Only
    // `placed.world` is moved from, so `placed.grid` is still whole whichever is used first.
    pilots.push_back({track.pilot, files[i], kPilotColours[i % std::size(kPilotColours)],
                      track.utcOffsetHours,
                      FlightPath(std::move(placed.world), location.unitsPerMetre, location.exaggeration),
                      Flight(flightFixes(placed.grid))});
  }
  makeNamesUnique(pilots);
  return pilots;
}

std::size_t pilotNamed(const std::vector<Pilot>& pilots, const std::string& follow) {
  // Names are tried before numbers, so a pilot whose name is "2" is found by it even when another
  // stands second in the list.
  for (std::size_t i = 0; i < pilots.size(); ++i)
    if (pilots[i].name == follow) return i;
  std::size_t used = 0;
  unsigned long place = 0;
  try {
    place = std::stoul(follow, &used);
  } catch (const std::exception&) {
    // stoul throws when there are no digits or the number is too large; the text then counts as
    // unread.
    used = 0;
  }
  // The whole text must be the number, so "3x" fails with one of two characters used. An empty
  // text passes that test with 0 of 0, and is turned away because `place` is still 0.
  if (used == follow.size() && place >= 1 && place <= pilots.size()) return place - 1;
  std::string names;
  for (std::size_t i = 0; i < pilots.size(); ++i)
    names += (i ? ", " : "") + std::to_string(i + 1) + " " + pilots[i].name;
  throw InputError("--follow " + follow + ": no such pilot; the pilots are " + names);
}

// Needs at least one pilot, as front() of an empty list is undefined; lastFix needs the same.
double firstFix(const std::vector<Pilot>& pilots) {
  double first = pilots.front().path.start();
  for (const Pilot& p : pilots) first = std::min(first, p.path.start());
  return first;
}

double lastFix(const std::vector<Pilot>& pilots) {
  double last = pilots.front().path.end();
  for (const Pilot& p : pilots) last = std::max(last, p.path.end());
  return last;
}

// `shown` is indexed like `pilots` and must be at least as long.
std::vector<Standing> standings(const std::vector<Pilot>& pilots, const std::vector<bool>& shown,
                                double seconds, Rank rank) {
  std::vector<Standing> result;
  for (std::size_t i = 0; i < pilots.size(); ++i) {
    if (!shown[i]) continue;
    const Flight::Readout r = pilots[i].flight.readoutAt(seconds, 0.0);
    result.push_back({i, r.distanceMetres, r.altitude, r.climb});
  }
  // The sort is stable, so pilots level with each other stay in list order and do not change
  // places from one call to the next.
  std::stable_sort(result.begin(), result.end(), [rank](const Standing& a, const Standing& b) {
    return rank == Rank::Height ? a.altitude > b.altitude : a.distanceMetres > b.distanceMetres;
  });
  return result;
}

std::vector<Standing> leaders(std::vector<Standing> standings, std::size_t followed,
                              std::size_t rows) {
  // A limit of 0 rows means no limit, which also guarantees that back() below has an element.
  if (standings.size() <= rows || rows == 0) return standings;
  const auto own = std::find_if(standings.begin(), standings.end(),
                                [followed](const Standing& s) { return s.pilot == followed; });
  // Positions count from 0: with 3 rows, a followed pilot at position 5 is below the cut and the
  // result holds positions 0, 1 and 5. A followed pilot who is not shown is not found, and the
  // plain first rows remain.
  const bool below = own != standings.end() && own - standings.begin() >= static_cast<long>(rows);
  // Copied before the resize, which destroys the element `own` points to.
  const Standing kept = below ? *own : Standing{};
  standings.resize(rows);
  if (below) standings.back() = kept;
  return standings;
}

std::vector<std::string> standingLines(const std::vector<Pilot>& pilots,
                                       const std::vector<Standing>& standings, Units units) {
  std::vector<std::string> lines;
  for (const Standing& s : standings) {
    char number[8];
    std::snprintf(number, sizeof number, "%2zu ", s.pilot + 1);
    std::string name = pilots[s.pilot].name.substr(0, kStandingNameWidth);
    // Short names are padded to the width long ones are cut to, so the altitudes start in one
    // column.
    name.resize(kStandingNameWidth, ' ');
    lines.push_back(number + name + altitudeText(s.altitude, systemOf(units)) + " " +
                    climbText(s.climb, systemOf(units)));
  }
  return lines;
}

std::string groupTable(const std::vector<Pilot>& pilots, Units units) {
  const UnitSystem& u = systemOf(units);
  std::string table = "pilots: " + std::to_string(pilots.size()) + "\n";
  for (std::size_t i = 0; i < pilots.size(); ++i) {
    const Flight& f = pilots[i].flight;
    char line[256];
    // The temporary string from durationText lives until the call ends, so its c_str() stays valid
    // while it is formatted.
    std::snprintf(line, sizeof line, "%2zu %s: %s, %.1f %s, highest %.0f %s, %zu thermals\n", i + 1,
                  pilots[i].name.c_str(), durationText(f.duration()).c_str(),
                  f.distanceMetres() * u.distancePerMetre, u.distance,
                  f.highestMetres() * u.heightPerMetre, u.height, f.thermals().size());
    table += line;
  }
  return table;
}

}  // namespace replay
