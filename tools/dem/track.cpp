#include "tools/dem/track.h"

#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_vsi.h>
#include <fcntl.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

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

// Why a fix cannot be a point of a flight, or empty: each value within its range, NaN never.
std::string fixProblem(const Fix& fix) {
  struct Bound {
    const char* what;
    double value, low, high;
    const char* unit;
  };
  const Bound bounds[] = {
      {"latitude", fix.lat, -90.0, 90.0, ""},
      {"longitude", fix.lon, -180.0, 180.0, ""},
      {"height", fix.metres, kLowestFixMetres, kHighestFixMetres, " m"},
  };
  for (const Bound& b : bounds) {
    if (!(b.value >= b.low && b.value <= b.high)) {
      char text[160];
      std::snprintf(text, sizeof text, "%s %g%s is not within %g to %g%s", b.what, b.value,
                    b.unit, b.low, b.high, b.unit);
      return text;
    }
  }
  return {};
}

// Degrees of a DDMMmmm (or DDDMMmmm) column; throws when its minutes are 60 or more.
double degreesOf(long value, const char* what, const std::string& where) {
  const long thousandths = value % 100000;
  if (thousandths >= 60000) {
    throw TrackError(where + ": " + what + " minutes " + format("%.3f", thousandths / 1000.0) +
                     " are not below 60");
  }
  return value / 100000 + thousandths / 1000.0 / 60.0;
}

// The columns of a B record: B HHMMSS DDMMmmm[NS] DDDMMmmm[EW] [AV] PPPPP GGGGG. `where`
// ("FILE line N") opens the message of a record that is not a fix.
Fix parseBRecord(std::string_view line, const std::string& where) {
  const auto time = columns(line, 1, 6);
  const auto lat = columns(line, 7, 7);
  const auto lon = columns(line, 15, 8);
  const auto pressure = columns(line, 25, 5, true);
  const auto gnss = columns(line, 30, 5, true);
  const std::string notB = where + ": not a B record of an IGC file";
  if (!time || !lat || !lon || !pressure || !gnss) throw TrackError(notB);
  const char ns = line[14], ew = line[23], validity = line[24];
  if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W') || (validity != 'A' && validity != 'V'))
    throw TrackError(notB);
  const long hh = *time / 10000, mm = *time / 100 % 100, ss = *time % 100;
  if (hh > 23 || mm > 59 || ss > 59) throw TrackError(notB);
  Fix fix;
  fix.seconds = hh * 3600.0 + mm * 60.0 + ss;
  fix.lat = degreesOf(*lat, "latitude", where) * (ns == 'S' ? -1 : 1);
  fix.lon = degreesOf(*lon, "longitude", where) * (ew == 'W' ? -1 : 1);
  // A 2D fix (V) carries no GNSS altitude, and some loggers write 0 for none.
  fix.metres = (validity == 'A' && *gnss != 0) ? *gnss : *pressure;
  if (const std::string problem = fixProblem(fix); !problem.empty())
    throw TrackError(where + ": " + problem);
  return fix;
}

// The next line of `text`, ended by LF, CRLF or CR, taken off `text`.
std::string_view nextLine(std::string_view& text) {
  const std::size_t end = text.find_first_of("\r\n");
  const std::string_view line = text.substr(0, end);
  if (end == std::string_view::npos) {
    text = {};
    return line;
  }
  std::size_t skip = end + 1;
  if (text[end] == '\r' && skip < text.size() && text[skip] == '\n') ++skip;
  text.remove_prefix(skip);
  return line;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// What follows the first colon of an H record, trimmed; empty without a colon.
std::string_view headerValue(std::string_view line) {
  const std::size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view{} : trimmed(line.substr(colon + 1));
}

// Hours from UTC as "+2", "-3.5" or "+05.30h"; nullopt for anything else or beyond ±14.
std::optional<double> parseOffsetHours(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) negative = text[0] == '-', text.remove_prefix(1);
  double hours = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hours);
  if (error != std::errc{} || end == text.data() || !(hours <= 14.0)) return std::nullopt;
  return negative ? -hours : hours;
}

std::string clock(double seconds) {
  // Whole days are dropped, so an IGC fix at 90000 seconds, past midnight, shows as 01:00:00.
  const long s = std::lround(std::fmod(seconds, kDay));
  char text[64];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// Reads a regular file of at most kLargestTrackFile bytes. The file is opened without
// waiting, so that a named pipe in its place cannot block, and judged by what was opened.
std::string readRegularFile(const std::string& path) {
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } const file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  const int fd = file.fd;
  if (fd < 0) throw TrackError("cannot read " + path + ": " + std::strerror(errno));
  const std::string tooLarge = "cannot read " + path + ": larger than 1 GiB, more than any track";
  struct stat status;
  if (::fstat(fd, &status) != 0) throw TrackError("cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(status.st_mode)) throw TrackError("cannot read " + path + ": not a regular file");
  if (static_cast<std::uintmax_t>(status.st_size) > kLargestTrackFile) throw TrackError(tooLarge);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw TrackError("cannot read " + path + ": " + std::strerror(errno));
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kLargestTrackFile) throw TrackError(tooLarge);  // it grew while read
  }
}

bool looksLikeIgc(const std::string& name, std::string_view text) {
  std::string extension = name.size() >= 4 ? name.substr(name.size() - 4) : "";
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".igc" || (!text.empty() && text[0] == 'A');
}

// The file's name without its folder and extension, for a track that names no pilot.
std::string stemOf(const std::string& name) {
  const std::string stem = std::filesystem::path(name).stem().string();
  return stem.empty() ? name : stem;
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

// The days since 1970 of an HFDTE header, DDMMYY either straight after HFDTE or after
// "HFDTEDATE:" (then followed by ",NN", the flight of the day); nullopt unless a real date.
// Two-digit years from 80 are of the 1900s, the rest of the 2000s.
std::optional<long> parseFlightDate(std::string_view line) {
  std::string_view value = line.substr(5);
  if (const std::size_t colon = value.find(':'); colon != std::string_view::npos)
    value = trimmed(value.substr(colon + 1));
  const auto date = columns(value, 0, 6);
  if (!date || (value.size() > 6 && value[6] != ',' && value[6] != ' ')) return std::nullopt;
  const long day = *date / 10000, month = *date / 100 % 100, yy = *date % 100;
  const long year = yy >= 80 ? 1900 + yy : 2000 + yy;
  constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1]) return std::nullopt;
  const long days = daysFromCivil(year, month, day);
  if (month == 2 && day == 29 && daysFromCivil(year, 3, 1) - days != 1) return std::nullopt;
  return days;
}

// GDAL's and PROJ's messages while this lives, kept from the terminal; the last one is
// there for a refusal that wants to say why.
class CollectedGdalErrors {
 public:
  CollectedGdalErrors() { CPLPushErrorHandlerEx(collect, this); }
  ~CollectedGdalErrors() { CPLPopErrorHandler(); }
  CollectedGdalErrors(const CollectedGdalErrors&) = delete;
  CollectedGdalErrors& operator=(const CollectedGdalErrors&) = delete;
  const std::string& last() const { return last_; }

 private:
  static void CPL_STDCALL collect(CPLErr, CPLErrorNum, const char* message) {
    auto* self = static_cast<CollectedGdalErrors*>(CPLGetErrorHandlerUserData());
    if (self && message) self->last_ = message;
  }
  std::string last_;
};

struct DatasetCloser {
  void operator()(void* dataset) const { GDALClose(dataset); }
};

// The name of a GPX file's <metadata> (GPX 1.1) or of the file itself (GPX 1.0), which
// GDAL's driver does not report; read with GDAL's XML parser.
std::string gpxFileName(std::string_view bytes) {
  const std::string text(bytes);
  CPLXMLNode* root = CPLParseXMLString(text.c_str());
  if (!root) return {};
  std::string name;
  for (const char* path : {"=gpx.metadata.name", "=gpx.name"}) {
    if (const char* value = CPLGetXMLValue(root, path, nullptr); value && name.empty())
      name = trimmed(value);
  }
  CPLDestroyXMLNode(root);
  return name;
}

// The pilot a GPX file names: its first track's <name>, else the file's name.
std::string gpxPilot(GDALDatasetH dataset, std::string_view bytes) {
  if (OGRLayerH tracks = GDALDatasetGetLayerByName(dataset, "tracks")) {
    const int nameField = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(tracks), "name");
    OGR_L_ResetReading(tracks);
    std::string name;
    while (OGRFeatureH feature = OGR_L_GetNextFeature(tracks)) {
      if (name.empty() && nameField >= 0 && OGR_F_IsFieldSetAndNotNull(feature, nameField))
        name = trimmed(OGR_F_GetFieldAsString(feature, nameField));
      OGR_F_Destroy(feature);
      if (!name.empty()) return name;
    }
  }
  return gpxFileName(bytes);
}

// The track points of a GPX file's bytes that have a time, in file order; heights missing
// from some take their nearest earlier one (the first ones the first given), or 0 when none
// has one. The bytes are read from memory, under GDAL's /vsimem/.
Track parseGpx(std::string_view bytes, const std::string& name) {
  GdalSession quiet(16 << 20);
  const CollectedGdalErrors errors;
  GDALAllRegister();  // the session registers no driver; the GPX one is among all
  // The bytes as a file of GDAL's memory file system, which does not own them.
  struct MemoryFile {
    std::string path;
    ~MemoryFile() { VSIUnlink(path.c_str()); }
  };
  static int files = 0;
  const MemoryFile file{"/vsimem/track-" + std::to_string(++files) + ".gpx"};
  const std::string& memoryPath = file.path;
  if (VSILFILE* memory = VSIFileFromMemBuffer(
          memoryPath.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
          static_cast<vsi_l_offset>(bytes.size()), FALSE))
    VSIFCloseL(memory);
  const char* const drivers[] = {"GPX", nullptr};
  std::unique_ptr<void, DatasetCloser> dataset(
      GDALOpenEx(memoryPath.c_str(), GDAL_OF_VECTOR, drivers, nullptr, nullptr));
  const std::string notATrack = name + " is not a track: neither GPX track points nor IGC B records";
  if (!dataset) throw TrackError(notATrack);
  OGRLayerH layer = GDALDatasetGetLayerByName(dataset.get(), "track_points");
  if (!layer) throw TrackError(notATrack);
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
  const int timeField = OGR_FD_GetFieldIndex(definition, "time");
  const int heightField = OGR_FD_GetFieldIndex(definition, "ele");
  Track track;
  std::vector<bool> hasHeight;
  long points = 0;
  OGR_L_ResetReading(layer);
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    ++points;
    OGRGeometryH point = OGR_F_GetGeometryRef(feature);
    int year, month, day, hour, minute, zone;
    float second;
    if (point && timeField >= 0 && OGR_F_IsFieldSetAndNotNull(feature, timeField) &&
        OGR_F_GetFieldAsDateTimeEx(feature, timeField, &year, &month, &day, &hour, &minute,
                                   &second, &zone)) {
      Fix fix;
      // Zone 100 is UTC, each step of one a quarter hour; 0 and 1 (unknown, local) as UTC.
      const double offset = zone > 1 ? (zone - 100) * 900.0 : 0.0;
      fix.seconds = daysFromCivil(year, month, day) * kDay + hour * 3600.0 + minute * 60.0 +
                    second - offset;
      fix.lon = OGR_G_GetX(point, 0);
      fix.lat = OGR_G_GetY(point, 0);
      const bool height = heightField >= 0 && OGR_F_IsFieldSetAndNotNull(feature, heightField);
      fix.metres = height ? OGR_F_GetFieldAsDouble(feature, heightField) : 0.0;
      track.fixes.push_back(fix);
      hasHeight.push_back(height);
    }
    OGR_F_Destroy(feature);
  }
  if (points == 0) throw TrackError(notATrack);
  const auto first = std::find(hasHeight.begin(), hasHeight.end(), true);
  double last = first == hasHeight.end() ? 0.0 : track.fixes[first - hasHeight.begin()].metres;
  for (std::size_t i = 0; i < track.fixes.size(); ++i) {
    if (hasHeight[i]) last = track.fixes[i].metres;
    track.fixes[i].metres = last;
  }
  track.pilot = gpxPilot(dataset.get(), bytes);
  if (track.pilot.empty()) track.pilot = stemOf(name);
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

// The extent of the tracks' fixes in a projection, and which track holds each of its edges.
struct Extent {
  double west = INFINITY, east = -INFINITY, south = INFINITY, north = -INFINITY;
  std::size_t westTrack = 0, eastTrack = 0, southTrack = 0, northTrack = 0;
  bool eastWest() const { return east - west >= north - south; }
  double across() const { return std::max(east - west, north - south); }
  // The tracks at the two ends of the longer side.
  std::pair<std::size_t, std::size_t> ends() const {
    return eastWest() ? std::pair{westTrack, eastTrack} : std::pair{southTrack, northTrack};
  }
};

void extend(Extent& extent, double x, double y, std::size_t track) {
  if (x < extent.west) extent.west = x, extent.westTrack = track;
  if (x > extent.east) extent.east = x, extent.eastTrack = track;
  if (y < extent.south) extent.south = y, extent.southTrack = track;
  if (y > extent.north) extent.north = y, extent.northTrack = track;
}

Extent localExtent(const Track& track, const LocalProjection& projection, std::size_t index = 0) {
  Extent extent;
  for (const Fix& fix : track.fixes) {
    double x, y;
    projection.toLocal(fix.lon, fix.lat, x, y);
    extend(extent, x, y, index);
  }
  return extent;
}

Extent localExtent(const std::vector<NamedTrack>& tracks, const LocalProjection& projection) {
  Extent extent;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const Extent own = localExtent(tracks[i].track, projection, i);
    extend(extent, own.west, own.south, i);
    extend(extent, own.east, own.north, i);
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

// "a.igc is" for one track, "a.igc and b.igc are ... together" for the two at the ends.
std::string tooWide(const std::vector<NamedTrack>& tracks, const Extent& extent,
                    const std::string& than) {
  const auto [first, second] = extent.ends();
  const std::string across = format("%.1f", extent.across() / 1000.0) + " km across";
  if (first == second)
    return tracks[first].name + " is " + across + ", more than " + than;
  return tracks[first].name + " and " + tracks[second].name + " are " + across +
         " together, more than " + than;
}

}  // namespace

Track parseIgc(std::string_view text, const std::string& name) {
  Track track;
  std::optional<long> date;
  std::string pilot, competitionId;
  double day = 0.0;
  long number = 0;
  while (!text.empty()) {
    const std::string_view line = nextLine(text);
    ++number;
    const std::string where = name + " line " + std::to_string(number);
    if (line.size() >= 5 && line[0] == 'H') {
      const std::string_view code = line.substr(2, 3);
      if (code == "DTE") {
        date = parseFlightDate(line);
        if (!date) throw TrackError(where + ": not a date DDMMYY in the HFDTE header");
      } else if (code == "PLT") {
        pilot = headerValue(line);
      } else if (code == "CID") {
        competitionId = headerValue(line);
      } else if (code == "TZN") {
        track.utcOffsetHours = parseOffsetHours(headerValue(line));
      }
      continue;
    }
    if (line.empty() || line[0] != 'B') continue;
    Fix fix = parseBRecord(line, where);
    if (!track.fixes.empty() && fix.seconds + day < track.fixes.back().seconds - kDay / 2)
      day += kDay;
    fix.seconds += day;
    track.fixes.push_back(fix);
  }
  if (track.fixes.empty())
    throw TrackError(name + " is not a track: neither GPX track points nor IGC B records");
  track.dated = date.has_value();
  if (date) {
    for (Fix& fix : track.fixes) fix.seconds += *date * kDay;
  }
  track.pilot = pilot.empty() ? stemOf(name) : pilot;
  if (!pilot.empty() && !competitionId.empty()) track.pilot += " (" + competitionId + ")";
  checkTrack(track, name);
  return track;
}

Track parseTrack(std::string_view bytes, const std::string& name) {
  if (looksLikeIgc(name, bytes)) return parseIgc(bytes, name);
  Track track = parseGpx(bytes, name);
  checkTrack(track, name);
  return track;
}

Track readTrack(const std::string& path) { return parseTrack(readRegularFile(path), path); }

void checkTrack(const Track& track, const std::string& name) {
  if (track.fixes.size() < 2) {
    const std::size_t count = track.fixes.size();
    throw TrackError(name + ": " + std::to_string(count) + (count == 1 ? " fix" : " fixes") +
                     " with a time; a track needs two or more");
  }
  for (std::size_t i = 0; i < track.fixes.size(); ++i) {
    if (const std::string problem = fixProblem(track.fixes[i]); !problem.empty())
      throw TrackError(name + " fix " + std::to_string(i + 1) + ": " + problem);
    if (!std::isfinite(track.fixes[i].seconds))
      throw TrackError(name + " fix " + std::to_string(i + 1) + ": its time is not a time");
  }
  for (std::size_t i = 1; i < track.fixes.size(); ++i) {
    if (track.fixes[i].seconds < track.fixes[i - 1].seconds) {
      throw TrackError(name + ": the time goes backwards at fix " + std::to_string(i + 1) + " (" +
                       clock(track.fixes[i].seconds) + " after " +
                       clock(track.fixes[i - 1].seconds) + ")");
    }
  }
}

TrackSquare trackSquare(const std::vector<NamedTrack>& tracks, std::optional<double> sizeKm) {
  const CollectedGdalErrors errors;
  // The middle of the longitudes and latitudes first, then the middle of the extent in the
  // projection centred there.
  double west = INFINITY, east = -INFINITY, south = INFINITY, north = -INFINITY;
  for (const NamedTrack& named : tracks) {
    for (const Fix& fix : named.track.fixes) {
      west = std::min(west, fix.lon), east = std::max(east, fix.lon);
      south = std::min(south, fix.lat), north = std::max(north, fix.lat);
    }
  }
  TrackSquare square;
  square.centre = {(south + north) / 2.0, (west + east) / 2.0};
  {
    const LocalProjection first(square.centre);
    const Extent extent = localExtent(tracks, first);
    square.centre = first.toLatLon((extent.west + extent.east) / 2.0,
                                   (extent.south + extent.north) / 2.0);
  }
  const LocalProjection centred(square.centre);
  const Extent extent = localExtent(tracks, centred);
  square.acrossKm = extent.across() / 1000.0;
  // A track too wide alone is named alone; then the two that reach furthest apart.
  for (const NamedTrack& named : tracks) {
    const Extent own = localExtent(named.track, centred);
    square.trackAcrossKm.push_back(own.across() / 1000.0);
    const std::vector<NamedTrack> alone{{named.name, {}}};
    if (own.across() / 1000.0 > kMaxTrackKm)
      throw TrackError(tooWide(alone, own, "the " + format("%g", kMaxTrackKm) + " km a world can hold"));
    if (sizeKm && *sizeKm < own.across() / 1000.0)
      throw TrackError(tooWide(alone, own, "the square of --size " + format("%g", *sizeKm) + " km"));
  }
  if (square.acrossKm > kMaxTrackKm)
    throw TrackError(tooWide(tracks, extent, "the " + format("%g", kMaxTrackKm) + " km a world can hold"));
  if (sizeKm && *sizeKm < square.acrossKm)
    throw TrackError(tooWide(tracks, extent, "the square of --size " + format("%g", *sizeKm) + " km"));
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

std::string formatDate(const Track& track) {
  if (!track.dated || track.fixes.empty()) return {};
  // Days to a civil date: the inverse of daysFromCivil.
  const long z = static_cast<long>(std::floor(track.fixes.front().seconds / kDay)) + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long dayOfEra = z - era * 146097;
  const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long mp = (5 * dayOfYear + 2) / 153;
  const long day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  const long year = yearOfEra + era * 400 + (month <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", year, month, day);
  return text;
}

}  // namespace dem
