// Tiled global sources by their place on the map: the coordinates a user types, the names
// of the tiles (by their south-west corner), the path templates that turn a name into a file
// or a URL, the tiles a square of ground touches, and the grid the square is cut on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dem {

struct LatLon {
  double lat = 0.0;  // degrees, -90 .. 90
  double lon = 0.0;  // degrees, -180 .. 180
};

// "LAT,LON" in decimal degrees (blanks around either number allowed); nullopt unless both
// are numbers within range.
std::optional<LatLon> parseLatLon(std::string_view text);

// The tile name parts of a south-west corner: N47 / S14 (two digits), E011 / W172 (three).
std::string latitudeName(int lat);
std::string longitudeName(int lon);

// A template with each {lat} and {lon} replaced by the corner's names; nothing else changes.
std::string expandTemplate(std::string_view pattern, int lat, int lon);
// Both placeholders are there (a template without them would name one file for every tile).
bool hasPlaceholders(std::string_view pattern);
// What GDAL opens for an expanded template: http(s) URLs through /vsicurl/, anything else
// as a file path (made absolute).
std::string gdalPath(const std::string& expanded);
bool isUrl(std::string_view expanded);
// The file extensions of the templates (".tif"), comma-separated, for GDAL to probe no other
// names; empty when a template's last path part has none.
std::string templateExtensions(const std::vector<std::string>& patterns);
// A URL as it may be shown or written down: without a user name, password or query string,
// which may hold credentials.
std::string displayName(std::string_view expanded);

// The rectangle of longitudes and latitudes a square covers. `west > east` when it crosses
// the antimeridian; a square holding a pole spans every longitude.
struct GeoBounds {
  double south = 0.0, north = 0.0, west = 0.0, east = 0.0;
};

// The local metric projection of a place: azimuthal equidistant centred on it, so distances
// from the centre are true and north is up at the centre. A PROJ string.
std::string localProjection(const LatLon& centre);

// The bounds of the square of `halfSide` metres each way from the centre, in the local
// projection (its edges densified, so the bulge of the parallels is inside).
GeoBounds squareBounds(const LatLon& centre, double halfSide);

// A tile of a lattice of `step`-degree tiles. Its name comes from (lat, lon); `shift` is
// 360 for tiles east of the antimeridian that a square crossing it places after longitude
// 180, so the mosaic stays one continuous rectangle.
struct TileCorner {
  int lat = 0;
  int lon = 0;
  int shift = 0;
  bool operator==(const TileCorner&) const = default;
};

// Every tile of the lattice that the bounds, widened by `margin` degrees, touch; south to
// north, then west to east. Rows stop at the poles; a square holding a pole touches every
// tile of its rows.
std::vector<TileCorner> tilesTouched(const GeoBounds& bounds, int step, double margin);

// The square cut on a grid of side x side cells of `cell` metres: the source's own cell
// size, made coarser only when the side would exceed `maxSide` cells.
struct CutGrid {
  int side = 0;
  double cell = 0.0;
  double halfSide = 0.0;  // metres from the centre to each edge
};
CutGrid cutGrid(double sizeKm, double sourceCellMetres, int maxSide);

// Metres along a meridian for one degree of latitude at `latitude` (WGS 84).
double metresPerDegreeLatitude(double latitude);

}  // namespace dem
