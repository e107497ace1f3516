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
  explicit Scanner(std::string_view text) : text_(text) {}

  // One read: a word, then up to fields.size() numbers stored through `fields` in order.
  // The read stops at the first number field that finds no number (fields not taken keep
  // their values). Returns false, taking nothing, when the input ends before a word.
  bool readRecord(std::span<float* const> fields);

  size_t position() const { return pos_; }  // bytes consumed so far

 private:
  bool atEnd() const { return pos_ == text_.size(); }
  bool skipSpace();
  void skipWord();
  bool readNumber(float& value);
  bool readSpecial(bool negative, float& value);
  bool matchLetters(std::string_view letters);
  bool readNumeral(size_t start, bool negative, float& value);
  bool convertDecimal(size_t start, size_t body, bool negative, float& value);
  bool convertWithLibrary(size_t start, float& value);

  std::string_view text_;
  size_t pos_ = 0;
  std::string scratch_;  // NUL-terminated copy of a number for the C library's strtof
};

}  // namespace records
