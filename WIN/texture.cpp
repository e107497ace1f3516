#include "WIN/texture.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

PNG png1;

namespace {

// Pictures up to 4096 pixels a side are decoded in full, so that a picture of the wrong size
// still gets a message naming its size; after the transforms a pixel takes at most 4 bytes,
// so the decoder's rows never exceed 64 MiB. libpng refuses a larger header while reading
// IHDR, before it allocates any row.
constexpr png_uint_32 kLargestSide = 4096;

// EXPAND and BGR are all that a picture within the model needs, and the other two leave such
// a picture unchanged: they bring grey and 16-bit pictures to 8-bit colour.
constexpr int kTransforms = PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_BGR |
                            PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_GRAY_TO_RGB;

// Creates the read and info structures; false when either cannot be created.
using DecoderMaker = bool (*)(png_structp*, png_infop*);

DecodedPicture failure(std::string why, bool reportedByLibpng = false) {
  DecodedPicture picture;
  picture.error = std::move(why);
  picture.reportedByLibpng = reportedByLibpng;
  return picture;
}

bool createDecoder(png_structp* png, png_infop* info) {
  *png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  *info = *png ? png_create_info_struct(*png) : nullptr;
  if (*png && !*info) png_destroy_read_struct(png, nullptr, nullptr);
  return *info != nullptr;
}

// Sets the alpha channel the layer needs: dropped for BGR, opaque where missing for BGRA.
// Returns the transforms for png_read_png.
int setAlphaFor(png_structp png, PixelLayout layout) {
  if (layout == PixelLayout::BGR) return kTransforms | PNG_TRANSFORM_STRIP_ALPHA;
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  return kTransforms;
}

// Runs libpng's high-level read over the whole picture; false when libpng reported an error,
// which its default handler has written to stderr. A libpng error leaves this frame through
// longjmp, so no object with a destructor may live in it.
bool readWholePicture(png_structp png, png_infop info, std::FILE* file, PixelLayout layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kLargestSide, kLargestSide);
  // Only the pixels matter: every ancillary chunk but the transparency chunk is skipped
  // unread, so that a damaged text or profile chunk cannot make libpng allocate the length
  // it claims (up to 2 GiB).
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_init_io(png, file);
  png_read_png(png, info, setAlphaFor(png, layout), nullptr);
  return true;
}

// Copies the top 128 decoded rows into a buffer, bottom row first.
std::vector<unsigned char> bottomUpRows(png_bytepp rows, std::size_t rowBytes) {
  std::vector<unsigned char> pixels(kPictureSide * rowBytes);
  for (std::size_t r = 0; r < kPictureSide; ++r)
    std::memcpy(&pixels[(kPictureSide - 1 - r) * rowBytes], rows[r], rowBytes);
  return pixels;
}

// Takes the decoded rows if they fit the buffers; otherwise says why not.
DecodedPicture takeRows(png_structp png, png_infop info, const char* path,
                        PixelLayout layout) {
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  const auto pixelBytes = static_cast<std::size_t>(layout);
  if (rowBytes != width * pixelBytes) {
    return failure("ornilo: " + std::string(path) + " decodes to rows of " +
                   std::to_string(rowBytes) + " bytes for " + std::to_string(width) +
                   " pixels; its layer needs " + std::to_string(pixelBytes) +
                   " bytes a pixel");
  }
  if (width != kPictureSide || height < kPictureSide) {
    return failure("ornilo: " + std::string(path) + " is " + std::to_string(width) + "x" +
                   std::to_string(height) +
                   " pixels; a picture must be 128 pixels wide and at least 128 high");
  }
  DecodedPicture picture;
  picture.pixels = bottomUpRows(png_get_rows(png, info), rowBytes);
  return picture;
}

DecodedPicture decodeFile(const char* path, PixelLayout layout, DecoderMaker makeDecoder) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return failure("ornilo: " + std::string(path) + ": " + std::strerror(errno));
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!makeDecoder(&png, &info)) {
    std::fclose(file);
    return failure("ornilo: cannot create the PNG decoder for " + std::string(path));
  }
  DecodedPicture picture =
      readWholePicture(png, info, file, layout)
          ? takeRows(png, info, path, layout)
          : failure("ornilo: libpng could not decode " + std::string(path), true);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return picture;
}

}  // namespace

DecodedPicture decodePicture(const char* path, PixelLayout layout) {
  return decodeFile(path, layout, createDecoder);
}

void PNG::read_png(const char* name, unsigned char** Data, PixelLayout layout) {
  auto initPng = [](png_structp* png, png_infop* info) {
    png1.init_png(png, info);
    return true;
  };
  const DecodedPicture picture = decodeFile(name, layout, initPng);
  if (!picture.ok()) {
    if (!picture.reportedByLibpng) std::fprintf(stderr, "%s\n", picture.error.c_str());
    std::exit(1);
  }
  *Data = new unsigned char[picture.pixels.size()];
  std::copy(picture.pixels.begin(), picture.pixels.end(), *Data);
}

void PNG::init_png(png_structp* png_ptr, png_infop* info_ptr) {
  if (createDecoder(png_ptr, info_ptr)) return;
  std::fprintf(stderr, "ornilo: cannot create the PNG decoder\n");
  std::exit(1);
}
