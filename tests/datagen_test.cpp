// ornilo_datagen as a user runs it: the same options give the same bytes, the seed and the
// vertex count shape what it writes, the pictures have the size and colour types the
// program needs, the data reads clean, a failed write leaves the trees alone, and the
// command line fails clearly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "WIN/layers.h"
#include "tests/support.h"
#include "tools/cli.h"

namespace {

namespace fs = std::filesystem;

const std::string kChecker = (fs::path(test::kDatagen).parent_path() / "ornilo_check").string();

std::string dataFile(std::string_view file) { return "DATA/" + std::string(file); }
std::string pictureFile(const layers::Picture& picture) {
  return "PIXEL/" + std::string(picture.file);
}

// Every picture of a tree: each layer's and the cloud's.
std::vector<layers::Picture> allPictures() {
  std::vector<layers::Picture> pictures{layers::kCloud};
  for (const layers::Layer& layer : layers::kLayers) pictures.push_back(layer.picture);
  return pictures;
}

// The PNG colour type a picture is written in: 2 is RGB, 6 is RGB with alpha.
int colourType(const layers::Picture& picture) {
  return picture.layout == layers::PixelLayout::BGR ? 2 : 6;
}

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
    for (const layers::Layer& layer : layers::kLayers) files.push_back(tree + dataFile(layer.file));
    files.push_back(tree + dataFile(layers::kGridFile));
    for (const layers::Picture& picture : allPictures()) files.push_back(tree + pictureFile(picture));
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
  const std::string again = generate({"--seed=7", "--vertices=600"});
  const std::string other = generate({"--seed", "8", "--vertices", "600"});
  for (const std::string& file : allFiles()) {
    const std::string bytes = test::readFile(first + "/" + file);
    EXPECT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(bytes, test::readFile(again + "/" + file)) << file;
    // The sea is flat and the same for every seed; everything else depends on it.
    if (file.find(layers::layer("sea").file) == std::string::npos) {
      EXPECT_NE(bytes, test::readFile(other + "/" + file)) << file;
    }
  }
}

TEST(Datagen, DefaultsRegenerateTheShippedData) {
  const std::string out = generate({});
  // Only the file's name: a new layer or picture changes whole files.
  for (const std::string& file : allFiles())
    EXPECT_TRUE(test::readFile(out + "/" + file) == test::readFile(test::kRoot + "/" + file))
        << file << " is not what ornilo_datagen writes by default: run build/tools/ornilo_datagen"
        << " at the repository root to regenerate the shipped trees";
}

// Layers are made of whole mesh cells, so a coarse mesh cannot come that close: from a few
// hundred vertices on, each layer is within 10 percent of the count asked for.
TEST(Datagen, EachLayerHasAboutTheVerticesAskedFor) {
  for (const size_t asked : {300, 1000, 4800, 20000}) {
    const std::string out = generate({"--vertices", std::to_string(asked), "--no-pictures"});
    for (const layers::Layer& layer : layers::kLayers) {
      const size_t written = records(out + "/C/" + dataFile(layer.file));
      EXPECT_GE(written * 10, asked * 9) << layer.name << " for " << asked;
      EXPECT_LE(written * 10, asked * 11) << layer.name << " for " << asked;
      EXPECT_EQ(written % 3, 0u) << layer.name << " for " << asked;
    }
  }
}

TEST(Datagen, PicturesAre128SquareInTheLayersColourTypes) {
  const std::string out = generate({"--seed", "3"});
  for (const std::string tree : {"CPP/", "C/"}) {
    for (const layers::Picture& picture : allPictures()) {
      const PngHeader header = readPngHeader(out + "/" + tree + pictureFile(picture));
      EXPECT_EQ(header.width, 128u) << picture.file;
      EXPECT_EQ(header.height, 128u) << picture.file;
      EXPECT_EQ(header.bitDepth, 8) << picture.file;
      EXPECT_EQ(header.colourType, colourType(picture)) << picture.file;
    }
  }
}

TEST(Datagen, GeneratedDataReadsClean) {
  for (const std::string seed : {"1", "2", "5"}) {
    const std::string out =
        generate({"--seed", seed, "--vertices", "900", "--grid", "9", "--no-pictures"});
    std::vector<std::string> argv{kChecker};
    for (const layers::Layer& layer : layers::kLayers)
      argv.push_back(out + "/CPP/" + dataFile(layer.file));
    argv.insert(argv.end(), {"--grid", out + "/CPP/" + dataFile(layers::kGridFile)});
    const test::RunResult result = test::run(argv);
    EXPECT_EQ(result.out + result.err, "") << "seed " << seed;
    EXPECT_EQ(result.status, 0) << "seed " << seed;
  }
}

// One flavour alone gets its program's tree and the files that the program reads from the
// other tree, the same bytes as both flavours write; nothing else.
TEST(Datagen, OneFlavourWritesWhatItsProgramReads) {
  const std::vector<std::string> world{"--seed", "3", "--vertices", "300"};
  const auto both = test::treeFiles(generate(world));
  for (const std::string program : {"CPP", "C"}) {
    SCOPED_TRACE(program);
    std::set<std::string> expected;
    for (const std::string& file : allFiles())
      if (file.rfind(program + "/", 0) == 0) expected.insert(file);
    for (const layers::Layer& layer : layers::kLayers) expected.insert(layers::dataPath(layer));
    expected.insert(std::string(layers::kGridPointsTree) + "/" + dataFile(layers::kGridFile));
    auto options = world;
    options.insert(options.end(), {"--flavour", program});
    std::set<std::string> written;
    for (const auto& [path, bytes] : test::treeFiles(generate(options))) {
      written.insert(path);
      EXPECT_TRUE(both.count(path) && both.at(path) == bytes) << path;
    }
    EXPECT_EQ(written, expected);
  }
  const std::string dataOnly = generate({"--flavour", "C", "--no-pictures"});
  EXPECT_TRUE(fs::exists(dataOnly + "/C/" + dataFile(layers::kGridFile)));
  EXPECT_FALSE(fs::exists(dataOnly + "/C/PIXEL"));
}

// Nothing is replaced unless every file can be: a file standing where a tree's folder
// must go fails the run before the other tree is touched.
TEST(Datagen, FailedWriteLeavesTheTreesAlone) {
  const std::string out = generate({"--seed", "1", "--vertices", "300"});
  fs::remove_all(out + "/C/DATA");
  test::writeFile(out + "/C/DATA", "in the way\n");
  const auto before = test::treeFiles(out);
  const test::RunResult result = test::run({test::kDatagen, "--out", out, "--seed", "2"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "ornilo_datagen: cannot create directory " + out +
                            "/C/DATA: Not a directory\n");
  EXPECT_TRUE(test::treeFiles(out) == before);
}

// The options a user can give, each in the help once.
const std::set<std::string> kEveryOption{
    "--out",       "--seed",         "--vertices",  "--grid",     "--flavour",
    "--no-pictures", "--help",       "--dem",       "--band",     "--pixel-size",
    "--max-error", "--exaggeration", "--sea-level", "--treeline", "--max-slope",
    "--quiet",     "--place",        "--track",     "--size",      "--dem-source",
    "--landcover-source", "--landcover", "--classes", "--landcover-band", "--open-sea",
    "--min-patch", "--verbose"};

TEST(Datagen, HelpListsEveryOptionWithinEightyColumns) {
  const test::RunResult help = test::run({test::kDatagen, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: ornilo_datagen [options]\n", 0), 0u) << help.out;
  std::multiset<std::string> listed;
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    if (line.rfind("  --", 0) == 0) listed.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  EXPECT_EQ(listed, std::multiset<std::string>(kEveryOption.begin(), kEveryOption.end()));
  // The defaults shown are the ones used: the seed and the vertices of the shipped data.
  EXPECT_NE(help.out.find("seed of the terrain and the pictures (default: 4)\n"),
            std::string::npos);
  EXPECT_NE(help.out.find("(default: 4800, with --dem 60000)\n"), std::string::npos);
}

// Long lists in the help (a preset's class map, an option's help) are broken between their
// pieces so that each line fits, and the lines after the first are indented.
TEST(Datagen, HelpTextsWrapBetweenPieces) {
  struct Case {
    std::string text;
    char separator;
    std::size_t width, start, indent;
    std::string wrapped;
  };
  const Case cases[] = {
      {"0=none,111-142=desert,311-313=forest,*=none", ',', 40, 14, 14,
       "0=none,111-142=desert,\n              311-313=forest,*=none"},
      {"a short list", ' ', 30, 0, 0, "a short list"},
      {"one two three four", ' ', 9, 0, 2, "one two\n  three\n  four"},
      {"averyveryverylongword and more", ' ', 12, 4, 4, "averyveryverylongword\n    and more"},
      {"x,averyveryverylongpiece,y", ',', 10, 0, 0, "x,\naveryveryverylongpiece,\ny"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cli::wrap(c.text, c.separator, c.width, c.start, c.indent), c.wrapped);
  }
}

// A usage error is the message and one line pointing to the help, on standard error, with
// status 2; nothing is written.
TEST(Datagen, UsageErrors) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"--colour"}, "The following argument was not expected: --colour"},
      {{"extra"}, "The following argument was not expected: extra"},
      {{"--seed"}, "--seed: 1 required N missing"},
      {{"--seed", "x"}, "--seed needs a whole number from 0 to 18446744073709551615, not 'x'"},
      {{"--seed=-1"}, "--seed needs a whole number from 0 to 18446744073709551615, not '-1'"},
      // Decimal only: a leading zero is no octal, and a value never has trailing text.
      {{"--seed", "0x10"},
       "--seed needs a whole number from 0 to 18446744073709551615, not '0x10'"},
      {{"--vertices", "0"}, "--vertices needs a whole number from 1 to 5000000, not '0'"},
      {{"--grid=4097"}, "--grid needs a whole number from 1 to 4096, not '4097'"},
      {{"--flavour", "D"}, "--flavour takes CPP, C or both, not 'D'"},
      {{"--out="}, "--out: 1 required DIR missing"},
      {{"--no-pictures=false"}, "no-pictures was given a disallowed flag override"},
      // The elevation import's options: bad values, and used without --dem.
      {{"--dem", "x.tif", "--max-slope", "91"}, "--max-slope needs a number from 0 to 90, not '91'"},
      {{"--dem", "x.tif", "--max-slope", "nan"},
       "--max-slope needs a number from 0 to 90, not 'nan'"},
      {{"--dem", "x.tif", "--sea-level", "deep"},
       "--sea-level needs a number from -100000 to 100000, not 'deep'"},
      {{"--dem", "x.tif", "--band", "0"}, "--band needs a whole number from 1 to 65535, not '0'"},
      {{"--dem="}, "--dem: 1 required FILE missing"},
      {{"--treeline", "1500"}, "--treeline works only with --dem FILE"},
      {{"--vertices", "900", "--exaggeration=2"}, "--exaggeration works only with --dem FILE"},
      // The land cover's: a malformed class map names its bad entry; the group needs --dem,
      // and --classes needs --landcover.
      {{"--dem", "x.tif", "--landcover", "c.tif", "--classes", "10=forest,x=water"},
       "--classes: bad entry 'x=water': CODE is a whole number from -2147483648 to "
       "2147483647, a range FIRST-LAST of them, or *"},
      {{"--landcover", "c.tif", "--classes", "nlcd"}, "--landcover works only with --dem FILE"},
      {{"--dem", "x.tif", "--classes", "nlcd"}, "--classes works only with --landcover FILE"},
  };
  for (const Case& c : cases) {
    const std::string out = test::makeTempDir();
    std::vector<std::string> argv{test::kDatagen};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    test::RunOptions options;
    options.cwd = out;
    const test::RunResult result = test::run(argv, options);
    EXPECT_EQ(result.status, 2) << c.arguments[0];
    EXPECT_EQ(result.out, "") << c.arguments[0];
    EXPECT_EQ(result.err,
              "ornilo_datagen: " + c.message + "\nRun with --help for more information.\n");
    EXPECT_TRUE(fs::is_empty(out)) << c.arguments[0] << " wrote files";
  }
}

// Installed, the generator is ornilo-datagen: it calls itself by the name it was run as.
TEST(Datagen, NamesItselfAsInvoked) {
  test::RunOptions options;
  options.argv0 = "/usr/bin/ornilo-datagen";
  const test::RunResult error = test::run({test::kDatagen, "--colour"}, options);
  EXPECT_EQ(error.err,
            "ornilo-datagen: The following argument was not expected: --colour\n"
            "Run with --help for more information.\n");
  const test::RunResult help = test::run({test::kDatagen, "--help"}, options);
  EXPECT_EQ(help.out.rfind("Usage: ornilo-datagen [options]\n", 0), 0u) << help.out;
}

}  // namespace
