// Grid mode in pixels: the grid file's vertices as 5-pixel cyan points and 1-pixel grey
// wireframe triangles, drawn in this process and, for the flavours' different wireframe
// files, by both programs on an X server of their own.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cmath>

#include "tests/scene.h"

namespace {

using test::Pixel;
using test::WindowPosition;

class Grid : public test::SceneTest {};

const Pixel kPointCyan = test::levels(0, 0.9, 0.9);
const Pixel kWireGrey = test::levels(0.7, 0.7, 0.7);

using Vertex = std::array<double, 3>;  // world coordinates
using Triangle = std::array<Vertex, 3>;

// Two triangles 20 units ahead, left and right of the cockpit, and a seventh vertex above
// the right one.
const Triangle kLeft = {{{-16, 0, 0}, {-9, 0, 0}, {-12.5, 8, 0}}};
const Triangle kRight = {{{9, 0, 0}, {16, 0, 0}, {12.5, 8, 0}}};
const Vertex kSeventh = {16, 10, 0};

WindowPosition onScreen(const Vertex& v) { return test::worldToWindow(v[0], v[1], v[2]); }

std::string records(std::initializer_list<Vertex> vertices) {
  std::string text;
  for (const Vertex& v : vertices) text += test::gridRecord(v[0], v[1], v[2]);
  return text;
}
std::string records(const Triangle& t) { return records({t[0], t[1], t[2]}); }

// How many pixels around the vertex show the point colour: 25 for a 5-pixel square.
int pointPixels(const test::Image& image, const Vertex& v) {
  const test::Point p = onScreen(v).pixel();
  return test::countLike(image, {p.x - 5, p.y - 5, p.x + 6, p.y + 6}, kPointCyan);
}

// How many wireframe pixels a scan of 13 pixels across the segment from `a` to `b` meets at
// `fraction` of its length: 1 where a 1-pixel line runs, 0 where none does.
int linePixels(const test::Image& image, const Vertex& a, const Vertex& b, double fraction = 0.5) {
  const WindowPosition from = onScreen(a), to = onScreen(b);
  const test::Point at = WindowPosition{from.x + (to.x - from.x) * fraction,
                                        from.y + (to.y - from.y) * fraction}
                             .pixel();
  const bool mostlyHorizontal = std::abs(to.x - from.x) >= std::abs(to.y - from.y);
  const test::Area across = mostlyHorizontal ? test::Area{at.x, at.y - 6, at.x + 1, at.y + 7}
                                             : test::Area{at.x - 6, at.y, at.x + 7, at.y + 1};
  return test::countLike(image, across, kWireGrey);
}

void expectPoints(const test::Image& image, const Triangle& t, bool shown) {
  for (const Vertex& v : t) EXPECT_EQ(pointPixels(image, v), shown ? 25 : 0);
}

void expectWireframe(const test::Image& image, const Triangle& t, bool shown) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(linePixels(image, t[i], t[(i + 1) % 3]), shown ? 1 : 0);
}

TEST_F(Grid, EmptyFileShowsOnlyTheClearColourAndTheCockpit) {
  const test::Image frame = scene.gridFrame();
  const test::Image cockpitOnly = scene.frame([&] {
    scene.fly.initGrid();
    scene.fly.worldCamera();
  });
  EXPECT_TRUE(test::sameImage(cockpitOnly, frame));
  EXPECT_TRUE(test::looksLike(frame.at(test::ndcToWindow(0.8, 0.3)), test::kGridClear));
}

TEST_F(Grid, VerticesArePointsAndTrianglesAreWireframe) {
  scene.writeGrids(records(kLeft), "");
  const test::Image frame = scene.gridFrame();
  expectPoints(frame, kLeft, true);
  expectWireframe(frame, kLeft, true);
  const Vertex middle = {-12.5, 8.0 / 3, 0};
  EXPECT_TRUE(test::looksLike(frame.at(onScreen(middle)), test::kGridClear)) << "not filled";
}

TEST_F(Grid, SevenRecordsGiveSevenPointsAndTwoTriangles) {
  scene.writeGrids(records({kLeft[0], kLeft[1], kLeft[2], kRight[0], kRight[1], kRight[2], kSeventh}),
                   "");
  const test::Image frame = scene.gridFrame();
  expectPoints(frame, kLeft, true);
  expectPoints(frame, kRight, true);
  EXPECT_EQ(pointPixels(frame, kSeventh), 25);
  expectWireframe(frame, kLeft, true);
  expectWireframe(frame, kRight, true);
  // No line joins the triangles, and the seventh vertex starts none (as a strip, a loop or
  // a fan would).
  EXPECT_EQ(linePixels(frame, kLeft[2], kRight[0], 0.15), 0);
  EXPECT_EQ(linePixels(frame, kRight[2], kSeventh), 0);
  EXPECT_EQ(linePixels(frame, kRight[1], kSeventh), 0);
}

// The window of another process as an image, rows from the bottom like GL's.
test::Image screenshot(Display* display, Window window) {
  XImage* shot = XGetImage(display, window, 0, 0, test::kWidth, test::kHeight, AllPlanes, ZPixmap);
  test::Image image{test::kWidth, test::kHeight,
                    std::vector<unsigned char>(static_cast<size_t>(test::kWidth) * test::kHeight * 4)};
  if (!shot) return image;
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return static_cast<unsigned char>((pixel >> shift) & mask);
  };
  for (int y = 0; y < test::kHeight; ++y)
    for (int x = 0; x < test::kWidth; ++x) {
      const unsigned long pixel = XGetPixel(shot, x, test::kHeight - 1 - y);
      unsigned char* out = &image.rgba[(static_cast<size_t>(y) * test::kWidth + x) * 4];
      out[0] = channel(pixel, shot->red_mask);
      out[1] = channel(pixel, shot->green_mask);
      out[2] = channel(pixel, shot->blue_mask);
    }
  XDestroyImage(shot);
  return image;
}

TEST_F(Grid, FlavourCDrawsItsWireframeFromItsOwnTree) {
  // The points come from CPP/DATA/gridB.fs in both programs; the wireframe too in CPP's,
  // from C/DATA/gridB.fs in C's.
  scene.writeGrids(records(kLeft), records(kRight));
  struct Case {
    const std::string& program;
    const Triangle& wireframe;
    const Triangle& other;
  };
  for (const Case& c : {Case{test::kProgramC, kRight, kLeft}, Case{test::kProgramCPP, kLeft, kRight}}) {
    SCOPED_TRACE(c.program);
    // Wider than the default screen: the window with its 2-pixel border reaches past 1280
    // pixels, and XGetImage reads only windows that lie wholly on the screen.
    test::XServer server({"-screen", "0", "1600x1200x24"});
    test::RunOptions options;
    options.cwd = scene.directory();
    options.env["DISPLAY"] = server.display();
    const auto flight = test::startProgram(c.program, {"-G"}, options);
    // From the second frame on the projection is in place; every frame is the same.
    ASSERT_TRUE(flight->waitForLines(3)) << flight->out();
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = test::programWindowOn(display);
    ASSERT_NE(window, 0u);
    const test::Image shot = screenshot(display, window);
    XCloseDisplay(display);

    expectPoints(shot, kLeft, true);
    expectPoints(shot, kRight, false);
    expectWireframe(shot, c.wireframe, true);
    expectWireframe(shot, c.other, false);

    EXPECT_EQ(test::xdotool(server.display(), {"mousemove", "100", "100", "key", "Escape"}), 0);
    const test::RunResult result = flight->wait();
    EXPECT_EQ(result.status, 0) << result.err;
  }
}

}  // namespace
