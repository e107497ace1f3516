// Any place on Earth by its coordinates: the tiles of the elevation and land-cover sources
// that a square touches are mosaicked, warped into a projection centred on the place and cut
// to the square, ready for the ordinary elevation import.
#pragma once

#include <string>
#include <vector>

#include "tools/dem/tiles.h"

namespace dem {

// Copernicus DEM GLO-30 (1-degree tiles, Float32 metres; no tile over the open sea) and ESA
// WorldCover 2021 v200 (3-degree tiles, Byte class codes, 0 for no data), both published as
// cloud-optimised GeoTIFF tiles that GDAL reads block by block.
inline constexpr const char* kDefaultDemSource =
    "https://copernicus-dem-30m.s3.amazonaws.com/"
    "Copernicus_DSM_COG_10_{lat}_00_{lon}_00_DEM/Copernicus_DSM_COG_10_{lat}_00_{lon}_00_DEM.tif";
inline constexpr const char* kDefaultLandcoverSource =
    "https://esa-worldcover.s3.eu-central-1.amazonaws.com/v200/2021/map/"
    "ESA_WorldCover_10m_2021_v200_{lat}{lon}_Map.tif";

struct PlaceRequest {
  LatLon centre;
  double sizeKm = 20.0;  // side of the square
  std::string demSource = kDefaultDemSource;
  std::string landcoverSource = kDefaultLandcoverSource;  // empty: no land cover
  int maxSide = 4000;    // cells a side the import works on at most
  bool progress = false;  // show progress on standard error
  // A square where no elevation tile is found is open sea only when asked for; otherwise
  // the template is taken to be wrong.
  bool openSea = false;
};

struct CutPlace {
  std::string dem;          // FOLDER/source/dem.tif
  std::string landcover;    // FOLDER/source/landcover.tif, empty without land cover
  std::string attribution;  // FOLDER/ATTRIBUTION.txt
  std::vector<std::string> summary;  // what was read, for standard output
};

// Reads the tiles and writes the cut rasters and the attribution into `folder`: dem.tif
// (Float32 metres, 0 where a tile is missing, NaN where a tile has no data) and
// landcover.tif (Byte classes, 0 for none) on the same north-up grid of the local
// projection. Throws FetchError naming the tile when a source fails.
CutPlace cutPlace(const PlaceRequest& request, const std::string& folder);

// The datasets used and their licences, or the templates of other sources.
std::string attributionText(const PlaceRequest& request);

}  // namespace dem
