// Tracks and their ground for the tests that read or fly them: IGC and GPX text of the same
// logged fixes, two flights, an elevation tile under them and a world made around tracks by
// ornilo_datagen --track. Used by the track reader's tests; the replay's can share them.
#pragma once

#include <gdal.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "tests/rasters.h"
#include "tests/support.h"

namespace tracks {

// A fix as loggers store it: whole seconds after 10:00 and thousandths of a minute, so the
// GPX and the IGC of a flight hold the very same numbers.
struct LoggedFix {
  long seconds;
  long lat, lon;  // thousandths of a minute north and east
  long metres;
};

// An IGC file of the fixes on 1 May 2024, after `headers` (H records, each line ended).
inline std::string igcText(const std::vector<LoggedFix>& fixes,
                           const std::string& headers = "HFDTE010524\r\n") {
  std::string text = "AXXXTST test logger\r\n" + headers;
  for (const LoggedFix& f : fixes) {
    const long t = 36000 + f.seconds;
    char line[128];
    std::snprintf(line, sizeof line, "B%02ld%02ld%02ld%02ld%05ldN%03ld%05ldEA%05ld%05ld\r\n",
                  t / 3600 % 24, t / 60 % 60, t % 60, f.lat / 60000, f.lat % 60000,
                  f.lon / 60000, f.lon % 60000, f.metres, f.metres);
    text += line;
  }
  return text;
}

// A GPX file of the same fixes, its track named "test".
inline std::string gpxText(const std::vector<LoggedFix>& fixes) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
      "<trk><name>test</name><trkseg>\n";
  for (const LoggedFix& f : fixes) {
    const long t = 36000 + f.seconds;
    char line[256];
    std::snprintf(line, sizeof line,
                  "<trkpt lat=\"%.12f\" lon=\"%.12f\"><ele>%ld</ele>"
                  "<time>2024-05-01T%02ld:%02ld:%02ldZ</time></trkpt>\n",
                  f.lat / 60000.0, f.lon / 60000.0, f.metres, t / 3600, t / 60 % 60, t % 60);
    text += line;
  }
  return text + "</trkseg></trk></gpx>\n";
}

inline constexpr long kStartLat = 47 * 60000 + 30000, kStartLon = 11 * 60000 + 30000;

// North-east in a straight line from (lat, lon), climbing steadily: every value the keys
// steer moves one way. About 1.5 km across.
inline std::vector<LoggedFix> straightFlight(long lat = kStartLat, long lon = kStartLon) {
  std::vector<LoggedFix> fixes;
  for (long i = 0; i <= 20; ++i) fixes.push_back({30 * i, lat + 40 * i, lon + 55 * i, 1500 + 5 * i});
  return fixes;
}

// A level quarter turn from north to east on a circle of 1 km.
inline std::vector<LoggedFix> turningFlight() {
  constexpr double kPi = std::numbers::pi;
  std::vector<LoggedFix> fixes;
  const double latPerMetre = 60000 / 111200.0,
               lonPerMetre = 60000 / (111320.0 * std::cos(47.5 * kPi / 180));
  for (long i = 0; i <= 20; ++i) {
    const double angle = kPi / 2 * i / 20;
    fixes.push_back({20 * i, kStartLat + std::lround(1000 * std::sin(angle) * latPerMetre),
                     kStartLon + std::lround(1000 * (1 - std::cos(angle)) * lonPerMetre),
                     1500});
  }
  return fixes;
}

// MIRROR/{lat}{lon}.tif: the elevation tile under the flights (47 to 48 N, 11 to 12 E),
// rolling hills of 800 to 1200 m in cells of 1/600 degree.
inline const std::string& elevationTiles() {
  static const std::string folder = [] {
    const std::string root = test::scratchFolder();
    GDALAllRegister();
    constexpr int kCells = 600;
    const double cell = 1.0 / kCells;
    const std::array<double, 6> transform{11 - cell / 2, cell, 0, 48 + cell / 2, 0, -cell};
    GDALDatasetH memory =
        GDALCreate(GDALGetDriverByName("MEM"), "", kCells, kCells, 1, GDT_Float32, nullptr);
    test::georeference(memory, 4326, transform);
    test::fillBand(GDALGetRasterBand(memory, 1), kCells, kCells, [&](int i, int j) {
      const double lat = transform[3] + (j + 0.5) * transform[5];
      const double lon = transform[0] + (i + 0.5) * transform[1];
      return 1000 + 200 * std::sin(lat * 300) * std::cos(lon * 200);
    });
    test::copyRaster(memory, "COG", root + "/N47E011.tif", {"COMPRESS=DEFLATE"});
    GDALClose(memory);
    return root;
  }();
  return folder;
}

// ornilo_datagen --track for each of `tracks` over elevationTiles(), no land cover, quiet.
inline test::RunResult makeWorld(const std::vector<std::string>& tracks, const std::string& out,
                                 const std::vector<std::string>& more = {}) {
  std::vector<std::string> argv{test::kDatagen};
  for (const std::string& track : tracks) argv.insert(argv.end(), {"--track", track});
  argv.insert(argv.end(), {"--out", out, "--dem-source", elevationTiles() + "/{lat}{lon}.tif",
                           "--landcover-source", "none", "--quiet"});
  argv.insert(argv.end(), more.begin(), more.end());
  return test::run(argv);
}

}  // namespace tracks
