/*
 * Works out which grid point lies at the world's centre and at what scale, so that points in grid
 * coordinates can be placed in the world, and keeps that result as JSON. locateWorld derives a
 * WorldLocation from the raster and the layered ground, worldJson turns it into text, and
 * readWorldJson checks such a file and rebuilds the value. worldPosition then needs nothing but
 * that value, so the raster is not needed again.
 */
#include "tools/dem/location.h"

#include <cpl_conv.h>
#include <cpl_json.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace dem {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

std::string exportWkt(const OGRSpatialReference& srs) {
  // GDAL allocates the text, so it is copied into the string before CPLFree releases it; a null
  // result becomes an empty string.
  char* wkt = nullptr;
  srs.exportToWkt(&wkt);
  std::string text = wkt ? wkt : "";
  CPLFree(wkt);
  return text;
}

// Grid coordinates of the fractional working cell (column, row), counted between cell centres.
void gridPoint(const std::array<double, 6>& t, double column, double row, double& e, double& n) {
  // The transform counts from the outer corner of the first cell, hence the half cell: with t[0] =
  // 500000, t[1] = 10 and t[2] = 0, column 0 gives 500005.
  e = t[0] + (column + 0.5) * t[1] + (row + 0.5) * t[2];
  n = t[3] + (column + 0.5) * t[4] + (row + 0.5) * t[5];
}

}  // namespace

WorldPosition worldPosition(const WorldLocation& location, double e, double n, double metres) {
  const double u = location.unitsPerMetre;
  return {(e - location.originE) * u, (metres - location.baseMetres) * u * location.exaggeration,
          -(n - location.originN) * u};
}

WorldLocation locateWorld(const ElevationRaster& raster, const LayeredGround& ground) {
  WorldLocation location;
  location.unitsPerMetre = ground.unitsPerMetre;
  location.exaggeration = ground.exaggeration;
  location.baseMetres = ground.baseMetres;
  // The working cell that lies at world x = 0, z = 0.
  const double worldU = ground.unitsPerMetre;
  // Solves firstCellX + column * cellWidth * worldU = 0. With firstCellX = -20, cells of 10 m and
  // 0.01 units a metre, the column is 200. It may be fractional.
  const double column = -ground.firstCellX / (raster.cellWidth * worldU);
  const double row = -ground.firstCellZ / (raster.cellHeight * worldU);
  // Without a transform the grid is metres east and north of the first cell's centre; rows run
  // south, so N is negated. The crs stays empty.
  if (!raster.georeferenced) {
    location.originE = column * raster.cellWidth;
    location.originN = -row * raster.cellHeight;
    return location;
  }
  gridPoint(raster.workingTransform, column, row, location.originE, location.originN);
  OGRSpatialReference srs;
  // The origin is already set here, so a raster with no readable coordinate system still gets a
  // usable location, with an empty crs.
  if (raster.projection.empty() || srs.importFromWkt(raster.projection.c_str()) != OGRERR_NONE)
    return location;
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (srs.IsGeographic()) {
    // Metres a degree as the import scaled them; x = a cos(lat_ts) dλ, y = a dφ (radians).
    const double metresPerDegreeE = raster.cellWidth / std::hypot(raster.workingTransform[1],
                                                                  raster.workingTransform[4]);
    const double metresPerDegreeN = raster.cellHeight / std::hypot(raster.workingTransform[2],
                                                                   raster.workingTransform[5]);
    const double radius = srs.GetSemiMajor();
    OGRSpatialReference plate;
    plate.CopyGeogCSFrom(&srs);
    // The ratio of the two scales is the cosine of the standard parallel: 55660 over 111320 metres
    // a degree gives 0.5, so 60 degrees. The cap at 1 keeps rounding from making acos return NaN.
    plate.SetEquirectangular2(location.originN,
                              location.originE,
                              std::acos(std::min(1.0, metresPerDegreeE / metresPerDegreeN)) / kDegree,
                              0.0, 0.0);
    location.crs = exportWkt(plate);
    // The projection is centred on the origin, so its coordinates there are 0; clear them only
    // after they have been passed as the centre.
    location.originE = location.originN = 0.0;
    // One degree of latitude spans radius * kDegree projected metres but worldU * metresPerDegreeN
    // world units; the quotient keeps both scales in agreement.
    location.unitsPerMetre = worldU * metresPerDegreeN / (radius * kDegree);
    return location;
  }
  const double unit = srs.IsProjected() ? srs.GetLinearUnits() : 1.0;
  if (srs.IsProjected() && unit != 1.0) {
    // This also converts the projection's own offsets, so the origin must be scaled with it:
    // 1000000 feet of 0.3048 m become 304800 m. unitsPerMetre is already per metre and stays.
    srs.SetLinearUnitsAndUpdateParameters(SRS_UL_METER, 1.0);
    location.originE *= unit;
    location.originN *= unit;
  }
  location.crs = exportWkt(srs);
  return location;
}

std::string worldJson(const WorldLocation& location) {
  CPLJSONDocument document;
  CPLJSONObject root = document.GetRoot();
  root.Add("crs", location.crs);
  CPLJSONArray origin;
  origin.Add(location.originE);
  origin.Add(location.originN);
  root.Add("origin", origin);
  root.Add("units_per_metre", location.unitsPerMetre);
  root.Add("exaggeration", location.exaggeration);
  root.Add("base_metres", location.baseMetres);
  return document.SaveAsString() + "\n";
}

WorldLocation readWorldJson(const std::string& path) {
  CPLJSONDocument document;
  if (!document.Load(path)) throw LocationError("cannot read " + path + ": not a JSON file");
  const CPLJSONObject root = document.GetRoot();
  // A whole number in the text, such as 2, parses as Integer or Long, so all three types count.
  const auto isNumber = [](const CPLJSONObject& value) {
    return value.IsValid() && (value.GetType() == CPLJSONObject::Type::Double ||
                               value.GetType() == CPLJSONObject::Type::Integer ||
                               value.GetType() == CPLJSONObject::Type::Long);
  };
  const auto number = [&](const std::string& key) {
    const CPLJSONObject value = root.GetObj(key);
    if (!isNumber(value)) throw LocationError(path + " has no number " + key);
    const double result = value.ToDouble();
    // Infinity would pass the tests for above 0 further down, so it is refused here.
    if (!std::isfinite(result)) throw LocationError(path + ": " + key + " is not a finite number");
    return result;
  };
  WorldLocation location;
  const CPLJSONObject crs = root.GetObj("crs");
  // The key must be there, but its text may be empty, as worldJson writes it for a raster without
  // a coordinate system.
  if (!crs.IsValid() || crs.GetType() != CPLJSONObject::Type::String)
    throw LocationError(path + " has no text crs");
  location.crs = crs.ToString();
  const CPLJSONArray origin = root.GetArray("origin");
  // The size is tested before the elements are read, and their type before their value.
  if (!origin.IsValid() || origin.Size() != 2 || !isNumber(origin[0]) || !isNumber(origin[1]) ||
      !std::isfinite(origin[0].ToDouble()) || !std::isfinite(origin[1].ToDouble()))
    throw LocationError(path + " has no origin [E0, N0] of two finite numbers");
  location.originE = origin[0].ToDouble();
  location.originN = origin[1].ToDouble();
  location.unitsPerMetre = number("units_per_metre");
  if (!(location.unitsPerMetre > 0))
    throw LocationError(path + ": units_per_metre must be above 0, not " +
                        std::to_string(location.unitsPerMetre));
  location.exaggeration = number("exaggeration");
  if (!(location.exaggeration > 0))
    throw LocationError(path + ": exaggeration must be above 0, not " +
                        std::to_string(location.exaggeration));
  location.baseMetres = number("base_metres");
  return location;
}

}  // namespace dem
