// libFuzzer target for the picture decoder: any bytes, handed to decodePicture through a file
// path as the program hands it its pictures, in both layouts. The decoder must either give a
// full buffer of the layout's size or a one-line reason and no pixels; anything else aborts.
// Each input is also decoded with its chunk checksums repaired, since libpng stops at the
// first bad checksum of a critical chunk and most mutations would end there.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "WIN/texture.h"

namespace {

using layers::PixelLayout;
using texture::DecodedPicture;
using texture::decodePicture;
using texture::pictureBytes;

// An in-memory file reached through a path, so that every input goes through fopen like a
// picture on disk, without touching the disk.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("picture", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {
    if (fd_ < 0) std::abort();
  }
  void replaceWith(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    size_t written = 0;
    while (written < size) {
      const ssize_t n = pwrite(fd_, data + written, size - written, static_cast<off_t>(written));
      if (n <= 0) std::abort();
      written += static_cast<size_t>(n);
    }
  }
  const char* path() const { return path_.c_str(); }

 private:
  int fd_;
  std::string path_;
};

constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

uint32_t crc32(const uint8_t* bytes, size_t size) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

uint32_t bigEndian(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Rewrites the checksum of every whole chunk after the 8-byte signature; false when none
// changed.
bool repairChecksums(std::vector<uint8_t>& png) {
  bool changed = false;
  size_t chunk = 8;
  while (chunk + 12 <= png.size()) {
    const size_t length = bigEndian(&png[chunk]);
    if (length > png.size() - chunk - 12) break;
    const size_t crcAt = chunk + 8 + length;
    const uint32_t crc = crc32(&png[chunk + 4], length + 4);
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<uint8_t>(crc >> (24 - 8 * i));
      changed |= png[crcAt + i] != byte;
      png[crcAt + i] = byte;
    }
    chunk = crcAt + 4;
  }
  return changed;
}

void checkDecode(const char* path, PixelLayout layout) {
  const DecodedPicture picture = decodePicture(path, layout);
  const bool wellFormed = picture.ok() ? picture.pixels.size() == pictureBytes(layout)
                                       : picture.pixels.empty() &&
                                             picture.error.find('\n') == std::string::npos;
  if (wellFormed) return;
  std::fprintf(stderr, "picture_fuzz: layout %d: %zu pixel bytes, error \"%s\"\n",
               static_cast<int>(layout), picture.pixels.size(), picture.error.c_str());
  std::abort();
}

void checkBothLayouts(const MemoryFile& file) {
  checkDecode(file.path(), PixelLayout::BGR);
  checkDecode(file.path(), PixelLayout::BGRA);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile file;
  file.replaceWith(data, size);
  checkBothLayouts(file);
  std::vector<uint8_t> repaired(data, data + size);
  if (repairChecksums(repaired)) {
    file.replaceWith(repaired.data(), repaired.size());
    checkBothLayouts(file);
  }
  return 0;
}
