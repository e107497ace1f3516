#include "tools/dem/nodata.h"

#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_frmts.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <limits>

#include "tools/dem/dataset.h"
#include "tools/dem/raster.h"

namespace dem {
namespace {

// Cell states while the regions are found: distances to the nearest cell with data up to
// reach + 1 (further is "far"), then kAround for cells joined to the edge or to a far cell.
constexpr std::uint8_t kHasData = 0;
constexpr std::uint8_t kAround = 255;

// The chessboard distance of every cell without data to the nearest cell with data, capped
// at reach + 1: two passes of the usual 3x3 chamfer.
std::vector<std::uint8_t> distancesToData(const Raster& raster, int reach) {
  const int w = raster.width, h = raster.height;
  const auto cap = static_cast<std::uint8_t>(reach + 1);
  std::vector<std::uint8_t> d(raster.cellCount());
  raster.withCells([&](const auto* cells) {
    for (std::size_t k = 0; k < d.size(); ++k) d[k] = Raster::missing(cells[k]) ? cap : kHasData;
    return 0;
  });
  const auto at = [&](int x, int y) -> std::uint8_t& {
    return d[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
             static_cast<std::size_t>(x)];
  };
  const auto relax = [&](int x, int y, int dx, int dy) {
    const int nx = x + dx, ny = y + dy;
    if (nx < 0 || ny < 0 || nx >= w || ny >= h) return;
    const auto through = static_cast<std::uint8_t>(std::min(at(nx, ny) + 1, +cap));
    at(x, y) = std::min(at(x, y), through);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (at(x, y) == kHasData) continue;
      relax(x, y, -1, 0), relax(x, y, -1, -1), relax(x, y, 0, -1), relax(x, y, 1, -1);
    }
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) {
      if (at(x, y) == kHasData) continue;
      relax(x, y, 1, 0), relax(x, y, 1, 1), relax(x, y, 0, 1), relax(x, y, -1, 1);
    }
  return d;
}

// Marks kAround every cell without data joined (four neighbours) to `seed`.
void markAround(std::vector<std::uint8_t>& state, int w, int h, std::size_t seed) {
  std::deque<std::size_t> queue{seed};
  state[seed] = kAround;
  while (!queue.empty()) {
    const std::size_t k = queue.front();
    queue.pop_front();
    const int x = static_cast<int>(k % static_cast<std::size_t>(w));
    const int y = static_cast<int>(k / static_cast<std::size_t>(w));
    const auto visit = [&](bool inside, std::size_t n) {
      if (!inside || state[n] == kHasData || state[n] == kAround) return;
      state[n] = kAround;
      queue.push_back(n);
    };
    visit(x > 0, k - 1);
    visit(x + 1 < w, k + 1);
    visit(y > 0, k - static_cast<std::size_t>(w));
    visit(y + 1 < h, k + static_cast<std::size_t>(w));
  }
}

}  // namespace

NoDataRegions findVoids(const Raster& raster, int reach) {
  const bool anyMissing = raster.withCells([&](const auto* cells) {
    return std::any_of(cells, cells + raster.cellCount(),
                       [](auto cell) { return Raster::missing(cell); });
  });
  if (!anyMissing) return {};
  const int w = raster.width, h = raster.height;
  std::vector<std::uint8_t> state = distancesToData(raster, reach);
  const auto far = static_cast<std::uint8_t>(reach + 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t k =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
      const bool onEdge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      if (state[k] == kHasData || state[k] == kAround) continue;
      if (onEdge || state[k] >= far) markAround(state, w, h, k);
    }
  NoDataRegions regions;
  for (std::size_t k = 0; k < state.size(); ++k) {
    if (state[k] == kAround) {
      ++regions.laidAround;
    } else if (state[k] != kHasData) {
      regions.voids.push_back(static_cast<std::uint32_t>(k));
    }
  }
  return regions;
}

namespace {

// The cells that the fill reads and writes: the voids' bounding box, with room around for the
// cells with data that feed them.
struct Window {
  int column, row, width, height;
};

Window windowAround(const std::vector<std::uint32_t>& voids, const Raster& raster) {
  const auto w = static_cast<std::uint32_t>(raster.width);
  int west = raster.width, east = 0, north = raster.height, south = 0;
  for (const std::uint32_t k : voids) {
    const int x = static_cast<int>(k % w), y = static_cast<int>(k / w);
    west = std::min(west, x), east = std::max(east, x);
    north = std::min(north, y), south = std::max(south, y);
  }
  constexpr int kRoom = 2 * kVoidReach;
  west = std::max(0, west - kRoom), north = std::max(0, north - kRoom);
  east = std::min(raster.width - 1, east + kRoom);
  south = std::min(raster.height - 1, south + kRoom);
  return {west, north, east - west + 1, south - north + 1};
}

// A GDAL band over the window of a row-major grid of `width` columns, in place, without a
// copy.
template <typename Cell>
Dataset bandOver(Cell* cells, int width, const Window& window, GDALDataType type) {
  Dataset dataset{GDALCreate(GDALGetDriverByName("MEM"), "", window.width, window.height, 0,
                             GDT_Byte, nullptr)};
  if (!dataset) return dataset;
  Cell* first = cells + static_cast<std::size_t>(window.row) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(window.column);
  char pointer[64], pixel[64], line[64];
  std::snprintf(pointer, sizeof pointer, "DATAPOINTER=%p", static_cast<void*>(first));
  std::snprintf(pixel, sizeof pixel, "PIXELOFFSET=%zu", sizeof(Cell));
  std::snprintf(line, sizeof line, "LINEOFFSET=%zu",
                sizeof(Cell) * static_cast<std::size_t>(width));
  char* options[] = {pointer, pixel, line, nullptr};
  if (GDALAddBand(dataset.get(), type, options) != CE_None) return Dataset{};
  return dataset;
}

}  // namespace

NoDataShares fillVoids(Raster& raster) {
  NoDataShares shares;
  shares.cells = raster.cellCount();
  const NoDataRegions regions = findVoids(raster);
  shares.laidAround = regions.laidAround;
  shares.filled = regions.voids.size();
  if (regions.voids.empty()) return shares;

  GDALRegister_MEM();
  // 1 where a cell has data (a source), 0 where GDAL fills; the cells laid around are filled
  // too where they lie near data, and made missing again after.
  std::vector<std::uint8_t> mask(raster.cellCount());
  raster.withCells([&](const auto* cells) {
    for (std::size_t k = 0; k < mask.size(); ++k) mask[k] = Raster::missing(cells[k]) ? 0 : 1;
    return 0;
  });
  const Window window = windowAround(regions.voids, raster);
  const bool whole = !raster.wholeMetres.empty(), stepped = !raster.stepCells.empty();
  {
    Dataset maskSet = bandOver(mask.data(), raster.width, window, GDT_Byte);
    // Steps are an affine measure of the heights, so filling them fills the heights.
    Dataset heightSet =
        stepped ? bandOver(raster.stepCells.data(), raster.width, window, GDT_UInt16)
        : whole ? bandOver(raster.wholeMetres.data(), raster.width, window, GDT_Int16)
                : bandOver(raster.heights.data(), raster.width, window, GDT_Float32);
    // Its working grids in memory, not in temporary files.
    char temporary[] = "TEMP_FILE_DRIVER=MEM";
    char* options[] = {temporary, nullptr};
    if (!maskSet || !heightSet ||
        GDALFillNodata(GDALGetRasterBand(heightSet.get(), 1),
                       GDALGetRasterBand(maskSet.get(), 1), kVoidReach * 2.0, 0,
                       kFillSmoothing, options, nullptr, nullptr) != CE_None)
      throw ImportError("cannot fill the voids of the elevation: " +
                        lastGdalError("GDAL failed"));
  }
  for (const std::uint32_t k : regions.voids) mask[k] = 2;
  for (std::size_t k = 0; k < mask.size(); ++k) {
    if (mask[k] != 0) continue;
    if (stepped) {
      raster.stepCells[k] = kNoStep;
    } else if (whole) {
      raster.wholeMetres[k] = kNoMetres;
    } else {
      raster.heights[k] = std::numeric_limits<float>::quiet_NaN();
    }
  }
  return shares;
}

std::string describeNoDataShares(const NoDataShares& shares) {
  if (shares.filled == 0 && shares.laidAround == 0) return "";
  const auto percent = [&](std::size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%",
                  100.0 * static_cast<double>(n) / static_cast<double>(shares.cells));
    return std::string(text);
  };
  return "no-data: " + percent(shares.filled) + " filled, " + percent(shares.laidAround) +
         " laid as the ground around";
}

}  // namespace dem
