// The record reader against the C library: over a seeded corpus of well-formed and broken
// files, records::Scanner must issue the same vertices (bit for bit) and consume the same
// bytes as a loop of fscanf with the layer and grid formats over the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "WIN/records.h"
#include "tests/fscanf_reference.h"
#include "tests/support.h"

namespace {

// What a loop of reads saw: the bits of every field after each read that issued a vertex,
// and the input position after it; the last position is the one after the final read.
struct Reads {
  std::vector<std::array<uint32_t, 5>> vertices;
  std::vector<long> positions;
};

struct Format {
  const char* name;
  size_t numbers;
};
constexpr Format kLayerFormat{"layer", 5};
constexpr Format kGridFormat{"grid", 3};

using fscanf_reference::kStartFields;

std::array<uint32_t, 5> bitsOf(const std::array<float, 5>& fields) {
  std::array<uint32_t, 5> bits{};
  for (size_t i = 0; i < fields.size(); ++i) bits[i] = std::bit_cast<uint32_t>(fields[i]);
  return bits;
}

Reads readWithFscanf(const std::string& path, size_t size, Format format) {
  Reads reads;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return reads;
  }
  std::vector<char> word(size + 1);
  std::array<float, 5> fields = kStartFields;
  while (fscanf_reference::scanRecord(file, format.numbers, word.data(), fields) != EOF) {
    reads.vertices.push_back(bitsOf(fields));
    reads.positions.push_back(std::ftell(file));
  }
  reads.positions.push_back(std::ftell(file));
  std::fclose(file);
  return reads;
}

Reads readWithScanner(std::string_view text, Format format) {
  Reads reads;
  std::array<float, 5> fields = kStartFields;
  const std::array<float*, 5> targets{&fields[0], &fields[1], &fields[2], &fields[3], &fields[4]};
  records::Scanner scanner(text);
  while (scanner.readRecord(std::span(targets.data(), format.numbers))) {
    reads.vertices.push_back(bitsOf(fields));
    reads.positions.push_back(static_cast<long>(scanner.position()));
  }
  reads.positions.push_back(static_cast<long>(scanner.position()));
  return reads;
}

std::string escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    }
  }
  return out;
}

std::string excerpt(std::string_view text, long position) {
  const size_t at = std::min(static_cast<size_t>(std::max(position, 0L)), text.size());
  const size_t from = at > 40 ? at - 40 : 0;
  return "..." + escaped(text.substr(from, at - from)) + "|" + escaped(text.substr(at, 40)) + "...";
}

std::string hexBits(const std::array<uint32_t, 5>& bits, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    char word[12];
    std::snprintf(word, sizeof word, " %08x", bits[i]);
    out += word;
  }
  return out;
}

// Compares both readers over `text`, which the file at `path` holds, in one format.
testing::AssertionResult readsAlikeIn(Format format, const std::string& path,
                                      const std::string& text) {
  const Reads expected = readWithFscanf(path, text.size(), format);
  const Reads actual = readWithScanner(text, format);
  const size_t steps = std::min(expected.positions.size(), actual.positions.size());
  for (size_t i = 0; i < steps; ++i) {
    const std::string where = std::string(format.name) + " read " + std::to_string(i) + " at " +
                              excerpt(text, i == 0 ? 0 : expected.positions[i - 1]);
    if (i < expected.vertices.size() && i < actual.vertices.size() &&
        expected.vertices[i] != actual.vertices[i]) {
      return testing::AssertionFailure()
             << where << ": fscanf gave" << hexBits(expected.vertices[i], format.numbers)
             << ", Scanner" << hexBits(actual.vertices[i], format.numbers);
    }
    if (expected.positions[i] != actual.positions[i]) {
      return testing::AssertionFailure() << where << ": fscanf ends at " << expected.positions[i]
                                         << ", Scanner at " << actual.positions[i];
    }
  }
  if (expected.vertices.size() != actual.vertices.size()) {
    return testing::AssertionFailure() << format.name << ": fscanf issued "
                                       << expected.vertices.size() << " vertices, Scanner "
                                       << actual.vertices.size();
  }
  return testing::AssertionSuccess();
}

// Writes `text` to a new file at `path` and compares both readers over it in both formats.
// NOTE: the old file is removed rather than truncated: rewriting a truncated file makes some
// file systems flush it to disk on close, which slows the corpus down tenfold.
testing::AssertionResult readsAlike(const std::string& path, const std::string& text) {
  std::filesystem::remove(path);
  test::writeFile(path, text);
  for (Format format : {kLayerFormat, kGridFormat}) {
    if (testing::AssertionResult alike = readsAlikeIn(format, path, text); !alike) return alike;
  }
  return testing::AssertionSuccess();
}

// Each test writes its files into a temporary folder of its own, removed afterwards.
class RecordsDifferential : public testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string path(const char* name) const { return folder_ + "/" + name; }

 private:
  std::string folder_ = test::makeTempDir();
};

// Malformed and unusual numbers, each of which glibc reads in its own way.
const std::vector<std::string> kOddTokens = {
    "inf", "INF", "-inf", "+Inf", "infinity", "-INFINITY", "infinit", "infin", "infinx", "infx",
    "inx", "in", "i", "nan", "NaN", "-nan", "+nan", "nan(123)", "nan()", "nan(", "na", "nax", "n",
    "1e+", "1e-", "1e", "1E5", "1ex", "1e5e3", "1e-+3", "1.2.3", "1..2", "-.5", ".5", ".", "-.",
    "+", "-", "++1", "+-1", "--1", "-+", "e5", ".e5", "1.e5", "0", "-0", "+0", "00012.50",
    "0x", "0X", "0xg", "0x.", "0x.p1", "0x1p", "0x1p-", "0x1P+3", "0x1.8p3", "0x.8", "-0x1p-149",
    "0x1p-150", "0x1.000001p-150", "0xFFp-2", "0xep1", "0x1e+5", "0x1.fffffep127", "0x1.ffffffp127",
    "0x1p128", "0x1p-200", "1e38", "3.4028235e38", "3.4028236e38", "3.5e38", "1e39", "1e99999",
    "-1e99999", "1e-38", "1e-40", "1.4e-45", "7.0064923216240854e-46", "7.1e-46", "7e-46",
    "1e-46", "1e-99999", "-1e-99999", "1e+0000000000000000000000000000000001",
    "0.000000000000000000000000000000000000000000001401298464324817",
    "123456789012345678901234567890", "16777217", "16777219", "0.1", "1,5", "(1)", "x1",
};

TEST_F(RecordsDifferential, OddNumbersInEveryField) {
  const std::string file = path("odd.fs");
  for (const std::string& token : kOddTokens) {
    for (size_t field = 0; field < 5; ++field) {
      std::string record = "b";
      for (size_t i = 0; i < 5; ++i) record += " " + (i == field ? token : std::to_string(i + 6));
      const std::string before = "a 1 2 3 4 5\n" + record;
      EXPECT_TRUE(readsAlike(file, before + "\nc 9 8 7 6 5\n")) << "token " << token;
      EXPECT_TRUE(readsAlike(file, before)) << "token " << token << " at the end";
    }
  }
}

// Makes the files of the seeded corpus. A plain modulo over mt19937, whose output the
// standard fixes, keeps the corpus the same on every machine.
class CorpusMaker {
 public:
  explicit CorpusMaker(uint32_t seed) : rng_(seed) {}

  std::string layerRecords() { return records(5); }
  std::string gridRecords() { return records(3); }

  std::string tokenSoup() {
    std::string text;
    for (uint32_t n = below(60); n > 0; --n) text += anyToken() + separator();
    return maybeCut(text);
  }

  std::string byteNoise() {
    static const std::string alphabet = "0123456789.+-eExXpPinfatyINFATY()\x01 \t\n\v\f\r";
    std::string text;
    for (uint32_t n = below(200); n > 0; --n) {
      const uint32_t pick = below(alphabet.size() + 3);
      text += pick < alphabet.size() ? alphabet[pick] : static_cast<char>(below(256));
    }
    return text;
  }

  std::string largeFile() {
    std::string text = records(below(2) == 0 ? 5 : 3);
    text += below(2) == 0 ? longWord() : longNumeral(100 * 1024);
    text += separator() + records(5);
    return maybeCut(text);
  }

 private:
  uint32_t below(size_t n) { return static_cast<uint32_t>(rng_() % n); }

  std::string records(size_t numbers) {
    std::string text;
    for (uint32_t n = below(40); n > 0; --n) {
      text += word();
      for (size_t i = 0; i < numbers; ++i) {
        text += separator() + (below(8) == 0 ? anyToken() : number());
      }
      text += below(4) == 0 ? separator() : "\n";
    }
    return maybeCut(text);
  }

  std::string maybeCut(const std::string& text) {
    if (text.empty() || below(3) != 0) return text;
    return text.substr(0, below(text.size() + 1));
  }

  std::string separator() {
    static const char spaces[] = " \t\n\v\f\r";
    switch (below(8)) {
      case 0: return "";  // glues two tokens together
      case 1: {
        std::string run;
        for (uint32_t n = 1 + below(4); n > 0; --n) run += spaces[below(6)];
        return run;
      }
      default: return below(3) == 0 ? "\n" : " ";
    }
  }

  std::string anyToken() {
    switch (below(7)) {
      case 0: return kOddTokens[below(kOddTokens.size())];
      case 1: return word();
      case 2: return binaryWord();
      case 3: return nearTie();
      case 4: return longNumeral(1 + below(400));
      default: return number();
    }
  }

  std::string word() {
    static const std::string letters = "abcdefghijklmnopqrstuvwxyzVERTEX_";
    std::string text;
    for (uint32_t n = 1 + below(8); n > 0; --n) text += letters[below(letters.size())];
    return text;
  }

  // Any bytes: NUL, bytes above 127, and whitespace that splits the word.
  std::string binaryWord() {
    std::string text;
    for (uint32_t n = 1 + below(12); n > 0; --n) text += static_cast<char>(below(256));
    return text;
  }

  std::string longWord() {
    std::string text;
    for (uint32_t n = 100 * 1024 + below(50 * 1024); n > 0; --n) {
      const char c = static_cast<char>(below(256));
      text += c == ' ' || (c >= '\t' && c <= '\r') ? 'w' : c;
    }
    return text;
  }

  // Many digits, perhaps with a point and an exponent: rounding from long input.
  std::string longNumeral(size_t digits) {
    std::string text = below(2) == 0 ? "" : "-";
    const size_t point = below(digits + 1);
    for (size_t i = 0; i < digits; ++i) {
      if (i == point && below(2) == 0) text += '.';
      text += static_cast<char>('0' + below(10));
    }
    if (below(2) == 0) text += "e" + std::to_string(static_cast<int>(below(120)) - 60);
    return text;
  }

  std::string number() {
    // Any bit pattern (NaN and infinity too) or an ordinary coordinate.
    const float value = below(4) == 0
                            ? std::bit_cast<float>(static_cast<uint32_t>(rng_()))
                            : static_cast<float>(static_cast<int>(below(200001)) - 100000) / 1000;
    static const char* const formats[] = {"%.9g", "%g", "%.3f", "%e", "%a", "%.17g", "%+.2f"};
    char text[128];
    const char* format = formats[below(std::size(formats))];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
  }

  // The midpoint of two neighbouring floats, or a double just beside it, written exactly
  // (round-half-to-even) or to 15 to 19 digits, which short-decimal conversions through
  // double can round onto the midpoint.
  std::string nearTie() {
    const float low = std::bit_cast<float>(static_cast<uint32_t>(rng_()) & 0x7f7fffffu);
    const float high = std::nextafter(low, std::numeric_limits<float>::infinity());
    double middle = (static_cast<double>(low) + static_cast<double>(high)) / 2;
    if (const uint32_t side = below(3); side != 0) {
      middle = std::nextafter(middle, side == 1 ? 0.0 : std::numeric_limits<double>::infinity());
    }
    char text[256];
    const int precision = below(2) == 0 ? 160 : 14 + static_cast<int>(below(5));
    std::snprintf(text, sizeof text, "%.*e", precision, below(2) == 0 ? middle : -middle);
    return text;
  }

  std::mt19937 rng_;
};

TEST_F(RecordsDifferential, SeededCorpusReadsLikeFscanf) {
  const std::string file = path("corpus.fs");
  CorpusMaker maker(20240611);
  int failures = 0;
  for (int index = 0; index < 2400 && failures < 10; ++index) {
    std::string text;
    switch (index % 4) {
      case 0: text = maker.layerRecords(); break;
      case 1: text = maker.gridRecords(); break;
      case 2: text = maker.tokenSoup(); break;
      default: text = maker.byteNoise(); break;
    }
    const testing::AssertionResult alike = readsAlike(file, text);
    if (!alike) ++failures;
    EXPECT_TRUE(alike) << "corpus file " << index;
  }
}

TEST_F(RecordsDifferential, LongWordsAndLongNumerals) {
  const std::string file = path("large.fs");
  CorpusMaker maker(7);
  for (int index = 0; index < 24; ++index) {
    EXPECT_TRUE(readsAlike(file, maker.largeFile())) << "large file " << index;
  }
}

}  // namespace
