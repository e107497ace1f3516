// The scene drawn by the program's own code inside a test program: a private working
// directory with both data trees, pictures of known colours and data files written by the
// test, the program's window, and one frame drawn as the frame loops draw it, read back.
// gtest comes in before Xlib here: Xlib's macros (None, Bool) clash with gtest's names.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "WIN/flight.h"
#include "WIN/layers.h"
#include "WIN/opengl.h"
#include "WIN/win.h"
#include "tests/support.h"
#include "tests/window.h"

namespace test {

// ---- Colours -------------------------------------------------------------------------

inline bool operator==(const Pixel& a, const Pixel& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}
inline void PrintTo(const Pixel& p, std::ostream* out) {
  *out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

// A GL colour channel (clamped to 0..1 as GL clamps colours) as an 8-bit level.
inline int level(double channel) { return static_cast<int>(std::lround(std::clamp(channel, 0.0, 1.0) * 255)); }
inline Pixel levels(double r, double g, double b) { return {level(r), level(g), level(b)}; }

// `source` at opacity `alpha` over `destination`: blending GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA.
inline Pixel blend(Pixel source, double alpha, Pixel destination) {
  auto mix = [&](int s, int d) {
    return static_cast<int>(std::lround(s * alpha + d * (1 - alpha)));
  };
  return {mix(source.r, destination.r), mix(source.g, destination.g),
          mix(source.b, destination.b)};
}
inline Pixel scaled(Pixel p, double factor) {
  return {static_cast<int>(std::lround(p.r * factor)), static_cast<int>(std::lround(p.g * factor)),
          static_cast<int>(std::lround(p.b * factor))};
}

inline bool isNear(Pixel actual, Pixel expected, int tolerance = 2) {
  return std::abs(actual.r - expected.r) <= tolerance &&
         std::abs(actual.g - expected.g) <= tolerance &&
         std::abs(actual.b - expected.b) <= tolerance;
}
inline ::testing::AssertionResult looksLike(Pixel actual, Pixel expected, int tolerance = 2) {
  if (isNear(actual, expected, tolerance)) return ::testing::AssertionSuccess();
  std::ostringstream message;
  PrintTo(actual, &message);
  message << " is not within " << tolerance << " levels of ";
  PrintTo(expected, &message);
  return ::testing::AssertionFailure() << message.str();
}

// Clear colours of the three set-ups.
inline const Pixel kDayClear = levels(0.3, 0.5, 0.7);
inline const Pixel kNightClear = levels(0.1, 0.2, 0.3);
inline const Pixel kGridClear = levels(0.01, 0.01, 0.01);

// ---- Pictures -------------------------------------------------------------------------

// The forest picture is split into three bands of texels along s and three along t:
// texels [0, 64), [64, 112) and [112, 128), counted from the left and from the bottom row.
// Its red level names the s band and its green level the t band, so a pixel tells where the
// texture was sampled: s = 0.25 falls in band 0, 0.75 in band 1, 0.95 in band 2.
inline constexpr int kForestRed[3] = {200, 60, 130};
inline constexpr int kForestGreen[3] = {40, 170, 100};
inline constexpr int kForestBlue = 90;
constexpr int forestBand(int texel) { return texel < 64 ? 0 : texel < 112 ? 1 : 2; }
constexpr Pixel forestColour(int sBand, int tBand) {
  return {kForestRed[sBand], kForestGreen[tBand], kForestBlue};
}
// The other pictures are of one colour each; desert and sea opaque, cloud translucent.
inline constexpr Pixel kDesert{230, 200, 70};
inline constexpr Pixel kSea{20, 90, 160};
inline constexpr Pixel kCloud{240, 240, 250};
inline constexpr int kCloudAlpha = 153;  // 0.6

using Rgba = std::array<png_byte, 4>;

// Writes a 128 by 128 picture of 8-bit channels, with or without alpha; `colourAt(x, y)`
// gives the pixel x from the left, y from the top.
inline void writePicture(const std::string& path, bool withAlpha,
                         const std::function<Rgba(int, int)>& colourAt) {
  constexpr int kSide = 128;
  const int channels = withAlpha ? 4 : 3;
  std::vector<png_byte> bytes(kSide * kSide * channels);
  std::vector<png_bytep> rows(kSide);
  for (int y = 0; y < kSide; ++y) {
    rows[y] = &bytes[y * kSide * channels];
    for (int x = 0; x < kSide; ++x) {
      const Rgba c = colourAt(x, y);
      std::copy_n(c.begin(), channels, rows[y] + x * channels);
    }
  }
  PngHeader header;
  header.colorType = withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
  if (!writePng(path, header, rows.data())) throw std::runtime_error("cannot write " + path);
}

constexpr Rgba solid(Pixel colour, int alpha) {
  return {static_cast<png_byte>(colour.r), static_cast<png_byte>(colour.g),
          static_cast<png_byte>(colour.b), static_cast<png_byte>(alpha)};
}
inline void writeSolidPicture(const std::string& path, Pixel colour, int alpha) {
  writePicture(path, true, [&](int, int) { return solid(colour, alpha); });
}

// What the tests' picture of each picture name shows: the forest its bands, the others one
// colour each. A picture of the layer table without a row here does not compile.
struct PictureContent {
  std::string_view name;
  Rgba (*colourAt)(int x, int y);  // x from the left, y from the top
};
inline constexpr PictureContent kPictureContents[] = {
    {"forest",
     [](int x, int y) { return solid(forestColour(forestBand(x), forestBand(127 - y)), 255); }},
    {"desert", [](int, int) { return solid(kDesert, 255); }},
    {"cloud", [](int, int) { return solid(kCloud, kCloudAlpha); }},
    {"sea", [](int, int) { return solid(kSea, 255); }},
};

constexpr bool everyPictureHasContent() {
  for (const layers::Picture& picture : layers::kPictures) {
    int found = 0;
    for (const PictureContent& content : kPictureContents) found += content.name == picture.name;
    if (found != 1) return false;
  }
  return true;
}
static_assert(everyPictureHasContent(),
              "give every picture of layers::kPictures one row of kPictureContents in "
              "tests/scene.h: what the tests' picture shows");

// Writes the tests' picture `picture` of the tree `tree` ("CPP" or "C") under `directory`,
// with alpha when its layer's layout has it.
inline void writeTablePicture(const std::string& directory, std::string_view tree,
                              const layers::Picture& picture) {
  const std::string path = directory + "/" + layers::picturePath(tree, picture);
  for (const PictureContent& content : kPictureContents) {
    if (content.name != picture.name) continue;
    writePicture(path, picture.layout == layers::PixelLayout::BGRA, content.colourAt);
    return;
  }
  throw std::logic_error("no test picture for " + std::string(picture.name));
}

// Every picture of the layer table, the cloud's included, in the tree `tree` under
// `directory`.
inline void writePictures(const std::string& directory, std::string_view tree) {
  for (const layers::Layer& row : layers::kLayers) writeTablePicture(directory, tree, row.picture);
  writeTablePicture(directory, tree, layers::kCloud);
}

// ---- Data files -------------------------------------------------------------------------

// One record of a layer file and of a grid file.
inline std::string layerRecord(double s, double t, double x, double y, double z) {
  std::ostringstream record;
  record << "v " << s << " " << t << " " << x << " " << y << " " << z << "\n";
  return record.str();
}
inline std::string gridRecord(double x, double y, double z) {
  std::ostringstream record;
  record << "g " << x << " " << y << " " << z << "\n";
  return record.str();
}

// Replaces the file at `path` by a new one (a new inode), so that it always counts as
// changed, however quickly it is rewritten.
inline void replaceFile(const std::string& path, const std::string& text) {
  const std::string fresh = path + ".new";
  writeFile(fresh, text);
  std::filesystem::rename(fresh, path);
}

// ---- Window geometry --------------------------------------------------------------------

inline constexpr int kWidth = 1280;  // the managed window
inline constexpr int kHeight = 640;

// A window position in pixels from the bottom-left corner; the pixel holding it is
// (floor(x), floor(y)).
struct Point {
  int x, y;
};
struct WindowPosition {
  double x, y;
  Point pixel() const { return {static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))}; }
};

// Where the eye point (x, y, z), z < 0, appears under the 52-degree projection.
inline WindowPosition eyeToWindow(double x, double y, double z) {
  const double halfHeight = std::tan(26.0 * std::numbers::pi / 180.0);  // at distance 1
  const double halfWidth = halfHeight * kWidth / kHeight;
  return {(x / -z / halfWidth + 1) / 2 * kWidth, (y / -z / halfHeight + 1) / 2 * kHeight};
}
// Normalised device coordinates (-1..1 across the view) as a window position.
inline WindowPosition ndcToWindow(double x, double y) {
  return {(x + 1) / 2 * kWidth, (y + 1) / 2 * kHeight};
}
// A world point seen by the world camera with every FlightState value 0: it sits at eye
// coordinates (x, y - 2, z - 20).
inline WindowPosition worldToWindow(double x, double y, double z) {
  return eyeToWindow(x, y - 2, z - 20);
}
// A point of the cockpit model, which lies 1.501 - viewZ units ahead of the eye.
inline WindowPosition cockpitToWindow(double x, double y, double z, double viewZ = 0) {
  return eyeToWindow(x, y, z + viewZ - 1.501);
}

// ---- Frames -------------------------------------------------------------------------------

// The colour buffer of one frame.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;  // rows from the bottom

  Pixel at(int x, int y) const {
    const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  Pixel at(Point p) const { return at(p.x, p.y); }
  Pixel at(WindowPosition p) const { return at(p.pixel()); }
};

// A rectangle of pixels [x0, x1) by [y0, y1).
struct Area {
  int x0, y0, x1, y1;
};
inline constexpr Area kWholeWindow{0, 0, kWidth, kHeight};

// Compares every pixel of `after` in `area` with what `expected` makes of the same pixel of
// `before`; returns how many are off by more than `tolerance`, the first one described.
template <typename Expected>
::testing::AssertionResult everyPixel(const Image& before, const Image& after, Area area,
                                      Expected expected, int tolerance = 2) {
  int wrong = 0;
  std::ostringstream first;
  for (int y = area.y0; y < area.y1; ++y)
    for (int x = area.x0; x < area.x1; ++x) {
      const Pixel want = expected(before.at(x, y));
      if (isNear(after.at(x, y), want, tolerance)) continue;
      if (wrong++ == 0) {
        first << "first at (" << x << ", " << y << "): ";
        PrintTo(after.at(x, y), &first);
        first << " instead of ";
        PrintTo(want, &first);
      }
    }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ, " << first.str();
}

inline ::testing::AssertionResult sameImage(const Image& a, const Image& b, int tolerance = 1) {
  return everyPixel(a, b, kWholeWindow, [](Pixel p) { return p; }, tolerance);
}

// How many pixels of `area` look like `colour`.
inline int countLike(const Image& image, Area area, Pixel colour, int tolerance = 2) {
  int count = 0;
  for (int y = area.y0; y < area.y1; ++y)
    for (int x = area.x0; x < area.x1; ++x) count += isNear(image.at(x, y), colour, tolerance);
  return count;
}

// Reads the frame drawn so far from the back buffer.
inline Image readBackBuffer() {
  Image image{kWidth, kHeight, std::vector<unsigned char>(static_cast<size_t>(kWidth) * kHeight * 4)};
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  return image;
}

// WIND::perspective with its size report sent to /dev/null, to keep the test log readable.
inline void presentQuietly() {
  std::fflush(stdout);
  const int console = ::dup(1);
  const int nowhere = ::open("/dev/null", O_WRONLY);
  ::dup2(nowhere, 1);
  ::close(nowhere);
  WIND().perspective();
  std::fflush(stdout);
  ::dup2(console, 1);
  ::close(console);
}

// A working folder with both data trees, CPP/ and C/ with DATA/ and PIXEL/: the pictures
// above in both trees and empty data files; removed with the object.
class DataTrees {
 public:
  DataTrees() : directory_(makeTempDir()) {
    for (const char* tree : {"CPP", "C"}) {
      std::filesystem::create_directories(path(tree) + "/DATA");
      std::filesystem::create_directories(path(tree) + "/PIXEL");
      writePictures(directory_, tree);
    }
    writeLayers({});
    writeGrids("", "");
  }
  ~DataTrees() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  DataTrees(const DataTrees&) = delete;
  DataTrees& operator=(const DataTrees&) = delete;

  const std::string& directory() const { return directory_; }
  std::string path(const std::string& relative) const { return directory_ + "/" + relative; }

  // Replaces the data file at `relative` (a new file, see replaceFile).
  void writeDataFile(const std::string& relative, const std::string& text) const {
    replaceFile(path(relative), text);
  }
  // The data file of the layer called `name`, read by both flavours.
  void writeLayer(std::string_view name, const std::string& text) const {
    writeDataFile(layers::dataPath(layers::layer(name)), text);
  }
  // Every layer's data file: the text given for its name, or empty. A name that no layer
  // has throws.
  void writeLayers(const std::map<std::string_view, std::string>& texts) const {
    for (const auto& named : texts) static_cast<void>(layers::layer(named.first));
    for (const layers::Layer& row : layers::kLayers) {
      const auto text = texts.find(row.name);
      writeDataFile(layers::dataPath(row), text == texts.end() ? "" : text->second);
    }
  }
  // The grid file of each tree: CPP's gives the points (and, in flavour CPP, the wireframe),
  // C's the wireframe of flavour C.
  void writeGrids(const std::string& cppGrid, const std::string& cGrid) const {
    writeDataFile("CPP/DATA/" + std::string(layers::kGridFile), cppGrid);
    writeDataFile("C/DATA/" + std::string(layers::kGridFile), cGrid);
  }

 private:
  std::string directory_;
};

// The scene of this test program, set up on first use: the working directory is a
// DataTrees; the window is open, the pictures are loaded, and the projection of the frames
// to come is set.
class Scene : public DataTrees {
 public:
  static Scene& get() {
    static Scene scene;
    return scene;
  }

  // One frame of each mode as the frame loops draw it: set-up, scene and cockpit; the back
  // buffer is read before WIND::perspective presents it (the event pump and the frame timer
  // change no pixel; tests set the FlightState directly).
  Image textureFrame(bool night, bool cloud) {
    return frame([&] {
      fly.initLand(night);
      fly.Landscape(cloud);
    });
  }
  Image gridFrame() {
    return frame([&] {
      fly.initGrid();
      fly.GridView();
    });
  }
  // `setUpAndScene` followed by the cockpit; for reference frames of the tests' own making.
  Image frame(const std::function<void()>& setUpAndScene) {
    setUpAndScene();
    fly.Cockpit();
    Image image = readBackBuffer();
    presentQuietly();
    return image;
  }

  FLY fly;  // the record of the data readers lives here, as in the driver's instance

 private:
  Scene() {
    programWindow();
    std::filesystem::current_path(directory());
    fly.loadPNG();
    // The first frame of a process is drawn under the identity projection; from here on
    // every frame has the 52-degree projection, as from a program's second frame on.
    presentQuietly();
  }
  ~Scene() {
    std::error_code ignored;
    std::filesystem::current_path(kRoot, ignored);
  }
};

// Fixture: a fresh FlightState and empty data files for every test, whatever ran before.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFlightState();
    scene.writeLayers({});
    scene.writeGrids("", "");
  }
  Scene& scene = Scene::get();
};

}  // namespace test
