/*
 * Encodes RGB pixels as a PNG that appears under its final name only once complete. savePng has
 * writeRows encode into a temporary file, then flushes, closes and renames it; a failure in any of
 * these steps removes the temporary and throws.
 */
#include "tools/replay/picture.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace replay {
namespace {

bool writeRows(std::FILE* file, int width, int height, const std::vector<unsigned char>& rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports errors by jumping back here, so a failure in any call below frees both structs
  // and returns false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding, top first: at width 4, row 2 starts at byte 24.
  for (int y = 0; y < height; ++y)
    png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void savePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb) {
  // Beside the target, so the rename stays within one filesystem; the process id keeps concurrent
  // writers apart.
  const std::string temporary = path + ".part-" + std::to_string(getpid());
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  const bool written = writeRows(file, width, height, rgb);
  const bool flushed = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  // Saved before fclose and remove can overwrite it.
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !flushed || !closed) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot write " + path + ": " +
                             (written ? std::strerror(error) : "libpng failed"));
  }
  std::error_code renamed;
  std::filesystem::rename(temporary, path, renamed);
  if (renamed) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot write " + path + ": " + renamed.message());
  }
}

}  // namespace replay
