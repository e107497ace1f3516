// The record reader on small layer and grid files: which vertices a loop of reads issues,
// what a single number field takes from unusual text, and loading files into memory.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "WIN/records.h"
#include "tests/support.h"

namespace {

using namespace std::string_view_literals;
using Vertex = std::vector<float>;

// Reads `text` the way the drawing code does: one vertex per read, taken from the fields as
// the read leaves them. `fields` holds the values from before and keeps the last ones.
std::vector<Vertex> issuedVertices(std::string_view text, std::vector<float>& fields) {
  std::vector<float*> targets;
  for (float& field : fields) targets.push_back(&field);
  std::vector<Vertex> vertices;
  records::Scanner scanner(text);
  while (scanner.readRecord(targets)) vertices.push_back(fields);
  EXPECT_EQ(scanner.position(), text.size()) << "a finished file is read to its end";
  return vertices;
}

struct FileCase {
  const char* name;
  std::string_view text;
  std::vector<float> before;  // five fields for a layer file, three for a grid file
  std::vector<Vertex> vertices;
};

const FileCase kFileCases[] = {
    {"four layer records: one triangle and a fourth vertex",
     "v 0 0 1 2 3\nv 1 0 4 5 6\nv 1 1 7 8 9\nv 0 1 10 11 12\n", {0, 0, 0, 0, 0},
     {{0, 0, 1, 2, 3}, {1, 0, 4, 5, 6}, {1, 1, 7, 8, 9}, {0, 1, 10, 11, 12}}},
    {"layer file cut after a word, s and t: the last vertex keeps x, y, z",
     "v 0.5 0.25 1 2 3\nv 0.75 1", {0, 0, 0, 0, 0}, {{0.5, 0.25, 1, 2, 3}, {0.75, 1, 1, 2, 3}}},
    {"fields never read stay at their values from before",
     "v 9", {0, 0, 0, 0, 0}, {{9, 0, 0, 0, 0}}},
    {"grid file cut after a word and x", "g 1 2 3\ng 4", {0, 0, 0}, {{1, 2, 3}, {4, 2, 3}}},
    {"grid y that is a word: y and z kept, the word starts the next read",
     "g 1 2 3\ng 4 north 6\n", {0, 0, 0}, {{1, 2, 3}, {4, 2, 3}, {6, 2, 3}}},
    {"x written 1.2.3: x 1.2, y .3, z the number written as y, then z is a word",
     "g 1 2 3\ng 1.2.3 4 5\n", {0, 0, 0}, {{1, 2, 3}, {1.2f, 0.3f, 4}, {1.2f, 0.3f, 4}}},
    {"records span lines and share lines",
     "g 1\n2\r\n\t3 g 4 5 6", {0, 0, 0}, {{1, 2, 3}, {4, 5, 6}}},
    {"a word of NUL, high bytes and punctuation", "\0\xff\x80-+.e 1 2 3"sv, {0, 0, 0}, {{1, 2, 3}}},
    {"empty file", "", {7, 8, 9}, {}},
    {"file of only whitespace", " \t\n\v\f\r \n", {7, 8, 9}, {}},
};

TEST(RecordsFile, IssuesOneVertexPerRead) {
  for (const FileCase& c : kFileCases) {
    std::vector<float> fields = c.before;
    EXPECT_EQ(issuedVertices(c.text, fields), c.vertices) << c.name;
  }
}

TEST(RecordsFile, DesertTakesMissingFieldsFromTheLastForestRecord) {
  std::vector<float> fields(5, 0.0f);
  issuedVertices("f 0 0 1 2 3\nf 1 1 4 5 6\n", fields);
  const std::vector<Vertex> desert = issuedVertices("d 0.5 0.5 7\n", fields);
  EXPECT_EQ(desert, (std::vector<Vertex>{{0.5, 0.5, 7, 5, 6}}));
}

// One number field after a word, with glibc's fscanf as the measure: the bytes it takes and
// the bits it stores. "-" means that nothing is stored and the read stops at that field.
struct NumberCase {
  std::string_view text;
  size_t taken;          // bytes of `text` consumed
  const char* stored;    // bit pattern as hexadecimal, or "-"
};

const NumberCase kNumberCases[] = {
    {"1.5", 3, "3fc00000"},      {"-0", 2, "80000000"},       {"1e+", 3, "3f800000"},
    {"1ex", 2, "3f800000"},      {"1e5e3", 3, "47c35000"},    {"1e-+3", 3, "3f800000"},
    {"1.2.3", 3, "3f99999a"},    {".e5", 1, "-"},             {".", 1, "-"},
    {"-", 1, "-"},               {"- 1", 1, "-"},             {"-x", 1, "-"},
    {"e5", 0, "-"},              {"inf", 3, "7f800000"},      {"infx", 3, "7f800000"},
    {"-INFINITY5", 9, "ff800000"}, {"in", 2, "-"},            {"inx", 3, "-"},
    {"infinx", 6, "-"},          {"nan", 3, "7fc00000"},      {"-nan", 4, "ffc00000"},
    {"nan(123)", 3, "7fc00000"}, {"nax", 3, "-"},             {"0x", 2, "-"},
    {"0xg", 2, "-"},             {"0x.", 3, "00000000"},      {"0x.p1", 3, "00000000"},
    {"0x1p", 4, "3f800000"},     {"0X1P-3", 6, "3e000000"},   {"0xep1", 5, "41e00000"},
    {"0x1p-149", 8, "00000001"}, {"0x1p200", 7, "7f800000"},  {"1e50", 4, "7f800000"},
    {"-1e-50", 6, "80000000"},   {"1e-40", 5, "000116c2"},    {"7.1e-46", 7, "00000001"},
    {"3.4028235e38", 12, "7f7fffff"}, {"16777217", 8, "4b800000"},
};

TEST(RecordsNumber, TakesWhatFscanfTakes) {
  for (const NumberCase& c : kNumberCases) {
    const std::string text = "w " + std::string(c.text);
    float field = 42.0f;
    float* const target[] = {&field};
    records::Scanner scanner(text);
    ASSERT_TRUE(scanner.readRecord(target)) << c.text;
    EXPECT_EQ(scanner.position(), 2 + c.taken) << c.text;
    char bits[16];
    std::snprintf(bits, sizeof bits, "%08x", std::bit_cast<uint32_t>(field));
    EXPECT_STREQ(field == 42.0f ? "-" : bits, c.stored) << c.text;
  }
}

class RecordsLoad : public testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(folder_); }
  const std::string folder_ = test::makeTempDir();
};

TEST_F(RecordsLoad, ReadsEveryByteIntoTheSameString) {
  const std::string big(300000, 'x');
  const std::string small("g\0\xff 1 2 3\r\n", 11);
  test::writeFile(folder_ + "/big.fs", big);
  test::writeFile(folder_ + "/small.fs", small);
  std::string text;
  ASSERT_TRUE(records::loadFile((folder_ + "/big.fs").c_str(), text));
  EXPECT_EQ(text, big);
  const char* const storage = text.data();
  ASSERT_TRUE(records::loadFile((folder_ + "/small.fs").c_str(), text));
  EXPECT_EQ(text, small);
  EXPECT_EQ(text.data(), storage) << "the string's storage is reused";
}

TEST_F(RecordsLoad, FailsAndLeavesNothingForAMissingOrUnreadableFile) {
  for (const std::string& path : {folder_ + "/missing.fs", folder_}) {
    std::string text = "stale";
    EXPECT_FALSE(records::loadFile(path.c_str(), text)) << path;
    EXPECT_EQ(text, "") << path;
  }
}

}  // namespace
