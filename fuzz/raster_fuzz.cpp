// libFuzzer target for the elevation import's raster-to-mesh path: any bytes as a GeoTIFF
// (an in-memory file under /vsimem/) are read by dem::readRaster, checked by
// dem::requireValidBlock and meshed by dem::buildMesh. A raster may be refused with an
// ImportError; one that is read must give heights that are NaN or within what a place can
// have, and a mesh whose vertices lie on the raster and whose errors are finite.
#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_frmts.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tools/dem/mesher.h"
#include "tools/dem/raster.h"

namespace {

constexpr const char* kPath = "/vsimem/raster_fuzz.tif";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "raster_fuzz: %s\n", what);
  std::abort();
}

void checkRaster(const dem::Raster& raster) {
  if (raster.width < 1 || raster.height < 1 ||
      raster.cellCount() != static_cast<std::size_t>(raster.width) * raster.height)
    fail("the working raster's size does not match its cells");
  for (int row = 0; row < raster.height; ++row) {
    for (int column = 0; column < raster.width; ++column) {
      const float height = raster.at(column, row);
      if (!std::isnan(height) && !(height >= dem::kLowestHeight && height <= dem::kHighestHeight))
        fail("a height beyond what a place can have passed the reader");
    }
  }
}

void checkMesh(const dem::Raster& raster, const dem::Mesh& mesh) {
  for (const auto& point : mesh.points) {
    if (point[0] < 0 || point[0] >= raster.width || point[1] < 0 || point[1] >= raster.height)
      fail("a mesh vertex lies off the raster");
  }
  for (const auto& triangle : mesh.triangles) {
    for (const std::uint32_t corner : triangle)
      if (corner >= mesh.points.size()) fail("a triangle names a vertex that does not exist");
  }
  if (!std::isfinite(mesh.maxError) || !std::isfinite(mesh.rmsError))
    fail("the mesh's error is not finite");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GDALRegister_GTiff();
  // Small rasters only: the cache and the working copy stay small, and GDAL refuses to
  // allocate a tile far larger than the file.
  CPLSetConfigOption("GDAL_CACHEMAX", "32");
  CPLSetConfigOption("GTIFF_REPORT_COMPD_CS", "NO");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VSILFILE* file = VSIFileFromMemBuffer(kPath, const_cast<GByte*>(data),
                                        static_cast<vsi_l_offset>(size), FALSE);
  if (file == nullptr) return 0;
  VSIFCloseL(file);
  try {
    dem::ReadOptions options;
    options.maxSide = 256;
    const dem::ElevationRaster read = dem::readRaster(kPath, options);
    checkRaster(read.raster);
    dem::requireValidBlock(kPath, read.raster, read.noData);
    if (!std::isfinite(read.cellWidth) || !std::isfinite(read.cellHeight))
      fail("a cell size that is not finite");
    const dem::Mesh mesh = dem::buildMesh(read.raster, {2000, 0.0});
    checkMesh(read.raster, mesh);
  } catch (const dem::ImportError&) {
    // A refused raster is a fine outcome: one line for the user, status 1.
  }
  VSIUnlink(kPath);
  return 0;
}
