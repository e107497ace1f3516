// The cockpit in pixels, over an empty day scene: the bar and band, the green tint, the pane
// and outline colours, the lamps near the viewer, and its place in front of the viewer.
#include <gtest/gtest.h>

#include "tests/scene.h"

namespace {

using test::Pixel;
using test::WindowPosition;

class Cockpit : public test::SceneTest {
 protected:
  test::Image frame() { return scene.textureFrame(false, false); }
};

const Pixel kOrange = test::levels(1, 0.5, 0);
const Pixel kYellow = test::levels(1, 1, 0);
const Pixel kGreen = test::levels(0, 1, 0);

// Where the bar, the band and the tint lie: the plane z = 0.5 - viewZ, 1.001 ahead of the eye.
WindowPosition onBarPlane(double x, double y) { return test::cockpitToWindow(x, y, 0.5); }

TEST_F(Cockpit, AtStartTheBarTheBandAndTheTintLeaveTheViewAlone) {
  const test::Image start = frame();
  // Left and right of the model, from below the horizon to the top edge: the clear colour.
  for (double ndcX : {-0.8, 0.8}) {
    const int x = test::ndcToWindow(ndcX, 0).pixel().x;
    EXPECT_EQ(test::countLike(start, {x, 200, x + 1, test::kHeight}, test::kDayClear),
              test::kHeight - 200)
        << "column " << x;
  }
  struct Case {
    const char* key;
    float* value;
    float setTo;
  };
  // F2 puts the bar and band above the view again; m gives the tint a negative opacity.
  for (const Case& c : {Case{"F2", &rootY, 0.6f}, Case{"m", &nightV, 0.2f}}) {
    *c.value = c.setTo;
    EXPECT_TRUE(test::sameImage(start, frame())) << c.key;
    *c.value = 0;
  }
}

// The bar, the band and the tint keep their distance when y pushes the rest of the model back.
const float kViewZs[] = {0.0f, -0.5f};

TEST_F(Cockpit, F1BarAndBandDarkenTheUpperHalf) {
  // The bar runs from the horizontal centre line (y = 0) to y = 0.04, the band on to the top.
  const double barBottom = onBarPlane(0, 0).y;
  const double barTop = onBarPlane(0, 0.04).y;
  const int below = static_cast<int>(barBottom) - 3;
  const int above = static_cast<int>(barTop) + 3;
  const int middle = static_cast<int>((barBottom + barTop) / 2);
  const auto unchanged = [](Pixel p) { return p; };
  const auto darkened = [](Pixel p) { return test::scaled(p, 0.2); };
  const auto barFill = [](Pixel p) { return test::blend(test::levels(0.05, 0.1, 0.15), 0.9, p); };
  const Pixel outline = test::levels(0.8, 0.4, 0.25);
  for (float pushedBack : kViewZs) {
    SCOPED_TRACE(testing::Message() << "viewZ " << pushedBack);
    viewZ = pushedBack;
    rootY = 0;
    const test::Image start = frame();
    rootY = -0.6f;
    const test::Image lowered = frame();
    EXPECT_TRUE(test::everyPixel(start, lowered, {0, 0, test::kWidth, below}, unchanged));
    EXPECT_TRUE(test::everyPixel(start, lowered, {0, above, test::kWidth, test::kHeight}, darkened));
    EXPECT_TRUE(test::everyPixel(start, lowered, {0, middle, test::kWidth, middle + 1}, barFill));
    // Orange outline lines two pixels wide along both long edges, in every column.
    for (int x : {0, 300, 640, 1000, test::kWidth - 1})
      EXPECT_EQ(test::countLike(lowered, {x, below, x + 1, above}, outline), 4) << "column " << x;
  }
}

TEST_F(Cockpit, NTintsEveryPixelOneFifthGreen) {
  for (float pushedBack : kViewZs) {
    SCOPED_TRACE(testing::Message() << "viewZ " << pushedBack);
    viewZ = pushedBack;
    nightV = 0;
    const test::Image start = frame();
    nightV = -0.2f;
    EXPECT_TRUE(test::everyPixel(start, frame(), test::kWholeWindow,
                                 [&](Pixel p) { return test::blend(kGreen, 0.2, p); }));
  }
}

TEST_F(Cockpit, F3AndF4ChangeThePaneGreyAndTheOutlineColour) {
  struct Case {
    const char* key;
    float va1, va8;
    double paneGrey;     // at opacity 0.4
    Pixel outline;       // of the frame and the plates
  };
  const Case cases[] = {
      {"none", 0, 0, 0.9, test::levels(0.4, 0.3, 0.3)},
      {"F3", 0.1f, 0.89f, 0.01, test::levels(0.3, 0.2, 0.2)},
      {"F4", -0.1f, -0.89f, 1.0, test::levels(0.5, 0.4, 0.4)},  // 1.79 clamped
  };
  // The pane's middle, with only the clear colour behind it, and a row across the frame's
  // left edge (x = -0.5 in the plane z = 0) beside the pane.
  const WindowPosition paneMiddle = test::cockpitToWindow(0, 0.05, 0.3);
  const test::Point frameEdge = test::cockpitToWindow(-0.5, 0.2, 0).pixel();
  const test::Area acrossEdge{frameEdge.x - 6, frameEdge.y, frameEdge.x + 7, frameEdge.y + 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    VA1 = c.va1;
    VA8 = c.va8;
    const test::Image image = frame();
    const Pixel grey = test::levels(c.paneGrey, c.paneGrey, c.paneGrey);
    EXPECT_TRUE(test::looksLike(image.at(paneMiddle), test::blend(grey, 0.4, test::kDayClear)));
    EXPECT_EQ(test::countLike(image, acrossEdge, c.outline), 2);
    EXPECT_EQ(test::countLike(image, acrossEdge, test::kDayClear), 13 - 2);
  }
}

TEST_F(Cockpit, LampsAtTheFrontShowOnlyWhenYPushesTheCockpitBack) {
  struct Lamp {
    double x, y;
    Pixel colour;
  };
  // The lamps at z = 0.99, which land near the bottom and top edges; at z = 0.15 the same
  // corners show green, the colour drawn there first.
  const Lamp front[] = {{-0.45, -0.45, kOrange}, {0.45, -0.45, kOrange},
                        {-0.45, 0.45, kYellow},  {0.45, 0.45, kYellow}};
  constexpr int kLampPixels = 15 * 15;
  for (float pushedBack : {-0.5f, 0.0f}) {
    SCOPED_TRACE(pushedBack);
    viewZ = pushedBack;
    const bool shown = pushedBack != 0;
    const test::Image image = frame();
    for (const Lamp& lamp : front) {
      const WindowPosition near = test::cockpitToWindow(lamp.x, lamp.y, 0.99, viewZ);
      const WindowPosition far = test::cockpitToWindow(lamp.x, lamp.y, 0.15, viewZ);
      if (shown) {
        EXPECT_TRUE(test::looksLike(image.at(near), lamp.colour));
      }
      EXPECT_TRUE(test::looksLike(image.at(far), kGreen));
    }
    EXPECT_EQ(test::countLike(image, test::kWholeWindow, kOrange), shown ? 2 * kLampPixels : 0);
    EXPECT_EQ(test::countLike(image, test::kWholeWindow, kYellow), shown ? 2 * kLampPixels : 0);
  }
}

TEST_F(Cockpit, StaysWithTheViewerWhileFlyingAndTurning) {
  const test::Image still = frame();
  struct Flight {
    float roll, yaw, pitch, x, y, z;
  };
  const Flight flights[] = {
      {30, -40, 15, 3, -2, 5},
      {0, 90, 0, 10, 0, 0},
      {-120, 200, 75, -40, 25, -60},
  };
  for (const Flight& f : flights) {
    SCOPED_TRACE(testing::Message() << f.roll << " " << f.yaw << " " << f.pitch << " at "
                                    << f.x << " " << f.y << " " << f.z);
    roll = f.roll, yaw = f.yaw, pitch = f.pitch;
    planeX = f.x, planeY = f.y, planeZ = f.z;
    EXPECT_TRUE(test::sameImage(still, frame()));
  }
}

}  // namespace
