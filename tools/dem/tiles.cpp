/*
 * Turns a typed place and a square size into the tiles that cover it and the grid it is cut on.
 * squareBounds projects the square back to longitudes and latitudes, tilesTouched lists the
 * lattice corners those bounds meet, and expandTemplate and gdalPath make a corner into a name
 * GDAL can open. The functions share no state; GDAL handles live only inside squareBounds and its
 * helper. Unusable typed coordinates come back as nullopt, while projection failures are thrown as
 * std::runtime_error.
 */
#include "tools/dem/tiles.h"

#include <ogr_srs_api.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace dem {
namespace {

// Returns a view into the caller's text, not a copy; text of nothing but blanks gives an empty
// view.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<double> parseDegrees(std::string_view text, double limit) {
  text = trimBlanks(text);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text, so "47.5N" is refused. from_chars ignores the locale
  // and takes no leading plus.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return {};
  if (!(value >= -limit && value <= limit)) return {};  // NaN fails too
  return value;
}

// The sign becomes the letter and the digits are padded with zeros: with two digits 7 gives N07
// and -14 gives S14. Zero takes the positive letter.
std::string cornerName(int degrees, char positive, char negative, int digits) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%0*d", degrees < 0 ? negative : positive, digits,
                std::abs(degrees));
  return name;
}

void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
  // The search resumes after the inserted value, so a value that itself held the placeholder could
  // not make this loop run forever.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

int floorToStep(double degrees, int step) {
  // Rounds down before the cast, which alone would round towards zero: -0.5 with step 1 gives -1,
  // and 47.9 with step 3 gives 45.
  return static_cast<int>(std::floor(degrees / step)) * step;
}

// A longitude corner brought into -180 .. 180 (exclusive of 180).
int wrapLongitude(int lon) { return ((lon + 180) % 360 + 360) % 360 - 180; }

struct SrsDeleter {
  void operator()(void* srs) const { OSRDestroySpatialReference(srs); }
};
using Srs = std::unique_ptr<void, SrsDeleter>;

struct TransformDeleter {
  void operator()(void* transform) const { OCTDestroyCoordinateTransformation(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

Srs srsFromText(const std::string& definition) {
  Srs srs(OSRNewSpatialReference(nullptr));
  if (OSRSetFromUserInput(srs.get(), definition.c_str()) != OGRERR_NONE)
    throw std::runtime_error("cannot use the projection " + definition);
  // EPSG:4326 is defined latitude first. This order makes x the longitude, without which
  // squareBounds would get west and south exchanged.
  OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

}  // namespace

std::optional<LatLon> parseLatLon(std::string_view text) {
  // Splits at the first comma; a second one stays in the longitude text and makes parseDegrees
  // refuse it.
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return {};
  const auto lat = parseDegrees(text.substr(0, comma), 90.0);
  const auto lon = parseDegrees(text.substr(comma + 1), 180.0);
  if (!lat || !lon) return {};
  return LatLon{*lat, *lon};
}

std::string latitudeName(int lat) { return cornerName(lat, 'N', 'S', 2); }
std::string longitudeName(int lon) { return cornerName(lon, 'E', 'W', 3); }

std::string expandTemplate(std::string_view pattern, int lat, int lon) {
  std::string text(pattern);
  replaceAll(text, "{lat}", latitudeName(lat));
  replaceAll(text, "{lon}", longitudeName(lon));
  return text;
}

bool hasPlaceholders(std::string_view pattern) {
  return pattern.find("{lat}") != std::string_view::npos &&
         pattern.find("{lon}") != std::string_view::npos;
}

bool isUrl(std::string_view expanded) {
  return expanded.starts_with("http://") || expanded.starts_with("https://");
}

std::string templateExtensions(const std::vector<std::string>& patterns) {
  std::string extensions;
  for (const std::string& pattern : patterns) {
    // The query and fragment go first, so that a dot or slash inside them is not taken for part of
    // the file name.
    const std::string_view path = std::string_view(pattern).substr(0, pattern.find_first_of("?#"));
    const std::string_view file = path.substr(path.rfind('/') + 1);
    const auto dot = file.rfind('.');
    // One template without an extension empties the whole list, since a list of the others'
    // extensions would leave its files out.
    if (dot == std::string_view::npos || dot + 1 == file.size()) return "";
    const std::string extension(file.substr(dot));
    // The commas on both sides make this compare whole entries: ".tif" is not found inside
    // ".tiff".
    if (("," + extensions + ",").find("," + extension + ",") == std::string::npos)
      extensions += (extensions.empty() ? "" : ",") + extension;
  }
  return extensions;
}

std::string gdalPath(const std::string& expanded) {
  // A file by its absolute name, so a mosaic in memory that refers to it finds it.
  return isUrl(expanded) ? "/vsicurl/" + expanded : std::filesystem::absolute(expanded).string();
}

std::string displayName(std::string_view expanded) {
  if (!isUrl(expanded)) return std::string(expanded);
  std::string_view url = expanded.substr(0, expanded.find_first_of("?#"));
  const auto hostStart = url.find("://") + 3;
  const auto pathStart = url.find('/', hostStart);
  // The last '@' before the path ends the user part, so a password containing '@' is cut whole,
  // and an '@' in the path is left alone.
  const auto at = url.substr(0, pathStart).rfind('@');
  if (at == std::string_view::npos || at < hostStart) return std::string(url);
  return std::string(url.substr(0, hostStart)) + std::string(url.substr(at + 1));
}

std::string localProjection(const LatLon& centre) {
  char definition[160];
  std::snprintf(definition, sizeof definition,
                "+proj=aeqd +lat_0=%.10g +lon_0=%.10g +x_0=0 +y_0=0 +datum=WGS84 +units=m "
                "+no_defs",
                centre.lat, centre.lon);
  return definition;
}

GeoBounds squareBounds(const LatLon& centre, double halfSide) {
  const Srs local = srsFromText(localProjection(centre));
  const Srs geographic = srsFromText("EPSG:4326");
  const Transform toGeographic(OCTNewCoordinateTransformation(local.get(), geographic.get()));
  if (!toGeographic) throw std::runtime_error("cannot transform the local projection");
  GeoBounds bounds;
  // Each edge is sampled at 41 points between its corners, because a straight edge of the local
  // square is curved in longitude and latitude and can reach beyond them.
  if (!OCTTransformBounds(toGeographic.get(), -halfSide, -halfSide, halfSide, halfSide,
                          &bounds.west, &bounds.south, &bounds.east, &bounds.north, 41))
    throw std::runtime_error("cannot find the longitudes and latitudes of the square");
  return bounds;
}

std::vector<TileCorner> tilesTouched(const GeoBounds& bounds, int step, double margin) {
  // Rows are named by their south edge, so the last one starts at 90 - step: with step 1 a
  // northern bound of 90 floors to 90 and is brought back to 89.
  const int firstRow = std::max(-90, floorToStep(bounds.south - margin, step));
  const int lastRow = std::min(90 - step, floorToStep(bounds.north + margin, step));
  double west = bounds.west - margin;
  // Bounds across the antimeridian are unrolled to keep west below east: 179 to -179 becomes 179
  // to 181.
  double east = (bounds.east >= bounds.west ? bounds.east : bounds.east + 360.0) + margin;
  // A span this wide could meet the same tile at both ends once longitudes are wrapped, so the
  // full circle is listed once instead.
  const bool everyLongitude = east - west >= 360.0 - step;
  if (everyLongitude) {
    west = -180.0;
    east = 180.0 - step;
  }
  std::vector<TileCorner> tiles;
  for (int lat = firstRow; lat <= lastRow; lat += step) {
    for (int corner = floorToStep(west, step); corner <= east; corner += step) {
      const int lon = wrapLongitude(corner);
      // The shift undoes the wrapping: corner 180 is named by -180 with shift 360, and corner -181
      // by 179 with shift -360.
      tiles.push_back({lat, lon, corner - lon});
    }
  }
  return tiles;
}

CutGrid cutGrid(double sizeKm, double sourceCellMetres, int maxSide) {
  const double size = sizeKm * 1000.0;
  CutGrid grid;
  // The small allowance keeps a size that is a whole number of cells from gaining one.
  grid.side = std::max(2, static_cast<int>(std::ceil(size / sourceCellMetres - 1e-6)));
  grid.side = std::min(grid.side, maxSide);
  // The cell is worked out again from the final side, so the cells fill the square exactly: 10 km
  // at 30 m gives 334 cells of about 29.94 m, or 200 cells of 50 m when maxSide is 200.
  grid.cell = size / grid.side;
  grid.halfSide = size / 2.0;
  return grid;
}

double metresPerDegreeLatitude(double latitude) {
  // The series follows the flattening of the ellipsoid: about 110574 m at the equator and 111694 m
  // at the poles.
  const double phi = latitude * std::numbers::pi / 180.0;
  return 111132.92 - 559.82 * std::cos(2 * phi) + 1.175 * std::cos(4 * phi);
}

}  // namespace dem
