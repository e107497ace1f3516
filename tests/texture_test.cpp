// Tests of the picture decoder on pictures written here with libpng's write API, on the
// corpus of odd PNG files, and of PNG::read_png's exits.
#include "WIN/texture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using layers::PixelLayout;
using texture::DecodedPicture;
using texture::decodePicture;
using texture::pictureBytes;
using texture::kPictureSide;

using testing::HasSubstr;

// A picture to write: its format and size. Its pixels follow from the position alone
// (see fileSamples and expectedColour), so a decoded buffer can be checked byte by byte.
struct PictureSpec {
  // It also names the file that writePicture creates, so a second spec with the same name in the
  // same directory overwrites the first.
  const char* name;
  int colorType;      // PNG_COLOR_TYPE_*
  int bitDepth;
  bool transparency;  // writes a tRNS chunk: palette, grey and RGB only
  PixelLayout layout; // the layout it is decoded into
  // The default size is the smallest one the decoder accepts; tests of other sizes override these
  // two fields.
  png_uint_32 width = 128;
  png_uint_32 height = 128;
  bool interlaced = false;
};

using Rgba = std::array<unsigned, 4>;

// The largest sample at the depth, which also serves as a bit mask: 1 bit gives 1, 4 bits give 15,
// 8 bits give 255.
unsigned maxLevel(const PictureSpec& kind) { return (1u << kind.bitDepth) - 1; }

// An 8-bit value made of the position, and its 16-bit form with a low byte that the
// decoder has to drop.
unsigned value8(unsigned v) { return v & 0xff; }
// The shift binds tighter than the or, so v8 becomes the high byte. Low bytes reach 255, which
// tells dropping from rounding: green at (36, 1) is 2 with low byte 36 * 7 + 3 = 255, so the file
// holds 0x02ff. The test expects 2, where scaling to the nearest value would give 3.
unsigned wide(const PictureSpec& kind, unsigned v8, unsigned x) {
  return kind.bitDepth == 16 ? v8 << 8 | value8(x * 7 + 3) : v8;
}

// Below 16 bits the sum wraps at the depth's top level, so small depths run through all their
// levels: at 4 bits (5, 6) gives 17 & 15 = 1. At 16 bits the sum is the high byte: (1, 1) gives
// 0x030a.
unsigned greyLevel(const PictureSpec& kind, unsigned x, unsigned y) {
  return kind.bitDepth == 16 ? wide(kind, value8(x + 2 * y), x) : (x + 2 * y) & maxLevel(kind);
}
// The mask keeps the index below paletteEntries, so no pixel refers to a colour missing from the
// palette.
unsigned paletteIndex(const PictureSpec& kind, unsigned x, unsigned y) {
  return (x + 2 * y) & maxLevel(kind);
}
// The alpha slot is a placeholder that expectedColour fills in. The colours repeat only every 256
// rows: row 128 has the green of row 0 again, but its blue is 128 higher. This is how tall
// pictures reveal a decoder that kept the wrong rows.
Rgba rgbOf(unsigned x, unsigned y) { return {value8(x * 2), value8(y * 2), value8(3 * x + y), 0}; }
unsigned alphaOf(unsigned x, unsigned y) { return value8(x + 3 * y); }

constexpr unsigned kTransparentGrey = 1;  // grey tRNS key; RGB's key is black
// Red equals the index, so a wrong pixel shows which entry was used. Entry 10 is red 10, green 245
// and blue 370 - 256 = 114.
png_color paletteColour(unsigned i) {
  return {static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
          static_cast<png_byte>(value8(i * 37))};
}
// The tRNS chunk covers the first half of the palette; the rest stays opaque.
unsigned paletteEntries(const PictureSpec& kind) { return maxLevel(kind) + 1; }
// At 2 bits this is 2 of 4 entries, with alphas 1 and 54; at 8 bits it is 128 of 256.
unsigned transparentEntries(const PictureSpec& kind) { return paletteEntries(kind) / 2; }
unsigned paletteAlpha(unsigned i) { return value8(i * 53 + 1); }

// The samples that the file holds for (x, y), in the file's order and depth.
std::vector<unsigned> fileSamples(const PictureSpec& kind, unsigned x, unsigned y) {
  const Rgba rgb = rgbOf(x, y);
  switch (kind.colorType) {
    case PNG_COLOR_TYPE_GRAY:
      return {greyLevel(kind, x, y)};
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      // Alpha takes its low byte from y where the grey sample takes it from x. Only the high byte,
      // alphaOf itself, is expected back.
      return {greyLevel(kind, x, y), wide(kind, alphaOf(x, y), y)};
    case PNG_COLOR_TYPE_PALETTE:
      return {paletteIndex(kind, x, y)};
    case PNG_COLOR_TYPE_RGB:
      return {wide(kind, rgb[0], x), wide(kind, rgb[1], x), wide(kind, rgb[2], x)};
    default:
      // RGB with alpha is the one colour type left here.
      return {wide(kind, rgb[0], x), wide(kind, rgb[1], x), wide(kind, rgb[2], x),
              wide(kind, alphaOf(x, y), y)};
  }
}

// The colour (x, y) should decode to, 8 bits a channel; alpha 255 where the file has none.
Rgba expectedColour(const PictureSpec& kind, unsigned x, unsigned y) {
  switch (kind.colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
      const unsigned level = greyLevel(kind, x, y);
      // Small depths are stretched to the full range. The division leaves no remainder, as 1, 3,
      // 15 and 255 all divide 255: level 7 at 4 bits becomes 7 * 255 / 15 = 119. At 16 bits the
      // high byte is kept.
      const unsigned grey = kind.bitDepth == 16 ? level >> 8 : level * 255 / maxLevel(kind);
      // The key is compared with the level as stored, before stretching: at 4 bits level 1 is
      // see-through although it decodes to grey 17.
      unsigned alpha = kind.transparency && level == kTransparentGrey ? 0 : 255;
      if (kind.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) alpha = alphaOf(x, y);
      return {grey, grey, grey, alpha};
    }
    case PNG_COLOR_TYPE_PALETTE: {
      const unsigned i = paletteIndex(kind, x, y);
      const png_color c = paletteColour(i);
      // Entries past the end of the tRNS chunk are opaque, as the PNG standard has it, so the
      // comparison is strict.
      const bool seeThrough = kind.transparency && i < transparentEntries(kind);
      return {c.red, c.green, c.blue, seeThrough ? paletteAlpha(i) : 255};
    }
    default: {
      Rgba rgba = rgbOf(x, y);
      // In a 128 by 128 picture only (0, 0) is black: red is 0 only at x = 0, and green only at y
      // = 0. The RGB key therefore clears exactly one pixel.
      const bool black = rgba[0] == 0 && rgba[1] == 0 && rgba[2] == 0;
      rgba[3] = kind.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? alphaOf(x, y)
                : kind.transparency && black                 ? 0
                                                             : 255;
      return rgba;
    }
  }
}

// Buffer row b holds picture row 127 - b; pixels as blue, green, red(, alpha).
std::vector<unsigned char> expectedBuffer(const PictureSpec& kind) {
  std::vector<unsigned char> bytes;
  // The loop runs over the decoded side and ignores the spec's width and height, so for a taller
  // picture the result is its top 128 rows.
  for (unsigned b = 0; b < kPictureSide; ++b) {
    for (unsigned x = 0; x < kPictureSide; ++x) {
      const Rgba c = expectedColour(kind, x, kPictureSide - 1 - b);
      for (unsigned channel : {2u, 1u, 0u}) bytes.push_back(static_cast<unsigned char>(c[channel]));
      // For BGR the alpha is left out rather than blended into the colour, so a see-through pixel
      // keeps its full colour there.
      if (kind.layout == PixelLayout::BGRA) bytes.push_back(static_cast<unsigned char>(c[3]));
    }
  }
  return bytes;
}

// Rows as the writer takes them: one byte a sample below 8 bits (png_set_packing packs
// them), big-endian pairs at 16 bits.
std::vector<std::vector<png_byte>> fileRows(const PictureSpec& kind) {
  std::vector<std::vector<png_byte>> rows(kind.height);
  for (unsigned y = 0; y < kind.height; ++y) {
    for (unsigned x = 0; x < kind.width; ++x) {
      for (unsigned sample : fileSamples(kind, x, y)) {
        // The high byte goes first: 0x02ff is stored as 02, then ff. Below 16 bits the next line
        // alone stores the whole sample.
        if (kind.bitDepth == 16) rows[y].push_back(static_cast<png_byte>(sample >> 8));
        rows[y].push_back(static_cast<png_byte>(sample));
      }
    }
  }
  return rows;
}

// A palette picture gets a list of alphas, one for each leading entry. Grey and RGB pictures get a
// single colour that counts as see-through.
void setTransparency(png_structp png, png_infop info, const PictureSpec& kind) {
  if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
    std::array<png_byte, 256> alphas{};
    for (unsigned i = 0; i < transparentEntries(kind); ++i)
      alphas[i] = static_cast<png_byte>(paletteAlpha(i));
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(transparentEntries(kind)), nullptr);
  } else {
    // The zeroed key already means black, so RGB needs no further setting.
    png_color_16 key{};
    if (kind.colorType == PNG_COLOR_TYPE_GRAY) key.gray = kTransparentGrey;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
}

// Writes the picture as dir/name.png and returns that path, even when writing fails, since the
// check below records a failure without stopping the test. With headerOnly no rows are built,
// which lets a test declare a size far too large to hold in memory.
std::string writePicture(const std::string& dir, const PictureSpec& kind,
                         bool headerOnly = false) {
  std::vector<std::vector<png_byte>> rows;
  if (!headerOnly) rows = fileRows(kind);
  std::vector<png_bytep> rowPointers;
  // The pointers lead into the buffers of rows, so rows must stay alive and unchanged until
  // writePng returns.
  for (auto& row : rows) rowPointers.push_back(row.data());
  const std::string path = dir + "/" + kind.name + ".png";
  const test::PngHeader header{kind.width, kind.height, kind.bitDepth, kind.colorType,
                               kind.interlaced};
  const auto addChunks = [&](png_structp png, png_infop info) {
    if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
      // Palette depths go up to 8 bits, so 256 entries are enough. libpng copies the palette, so
      // the array may go out of scope before the file is written.
      png_color palette[256];
      for (unsigned i = 0; i < paletteEntries(kind); ++i) palette[i] = paletteColour(i);
      png_set_PLTE(png, info, palette, static_cast<int>(paletteEntries(kind)));
    }
    if (kind.transparency) setTransparency(png, info, kind);
  };
  EXPECT_TRUE(test::writePng(path, header, headerOnly ? nullptr : rowPointers.data(), addChunks))
      << path;
  return path;
}

// Each test gets a fixture object of its own and with it a fresh directory, so file names need to
// be unique only within one test.
class TextureTest : public testing::Test {
 protected:
  std::string dir = test::makeTempDir();
  void TearDown() override { std::filesystem::remove_all(dir); }
};

constexpr PictureSpec kForest{"forest", PNG_COLOR_TYPE_RGB, 8, false, PixelLayout::BGR};
constexpr PictureSpec kSea{"sea", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, PixelLayout::BGRA};

TEST_F(TextureTest, InModelPicturesGiveBottomUpRowsInBlueGreenRedOrder) {
  for (const PictureSpec& kind : {kForest, kSea}) {
    SCOPED_TRACE(kind.name);
    const DecodedPicture picture = decodePicture(writePicture(dir, kind).c_str(), kind.layout);
    // This has to stop the test on failure, because front() and the iterator arithmetic below need
    // a filled buffer.
    ASSERT_TRUE(picture.ok()) << picture.error;
    ASSERT_EQ(picture.pixels.size(), kind.layout == PixelLayout::BGR ? 49152u : 65536u);

    // Bottom-left pixel (0, 127): red 0, green 254, blue 127. Top-right pixel (127, 0):
    // red 254, green 0, blue 125, alpha 127.
    EXPECT_EQ(picture.pixels.front(), 127);
    // The value of the enum is used as the bytes in a pixel, so BGR has to be 3 and BGRA 4: 128 *
    // 128 * 3 = 49152 and 128 * 128 * 4 = 65536.
    const std::size_t pixelBytes = static_cast<std::size_t>(kind.layout);
    const std::vector<unsigned char> last(picture.pixels.end() - pixelBytes, picture.pixels.end());
    std::vector<unsigned char> topRight{125, 0, 254, 127};
    // Cuts the alpha off for BGR, which leaves blue, green and red.
    topRight.resize(pixelBytes);
    EXPECT_EQ(last, topRight);
    EXPECT_EQ(picture.pixels, expectedBuffer(kind));
  }
}

// The interlaced case matters because the top rows are complete only after the last pass, and each
// pass runs over the full height of the picture.
TEST_F(TextureTest, TallerPictureKeepsItsTopRowsWithTheTopRowLast) {
  struct Case {
    const char* name;
    png_uint_32 height;
    bool interlaced;
  };
  for (const Case& c : {Case{"tall-300", 300, false}, Case{"tall-5000", 5000, false},
                        Case{"tall-5000-interlaced", 5000, true}}) {
    SCOPED_TRACE(c.name);
    PictureSpec tall = kForest;
    tall.name = c.name;
    tall.height = c.height;
    tall.interlaced = c.interlaced;
    const DecodedPicture picture = decodePicture(writePicture(dir, tall).c_str(), tall.layout);
    ASSERT_TRUE(picture.ok()) << picture.error;
    // Keeping the last 128 rows instead would fail here: with 300 rows the buffer would start from
    // row 299, which has the colours of row 43, not those of row 127.
    EXPECT_EQ(picture.pixels, expectedBuffer(tall));
  }
}

long peakResidentKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives this in kilobytes. It is a high-water mark that does not fall when memory is
  // freed, so a difference of two readings shows only growth beyond the earlier peak.
  return usage.ru_maxrss;
}

TEST_F(TextureTest, VeryTallPictureIsReadInBoundedMemory) {
  // 200,000 rows: 77 MB of decoded rows, of which only the top 128 may be held.
  constexpr png_uint_32 kHeight = 200000;
  std::vector<std::vector<png_byte>> top = fileRows(kForest);
  // All rows from 128 on share the bytes of row 127, so the test holds 200,000 pointers but just
  // 128 rows of pixels. Building every row would raise the peak by about 77 MB beforehand and hide
  // what the decoder uses.
  std::vector<png_bytep> rows(kHeight, top.back().data());
  for (std::size_t r = 0; r < top.size(); ++r) rows[r] = top[r].data();
  const std::string path = dir + "/very-tall.png";
  ASSERT_TRUE(test::writePng(path, {kPictureSide, kHeight, 8, PNG_COLOR_TYPE_RGB}, rows.data()));
  // Taken after the file is written, so that the writer's memory is not counted against the
  // decoder.
  const long before = peakResidentKb();
  const DecodedPicture picture = decodePicture(path.c_str(), kForest.layout);
  EXPECT_LT(peakResidentKb() - before, 16 * 1024);
  ASSERT_TRUE(picture.ok()) << picture.error;
  EXPECT_EQ(picture.pixels, expectedBuffer(kForest));
}

// Every colour type and depth in both layouts, the pictures within the model first.
constexpr PictureSpec kConversions[] = {
    {"rgb8-bgr", PNG_COLOR_TYPE_RGB, 8, false, PixelLayout::BGR},
    {"rgba8-bgra", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, PixelLayout::BGRA},
    {"palette8-bgr", PNG_COLOR_TYPE_PALETTE, 8, false, PixelLayout::BGR},
    {"palette8-trns-bgra", PNG_COLOR_TYPE_PALETTE, 8, true, PixelLayout::BGRA},
    {"palette4-bgr", PNG_COLOR_TYPE_PALETTE, 4, false, PixelLayout::BGR},
    {"palette2-trns-bgra", PNG_COLOR_TYPE_PALETTE, 2, true, PixelLayout::BGRA},
    {"rgb8-interlaced-bgr", PNG_COLOR_TYPE_RGB, 8, false, PixelLayout::BGR, 128, 128, true},
    {"palette8-trns-bgr", PNG_COLOR_TYPE_PALETTE, 8, true, PixelLayout::BGR},
    {"palette8-bgra", PNG_COLOR_TYPE_PALETTE, 8, false, PixelLayout::BGRA},
    {"rgb8-bgra", PNG_COLOR_TYPE_RGB, 8, false, PixelLayout::BGRA},
    {"rgb8-trns-bgra", PNG_COLOR_TYPE_RGB, 8, true, PixelLayout::BGRA},
    {"rgba8-bgr", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, PixelLayout::BGR},
    {"rgb16-bgr", PNG_COLOR_TYPE_RGB, 16, false, PixelLayout::BGR},
    {"rgba16-bgra", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, PixelLayout::BGRA},
    {"rgba16-bgr", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, PixelLayout::BGR},
    {"grey1-bgr", PNG_COLOR_TYPE_GRAY, 1, false, PixelLayout::BGR},
    {"grey4-trns-bgra", PNG_COLOR_TYPE_GRAY, 4, true, PixelLayout::BGRA},
    {"grey8-bgr", PNG_COLOR_TYPE_GRAY, 8, false, PixelLayout::BGR},
    {"grey8-bgra", PNG_COLOR_TYPE_GRAY, 8, false, PixelLayout::BGRA},
    {"grey8-trns-bgr", PNG_COLOR_TYPE_GRAY, 8, true, PixelLayout::BGR},
    {"grey16-bgra", PNG_COLOR_TYPE_GRAY, 16, false, PixelLayout::BGRA},
    {"greyalpha8-bgra", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, PixelLayout::BGRA},
    {"greyalpha16-bgr", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, PixelLayout::BGR},
};

TEST_F(TextureTest, EveryColourTypeAndDepthIsConvertedToTheLayerLayout) {
  for (const PictureSpec& kind : kConversions) {
    SCOPED_TRACE(kind.name);
    const DecodedPicture picture = decodePicture(writePicture(dir, kind).c_str(), kind.layout);
    ASSERT_TRUE(picture.ok()) << picture.error;
    // Checks pictureBytes against a real result, as other tests size their buffers with it.
    EXPECT_EQ(picture.pixels.size(), pictureBytes(kind.layout));
    EXPECT_EQ(picture.pixels, expectedBuffer(kind));
  }
}

// The text has no newline at its end; the exit test adds the one that read_png prints.
std::string sizeMessage(const std::string& path, const char* size) {
  return "ornilo: " + path + " is " + size +
         " pixels; a picture must be 128 pixels wide and at least 128 high";
}

TEST_F(TextureTest, PictureOfAnotherSizeIsRefusedWithItsSize) {
  struct Case {
    PictureSpec kind;
    const char* size;
  };
  // The cases break the width and the height rule separately: "short" has the right width but too
  // few rows, and "wide-tall" has rows enough but the wrong width.
  const Case cases[] = {
      {{"small", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, PixelLayout::BGRA, 32, 32}, "32x32"},
      {{"short", PNG_COLOR_TYPE_RGB, 8, false, PixelLayout::BGR, 128, 100}, "128x100"},
      {{"wide", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, PixelLayout::BGRA, 200, 128}, "200x128"},
      {{"wide-tall", PNG_COLOR_TYPE_RGB, 8, false, PixelLayout::BGR, 200, 5000}, "200x5000"},
  };
  for (const Case& c : cases) {
    const std::string path = writePicture(dir, c.kind);
    const DecodedPicture picture = decodePicture(path.c_str(), c.kind.layout);
    EXPECT_EQ(picture.error, sizeMessage(path, c.size));
    // False means that nothing has been printed yet and the message is in error, for the caller to
    // show.
    EXPECT_FALSE(picture.reportedByLibpng);
    EXPECT_TRUE(picture.pixels.empty());
  }
}

TEST_F(TextureTest, MissingFileIsNamedWithTheReason) {
  const std::string path = dir + "/missing.png";
  const DecodedPicture picture = decodePicture(path.c_str(), PixelLayout::BGR);
  EXPECT_EQ(picture.error, "ornilo: " + path + ": No such file or directory");
  EXPECT_FALSE(picture.reportedByLibpng);
}

// Decodes `path` and returns what libpng wrote to stderr meanwhile.
std::string libpngComplaint(const std::string& path, DecodedPicture& picture) {
  // Only one capture of stderr can be open at a time, so nothing may leave the function between
  // this call and the one that collects the text.
  testing::internal::CaptureStderr();
  picture = decodePicture(path.c_str(), PixelLayout::BGRA);
  return testing::internal::GetCapturedStderr();
}

TEST_F(TextureTest, DamagedFilesAreReportedByLibpng) {
  const std::string good = test::readFile(writePicture(dir, kSea));
  std::string badHeaderCrc = good;
  // The signature takes 8 bytes, the chunk's length and type 8 more and its data 13, so the CRC
  // fills bytes 29 to 32. Flipping one bit is sure to make it wrong.
  badHeaderCrc[30] ^= 0x40;  // inside the CRC of IHDR, which ends at byte 33
  struct Case {
    const char* name;
    std::string bytes;
    const char* complaint;  // all that libpng writes to stderr
  };
  // The last 12 bytes of a PNG are its whole IEND chunk. "no-end.png" thus still has all its
  // pixels, and it fails only if the decoder reads on to the end of the file after the last row.
  const Case cases[] = {
      {"text.png", "just some text, no picture\n", "libpng error: Not a PNG file\n"},
      {"truncated.png", good.substr(0, good.size() / 2), "libpng error: Read Error\n"},
      {"no-end.png", good.substr(0, good.size() - 12), "libpng error: Read Error\n"},
      {"header-crc.png", badHeaderCrc, "libpng error: IHDR: CRC error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    test::writeFile(path, c.bytes);
    DecodedPicture picture;
    const std::string complaint = libpngComplaint(path, picture);
    EXPECT_FALSE(picture.ok());
    EXPECT_TRUE(picture.reportedByLibpng);
    // Holds for the truncated files too, where rows may have been decoded before the error: no
    // partial picture is handed out.
    EXPECT_TRUE(picture.pixels.empty());
    // Comparing the whole text also rules out extra warnings and a second message.
    EXPECT_EQ(complaint, c.complaint);
  }
}

TEST_F(TextureTest, AbsurdHeaderIsRefusedBeforeAnyRowIsAllocated) {
  // Decoding these rows would take 40 GB; the file holds the header alone.
  PictureSpec huge = kSea;
  huge.width = huge.height = 100000;
  DecodedPicture picture;
  const std::string complaint = libpngComplaint(writePicture(dir, huge, true), picture);
  EXPECT_TRUE(picture.reportedByLibpng);
  // libpng names the limit in a warning and then stops with an error, so the two parts are looked
  // for separately.
  EXPECT_THAT(complaint, HasSubstr("exceeds user limit"));
  EXPECT_THAT(complaint, HasSubstr("libpng error: "));
}

// The corpus holds every colour type, depth, interlacing and transparency chunk, plus
// pictures with damaged palettes; none of them is 128 by 128.
TEST(TextureCorpus, EveryPictureDecodesOrFailsWithAMessage) {
  const std::filesystem::path corpus = test::kData + "/pngcorpus";
  // Stops here if the directory is missing, since the iterator below would throw.
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int pictures = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".png") continue;
    ++pictures;
    const std::string path = entry.path().string();
    // Pictures under pngsuite must get through libpng without an error; those elsewhere in the
    // corpus may be damaged.
    const bool wellFormed = path.find("/pngsuite/") != std::string::npos;
    // Both layouts are tried because adding an alpha channel and removing one are different
    // conversions.
    for (PixelLayout layout : {PixelLayout::BGR, PixelLayout::BGRA}) {
      SCOPED_TRACE(path + (layout == PixelLayout::BGR ? " as BGR" : " as BGRA"));
      testing::internal::CaptureStderr();
      const DecodedPicture picture = decodePicture(path.c_str(), layout);
      const std::string complaint = testing::internal::GetCapturedStderr();
      if (picture.ok()) {
        EXPECT_EQ(picture.pixels.size(), pictureBytes(layout));
      } else if (picture.reportedByLibpng) {
        EXPECT_FALSE(wellFormed) << complaint;
        EXPECT_THAT(complaint, HasSubstr("libpng error: "));
      } else {
        // The size is checked once the header is read and the conversion set up, after
        // the check that rows come in the layer's bytes a pixel: this message means the
        // conversion held.
        EXPECT_THAT(picture.error, testing::MatchesRegex(
                                       "ornilo: .* is [0-9]+x[0-9]+ pixels; a picture must be "
                                       "128 pixels wide and at least 128 high"));
      }
    }
  }
  // Without this count the test would pass on an empty corpus, having checked nothing.
  EXPECT_GT(pictures, 100);
}

TEST_F(TextureTest, ReadPngDecodesIntoTheBufferItIsGiven) {
  const std::string path = writePicture(dir, kSea);
  // read_png is given no length, so the caller must provide room for the whole picture in the
  // chosen layout.
  std::vector<unsigned char> buffer(pictureBytes(PixelLayout::BGRA));
  png1.read_png(path.c_str(), buffer.data(), PixelLayout::BGRA);
  EXPECT_EQ(buffer, expectedBuffer(kSea));
}

using TextureDeathTest = TextureTest;

// googletest runs suites whose names end in DeathTest before the others, which is the reason for
// the alias. The text file's case expects libpng's line alone: read_png must not add one of its
// own when libpng has already reported the error.
TEST_F(TextureDeathTest, ReadPngPrintsOneLineAndExitsWithStatusOne) {
  PictureSpec small = kSea;
  small.width = small.height = 32;
  const std::string smallPath = writePicture(dir, small);
  const std::string missingPath = dir + "/missing.png";
  const std::string textPath = dir + "/text.png";
  test::writeFile(textPath, "not a picture\n");
  struct Case {
    std::string path;
    std::string stderrText;
  };
  const Case cases[] = {
      {smallPath, sizeMessage(smallPath, "32x32") + "\n"},
      {missingPath, "ornilo: " + missingPath + ": No such file or directory\n"},
      {textPath, "libpng error: Not a PNG file\n"},
  };
  std::vector<unsigned char> buffer(pictureBytes(PixelLayout::BGRA));
  for (const Case& c : cases) {
    // The call runs in a child process, so its exit does not end the test program. StrEq compares
    // all of stderr, where a plain string would be taken as a pattern to find somewhere in it.
    EXPECT_EXIT(png1.read_png(c.path.c_str(), buffer.data(), PixelLayout::BGRA),
                testing::ExitedWithCode(1), testing::StrEq(c.stderrText));
  }
}

}  // namespace
