/*
 * Builds raster fixtures on GDAL's C API. A dataset from createTiledTiff can go through
 * georeference and fillBand, then serve as the source of copyRaster. Only createTiledTiff
 * registers the drivers, so copyRaster needs them registered beforehand.
 */
#include "tests/rasters.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <vector>

namespace test {

void georeference(GDALDatasetH dataset, int epsg, const std::array<double, 6>& transform) {
  GDALSetGeoTransform(dataset, const_cast<double*>(transform.data()));
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  GDALSetProjection(dataset, wkt);
  // OSRExportToWkt allocates the string and leaves its release to the caller.
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
}

bool fillBand(GDALRasterBandH band, int width, int height,
              const std::function<double(int, int)>& value) {
  std::vector<double> row(static_cast<size_t>(width));
  for (int r = 0; r < height; ++r) {
    for (int column = 0; column < width; ++column)
      row[static_cast<size_t>(column)] = value(column, r);
    // GDAL converts the doubles to the band's own type, rounding and clamping for integers: 300
    // lands in a Byte band as 255. A failure leaves the earlier rows written.
    if (GDALRasterIO(band, GF_Write, 0, r, width, 1, row.data(), width, 1, GDT_Float64, 0, 0) !=
        CE_None)
      return false;
  }
  return true;
}

GDALDatasetH createTiledTiff(const char* path, int size, GDALDataType type) {
  GDALAllRegister();
  char** creation = CSLSetNameValue(nullptr, "TILED", "YES");
  creation = CSLSetNameValue(creation, "COMPRESS", "DEFLATE");
  GDALDatasetH dataset =
      GDALCreate(GDALGetDriverByName("GTiff"), path, size, size, 1, type, creation);
  CSLDestroy(creation);
  return dataset;
}

bool copyRaster(GDALDatasetH source, const char* driver, const std::string& path,
                const std::vector<std::string>& options) {
  char** list = nullptr;
  for (const std::string& option : options) list = CSLAddString(list, option.c_str());
  // FALSE lets the driver approximate what its format cannot hold exactly.
  GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), source, FALSE,
                                     list, nullptr, nullptr);
  CSLDestroy(list);
  if (!copy) return false;
  // Closing flushes cached blocks to disk; `source` stays open for the caller.
  GDALClose(copy);
  return true;
}

}  // namespace test
