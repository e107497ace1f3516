// Cells without data inside an elevation raster: small voids are filled from the ground
// around them (GDAL's GDALFillNodata); larger regions, and those that reach the raster's
// edge, are left without data for the layering to lay as the ground around the place.
// Called by the elevation import (tools/datagen/elevation) once the raster is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/dem/mesher.h"

namespace dem {

// A void is a region of cells without data (four neighbours joined) that does not touch the
// raster's edge and whose every cell lies within this many cells of a cell with data (the
// larger of the distances across and along): a void of up to 2 * kVoidReach cells across,
// as the voids of older elevation data and the pits of a bad scan are. Wider ones are
// regions the raster does not cover (a masked country's neighbours, a lake left out).
inline constexpr int kVoidReach = 16;

// Smoothing passes over the filled cells after GDAL's inverse-distance fill, which leaves
// faint steps between cells fed by different neighbours.
inline constexpr int kFillSmoothing = 2;

// What became of the cells without data.
struct NoDataShares {
  std::size_t cells = 0;       // of the raster
  std::size_t filled = 0;      // void cells, filled from their neighbours
  std::size_t laidAround = 0;  // left for the ground around the place
};

// The voids of a raster, found as plain computation: the cells to fill (row-major indices,
// in order) and the count of the cells left without data.
struct NoDataRegions {
  std::vector<std::uint32_t> voids;
  std::size_t laidAround = 0;
};
NoDataRegions findVoids(const Raster& raster, int reach = kVoidReach);

// Fills the raster's voids in place (through GDAL) and says what became of every cell without
// data. A raster without voids is left as it was.
NoDataShares fillVoids(Raster& raster);

// "no-data: 1.2% filled, 4.9% laid as the ground around"; empty when every cell has data.
std::string describeNoDataShares(const NoDataShares& shares);

}  // namespace dem
