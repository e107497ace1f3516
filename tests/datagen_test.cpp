// ornilo_datagen as a user runs it: the same options give the same bytes, the seed and the
// vertex count shape what it writes, the pictures have the size and colour types the
// program needs, the data reads clean, and the command line fails clearly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

const std::string kChecker = (fs::path(test::kDatagen).parent_path() / "ornilo_check").string();

const char* const kDataFiles[] = {"DATA/forest.fs", "DATA/desert.fs", "DATA/seaoce.fs",
                                 "DATA/gridB.fs"};
const char* const kLayerFiles[] = {"DATA/forest.fs", "DATA/desert.fs", "DATA/seaoce.fs"};

struct Picture {
  const char* file;
  int colourType;  // in the PNG header: 2 is RGB, 6 is RGB with alpha
};
const Picture kPictures[] = {
    {"PIXEL/forest.png", 2}, {"PIXEL/desert.png", 6}, {"PIXEL/cloud.png", 6}, {"PIXEL/sea.png", 6}};

// Runs the generator into a fresh folder and returns the folder.
std::string generate(const std::vector<std::string>& options) {
  const std::string out = test::makeTempDir();
  std::vector<std::string> argv{test::kDatagen, "--out", out};
  argv.insert(argv.end(), options.begin(), options.end());
  const test::RunResult result = test::run(argv);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out + result.err, "");
  return out;
}

std::vector<std::string> allFiles() {
  std::vector<std::string> files;
  for (const std::string tree : {"CPP/", "C/"}) {
    for (const char* file : kDataFiles) files.push_back(tree + file);
    for (const Picture& picture : kPictures) files.push_back(tree + picture.file);
  }
  return files;
}

size_t records(const std::string& path) {
  const std::string text = test::readFile(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colourType = -1;
};

std::uint32_t bigEndian(const std::string& bytes, size_t at) {
  std::uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The header chunk, which a PNG file must begin with right after its signature.
PngHeader readPngHeader(const std::string& path) {
  const std::string bytes = test::readFile(path);
  PngHeader header;
  if (bytes.size() < 26 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(12, 4, "IHDR") != 0)
    return header;
  header.width = bigEndian(bytes, 16);
  header.height = bigEndian(bytes, 20);
  header.bitDepth = static_cast<unsigned char>(bytes[24]);
  header.colourType = static_cast<unsigned char>(bytes[25]);
  return header;
}

TEST(Datagen, SameSeedSameBytesOtherSeedOtherData) {
  const std::string first = generate({"--seed", "7", "--vertices", "600"});
  const std::string again = generate({"--seed", "7", "--vertices", "600"});
  const std::string other = generate({"--seed", "8", "--vertices", "600"});
  for (const std::string& file : allFiles()) {
    const std::string bytes = test::readFile(first + "/" + file);
    EXPECT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(bytes, test::readFile(again + "/" + file)) << file;
    // The sea is flat and the same for every seed; everything else depends on it.
    if (file.find("seaoce") == std::string::npos) {
      EXPECT_NE(bytes, test::readFile(other + "/" + file)) << file;
    }
  }
}

TEST(Datagen, DefaultsRegenerateTheShippedData) {
  const std::string out = generate({});
  for (const std::string& file : allFiles())
    EXPECT_EQ(test::readFile(out + "/" + file), test::readFile(test::kRoot + "/" + file)) << file;
}

// Layers are made of whole mesh cells, so a coarse mesh cannot come that close: from a few
// hundred vertices on, each layer is within 10 percent of the count asked for.
TEST(Datagen, EachLayerHasAboutTheVerticesAskedFor) {
  for (const size_t asked : {300, 1000, 4800, 20000}) {
    const std::string out = generate({"--vertices", std::to_string(asked), "--no-pictures"});
    for (const char* layer : kLayerFiles) {
      const size_t written = records(out + "/C/" + layer);
      EXPECT_GE(written * 10, asked * 9) << layer << " for " << asked;
      EXPECT_LE(written * 10, asked * 11) << layer << " for " << asked;
      EXPECT_EQ(written % 3, 0u) << layer << " for " << asked;
    }
  }
}

TEST(Datagen, PicturesAre128SquareInTheLayersColourTypes) {
  const std::string out = generate({"--seed", "3"});
  for (const std::string tree : {"CPP/", "C/"}) {
    for (const Picture& picture : kPictures) {
      const PngHeader header = readPngHeader(out + "/" + tree + picture.file);
      EXPECT_EQ(header.width, 128u) << picture.file;
      EXPECT_EQ(header.height, 128u) << picture.file;
      EXPECT_EQ(header.bitDepth, 8) << picture.file;
      EXPECT_EQ(header.colourType, picture.colourType) << picture.file;
    }
  }
}

TEST(Datagen, GeneratedDataReadsClean) {
  for (const std::string seed : {"1", "2", "5"}) {
    const std::string out =
        generate({"--seed", seed, "--vertices", "900", "--grid", "9", "--no-pictures"});
    const std::string data = out + "/CPP/DATA/";
    const test::RunResult result =
        test::run({kChecker, data + "forest.fs", data + "desert.fs", data + "seaoce.fs",
                   "--grid", data + "gridB.fs"});
    EXPECT_EQ(result.out + result.err, "") << "seed " << seed;
    EXPECT_EQ(result.status, 0) << "seed " << seed;
  }
}

TEST(Datagen, WritesOnlyTheTreesAndFilesAskedFor) {
  const std::string out = generate({"--flavour", "C", "--no-pictures"});
  EXPECT_TRUE(fs::exists(out + "/C/DATA/gridB.fs"));
  EXPECT_FALSE(fs::exists(out + "/C/PIXEL"));
  EXPECT_FALSE(fs::exists(out + "/CPP"));
}

TEST(Datagen, HelpAndUsageErrors) {
  const test::RunResult help = test::run({test::kDatagen, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: ornilo_datagen", 0), 0u) << help.out;

  const std::vector<std::string> wrongLines[] = {
      {"--colour"}, {"--seed"}, {"--seed", "x"}, {"--vertices", "0"}, {"--flavour", "D"},
      {"--out="},   {"extra"},
      // The elevation import's options: bad values, and used without --dem.
      {"--dem", "x.tif", "--max-slope", "91"}, {"--dem", "x.tif", "--sea-level", "deep"},
      {"--dem", "x.tif", "--band", "0"}, {"--dem="}, {"--treeline", "1500"},
  };
  for (const auto& arguments : wrongLines) {
    const std::string out = test::makeTempDir();
    std::vector<std::string> argv{test::kDatagen};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    test::RunOptions options;
    options.cwd = out;
    const test::RunResult result = test::run(argv, options);
    EXPECT_EQ(result.status, 2) << arguments[0];
    EXPECT_NE(result.err.find("Usage: ornilo_datagen"), std::string::npos) << arguments[0];
    EXPECT_TRUE(fs::is_empty(out)) << arguments[0] << " wrote files";
  }
}

}  // namespace
