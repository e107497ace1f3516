/*
 * Reads a recorded flight into fixes in time order and finds the square of ground that holds it.
 * readTrack loads the file's text to tell the two formats apart: IGC text is parsed here line by
 * line, while a GPX file is opened again by its path through GDAL. Both ways end in checkTrack, so
 * a track that readTrack returns has at least two fixes and no time going backwards. trackSquare
 * relies on that and measures the fixes in a local metric projection. Problems found in the input
 * are thrown as TrackError with a message that names the file.
 */
#include "tools/dem/track.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "tools/dem/raster.h"

namespace dem {
namespace {

constexpr double kDay = 86400.0;

// The pattern must take exactly one double; text beyond 63 characters is cut off.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The number in columns [from, from + count) of `line`, or nullopt unless all are digits
// (a leading minus allowed when `sign`).
std::optional<long> columns(std::string_view line, std::size_t from, std::size_t count,
                            bool sign = false) {
  // Lines too short for the field are refused here, before substr. The callers' fields have at
  // most eight digits, which a long holds.
  if (line.size() < from + count) return std::nullopt;
  std::string_view digits = line.substr(from, count);
  bool negative = false;
  // The minus uses up one of the field's columns, so "-0123" is a full field of five; a minus with
  // no digits after it is refused below.
  if (sign && digits[0] == '-') negative = true, digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  long value = 0;
  for (const char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The columns of a B record: B HHMMSS DDMMmmm[NS] DDDMMmmm[EW] [AV] PPPPP GGGGG.
std::optional<Fix> parseBRecord(std::string_view line) {
  const auto time = columns(line, 1, 6);
  const auto lat = columns(line, 7, 7);
  const auto lon = columns(line, 15, 8);
  const auto pressure = columns(line, 25, 5, true);
  const auto gnss = columns(line, 30, 5, true);
  if (!time || !lat || !lon || !pressure || !gnss) return std::nullopt;
  // The GNSS field ends at column 34 and has been read by now, so these columns are known to be
  // within the line.
  const char ns = line[14], ew = line[23], validity = line[24];
  if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W') || (validity != 'A' && validity != 'V'))
    return std::nullopt;
  const long hh = *time / 10000, mm = *time / 100 % 100, ss = *time % 100;
  if (hh > 23 || mm > 59 || ss > 59) return std::nullopt;
  Fix fix;
  fix.seconds = hh * 3600.0 + mm * 60.0 + ss;
  // Degrees and thousandths of a minute are packed in one number: 4715500 splits into 47 degrees
  // and 15500, which is 15.5 minutes, giving 47.2583.
  fix.lat = (*lat / 100000 + (*lat % 100000) / 1000.0 / 60.0) * (ns == 'S' ? -1 : 1);
  fix.lon = (*lon / 100000 + (*lon % 100000) / 1000.0 / 60.0) * (ew == 'W' ? -1 : 1);
  if (std::fabs(fix.lat) > 90.0 || std::fabs(fix.lon) > 180.0) return std::nullopt;
  // A 2D fix (V) carries no GNSS altitude, and some loggers write 0 for none.
  fix.metres = (validity == 'A' && *gnss != 0) ? *gnss : *pressure;
  return fix;
}

std::string clock(double seconds) {
  // Whole days are dropped, so an IGC fix at 90000 seconds, past midnight, shows as 01:00:00.
  const long s = std::lround(std::fmod(seconds, kDay));
  char text[64];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string readFile(const std::string& path) {
  // Binary mode leaves line ends as they are; parseIgc strips the carriage returns itself.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw TrackError("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool looksLikeIgc(const std::string& path, const std::string& text) {
  std::string extension = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Either sign is enough: the extension in upper or lower case, or a first byte of 'A'. What
  // fails both is tried as GPX.
  return extension == ".igc" || (!text.empty() && text[0] == 'A');
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long daysFromCivil(long year, long month, long day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last, where it shifts no other month.
  year -= month <= 2;
  // An era is 400 years, after which the calendar repeats, 146097 days long. The adjustment for
  // negative years makes the division round down.
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long yearOfEra = year - era * 400;
  // Months from March run 31, 30, 31, 30, 31 days, 153 for each five, and the integer division
  // reproduces that: April starts at day 31 and May at day 61.
  const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // The constant places day 0 at 1970-01-01: that date gives era 4 and day 135080 of it, and 4 *
  // 146097 + 135080 is 719468.
  return era * 146097 + dayOfEra - 719468;
}

struct DatasetCloser {
  void operator()(void* dataset) const { GDALClose(dataset); }
};

// The track points of a GPX file that have a time, in file order; heights missing from some
// take their nearest earlier one (the first ones the first given), or 0 when none has one.
Track readGpx(const std::string& path) {
  GdalSession quiet(16 << 20);
  GDALAllRegister();  // the session registers no driver; the GPX one is among all
  // Only the GPX driver may open the file, so other vector formats GDAL knows are refused as not
  // being a track.
  const char* const drivers[] = {"GPX", nullptr};
  // Declared after the session, so the dataset is closed before the session ends, also when an
  // exception is thrown.
  std::unique_ptr<void, DatasetCloser> dataset(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, drivers, nullptr, nullptr));
  const std::string notATrack = path + " is not a track: neither GPX track points nor IGC B records";
  if (!dataset) throw TrackError(notATrack);
  OGRLayerH layer = GDALDatasetGetLayerByName(dataset.get(), "track_points");
  if (!layer) throw TrackError(notATrack);
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
  // The index is -1 when the layer has no such field, which is why both are tested before use.
  const int timeField = OGR_FD_GetFieldIndex(definition, "time");
  const int heightField = OGR_FD_GetFieldIndex(definition, "ele");
  Track track;
  std::vector<bool> hasHeight;
  long points = 0;
  OGR_L_ResetReading(layer);
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    // Counts points without a time too. A file whose points all lack one then passes the test
    // after the loop, and checkTrack reports 0 fixes with a time rather than a file that is not a
    // track.
    ++points;
    // The geometry belongs to the feature, so it must be read before the feature is destroyed at
    // the end of the loop.
    OGRGeometryH point = OGR_F_GetGeometryRef(feature);
    int year, month, day, hour, minute, zone;
    float second;
    if (point && timeField >= 0 && OGR_F_IsFieldSetAndNotNull(feature, timeField) &&
        OGR_F_GetFieldAsDateTimeEx(feature, timeField, &year, &month, &day, &hour, &minute,
                                   &second, &zone)) {
      Fix fix;
      // Zone 100 is UTC, each step of one a quarter hour; 0 and 1 (unknown, local) as UTC.
      const double offset = zone > 1 ? (zone - 100) * 900.0 : 0.0;
      // The offset is subtracted to reach UTC: 12:00:00 in zone 104 has an offset of 3600 seconds
      // and counts as 11:00:00.
      fix.seconds = daysFromCivil(year, month, day) * kDay + hour * 3600.0 + minute * 60.0 +
                    second - offset;
      fix.lon = OGR_G_GetX(point, 0);
      fix.lat = OGR_G_GetY(point, 0);
      const bool height = heightField >= 0 && OGR_F_IsFieldSetAndNotNull(feature, heightField);
      fix.metres = height ? OGR_F_GetFieldAsDouble(feature, heightField) : 0.0;
      track.fixes.push_back(fix);
      // Kept in step with track.fixes, one entry a fix, because a stored 0 cannot tell a missing
      // height from a real one.
      hasHeight.push_back(height);
    }
    OGR_F_Destroy(feature);
  }
  if (points == 0) throw TrackError(notATrack);
  const auto first = std::find(hasHeight.begin(), hasHeight.end(), true);
  // Starting from the first known height fills the fixes before it; the loop then carries the
  // latest one forward. Heights of none, 500, none, 520 become 500, 500, 500, 520.
  double last = first == hasHeight.end() ? 0.0 : track.fixes[first - hasHeight.begin()].metres;
  for (std::size_t i = 0; i < track.fixes.size(); ++i) {
    if (hasHeight[i]) last = track.fixes[i].metres;
    track.fixes[i].metres = last;
  }
  return track;
}

// A point of the local projection of `centre`, and back.
class LocalProjection {
 public:
  explicit LocalProjection(const LatLon& centre) {
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    // With this order x is the longitude and y the latitude on the geographic side, which toLocal
    // and toLatLon both count on.
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReferenceH local = OSRNewSpatialReference(nullptr);
    OSRImportFromProj4(local, localProjection(centre).c_str());
    OSRSetAxisMappingStrategy(local, OAMS_TRADITIONAL_GIS_ORDER);
    forward_ = OCTNewCoordinateTransformation(wgs84, local);
    backward_ = OCTNewCoordinateTransformation(local, wgs84);
    // The transformations keep their own copies of the two systems, so these can go at once.
    OSRDestroySpatialReference(wgs84);
    OSRDestroySpatialReference(local);
  }
  ~LocalProjection() {
    OCTDestroyCoordinateTransformation(forward_);
    OCTDestroyCoordinateTransformation(backward_);
  }
  // The object owns both handles; a copy would destroy them a second time.
  LocalProjection(const LocalProjection&) = delete;
  LocalProjection& operator=(const LocalProjection&) = delete;

  void toLocal(double lon, double lat, double& x, double& y) const {
    x = lon, y = lat;
    OCTTransform(forward_, 1, &x, &y, nullptr);
  }
  LatLon toLatLon(double x, double y) const {
    OCTTransform(backward_, 1, &x, &y, nullptr);
    // LatLon has the latitude first, and after the transformation that is y.
    return {y, x};
  }

 private:
  OGRCoordinateTransformationH forward_ = nullptr;
  OGRCoordinateTransformationH backward_ = nullptr;
};

struct Extent {
  // The infinite, reversed limits let the first point set all four sides. The extent means
  // something only once a point has been added.
  double west = INFINITY, east = -INFINITY, south = INFINITY, north = -INFINITY;
  double across() const { return std::max(east - west, north - south); }
};

Extent localExtent(const Track& track, const LocalProjection& projection) {
  Extent extent;
  for (const Fix& fix : track.fixes) {
    double x, y;
    projection.toLocal(fix.lon, fix.lat, x, y);
    extent.west = std::min(extent.west, x), extent.east = std::max(extent.east, x);
    extent.south = std::min(extent.south, y), extent.north = std::max(extent.north, y);
  }
  return extent;
}

// The margin round the track on each side: a tenth of its extent, at least half a kilometre.
double pickedSizeKm(double acrossKm) {
  // A track 12.34 km across gets 1.234 km on each side, 14.808 in all, rounded up to 14.9. Below 5
  // km across the half kilometre applies.
  const double size = acrossKm + 2.0 * std::max(0.5, acrossKm / 10.0);
  // The upper limit can eat into the margin: 180 km across would ask for 216 and gets 200.
  return std::clamp(std::ceil(size * 10.0) / 10.0, kMinSquareKm, kMaxTrackKm);
}

}  // namespace

Track parseIgc(std::string_view text, const std::string& name) {
  Track track;
  double day = 0.0;
  long number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counts skipped lines as well, so the number in a message is the line's place in the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] != 'B') continue;
    std::optional<Fix> fix = parseBRecord(line);
    // One malformed B record rejects the whole file; it is not skipped.
    if (!fix)
      throw TrackError(name + " line " + std::to_string(number) + ": not a B record of an IGC file");
    // The last stored time already includes its days, so both sides are on one scale. After
    // 23:59:58 (86398) a fix at 00:00:02 is far below 86398 - 43200, and becomes 86402. A smaller
    // step back is left as it is for checkTrack to refuse.
    if (!track.fixes.empty() && fix->seconds + day < track.fixes.back().seconds - kDay / 2)
      day += kDay;
    fix->seconds += day;
    track.fixes.push_back(*fix);
  }
  if (track.fixes.empty())
    throw TrackError(name + " is not a track: neither GPX track points nor IGC B records");
  checkTrack(track, name);
  return track;
}

Track readTrack(const std::string& path) {
  const std::string text = readFile(path);
  if (looksLikeIgc(path, text)) return parseIgc(text, path);
  Track track = readGpx(path);
  checkTrack(track, path);
  return track;
}

void checkTrack(const Track& track, const std::string& name) {
  if (track.fixes.size() < 2) {
    const std::size_t count = track.fixes.size();
    throw TrackError(name + ": " + std::to_string(count) + (count == 1 ? " fix" : " fixes") +
                     " with a time; a track needs two or more");
  }
  for (std::size_t i = 1; i < track.fixes.size(); ++i) {
    // Equal times pass; only a step backwards is refused. The message counts fixes from 1, not
    // lines of the file.
    if (track.fixes[i].seconds < track.fixes[i - 1].seconds) {
      throw TrackError(name + ": the time goes backwards at fix " + std::to_string(i + 1) + " (" +
                       clock(track.fixes[i].seconds) + " after " +
                       clock(track.fixes[i - 1].seconds) + ")");
    }
  }
}

TrackSquare trackSquare(const Track& track, const std::string& name,
                        std::optional<double> sizeKm) {
  // The middle of the longitudes and latitudes first, then the middle of the extent in the
  // projection centred there.
  double west = INFINITY, east = -INFINITY, south = INFINITY, north = -INFINITY;
  for (const Fix& fix : track.fixes) {
    west = std::min(west, fix.lon), east = std::max(east, fix.lon);
    south = std::min(south, fix.lat), north = std::max(north, fix.lat);
  }
  TrackSquare square;
  square.centre = {(south + north) / 2.0, (west + east) / 2.0};
  {
    // The middle in degrees need not be the middle in metres, so this projection serves only to
    // find a better centre.
    const LocalProjection first(square.centre);
    const Extent extent = localExtent(track, first);
    square.centre = first.toLatLon((extent.west + extent.east) / 2.0,
                                   (extent.south + extent.north) / 2.0);
  }
  const LocalProjection centred(square.centre);
  // Measured again round the final centre, since the extent in metres depends on where the
  // projection is centred.
  square.acrossKm = localExtent(track, centred).across() / 1000.0;
  if (square.acrossKm > kMaxTrackKm) {
    throw TrackError(name + " is " + format("%.1f", square.acrossKm) +
                     " km across, more than the " + format("%g", kMaxTrackKm) +
                     " km a world can hold");
  }
  // A given size only has to hold the extent: no margin is required, and it is used without
  // rounding or the limits of a picked size.
  if (sizeKm && *sizeKm < square.acrossKm) {
    throw TrackError(name + " is " + format("%.1f", square.acrossKm) +
                     " km across, more than the square of --size " + format("%g", *sizeKm) +
                     " km");
  }
  square.sizeKm = sizeKm ? *sizeKm : pickedSizeKm(square.acrossKm);
  return square;
}

std::string formatDuration(double seconds) {
  // Rounding to whole seconds comes before the split, so 59.6 carries over to 0:01:00. Hours go on
  // past a day: 90000 seconds gives 25:00:00.
  const long s = std::lround(seconds);
  char text[64];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

}  // namespace dem
