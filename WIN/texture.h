// Picture decoder: turns a PNG texture picture into the byte buffer that the landscape hands
// to OpenGL as it stands (128 rows, bottom row first, blue-green-red order). FLY::loadPNG
// calls PNG::read_png once per picture at start-up, straight into the buffer the picture
// keeps for the life of the program; decodePictureInto is its plain core, and decodePicture
// the same with a buffer of its own.
#pragma once

#include <png.h>

#include <cstddef>
#include <string>
#include <vector>

#include "WIN/layers.h"

namespace texture {

// Every buffer is 128 rows of 128 pixels.
inline constexpr unsigned kPictureSide = 128;

// Size of a buffer in `layout`: 49152 bytes for BGR, 65536 for BGRA.
constexpr std::size_t pictureBytes(layers::PixelLayout layout) {
  return std::size_t{kPictureSide} * kPictureSide * static_cast<std::size_t>(layout);
}

// How a decode ended.
struct DecodeStatus {
  std::string error;              // why decoding failed, one line; empty on success
  bool reportedByLibpng = false;  // libpng's own handler already wrote the reason to stderr
  bool ok() const { return error.empty(); }
};

struct DecodedPicture : DecodeStatus {
  std::vector<unsigned char> pixels;  // pictureBytes(layout) bytes, bottom row first; or empty
};

// Decodes the top 128 rows of the PNG at `path` (128 pixels wide, 128 or more high; rows
// are read one at a time, so the height costs no memory) into 128 bottom-up rows in
// `layout`, written to `pixels`, which holds pictureBytes(layout) bytes; on failure says
// why, and what `pixels` holds then is unspecified.
// Pictures of any colour type and depth are converted to 8 bits a channel in `layout`.
// Never exits; libpng's default handlers may write warnings and errors to stderr.
DecodeStatus decodePictureInto(const char* path, layers::PixelLayout layout,
                               unsigned char* pixels);

// decodePictureInto with a buffer of its own, left empty on failure.
DecodedPicture decodePicture(const char* path, layers::PixelLayout layout);

}  // namespace texture

class PNG {
 public:
  // Decodes `name` into `pixels`, pictureBytes(layout) bytes. On failure prints the reason
  // on stderr, unless libpng already did, and exits with 1.
  void read_png(const char* name, unsigned char* pixels, layers::PixelLayout layout);
  // Creates libpng's read and info structures with its default error and warning handlers;
  // exits with status 1 when either cannot be created.
  void init_png(png_structp* png_ptr, png_infop* info_ptr);
};

extern PNG png1;  // the texture module's instance
