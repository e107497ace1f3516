// A recorded track: the timed fixes of a GPX file (read through GDAL's GPX driver) or of an
// IGC file (its B records, read here), checked as a flight that can be replayed, and the
// square of ground around it. The generator's --track and the replay planner read it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dem/tiles.h"

namespace dem {

struct Fix {
  double seconds = 0.0;  // since a fixed moment: midnight of the first day, or 1970 for GPX
  double lat = 0.0, lon = 0.0;  // degrees, WGS 84
  double metres = 0.0;          // height
};

struct Track {
  std::vector<Fix> fixes;  // in time order, at least two
};

// A file that is not a usable track; the message names the file and says why, in one line.
struct TrackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The fixes of an IGC file's text: each B record's time, latitude, longitude and GNSS
// altitude (the pressure altitude when the fix has no GNSS altitude). A time earlier than the
// one before by more than 12 hours is taken as past midnight. `name` is for the messages.
// Throws TrackError, as checkTrack does.
Track parseIgc(std::string_view text, const std::string& name);

// Reads an IGC file (by its .igc name or its A record) or a GPX file (its track points).
// Throws TrackError.
Track readTrack(const std::string& path);

// Throws TrackError unless there are two fixes or more and no time goes backwards.
void checkTrack(const Track& track, const std::string& name);

// The widest a track may be, and the size picked for its square: the track's extent plus a
// margin on each side, within 1 to kMaxTrackKm.
inline constexpr double kMaxTrackKm = 200.0;
inline constexpr double kMinSquareKm = 1.0;

struct TrackSquare {
  LatLon centre;
  double acrossKm = 0.0;  // the longer side of the track's extent
  double sizeKm = 0.0;    // the square's side
};

// The square centred on the track's extent in the local projection: `sizeKm` when given,
// else picked. Throws TrackError for a track wider than kMaxTrackKm or than `sizeKm`.
TrackSquare trackSquare(const Track& track, const std::string& name,
                        std::optional<double> sizeKm);

// "1 h 02 min 05 s" style duration for messages.
std::string formatDuration(double seconds);

}  // namespace dem
