/*
 * Paints each picture of kPictures from seeded noise and stores its PNG bytes in the world under
 * the picture's name. A row of kPainters ties a picture to its noise stream and paint function;
 * paintPixels runs that function over the square into a byte buffer, which encodePng hands to
 * libpng. Both steps ask hasAlpha, so the bytes written for a pixel and the format told to libpng
 * agree.
 */
#include "tools/datagen/pictures.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/datagen/noise.h"

namespace datagen {
namespace {

// Width and height in pixels. The painters divide pixel coordinates by fixed lengths, so a larger
// size shows more of the pattern, not finer detail.
constexpr int kPictureSize = 128;

struct Rgba {
  double r, g, b, a;  // each in 0 .. 1
};

Rgba mixColour(const Rgba& from, const Rgba& to, double t) {
  return {lerp(from.r, to.r, t), lerp(from.g, to.g, t), lerp(from.b, to.b, t),
          lerp(from.a, to.a, t)};
}

// Distance from the nearest whole number, times two: a triangle wave in 0 .. 1.
double triangleWave(double x) { return 2.0 * std::fabs(x - std::floor(x + 0.5)); }

// Canopy seen from above: patches of darker and lighter green with crowns and speckles.
Rgba paintForest(const ValueNoise& noise, double u, double v) {
  const double patches = noise.fbm(u / 40.0, v / 40.0, 3);
  // The offsets here and below read other regions of the same noise, so crowns and grain do not
  // simply repeat the patches.
  const double crowns = noise.fbm(u / 5.0 + 50.0, v / 5.0, 3);
  const double grain = noise.at(u / 1.3 + 90.0, v / 1.3);
  // Each noise counts by its distance from 0.5: patches 0.7, crowns 0.6 and grain 0.5 give 0.5 +
  // 0.18 + 0.11 = 0.79.
  const double tone =
      clamp01(0.5 + 0.9 * (patches - 0.5) + 1.1 * (crowns - 0.5) + 0.25 * (grain - 0.5));
  const Rgba shade{0.06, 0.20, 0.07, 1.0};
  const Rgba light{0.33, 0.55, 0.20, 1.0};
  return mixColour(shade, light, ramp(0.15, 0.9, tone));
}

// Sand with wind ripples that wander; a few softer, slightly see-through patches.
Rgba paintDesert(const ValueNoise& noise, double u, double v) {
  const double dunes = noise.fbm(u / 36.0, v / 36.0, 3);
  // One ripple takes 6 pixels down the picture; the u term tilts it and the noise shifts its
  // phase, which makes it wander.
  const double ripple =
      triangleWave(v / 6.0 + u / 20.0 + 5.0 * noise.fbm(u / 30.0 + 20.0, v / 30.0, 2));
  const double grain = noise.at(u / 1.2 + 70.0, v / 1.2);
  const double tone =
      clamp01(0.5 + 0.9 * (dunes - 0.5) + 0.3 * (ripple - 0.5) + 0.2 * (grain - 0.5));
  const Rgba dark{0.66, 0.52, 0.33, 1.0};
  const Rgba bright{0.93, 0.82, 0.60, 1.0};
  Rgba colour = mixColour(dark, bright, tone);
  colour.a = 1.0 - 0.07 * ramp(0.62, 0.8, noise.fbm(u / 24.0 + 40.0, v / 24.0 + 40.0, 3));
  return colour;
}

// White clouds whose density fades to clear gaps.
Rgba paintCloud(const ValueNoise& noise, double u, double v) {
  const double density = ramp(0.4, 0.72, noise.fbm(u / 34.0, v / 34.0, 5));
  const double shade = noise.fbm(u / 10.0 + 30.0, v / 10.0, 2);
  const double white = 0.86 + 0.14 * clamp01(0.4 + 0.6 * shade + 0.3 * density);
  // The colour is not multiplied by the density, as PNG stores straight alpha: white stays within
  // 0.86 .. 1 even where alpha is 0.
  return {white, white, white, 0.9 * density};
}

// Blue water with wave crests; translucent, a little more opaque where the crests are.
Rgba paintSea(const ValueNoise& noise, double u, double v) {
  const double depth = noise.fbm(u / 32.0, v / 32.0, 3);
  const double wave =
      triangleWave((u + 0.6 * v) / 11.0 + 3.0 * noise.fbm(u / 18.0 + 10.0, v / 18.0, 2));
  // The sixth power keeps crests thin: wave 0 gives 1, but wave 0.5 only 1/64. The noise then
  // breaks them up along their length.
  const double crest = std::pow(1.0 - wave, 6.0) * noise.fbm(u / 12.0 + 60.0, v / 12.0, 2);
  const Rgba deep{0.0, 0.26, 0.52, 0.68};
  const Rgba shallow{0.04, 0.42, 0.62, 0.6};
  const Rgba foam{0.7, 0.88, 0.95, 0.7};
  // A depth of 0 gives the deep colour and 1 the shallow one. Alpha is mixed along with the
  // colour, so foam raises the opacity.
  return mixColour(mixColour(deep, shallow, depth), foam, 0.6 * crest);
}

// How each picture is painted, by the picture's name in the layer table.
struct Painter {
  std::string_view picture;
  Stream stream;
  Rgba (*paint)(const ValueNoise&, double u, double v);
};

constexpr Painter kPainters[] = {
    {"forest", Stream::ForestPicture, paintForest},
    {"desert", Stream::DesertPicture, paintDesert},
    {"cloud", Stream::CloudPicture, paintCloud},
    {"sea", Stream::SeaPicture, paintSea},
};

// Checked at compile time from the pictures' side: a missing or doubled row fails, while a row
// that no picture names passes.
constexpr bool everyPictureHasOnePainter() {
  for (const layers::Picture& picture : kPictures) {
    int found = 0;
    for (const Painter& painter : kPainters) found += painter.picture == picture.name ? 1 : 0;
    if (found != 1) return false;
  }
  return true;
}
static_assert(everyPictureHasOnePainter(), "give every picture of layers::kPictures one row of kPainters in tools/datagen/pictures.cpp");

const Painter& painterOf(const layers::Picture& picture) {
  for (const Painter& painter : kPainters) {
    if (painter.picture == picture.name) return painter;
  }
  // The static_assert rules this out for the pictures of kPictures.
  throw std::logic_error("no painter for picture " + std::string(picture.name));
}

bool hasAlpha(const layers::Picture& picture) {
  return picture.layout == layers::PixelLayout::BGRA;
}

std::uint8_t toByte(double channel) {
  // Clamped before the cast, since a value beyond 255 would wrap. Halves round up: 0.5 gives
  // 127.5, stored as 128.
  return static_cast<std::uint8_t>(std::lround(255.0 * clamp01(channel)));
}

// Top row first, red, green, blue and (with alpha) alpha a pixel.
std::vector<std::uint8_t> paintPixels(const layers::Picture& picture, std::uint64_t seed) {
  const Painter& painter = painterOf(picture);
  const ValueNoise noise(seed, painter.stream);
  const bool alpha = hasAlpha(picture);
  std::vector<std::uint8_t> pixels;
  // Room for four channels, 65536 bytes; a picture without alpha fills 49152 of them.
  pixels.reserve(kPictureSize * kPictureSize * 4);
  for (int row = 0; row < kPictureSize; ++row) {
    for (int column = 0; column < kPictureSize; ++column) {
      // Sampled at pixel centres, 0.5 to 127.5.
      const Rgba colour = painter.paint(noise, column + 0.5, row + 0.5);
      pixels.insert(pixels.end(), {toByte(colour.r), toByte(colour.g), toByte(colour.b)});
      if (alpha) pixels.push_back(toByte(colour.a));
    }
  }
  return pixels;
}

std::string encodePng(const layers::Picture& picture, const std::vector<std::uint8_t>& pixels) {
  png_image image;
  // libpng's simplified API needs its opaque pointer null and the version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kPictureSize;
  image.height = kPictureSize;
  image.format = hasAlpha(picture) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call writes. Row stride 0
  // means tightly packed rows, as paintPixels lays them out. A failure of either call ends in the
  // throw below.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    std::string bytes(size, '\0');
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) {
      bytes.resize(size);
      return bytes;
    }
  }
  const std::string message = image.message;
  png_image_free(&image);
  throw std::runtime_error("cannot encode " + std::string(picture.file) + ": " + message);
}

}  // namespace

void paintPictures(World& world, std::uint64_t seed) {
  for (const layers::Picture& picture : kPictures) {
    world.pictures[std::string(picture.name)] = encodePng(picture, paintPixels(picture, seed));
  }
}

}  // namespace datagen
