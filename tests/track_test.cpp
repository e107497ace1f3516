// The track reader and the generator's --track: IGC records and headers (line ends, dates,
// pilots, time zones), GPX names, the tracks refused in one line (bad values, special files)
// and the worlds made around one track or several, with their true heights.
#include <gtest/gtest.h>

#include <ogr_spatialref.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support.h"
#include "tests/tracks.h"
#include "tools/dem/location.h"
#include "tools/dem/track.h"
#include "tools/dem/world.h"

namespace {

namespace fs = std::filesystem;
using tracks::LoggedFix;

constexpr double kDay = 86400.0;
constexpr double kMay1st2024 = 19844 * kDay;  // 2024-05-01 00:00 UTC, seconds since 1970

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The one line a TrackError says, or what went wrong instead.
std::string refusal(const std::string& bytes, const std::string& name) {
  try {
    dem::parseTrack(bytes, name);
    return "read";
  } catch (const dem::TrackError& error) {
    return error.what();
  }
}

// ---- The IGC reader -------------------------------------------------------------------

TEST(TrackIgc, BRecordsByTheirColumns) {
  const dem::Track track = dem::parseIgc(
      "AXXXABC flight\r\n"
      "HFDTE010524\r\n"
      "B2359304730500N01130250EA0120001250\r\n"  // GNSS altitude
      "LXXX a comment\r\n"
      "B2359594730600S01130350WV0121000000\r\n"  // 2D fix: pressure altitude
      "B0000104730700N01130450EA-001500000\r\n",  // past midnight; no GNSS altitude
      "t.igc");
  ASSERT_EQ(track.fixes.size(), 3u);
  EXPECT_EQ(track.fixes[0].seconds, kMay1st2024 + 23 * 3600 + 59 * 60 + 30);
  EXPECT_NEAR(track.fixes[0].lat, 47 + 30.5 / 60, 1e-12);
  EXPECT_NEAR(track.fixes[0].lon, 11 + 30.25 / 60, 1e-12);
  EXPECT_EQ(track.fixes[0].metres, 1250);
  EXPECT_NEAR(track.fixes[1].lat, -(47 + 30.6 / 60), 1e-12);
  EXPECT_NEAR(track.fixes[1].lon, -(11 + 30.35 / 60), 1e-12);
  EXPECT_EQ(track.fixes[1].metres, 1210);
  EXPECT_EQ(track.fixes[2].seconds, kMay1st2024 + kDay + 10);
  EXPECT_EQ(track.fixes[2].metres, -15);
  EXPECT_TRUE(track.dated);

  EXPECT_EQ(refusal("B1200004730500N01130250EA01200\nB1200014730500N01130250EA0120001250\n", "t.igc"),
            "t.igc line 1: not a B record of an IGC file");
}

// LF, CRLF and CR end lines alike, and the line numbers of a message count them all.
TEST(TrackIgc, EveryLineEndReadsTheSame) {
  const std::string lines[] = {"AXXX", "HFDTE010524", "HFPLTPILOT:Line Ends",
                               "B1000004730000N01130000EA0100001000",
                               "B1001004730100N01130100EA0100501050"};
  std::vector<dem::Track> read;
  for (const char* end : {"\n", "\r\n", "\r"}) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    read.push_back(dem::parseIgc(text, "t.igc"));
    EXPECT_EQ(refusal(text + "B1002004730200N01130200EA01005\r" + end, "t.igc"),
              "t.igc line 6: not a B record of an IGC file")
        << "line end " << (end[0] == '\r' ? (end[1] ? "CRLF" : "CR") : "LF");
  }
  for (const dem::Track& track : read) {
    ASSERT_EQ(track.fixes.size(), 2u);
    EXPECT_EQ(track.fixes[1].seconds, kMay1st2024 + 36060);
    EXPECT_EQ(track.fixes[1].metres, 1050);
    EXPECT_EQ(track.pilot, "Line Ends");
  }
}

// The day of HFDTE in either form, the roll past midnight, an IGC without a date, and a date
// that is none.
TEST(TrackIgc, DatesFromEitherHeaderAndTheDayRoll) {
  const std::string late = "B2350004730000N01130000EA0100001000\n";
  const std::string early = "B0010004730100N01130100EA0100001000\n";
  struct Case {
    const char* headers;
    bool dated;
    double first;  // the first fix's seconds; the second is 20 min later, past midnight
  };
  const Case cases[] = {
      {"HFDTE010524\n", true, kMay1st2024 + 85800},
      {"HFDTEDATE:010524,01\n", true, kMay1st2024 + 85800},
      {"HFDTE311299\n", true, 10956 * kDay + 85800},  // 1999-12-31: two-digit years from 80
      {"HFDTEDATE:290224,02\n", true, 19782 * kDay + 85800},  // a leap day
      {"", false, 85800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    const dem::Track track = dem::parseIgc(std::string("AXXX\n") + c.headers + late + early, "t.igc");
    EXPECT_EQ(track.dated, c.dated);
    EXPECT_EQ(track.fixes[0].seconds, c.first);
    EXPECT_EQ(track.fixes[1].seconds, c.first + 1200);
  }
  for (const char* bad : {"HFDTE310224\n", "HFDTE290223\n", "HFDTEDATE:0105\n", "HFDTE01x524\n"}) {
    EXPECT_EQ(refusal(std::string("AXXX\n") + bad + late + early, "t.igc"),
              "t.igc line 2: not a date DDMMYY in the HFDTE header")
        << bad;
  }
}

// Who flew: the IGC pilot (either header) with the competition id, a GPX track's or file's
// name, or else the file's stem; and the logger's time zone when the IGC names one.
TEST(TrackNames, PilotsAndTimeZonesFromTheFile) {
  const std::vector<LoggedFix> flight = tracks::straightFlight();
  const std::string gpx = tracks::gpxText(flight);
  std::string metadataOnly = gpx;
  metadataOnly.replace(metadataOnly.find("<trk><name>test</name>"), 22,
                       "<metadata><name>Meta Name</name></metadata><trk>");
  std::string unnamed = gpx;
  unnamed.erase(unnamed.find("<name>test</name>"), 17);
  struct Case {
    std::string name, bytes, pilot;
    std::optional<double> offset;
  };
  const Case cases[] = {
      {"a.igc",
       tracks::igcText(flight, "HFDTE010524\r\nHFPLTPILOTINCHARGE: Anna Berg \r\n"
                               "HFCIDCOMPETITIONID:AB1\r\nHFTZNTIMEZONE:+2\r\n"),
       "Anna Berg (AB1)", 2.0},
      {"b.igc", tracks::igcText(flight, "HFDTEDATE:010524,01\r\nHFPLTPILOT:Old Form\r\nHFTZNUTCOFFSET:-3.5\r\n"),
       "Old Form", -3.5},
      {"logs/2024-05-01 flight.igc", tracks::igcText(flight, "HFDTE010524\r\nHFCIDCOMPETITIONID:AB1\r\n"),
       "2024-05-01 flight", std::nullopt},
      {"c.gpx", gpx, "test", std::nullopt},
      {"d.gpx", metadataOnly, "Meta Name", std::nullopt},
      {"flights/e.gpx", unnamed, "e", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dem::Track track = dem::parseTrack(c.bytes, c.name);
    EXPECT_EQ(track.pilot, c.pilot);
    EXPECT_EQ(track.utcOffsetHours, c.offset);
    EXPECT_TRUE(track.dated);
    EXPECT_EQ(track.fixes.front().seconds, kMay1st2024 + 36000);
  }
}

// ---- Tracks the generator refuses -----------------------------------------------------

std::string gpxOfSecondPoint(const std::string& lat, const std::string& lon,
                             const std::string& ele) {
  return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
         "<trkpt lat=\"47.5\" lon=\"11.5\"><ele>900</ele><time>2024-05-01T10:00:00Z</time></trkpt>"
         "<trkpt lat=\"" + lat + "\" lon=\"" + lon + "\"><ele>" + ele +
         "</ele><time>2024-05-01T10:01:00Z</time></trkpt></trkseg></trk></gpx>\n";
}

std::string igcWithSecond(const std::string& record) {
  return "AXXX\r\nHFDTE010524\r\nB1000004730000N01130000EA0100001000\r\n" + record + "\r\n";
}

// A track that cannot be flown again: one line, status 1, nothing written (the folder --out
// names is not even made).
TEST(TrackRefusals, EachFaultIsOneLineAndNothingWritten) {
  const std::string folder = test::makeTempDir();
  std::vector<LoggedFix> backwards = tracks::straightFlight();
  std::swap(backwards[3].seconds, backwards[4].seconds);
  const std::vector<LoggedFix> wide{{0, tracks::kStartLat, tracks::kStartLon, 1000},
                                    {60, tracks::kStartLat + 120000, tracks::kStartLon, 1000}};
  // A degree north of the straight flight, which is 1.5 km long: apart, they are each fine.
  const std::vector<LoggedFix> far = tracks::straightFlight(tracks::kStartLat + 60000);
  const std::string oneTimed =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
      "<trkpt lat=\"47.5\" lon=\"11.5\"><ele>900</ele><time>2024-05-01T10:00:00Z</time></trkpt>"
      "<trkpt lat=\"47.51\" lon=\"11.5\"><ele>900</ele></trkpt>"
      "</trkseg></trk></gpx>\n";
  const std::string waypointsOnly =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
      "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"47.5\" lon=\"11.5\"/></gpx>\n";
  test::writeFile(folder + "/far.igc", tracks::igcText(far));
  test::writeFile(folder + "/near.igc", tracks::igcText(tracks::straightFlight()));
  struct Case {
    std::string file, text;
    std::vector<std::string> more;
    int status;
    std::string message;  // after "ornilo_datagen: " or the whole usage error's first line
  };
  const std::vector<Case> cases{
      {"one.gpx", oneTimed, {}, 1, "one.gpx: 1 fix with a time; a track needs two or more"},
      {"back.igc", tracks::igcText(backwards), {}, 1, "back.igc: the time goes backwards at fix 5 (10:01:30 after 10:02:00)"},
      {"wide.igc", tracks::igcText(wide), {}, 1, "wide.igc is 222.4 km across, more than the 200 km a world can hold"},
      {"small.igc", tracks::igcText(tracks::straightFlight()), {"--size", "1"}, 1,
       "small.igc is 1.5 km across, more than the square of --size 1 km"},
      {"notes.txt", "just some notes\n", {}, 1,
       "notes.txt is not a track: neither GPX track points nor IGC B records"},
      {"wpt.gpx", waypointsOnly, {}, 1,
       "wpt.gpx is not a track: neither GPX track points nor IGC B records"},
      {"t.igc", tracks::igcText(tracks::straightFlight()), {"--place", "47,11"}, 2,
       "--place and --track cannot be used together"},
      // Values no flight has, where GDAL and PROJ said much and a longitude of 200 wrapped.
      {"nan.gpx", gpxOfSecondPoint("nan", "11.5", "900"), {}, 1, "nan.gpx fix 2: latitude nan is not within -90 to 90"},
      {"inf.gpx", gpxOfSecondPoint("inf", "11.5", "900"), {}, 1, "inf.gpx fix 2: latitude inf is not within -90 to 90"},
      {"lat95.gpx", gpxOfSecondPoint("95", "11.5", "900"), {}, 1, "lat95.gpx fix 2: latitude 95 is not within -90 to 90"},
      {"lon200.gpx", gpxOfSecondPoint("47.5", "200", "900"), {}, 1,
       "lon200.gpx fix 2: longitude 200 is not within -180 to 180"},
      {"elenan.gpx", gpxOfSecondPoint("47.5", "11.5", "nan"), {}, 1,
       "elenan.gpx fix 2: height nan m is not within -1000 to 12000 m"},
      {"high.gpx", gpxOfSecondPoint("47.5", "11.5", "12000.5"), {}, 1,
       "high.gpx fix 2: height 12000.5 m is not within -1000 to 12000 m"},
      {"deep.gpx", gpxOfSecondPoint("47.5", "11.5", "-1001"), {}, 1,
       "deep.gpx fix 2: height -1001 m is not within -1000 to 12000 m"},
      {"latmin.igc", igcWithSecond("B1001004760000N01130000EA0100001000"), {}, 1,
       "latmin.igc line 4: latitude minutes 60.000 are not below 60"},
      {"lonmin.igc", igcWithSecond("B1001004730000N01161500EA0100001000"), {}, 1,
       "lonmin.igc line 4: longitude minutes 61.500 are not below 60"},
      {"lat91.igc", igcWithSecond("B1001009130000N01130000EA0100001000"), {}, 1,
       "lat91.igc line 4: latitude 91.5 is not within -90 to 90"},
      {"lon181.igc", igcWithSecond("B1001004730000N18130000WA0100001000"), {}, 1,
       "lon181.igc line 4: longitude -181.5 is not within -180 to 180"},
      {"high.igc", igcWithSecond("B1001004730000N01130000EA9999999999"), {}, 1,
       "high.igc line 4: height 99999 m is not within -1000 to 12000 m"},
      {"pressure.igc", igcWithSecond("B1001004730000N01130000EV-999901000"), {}, 1,
       "pressure.igc line 4: height -9999 m is not within -1000 to 12000 m"},
      // Several tracks: the message names the ones it is about.
      {"bad.igc", igcWithSecond("B1001009130000N01130000EA0100001000"), {"--track", "near.igc"}, 1,
       "bad.igc line 4: latitude 91.5 is not within -90 to 90"},
      {"fine.igc", tracks::igcText(tracks::straightFlight()), {"--track", "wide.igc"}, 1,
       "wide.igc is 222.4 km across, more than the 200 km a world can hold"},
      {"apart.igc", tracks::igcText(tracks::straightFlight()), {"--track", "far.igc", "--track", "near.igc"}, 1,
       "apart.igc and far.igc are 112.7 km across together, more than the square of --size 100 km"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::writeFile(folder + "/" + c.file, c.text);
    test::RunOptions run;
    run.cwd = folder;
    std::vector<std::string> argv{test::kDatagen, "--track", c.file, "--out", "out"};
    argv.insert(argv.end(), c.more.begin(), c.more.end());
    if (c.file == "apart.igc") argv.insert(argv.end(), {"--size", "100"});
    const test::RunResult result = test::run(argv, run);
    EXPECT_EQ(result.status, c.status);
    const std::string first = result.err.substr(0, result.err.find('\n') + 1);
    EXPECT_EQ(first, "ornilo_datagen: " + c.message + "\n");
    if (c.status == 1) {
      EXPECT_EQ(result.err, first);
    }
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(folder + "/out"));
  }
  fs::remove_all(folder);
}

// A named pipe, a device and a folder are refused as --dem refuses them, without waiting for
// a writer that never comes; so is a file too large to be a track.
TEST(TrackRefusals, SpecialFilesAreNotTracks) {
  const std::string folder = test::makeTempDir();
  ASSERT_EQ(::mkfifo((folder + "/pipe.igc").c_str(), 0600), 0);
  fs::create_directory(folder + "/folder.gpx");
  for (const std::string& track : {folder + "/pipe.igc", std::string("/dev/zero"), folder + "/folder.gpx"}) {
    SCOPED_TRACE(track);
    test::RunOptions run;
    run.timeout = std::chrono::seconds(10);
    const test::RunResult result =
        test::run({test::kDatagen, "--track", track, "--out", folder + "/out"}, run);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ornilo_datagen: cannot read " + track + ": not a regular file\n");
    EXPECT_FALSE(fs::exists(folder + "/out"));
  }
  // A file larger than any track is refused unread (sparse: no disk taken).
  const std::string huge = folder + "/huge.igc";
  test::writeFile(huge, "");
  fs::resize_file(huge, dem::kLargestTrackFile + 1);
  const test::RunResult result = test::run({test::kDatagen, "--track", huge, "--out", folder + "/out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "ornilo_datagen: cannot read " + huge + ": larger than 1 GiB, more than any track\n");
  EXPECT_FALSE(fs::exists(folder + "/out"));
  fs::remove_all(folder);
}

// ---- Worlds around tracks -------------------------------------------------------------

// Where a fix lands in the world that world.json describes.
dem::WorldPosition placed(const dem::WorldLocation& location, double lat, double lon, double metres) {
  OGRSpatialReference wgs84, grid(location.crs.c_str());
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  grid.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::unique_ptr<OGRCoordinateTransformation> transform(
      OGRCreateCoordinateTransformation(&wgs84, &grid));
  double e = lon, n = lat;
  transform->Transform(1, &e, &n);
  return dem::worldPosition(location, e, n, metres);
}

// Two flights 9 km apart make one square that holds both, with the margin the one-track rule
// gives round their extent together; the report names each track's pilot and day.
TEST(TrackWorlds, TwoTracksMakeOneSquare) {
  const std::string folder = test::makeTempDir();
  const std::vector<LoggedFix> west = tracks::straightFlight();
  const std::vector<LoggedFix> east =
      tracks::straightFlight(tracks::kStartLat + 3000, tracks::kStartLon + 6000);
  test::writeFile(folder + "/west.igc",
                  tracks::igcText(west, "HFDTE010524\r\nHFPLTPILOTINCHARGE:Anna Berg\r\n"));
  test::writeFile(folder + "/east.gpx", tracks::gpxText(east));
  const test::RunResult made =
      tracks::makeWorld({folder + "/west.igc", folder + "/east.gpx"}, folder + "/world");
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_TRUE(contains(made.out, "track " + folder + "/west.igc: 21 fixes over 0:10:00, 1.48 km across, "
                                 "Anna Berg on 2024-05-01\n")) << made.out;
  EXPECT_TRUE(contains(made.out, "track " + folder + "/east.gpx: 21 fixes over 0:10:00, 1.48 km across, "
                                 "test on 2024-05-01\n")) << made.out;
  EXPECT_TRUE(contains(made.out, "2 tracks, 8.91 km across together\n")) << made.out;

  // Both flights on the ground, the square centred on their extent together, 8.91 km east to
  // west, with the margin a tenth of it on each side.
  const dem::WorldLocation location = dem::readWorldJson(folder + "/world/source/world.json");
  double low = INFINITY, high = -INFINITY, north = INFINITY;
  for (const auto* flight : {&west, &east}) {
    for (const LoggedFix& f : *flight) {
      const dem::WorldPosition p = placed(location, f.lat / 60000.0, f.lon / 60000.0, f.metres);
      low = std::min(low, p.x), high = std::max(high, p.x), north = std::min(north, p.z);
    }
  }
  EXPECT_NEAR((high - low) / location.unitsPerMetre, 8910, 10);
  EXPECT_NEAR(low, -high, 0.01);
  EXPECT_GT(low, dem::kGroundMin + 0.8 * 891 * location.unitsPerMetre);
  EXPECT_GT(north, dem::kGroundMin);
  fs::remove_all(folder);
}

// A world around a track keeps the true heights, so a climb keeps its angle; --exaggeration
// still sets them; the report says which and why.
TEST(TrackWorlds, TrueHeightsUnlessExaggerationIsGiven) {
  const std::string folder = test::makeTempDir();
  const std::string igc = folder + "/straight.igc";
  test::writeFile(igc, tracks::igcText(tracks::straightFlight()));
  struct Case {
    std::vector<std::string> more;
    double exaggeration;
    std::string line;
  };
  const Case cases[] = {
      {{}, 1.0, "exaggeration 1 (true heights around a track, so its climbs and glides keep their angles)\n"},
      {{"--exaggeration", "2.5"}, 2.5, "exaggeration 2.5 (given)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string world = folder + "/world";
    const test::RunResult made = tracks::makeWorld({igc}, world, c.more);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(contains(made.out, c.line)) << made.out;
    const dem::WorldLocation location = dem::readWorldJson(world + "/source/world.json");
    EXPECT_EQ(location.exaggeration, c.exaggeration);
    // 100 m up over the flight's 2 km north-east: the same angle in the world at true heights.
    const auto& fixes = tracks::straightFlight();
    const dem::WorldPosition a = placed(location, fixes.front().lat / 60000.0, fixes.front().lon / 60000.0, fixes.front().metres);
    const dem::WorldPosition b = placed(location, fixes.back().lat / 60000.0, fixes.back().lon / 60000.0, fixes.back().metres);
    const double across = std::hypot(b.x - a.x, b.z - a.z);
    EXPECT_NEAR(across / location.unitsPerMetre, 2022, 5);
    EXPECT_NEAR((b.y - a.y) / across, c.exaggeration * 100.0 / 2022, 0.001 * c.exaggeration);
  }
  fs::remove_all(folder);
}

}  // namespace
