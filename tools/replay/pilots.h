// The pilots of a replay: each track read, placed in the world and analysed, with a name of
// its own and a colour, all on the one UTC timeline of their fixes; and how they stand
// against each other at a moment. Plain, apart from the placing (GDAL's OGR).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/dem/location.h"
#include "tools/replay/analysis.h"
#include "tools/replay/path.h"

namespace replay {

struct Pilot {
  std::string name;  // from the track, unique within the replay
  std::string file;
  Rgb colour;
  std::optional<double> utcOffsetHours;
  FlightPath path;  // before its first fix a pilot is shown there, after its last fix there
  Flight flight;
};

// Colours apart for colour-blind viewers too (Okabe and Ito's eight without black, then
// four more of Tol's muted scheme); a 13th pilot takes the first colour again, and every
// pilot's marker carries its number, so no one is told apart by colour alone.
inline constexpr Rgb kPilotColours[] = {
    {0.902f, 0.624f, 0.000f},  // orange
    {0.337f, 0.706f, 0.914f},  // sky blue
    {0.000f, 0.620f, 0.451f},  // bluish green
    {0.941f, 0.894f, 0.259f},  // yellow
    {0.000f, 0.447f, 0.698f},  // blue
    {0.835f, 0.369f, 0.000f},  // vermilion
    {0.800f, 0.475f, 0.655f},  // reddish purple
    {0.533f, 0.133f, 0.333f},  // wine
    {0.533f, 0.800f, 0.933f},  // cyan
    {0.867f, 0.800f, 0.467f},  // sand
    {0.200f, 0.133f, 0.533f},  // indigo
    {0.600f, 0.600f, 0.200f},  // olive
};

// Reads and places every track. Names that two tracks share get " (2)", " (3)"... Throws
// InputError, or dem::TrackError for a track that cannot be read; several tracks must all
// be dated (an IGC file needs its HFDTE header) to share one timeline.
std::vector<Pilot> loadPilots(const std::vector<std::string>& files,
                              const dem::WorldLocation& location, const std::string& data);

// The pilot that --follow names: by its name, or by its place in the list from 1. Throws
// InputError naming the pilots there are.
std::size_t pilotNamed(const std::vector<Pilot>& pilots, const std::string& follow);

// The first and the last fix of any pilot.
double firstFix(const std::vector<Pilot>& pilots);
double lastFix(const std::vector<Pilot>& pilots);

enum class Rank { Distance, Height };

struct Standing {
  std::size_t pilot;
  double distanceMetres, altitude, climb;
};

// The shown pilots at `seconds`, the one furthest along (or highest) first.
std::vector<Standing> standings(const std::vector<Pilot>& pilots, const std::vector<bool>& shown,
                                double seconds, Rank rank);

// The first `rows` of `standings`, the last of them given to `followed` when it is further
// down: a short table, whatever the size of the field.
std::vector<Standing> leaders(std::vector<Standing> standings, std::size_t followed,
                              std::size_t rows);

// The standings as the group readout's lines, e.g. " 1 Anna Berg      1520 m  +2.1".
std::vector<std::string> standingLines(const std::vector<Pilot>& pilots,
                                       const std::vector<Standing>& standings, Units units);

// One line a pilot, after the pilots' own summaries: the name, duration, distance, highest
// altitude and thermals.
std::string groupTable(const std::vector<Pilot>& pilots, Units units);

}  // namespace replay
