// A recorded track: the timed fixes of a GPX file (read through GDAL's GPX driver) or of an
// IGC file (its B records and H headers, read here), who flew it, checked as a flight that
// can be replayed, and the square of ground around one track or several. The generator's
// --track and the replay planner read it.
#pragma once

#include <optional>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dem/tiles.h"

namespace dem {

struct Fix {
  double seconds = 0.0;  // since 1970-01-01 UTC; from midnight of an unknown day when undated
  double lat = 0.0, lon = 0.0;  // degrees, WGS 84
  double metres = 0.0;          // height
};

struct Track {
  std::vector<Fix> fixes;           // in time order, at least two
  std::string pilot;                // never empty (falls back to the file's stem)
  bool dated = true;                // false: an IGC without HFDTE; seconds count from midnight of an unknown day
  std::optional<double> utcOffsetHours;  // the logger's time zone, when the file names one
};

// What a track may hold, as the elevation import bounds its heights: a fix beyond these is
// a broken file, not a flight.
inline constexpr double kLowestFixMetres = -1000.0;
inline constexpr double kHighestFixMetres = 12000.0;
// The most bytes a track file may have: far more than a day of fixes every second.
inline constexpr std::size_t kLargestTrackFile = std::size_t{1} << 30;

// A file that is not a usable track; the message names the file and says why, in one line.
struct TrackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The fixes of an IGC file's text (lines ending in LF, CRLF or CR): each B record's time,
// latitude, longitude and GNSS altitude (the pressure altitude when the fix has no GNSS
// altitude), on the day of the HFDTE header. A time earlier than the one before by more than
// 12 hours is taken as past midnight. The pilot, competition id and time zone come from the
// HFPLT, HFCID and HFTZN headers. `name` is for the messages and the pilot's fallback.
// Throws TrackError, as checkTrack does, naming the line of a bad record.
Track parseIgc(std::string_view text, const std::string& name);

// The bytes of a track file named `name`: IGC by a .igc name or an A record first, else GPX
// (its track points with a time). Throws TrackError. GDAL's and PROJ's own messages are
// kept off the terminal; the error says what was wrong in one line.
Track parseTrack(std::string_view bytes, const std::string& name);

// Reads a track file: a regular file of at most kLargestTrackFile bytes (a named pipe or a
// device is refused without waiting on it), then parseTrack. Throws TrackError.
Track readTrack(const std::string& path);

// Throws TrackError unless there are two fixes or more, no time goes backwards, and every
// fix lies within ±90° latitude, ±180° longitude and kLowestFixMetres to kHighestFixMetres.
void checkTrack(const Track& track, const std::string& name);

// The widest a track may be, and the size picked for its square: the track's extent plus a
// margin on each side, within 1 to kMaxTrackKm.
inline constexpr double kMaxTrackKm = 200.0;
inline constexpr double kMinSquareKm = 1.0;

struct TrackSquare {
  LatLon centre;
  double acrossKm = 0.0;  // the longer side of the tracks' extent together
  std::vector<double> trackAcrossKm;  // each track's own, in the same projection
  double sizeKm = 0.0;    // the square's side
};

struct NamedTrack {
  std::string name;  // the file, for the messages
  Track track;
};

// The square centred on the extent of all the tracks together in the local projection:
// `sizeKm` when given, else picked. Throws TrackError for tracks wider than kMaxTrackKm or
// than `sizeKm`, naming the track (or the two tracks) that reach furthest apart.
TrackSquare trackSquare(const std::vector<NamedTrack>& tracks, std::optional<double> sizeKm);

// "1:02:05": a duration for messages.
std::string formatDuration(double seconds);

// "2024-05-01" for a dated track's first fix; empty for an undated one.
std::string formatDate(const Track& track);

}  // namespace dem
