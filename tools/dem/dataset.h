// An open GDAL dataset that closes itself: what the elevation, land-cover and tile readers
// hold while they read.
#pragma once

#include <gdal.h>

#include <memory>

namespace dem {

struct DatasetCloser {
  void operator()(GDALDatasetH dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

}  // namespace dem
