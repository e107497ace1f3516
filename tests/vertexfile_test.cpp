// The parsed copy of a data file that the frames draw from: it must always hold what a fresh
// read of the file would give, whatever happened to the file or to the record values that
// the read starts from; and a frame drawn from it must match a frame drawn by reading the
// files afresh with fscanf, one vertex a call.
// gtest (through scene.h) comes before Xlib: Xlib's macros clash with gtest's names.
#include "tests/scene.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "WIN/flavour.h"
#include "WIN/layers.h"
#include "WIN/texture.h"
#include "WIN/vertexfile.h"

namespace {

using layers::PixelLayout;
using texture::DecodedPicture;
using texture::decodePicture;

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Overwrites the file's bytes from its start without truncating it, then puts its
// modification time back, as a careful in-place editor would: only the bytes and the change
// time differ.
void editInPlace(const std::string& path, const std::string& bytes) {
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

// The record a grid read fills: x, y, z.
struct Record {
  float x = 0, y = 0, z = 0;
  std::array<float*, 3> fields() { return {&x, &y, &z}; }
  std::vector<float> values() const { return {x, y, z}; }
};

// What a fresh VertexFile reads from `path` starting from `start`.
std::vector<float> freshRead(const std::string& path, Record start) {
  VertexFile fresh(path.c_str());
  fresh.refresh(start.fields());
  return fresh.vertices();
}

void replaceByDirectory(const std::string& path) {
  fs::remove(path);
  fs::create_directory(path);
}

constexpr const char* kStart = "a 1 2 3\nb 4 5 6\n";

struct Change {
  const char* name;
  void (*apply)(const std::string& path);
};

struct FileChange {
  Change change;
  bool readable;
  std::vector<float> vertices;  // what the next refresh must hold
};

const std::vector<FileChange>& fileChanges() {
  static const std::vector<FileChange> changes = {
      {{"edited in place, same size and modification time",
        [](const std::string& path) { editInPlace(path, "a 7 8 9\nb 4 5 6\n"); }},
       true, {7, 8, 9, 4, 5, 6}},
      {{"edited in place, longer",
        [](const std::string& path) { editInPlace(path, "a 1 2 3\nb 4 5 6\nc 7 8 9\n"); }},
       true, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {{"truncated to zero", [](const std::string& path) { fs::resize_file(path, 0); }}, true, {}},
      {{"replaced by rename",
        [](const std::string& path) { test::replaceFile(path, "c 1 1 1\n"); }},
       true, {1, 1, 1}},
      {{"deleted, then re-created at the same size",
        [](const std::string& path) {
          fs::remove(path);
          test::writeFile(path, "a 9 8 7\nb 6 5 4\n");
        }},
       true, {9, 8, 7, 6, 5, 4}},
      {{"deleted", [](const std::string& path) { fs::remove(path); }}, false, {}},
      {{"replaced by a directory (stat works, reading fails)", replaceByDirectory}, false, {}},
  };
  return changes;
}

class VertexFileTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(directory); }
  std::string pathOf(const std::string& name) const { return directory + "/" + name; }
  std::string directory = test::makeTempDir();
};

// Every change shows in the next refresh: first with files written long enough ago that
// their stat data alone tell a change (the frame loop's steady state), then right after a
// change, when the bytes are compared as well.
TEST_F(VertexFileTest, EveryKindOfChangeShowsInTheNextRefresh) {
  const auto& changes = fileChanges();
  std::vector<std::unique_ptr<VertexFile>> files;
  std::vector<std::string> paths;
  Record record;
  for (size_t i = 0; i < changes.size(); ++i) {
    paths.push_back(pathOf("layer" + std::to_string(i) + ".fs"));
    test::writeFile(paths.back(), kStart);
    files.push_back(std::make_unique<VertexFile>(paths.back().c_str()));
    ASSERT_TRUE(files.back()->refresh(record.fields()));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(changes[i].change.name);
    VertexFile& file = *files[i];
    Record start;
    ASSERT_TRUE(file.refresh(start.fields()));
    EXPECT_THAT(file.vertices(), ElementsAreArray({1.f, 2.f, 3.f, 4.f, 5.f, 6.f}));

    changes[i].change.apply(paths[i]);
    Record afterChange;
    EXPECT_EQ(file.refresh(afterChange.fields()), changes[i].readable);
    EXPECT_THAT(file.vertices(), ElementsAreArray(changes[i].vertices));
    EXPECT_EQ(file.vertexCount() * 3, static_cast<int>(changes[i].vertices.size()));
    EXPECT_EQ(file.vertices(), freshRead(paths[i], Record{}));
  }
}

TEST_F(VertexFileTest, ASecondSameSizeEditRightAfterTheFirstShows) {
  const std::string path = pathOf("grid.fs");
  test::writeFile(path, kStart);
  VertexFile file(path.c_str());
  Record record;
  ASSERT_TRUE(file.refresh(record.fields()));
  for (const char* edit : {"a 3 2 1\nb 4 5 6\n", "a 3 2 1\nb 6 5 4\n", "a 1 2 3\nb 4 5 6\n"}) {
    SCOPED_TRACE(edit);
    editInPlace(path, edit);
    Record again;
    ASSERT_TRUE(file.refresh(again.fields()));
    EXPECT_EQ(file.vertices(), freshRead(path, Record{}));
    EXPECT_EQ(again.values(), std::vector<float>(file.vertices().end() - 3, file.vertices().end()));
  }
}

// A short first record takes its missing fields from the values the read starts with, so the
// same bytes parse differently when those values change.
TEST_F(VertexFileTest, ANewStartingRecordIsParsedWithTheNewCarriedValues) {
  const std::string path = pathOf("grid.fs");
  test::writeFile(path, "p 1\nq 4 5 6\n");
  VertexFile file(path.c_str());
  struct Case {
    Record start;
    std::vector<float> vertices;
  };
  const Case cases[] = {
      {{0, 7, 8}, {1, 7, 8, 4, 5, 6}},
      {{0, 7, 8}, {1, 7, 8, 4, 5, 6}},  // unchanged: from the parsed copy
      {{0, 2, 3}, {1, 2, 3, 4, 5, 6}},
      {{9, 7, 8}, {1, 7, 8, 4, 5, 6}},  // x is read, so only y and z count
  };
  for (const Case& c : cases) {
    Record record = c.start;
    ASSERT_TRUE(file.refresh(record.fields()));
    EXPECT_THAT(file.vertices(), ElementsAreArray(c.vertices));
    EXPECT_EQ(file.vertices(), freshRead(path, c.start));
    EXPECT_EQ(record.values(), (std::vector<float>{4, 5, 6}));  // as a read leaves them
  }
}

TEST_F(VertexFileTest, AMissingFileIsReportedOnceAndAgainOnlyAfterItWasReadable) {
  const std::string path = pathOf("forest.fs");
  const std::string message = "ornilo: cannot read " + path + ": No such file or directory\n";
  VertexFile file(path.c_str());
  Record record{4, 5, 6};
  auto refreshTwice = [&] {
    ::testing::internal::CaptureStderr();
    file.refresh(record.fields());
    file.refresh(record.fields());
    return ::testing::internal::GetCapturedStderr();
  };

  EXPECT_EQ(refreshTwice(), message);
  EXPECT_EQ(file.vertexCount(), 0);
  EXPECT_EQ(record.values(), (std::vector<float>{4, 5, 6}));  // a missing file reads nothing

  test::writeFile(path, kStart);
  EXPECT_THAT(refreshTwice(), IsEmpty());
  EXPECT_EQ(file.vertexCount(), 2);

  fs::remove(path);
  EXPECT_EQ(refreshTwice(), message);
  EXPECT_EQ(file.vertexCount(), 0);
}

TEST_F(VertexFileTest, AFileWithoutReadPermissionDrawsNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its permissions";
  const std::string path = pathOf("sea.fs");
  test::writeFile(path, kStart);
  VertexFile file(path.c_str());
  Record record;
  ASSERT_TRUE(file.refresh(record.fields()));
  fs::permissions(path, fs::perms::none);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(file.refresh(record.fields()));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("Permission denied"));
  EXPECT_EQ(file.vertexCount(), 0);
}

// ---- Frames ----------------------------------------------------------------------------

// A frame's layers drawn as a fresh read draws them: every file opened and read with fscanf,
// record by record, each vertex in a call of its own, each picture handed to the default
// texture anew. The record starts from `record`, the values the program's reader holds.
void drawLayersFreshly(FLY::f_float record) {
  glBindTexture(GL_TEXTURE_2D, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glEnable(GL_TEXTURE_2D);
  for (const layers::Layer& layer : layers::kLayers) {
    std::FILE* file = std::fopen(layers::dataPath(layer).c_str(), "r");
    if (!file) continue;
    const PixelLayout layout = layer.picture.layout;
    const DecodedPicture picture =
        decodePicture(flavour::picturePath(layer.picture).c_str(), layout);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 128, 128, 0,
                 layout == PixelLayout::BGR ? GL_BGR : GL_BGRA, GL_UNSIGNED_BYTE,
                 picture.pixels.data());
    char word[256];
    glBegin(GL_TRIANGLES);
    while (std::fscanf(file, "%255s %f %f %f %f %f", word, &record.tex.s, &record.tex.t,
                       &record.tri.x, &record.tri.y, &record.tri.z) != EOF) {
      glTexCoord2f(record.tex.s, record.tex.t);
      glVertex3f(record.tri.x, record.tri.y, record.tri.z);
    }
    glEnd();
    std::fclose(file);
  }
  FLY().endLandscape();
}

// The forest: the ground square as two triangles. Its last vertex's height is the only
// difference between kForest and kForestRaised, which have the same size.
constexpr const char* kForest =
    "v 0 0 -20 0 -20\nv 1 0 20 0 -20\nv 1 1 20 0 20\n"
    "v 0 0 -20 0 -20\nv 1 1 20 0 20\nv 0 1 -20 0 20\n";
constexpr const char* kForestRaised =
    "v 0 0 -20 0 -20\nv 1 0 20 0 -20\nv 1 1 20 0 20\n"
    "v 0 0 -20 0 -20\nv 1 1 20 0 20\nv 0 1 -20 6 20\n";
constexpr const char* kForestHalf =
    "v 0 0 -10 0 -10\nv 1 0 10 0 -10\nv 1 1 10 0 10\n";
// The desert's first record has only a texture coordinate: its vertex is the last one read
// before it, the forest's last, so the desert triangle follows the forest file.
constexpr const char* kDesert = "d 0.5 0.5\nd 0.5 0.5 0 1 0\nd 0.5 0.5 10 1 10\n";

using FrameTest = test::SceneTest;

TEST_F(FrameTest, AFrameAfterALayerFileChangesMatchesAFreshRead) {
  const std::string forest = scene.path(layers::dataPath(layers::layer("forest")));
  const Change changes[] = {
      {"edited in place, same size",
       [](const std::string& path) { editInPlace(path, kForestRaised); }},
      {"truncated to zero", [](const std::string& path) { fs::resize_file(path, 0); }},
      {"replaced by rename", [](const std::string& path) { test::replaceFile(path, kForestHalf); }},
      {"deleted", [](const std::string& path) { fs::remove(path); }},
      {"re-created", [](const std::string& path) { test::writeFile(path, kForest); }},
      {"replaced by a directory", replaceByDirectory},
      {"a file again",
       [](const std::string& path) {
         fs::remove(path);
         test::writeFile(path, kForestRaised);
       }},
  };
  scene.writeLayers({{"forest", kForest}, {"desert", kDesert}});
  scene.textureFrame(false, false);
  test::Image before = scene.textureFrame(false, false);

  ::testing::internal::CaptureStderr();  // the reports of the unreadable forest
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply(forest);
    const FLY::f_float start = scene.fly.gl;
    const test::Image fresh = scene.frame([&] {
      scene.fly.initLand(false);
      scene.fly.worldCamera();
      drawLayersFreshly(start);
    });
    const test::Image after = scene.textureFrame(false, false);
    EXPECT_TRUE(test::sameImage(fresh, after, 0));
    EXPECT_FALSE(test::sameImage(before, after, 0)) << "the change does not show";
    EXPECT_TRUE(test::sameImage(after, scene.textureFrame(false, false), 0));
    before = after;
  }
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
