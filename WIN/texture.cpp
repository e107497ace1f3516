#include "WIN/texture.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

PNG png1;

namespace texture {
namespace {

using layers::PixelLayout;

// A picture wider than this is refused while libpng reads its header, before any row is
// allocated; a wrong width within it gets a message naming the size. The height is not
// limited: only the top 128 rows are ever kept, and rows are read one at a time.
constexpr png_uint_32 kWidestPicture = 4096;

// Creates the read and info structures; false when either cannot be created.
using DecoderMaker = bool (*)(png_structp*, png_infop*);

DecodeStatus failure(std::string why, bool reportedByLibpng = false) {
  return {std::move(why), reportedByLibpng};
}

bool createDecoder(png_structp* png, png_infop* info) {
  *png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  *info = *png ? png_create_info_struct(*png) : nullptr;
  if (*png && !*info) png_destroy_read_struct(png, nullptr, nullptr);
  return *info != nullptr;
}

// Asks libpng for 8-bit blue-green-red pixels with the alpha channel the layer needs:
// dropped for BGR, opaque where missing for BGRA. Grey and 16-bit pictures come to 8-bit
// colour; palettes and transparency chunks are expanded.
void setTransforms(png_structp png, PixelLayout layout) {
  png_set_expand(png);
  png_set_bgr(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (layout == PixelLayout::BGR)
    png_set_strip_alpha(png);
  else
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
}

// Reads the header and sets up the transforms; false when libpng reported an error, which
// its default handler has written to stderr. A libpng error leaves this frame through
// longjmp, so no object with a destructor may live in it.
bool readHeader(png_structp png, png_infop info, std::FILE* file, PixelLayout layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kWidestPicture, PNG_UINT_31_MAX);
  // Only the pixels matter: every ancillary chunk but the transparency chunk is skipped
  // unread, so that a damaged text or profile chunk cannot make libpng allocate the length
  // it claims (up to 2 GiB).
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_init_io(png, file);
  png_read_info(png, info);
  setTransforms(png, layout);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

// Reads the top 128 rows into `pixels`, bottom row first, one row at a time. An interlaced
// picture spreads every row over seven passes, so each pass is read through to its end, the
// rows below the top 128 into `scratch`. Once every row has been read the end of the
// picture is read too; a taller plain picture is left unread below its top 128 rows.
// False when libpng reported an error; longjmp leaves this frame as in readHeader.
bool readTopRows(png_structp png, png_infop info, unsigned char* pixels, std::size_t rowBytes,
                 unsigned char* scratch) {
  if (setjmp(png_jmpbuf(png))) return false;
  const png_uint_32 height = png_get_image_height(png, info);
  const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
  const int passes = interlaced ? 7 : 1;
  const png_uint_32 rowsToRead = interlaced ? height : kPictureSide;
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 r = 0; r < rowsToRead; ++r)
      png_read_row(png, r < kPictureSide ? &pixels[(kPictureSide - 1 - r) * rowBytes] : scratch,
                   nullptr);
  if (rowsToRead == height) png_read_end(png, nullptr);
  return true;
}

// Says why a picture, as libpng will decode it, does not fit the layer's buffer; empty when
// it fits.
std::string misfit(png_structp png, png_infop info, const char* path, PixelLayout layout) {
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  const auto pixelBytes = static_cast<std::size_t>(layout);
  if (rowBytes != width * pixelBytes) {
    return "ornilo: " + std::string(path) + " decodes to rows of " + std::to_string(rowBytes) +
           " bytes for " + std::to_string(width) + " pixels; its layer needs " +
           std::to_string(pixelBytes) + " bytes a pixel";
  }
  if (width != kPictureSide || height < kPictureSide) {
    return "ornilo: " + std::string(path) + " is " + std::to_string(width) + "x" +
           std::to_string(height) +
           " pixels; a picture must be 128 pixels wide and at least 128 high";
  }
  return "";
}

// Decodes with the structures made: header, fit, then the top rows into `pixels`. Once the
// picture fits, its rows are exactly the layout's, so `pixels` takes them all.
DecodeStatus decodeWith(png_structp png, png_infop info, std::FILE* file, const char* path,
                        PixelLayout layout, unsigned char* pixels) {
  const DecodeStatus libpngFailed =
      failure("ornilo: libpng could not decode " + std::string(path), true);
  if (!readHeader(png, info, file, layout)) return libpngFailed;
  std::string why = misfit(png, info, path, layout);
  if (!why.empty()) return failure(std::move(why));
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<unsigned char> scratch(rowBytes);
  if (!readTopRows(png, info, pixels, rowBytes, scratch.data())) return libpngFailed;
  return {};
}

DecodeStatus decodeFile(const char* path, PixelLayout layout, unsigned char* pixels,
                        DecoderMaker makeDecoder) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return failure("ornilo: " + std::string(path) + ": " + std::strerror(errno));
  png_structp png = nullptr;
  png_infop info = nullptr;
  if (!makeDecoder(&png, &info)) {
    std::fclose(file);
    return failure("ornilo: cannot create the PNG decoder for " + std::string(path));
  }
  DecodeStatus status = decodeWith(png, info, file, path, layout, pixels);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return status;
}

}  // namespace

DecodeStatus decodePictureInto(const char* path, PixelLayout layout, unsigned char* pixels) {
  return decodeFile(path, layout, pixels, createDecoder);
}

DecodedPicture decodePicture(const char* path, PixelLayout layout) {
  DecodedPicture picture;
  picture.pixels.resize(pictureBytes(layout));
  static_cast<DecodeStatus&>(picture) = decodePictureInto(path, layout, picture.pixels.data());
  if (!picture.ok()) picture.pixels.clear();
  return picture;
}

}  // namespace texture

void PNG::read_png(const char* name, unsigned char* pixels, layers::PixelLayout layout) {
  auto initPng = [](png_structp* png, png_infop* info) {
    png1.init_png(png, info);
    return true;
  };
  const texture::DecodeStatus status = texture::decodeFile(name, layout, pixels, initPng);
  if (status.ok()) return;
  if (!status.reportedByLibpng) std::fprintf(stderr, "%s\n", status.error.c_str());
  std::exit(1);
}

void PNG::init_png(png_structp* png_ptr, png_infop* info_ptr) {
  if (texture::createDecoder(png_ptr, info_ptr)) return;
  std::fprintf(stderr, "ornilo: cannot create the PNG decoder\n");
  std::exit(1);
}
