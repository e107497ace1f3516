// libFuzzer target for the track reader: any bytes as an IGC file (when they open with an A
// record) or a GPX file (read by GDAL's GPX driver from memory) go through dem::parseTrack.
// A track may be refused with a TrackError; one that is read must be a flight that can be
// replayed: two fixes or more, times that never go backwards, every fix within the bounds
// of a latitude, a longitude and a height, and a pilot's name.
#include <gdal.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tools/dem/track.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "track_fuzz: %s\n", what);
  std::abort();
}

void checkFlight(const dem::Track& track) {
  if (track.fixes.size() < 2) fail("a track of fewer than two fixes passed the reader");
  if (track.pilot.empty()) fail("a track without a pilot's name");
  for (std::size_t i = 0; i < track.fixes.size(); ++i) {
    const dem::Fix& fix = track.fixes[i];
    if (!std::isfinite(fix.seconds)) fail("a fix's time is not finite");
    if (i > 0 && fix.seconds < track.fixes[i - 1].seconds) fail("a time goes backwards");
    if (!(std::fabs(fix.lat) <= 90.0) || !(std::fabs(fix.lon) <= 180.0))
      fail("a fix beyond the earth's latitudes or longitudes");
    if (!(fix.metres >= dem::kLowestFixMetres && fix.metres <= dem::kHighestFixMetres))
      fail("a height beyond what a flight can have");
  }
  if (track.utcOffsetHours && !(std::fabs(*track.utcOffsetHours) <= 14.0))
    fail("a time zone beyond 14 hours from UTC");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GDALAllRegister();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    // No extension: the first byte picks IGC ('A') or GPX, as the reader does for a file
    // whose name says neither.
    checkFlight(dem::parseTrack(bytes, "fuzz"));
  } catch (const dem::TrackError&) {
    // A refused track is a fine outcome: one line for the user, status 1.
  }
  return 0;
}
