// Reads the scene's data files: records of a word followed by numbers, taken field by field
// exactly as the C library's fscanf with "%s %f %f ..." takes them, but from text held in
// memory. The layer and grid drawing code calls it; it knows nothing of X or OpenGL.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace records {

// Reads the whole file at `path` into `text` (reusing its capacity). Returns false, leaving
// `text` empty, when the file cannot be opened or read.
bool loadFile(const char* path, std::string& text);

// Reads "%s %f %f ..." records from text held in memory, exactly as the C library's fscanf
// would read them from a file with those bytes (glibc, C locale).
class Scanner {
 public:
  explicit Scanner(std::string_view text)
      : begin_(text.data()), cursor_(begin_), end_(begin_ + text.size()) {}

  // One read: a word, then up to fields.size() numbers stored through `fields` in order.
  // The read stops at the first number field that finds no number (fields not taken keep
  // their values). Returns false, taking nothing, when the input ends before a word.
  bool readRecord(std::span<float* const> fields);

  size_t position() const { return static_cast<size_t>(cursor_ - begin_); }  // bytes consumed

 private:
  bool readNumber(float& value);
  bool readSpecial(bool negative, float& value);
  bool matchLetters(std::string_view letters);
  bool readNumeral(const char* start, bool negative, float& value);
  bool convertWithLibrary(const char* start, float& value);

  const char* begin_;
  const char* cursor_;
  const char* end_;
  std::string scratch_;  // NUL-terminated copy of a number for the C library's strtof
};

}  // namespace records
