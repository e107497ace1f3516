#!/usr/bin/python3
"""Turns matplotlib's topobathy.npz into a small georeferenced GeoTIFF for ornilo_datagen --dem.

Run by hand, once, when the sample is made again; nothing builds or tests it:

    tools/sample/npz_to_geotiff.py \
        /usr/share/matplotlib/mpl-data/sample_data/topobathy.npz samples/salish-sea.tif

Needs Debian's python3-numpy and python3-gdal (GDAL's Python bindings) for Debian's own
/usr/bin/python3; the .npz file comes with python-matplotlib-data.

The archive holds three arrays: `topo` (rows x columns of heights and sea depths in metres,
the southernmost row first), `longitude` (the columns' centres, degrees east from 0 to 360)
and `latitude` (the rows' centres, degrees north). The columns are evenly spaced in
longitude; the rows are not evenly spaced in latitude but in spherical Mercator, so the grid
is first placed exactly as it is, in Web Mercator (EPSG:3857), then GDAL's warper resamples
its rows onto even latitudes (EPSG:4326, the same number of rows and columns). A geographic
raster is what the importer measures in true metres at its own latitude; Mercator metres
would be 1.5 times too long at 49 degrees north.
"""

import math
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

EARTH_RADIUS = 6378137.0  # the sphere of EPSG:3857
# The grid must be even in Mercator to this fraction of a cell, or its place would be wrong.
MAX_MISFIT = 0.01

DESCRIPTION = ("Heights and sea depths, 48-50 N, 126-122 W, 2 arc-minute columns; "
               "from matplotlib's sample data topobathy.npz, rows resampled from "
               "spherical Mercator to even latitudes, heights rounded to metres")
COPYRIGHT = ("Copyright (c) 2012- Matplotlib Development Team; All Rights Reserved. "
             "Distributed under the Matplotlib License Agreement")


def mercator_y(latitude_degrees):
    return EARTH_RADIUS * np.log(np.tan(np.pi / 4 + np.radians(latitude_degrees) / 2))


def latitude_of(y):
    return math.degrees(2 * math.atan(math.exp(y / EARTH_RADIUS)) - math.pi / 2)


def even_axis(centres, name):
    """First centre and step of evenly spaced cell centres; exits when they are not even."""
    index = np.arange(centres.size)
    step, first = np.polyfit(index, centres, 1)
    misfit = np.abs(centres - (first + step * index)).max() / abs(step)
    if misfit > MAX_MISFIT:
        sys.exit(f"npz_to_geotiff: {name} is not evenly spaced "
                 f"(off by {misfit:.3f} of a cell)")
    return first, step


def read_arrays(path):
    with np.load(path, allow_pickle=False) as archive:
        missing = {"topo", "longitude", "latitude"} - set(archive.files)
        if missing:
            sys.exit(f"npz_to_geotiff: {path} lacks the arrays {', '.join(sorted(missing))}")
        topo = archive["topo"].astype(np.float64)
        longitude = archive["longitude"].astype(np.float64)
        latitude = archive["latitude"].astype(np.float64)
    if topo.shape != (latitude.size, longitude.size):
        sys.exit(f"npz_to_geotiff: topo is {topo.shape}, "
                 f"not latitude x longitude ({latitude.size}, {longitude.size})")
    longitude = np.where(longitude > 180, longitude - 360, longitude)
    return topo, longitude, latitude


def mercator_dataset(topo, longitude, latitude):
    """The grid as it is: cells even in Web Mercator metres, the north row on top."""
    west, step_x = even_axis(EARTH_RADIUS * np.radians(longitude), "longitude")
    south, step_y = even_axis(mercator_y(latitude), "latitude in Mercator")
    rows, columns = topo.shape
    dataset = gdal.GetDriverByName("MEM").Create("", columns, rows, 1, gdal.GDT_Float64)
    north_edge = south + step_y * (rows - 1) + step_y / 2
    dataset.SetGeoTransform((west - step_x / 2, step_x, 0, north_edge, 0, -step_y))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3857)
    dataset.SetProjection(srs.ExportToWkt())
    dataset.GetRasterBand(1).WriteArray(topo[::-1])
    return dataset


def geographic_dataset(mercator):
    """The same cells resampled onto even latitudes, footprint and cell count kept."""
    x0, step_x, _, top, _, step_y = mercator.GetGeoTransform()
    columns, rows = mercator.RasterXSize, mercator.RasterYSize
    bottom = top + step_y * rows
    bounds = (math.degrees(x0 / EARTH_RADIUS), latitude_of(bottom),
              math.degrees((x0 + step_x * columns) / EARTH_RADIUS), latitude_of(top))
    return gdal.Warp("", mercator, format="MEM", dstSRS="EPSG:4326", outputBounds=bounds,
                     width=columns, height=rows, resampleAlg="bilinear",
                     outputType=gdal.GDT_Float64)


def write_geotiff(dataset, path):
    heights = np.rint(dataset.GetRasterBand(1).ReadAsArray()).astype(np.int16)
    memory = gdal.GetDriverByName("MEM").Create("", dataset.RasterXSize, dataset.RasterYSize, 1,
                                               gdal.GDT_Int16)
    memory.SetGeoTransform(dataset.GetGeoTransform())
    memory.SetProjection(dataset.GetProjection())
    memory.GetRasterBand(1).WriteArray(heights)
    memory.GetRasterBand(1).SetUnitType("m")
    memory.SetMetadata({"TIFFTAG_IMAGEDESCRIPTION": DESCRIPTION, "TIFFTAG_COPYRIGHT": COPYRIGHT})
    gdal.GetDriverByName("GTiff").CreateCopy(
        path, memory, options=["COMPRESS=DEFLATE", "PREDICTOR=2", "ZLEVEL=9"])
    return heights


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: npz_to_geotiff.py TOPOBATHY.npz OUT.tif")
    source, target = sys.argv[1:]
    topo, longitude, latitude = read_arrays(source)
    heights = write_geotiff(geographic_dataset(mercator_dataset(topo, longitude, latitude)), target)
    print(f"{target}: {heights.shape[1]}x{heights.shape[0]} cells, "
          f"{heights.min()} to {heights.max()} m, {(heights <= 0).mean():.0%} at or below 0 m")


if __name__ == "__main__":
    main()
