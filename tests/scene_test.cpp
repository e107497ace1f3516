// Texture mode in pixels: the layers drawn from their files with the pictures of the test's
// making, by day and by night, with and without the cloud quad.
#include <gtest/gtest.h>

#include "tests/scene.h"

namespace {

using test::Pixel;
using test::WindowPosition;

class Landscape : public test::SceneTest {};

// Pixels left and right of the cockpit, where the scene shows through: above the horizon,
// where the cloud quad lies, and below it.
const WindowPosition kAboveHorizon[] = {test::ndcToWindow(-0.8, 0.3), test::ndcToWindow(0.8, 0.8)};
const WindowPosition kBelowHorizon[] = {test::ndcToWindow(-0.8, -0.2), test::ndcToWindow(0.8, -0.2)};

// A pixel of the cockpit's upper plate, opaque grey 0.2.
const WindowPosition kUpperPlate = test::ndcToWindow(0, 0.9);

// A triangle far larger than the view, 20 units ahead, every vertex with the texture
// coordinate (s, t): the whole view behind the cockpit samples the texture at one place.
std::string bigTriangle(double s, double t) {
  return test::layerRecord(s, t, -200, -100, 0) + test::layerRecord(s, t, 200, -100, 0) +
         test::layerRecord(s, t, 0, 200, 0);
}

void expectScene(const test::Image& image, Pixel expected, const char* what) {
  for (const WindowPosition& p : kAboveHorizon) EXPECT_TRUE(test::looksLike(image.at(p), expected)) << what;
  for (const WindowPosition& p : kBelowHorizon) EXPECT_TRUE(test::looksLike(image.at(p), expected)) << what;
}

TEST_F(Landscape, EmptyLayersShowOnlyTheClearColourTheCloudAndTheCockpit) {
  struct Case {
    bool night, cloud;
    Pixel clear;
    Pixel cloudColour;  // the picture as the light leaves it
  };
  const Case cases[] = {
      {false, false, test::kDayClear, test::kCloud},
      {false, true, test::kDayClear, test::kCloud},
      {true, false, test::kNightClear, test::scaled(test::kCloud, 0.2)},
      {true, true, test::kNightClear, test::scaled(test::kCloud, 0.2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.night ? "night" : "day") + (c.cloud ? " with cloud" : ""));
    const test::Image frame = scene.textureFrame(c.night, c.cloud);
    // The cockpit over the cleared view, nothing else; unlit, as the landscape leaves it.
    const test::Image cockpitOnly = scene.frame([&] {
      scene.fly.initLand(c.night);
      scene.fly.worldCamera();
      scene.fly.endLandscape();
    });
    const Pixel sky = c.cloud ? test::blend(c.cloudColour, test::kCloudAlpha / 255.0, c.clear)
                              : c.clear;
    for (const WindowPosition& p : kAboveHorizon) EXPECT_TRUE(test::looksLike(frame.at(p), sky));
    for (const WindowPosition& p : kBelowHorizon) EXPECT_TRUE(test::looksLike(frame.at(p), c.clear));
    EXPECT_TRUE(test::looksLike(frame.at(kUpperPlate), test::levels(0.2, 0.2, 0.2)));
    // The cloud quad lies above the eye, so it never reaches below the horizon.
    const test::Area shown = c.cloud ? test::Area{0, 0, test::kWidth, test::kHeight / 2}
                                     : test::kWholeWindow;
    EXPECT_TRUE(test::everyPixel(cockpitOnly, frame, shown, [](Pixel p) { return p; }, 1));
  }
}

TEST_F(Landscape, NightShowsTexturesAtOneFifthOfTheirDayBrightness) {
  scene.writeLayer("forest", bigTriangle(0.25, 0.25));
  const Pixel forest = test::forestColour(0, 0);
  expectScene(scene.textureFrame(false, false), forest, "day");
  expectScene(scene.textureFrame(true, false), test::scaled(forest, 0.2), "night");
}

TEST_F(Landscape, TextureCoordinatesRepeatMirrored) {
  struct Case {
    double s, t;
    int sBand, tBand;  // of the forest picture
    const char* what;
  };
  const Case cases[] = {
      {0.25, 0.25, 0, 0, "t = 0 is the picture's bottom row"},
      {0.75, 0.25, 1, 0, "inside the picture"},
      {0.95, 0.75, 2, 1, "near the right edge"},
      {1.25, 0.25, 1, 0, "s 1.25 samples s 0.75 (repeat would give band 0, clamping band 2)"},
      {1.75, 0.25, 0, 0, "s 1.75 samples s 0.25"},
      {-0.25, 0.25, 0, 0, "s -0.25 samples s 0.25"},
      {0.25, 1.25, 0, 1, "t 1.25 samples t 0.75"},
      {0.25, -0.75, 0, 1, "t -0.75 samples t 0.75"},
  };
  for (const Case& c : cases) {
    scene.writeLayer("forest", bigTriangle(c.s, c.t));
    expectScene(scene.textureFrame(false, false), test::forestColour(c.sBand, c.tBand), c.what);
  }
}

TEST_F(Landscape, FourRecordsMakeOneTriangle) {
  // Left of the cockpit; a strip or a fan would add a triangle over (-14, 7).
  scene.writeLayer("sea", test::layerRecord(0.5, 0.5, -16, 0, 0) +
                             test::layerRecord(0.5, 0.5, -9, 0, 0) +
                             test::layerRecord(0.5, 0.5, -12.5, 8, 0) +
                             test::layerRecord(0.5, 0.5, -16, 8, 0));
  const test::Image frame = scene.textureFrame(false, false);
  EXPECT_TRUE(test::looksLike(frame.at(test::worldToWindow(-12.5, 2.5, 0)), test::kSea));
  EXPECT_TRUE(test::looksLike(frame.at(test::worldToWindow(-14, 7, 0)), test::kDayClear));
}

TEST_F(Landscape, ShortFirstDesertRecordTakesTheLastForestRecordsFields) {
  // The desert's first record has only its word and s: its vertex is the forest's last
  // vertex, the apex of a triangle over the base (-18, 0, 0) to (18, 0, 0). The desert file
  // stays the same while the forest file moves the apex from left to right.
  scene.writeLayer("desert", "d 0.5\n" + test::layerRecord(0.5, 0.5, -18, 0, 0) +
                                test::layerRecord(0.5, 0.5, 18, 0, 0));
  const WindowPosition left = test::worldToWindow(-14, 6, 0);
  const WindowPosition right = test::worldToWindow(14, 6, 0);
  struct Case {
    double apexX;
    WindowPosition covered, uncovered;
  };
  for (const Case& c : {Case{-14, left, right}, Case{14, right, left}}) {
    SCOPED_TRACE(c.apexX);
    // A small forest triangle above the apex, ending with the apex itself.
    scene.writeLayer("forest", test::layerRecord(0.25, 0.25, c.apexX - 1, 11, 0) +
                                   test::layerRecord(0.25, 0.25, c.apexX + 1, 11, 0) +
                                   test::layerRecord(0.25, 0.5, c.apexX, 9, 0));
    const test::Image frame = scene.textureFrame(false, false);
    EXPECT_TRUE(test::looksLike(frame.at(c.covered), test::kDesert));
    EXPECT_TRUE(test::looksLike(frame.at(c.uncovered), test::kDayClear));
  }
}

}  // namespace
