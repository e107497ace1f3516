#include "WIN/records.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <sys/stat.h>

namespace records {
namespace {

// The C locale's isspace set.
constexpr std::array<bool, 256> spaceTable = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view(" \t\n\v\f\r")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool isSpace(char c) { return spaceTable[static_cast<unsigned char>(c)]; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isHexDigit(char c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

// Size of a regular file, 0 when unknown (a pipe, say): only a hint for the first read.
size_t sizeHint(std::FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<size_t>(info.st_size);
}

bool readAll(std::FILE* file, std::string& text) {
  // One byte beyond the expected size lets the first fread already meet the end of file.
  const size_t firstChunk = sizeHint(file) + 1;
  size_t used = 0;
  while (!std::feof(file) && !std::ferror(file)) {
    if (used == text.size()) text.resize(used == 0 ? firstChunk : 2 * used);
    used += std::fread(text.data() + used, 1, text.size() - used, file);
  }
  text.resize(used);
  return !std::ferror(file);
}

locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

}  // namespace

bool loadFile(const char* path, std::string& text) {
  text.clear();
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  const bool complete = readAll(file, text);
  std::fclose(file);
  if (!complete) text.clear();
  return complete;
}

bool Scanner::readRecord(std::span<float* const> fields) {
  if (!skipSpace()) return false;
  skipWord();
  for (float* field : fields) {
    if (!readNumber(*field)) break;
  }
  return true;
}

// Returns false when the input ends.
bool Scanner::skipSpace() {
  while (!atEnd() && isSpace(text_[pos_])) ++pos_;
  return !atEnd();
}

void Scanner::skipWord() {
  while (!atEnd() && !isSpace(text_[pos_])) ++pos_;
}

// One "%f" field. Consumes what glibc's scanf consumes, which on malformed text can be more
// than the number it stores (it pushes back at most one byte): "1e+" stores 1 and takes all
// three bytes, "0x" and "-" take their bytes and store nothing.
bool Scanner::readNumber(float& value) {
  if (!skipSpace()) return false;
  const size_t start = pos_;
  const char sign = text_[pos_];
  if (sign == '+' || sign == '-') {
    if (++pos_ == text_.size()) return false;
  }
  const bool negative = sign == '-';
  const char first = lower(text_[pos_]);
  if (first == 'n' || first == 'i') return readSpecial(negative, value);
  return readNumeral(start, negative, value);
}

// "nan", "inf" or "infinity", in any case. "nan(...)" stops after "nan", as in glibc.
bool Scanner::readSpecial(bool negative, float& value) {
  float magnitude;
  if (lower(text_[pos_]) == 'n') {
    if (!matchLetters("nan")) return false;
    magnitude = std::numeric_limits<float>::quiet_NaN();
  } else {
    if (!matchLetters("inf")) return false;
    if (!atEnd() && lower(text_[pos_]) == 'i' && !matchLetters("inity")) return false;
    magnitude = std::numeric_limits<float>::infinity();
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// Takes `letters` (lower case) in any case. The byte that breaks the match has already been
// read by glibc when it gives up, so it is consumed too.
bool Scanner::matchLetters(std::string_view letters) {
  for (char letter : letters) {
    if (atEnd() || lower(text_[pos_++]) != letter) return false;
  }
  return true;
}

// Digits with one optional point and an optional exponent, or a hexadecimal number after
// "0x" with a binary exponent 'p'. The sign, if any, starts at `start`.
bool Scanner::readNumeral(size_t start, bool negative, float& value) {
  const size_t body = pos_;
  bool hex = false;
  bool digit = false;
  bool dot = false;
  bool exponent = false;
  if (text_[pos_] == '0') {
    ++pos_;
    if (!atEnd() && lower(text_[pos_]) == 'x') {
      ++pos_;
      hex = true;
    } else {
      digit = true;
    }
  }
  const char exponentMark = hex ? 'p' : 'e';
  for (; !atEnd(); ++pos_) {
    const char c = text_[pos_];
    if (isDigit(c) || (hex && !exponent && isHexDigit(c))) {
      digit = true;
    } else if (exponent && lower(text_[pos_ - 1]) == exponentMark && (c == '+' || c == '-')) {
      continue;
    } else if (digit && !exponent && lower(c) == exponentMark) {
      exponent = dot = true;
    } else if (!dot && c == '.') {
      dot = true;
    } else {
      break;
    }
  }
  const size_t length = pos_ - body;
  if (length == 0 || (hex && length == 2)) return false;
  return hex ? convertWithLibrary(start, value) : convertDecimal(start, body, negative, value);
}

// Converts the longest number at the front of [body, pos_), correctly rounded like strtof.
// The sign, if any, starts at `start`.
bool Scanner::convertDecimal(size_t start, size_t body, bool negative, float& value) {
  float magnitude;
  const auto [end, error] = std::from_chars(text_.data() + body, text_.data() + pos_, magnitude);
  if (error == std::errc::invalid_argument) return false;
  // NOTE: from_chars reports overflow and underflow without a value; strtof gives inf or 0.
  if (error == std::errc::result_out_of_range) return convertWithLibrary(start, value);
  value = negative ? -magnitude : magnitude;
  return true;
}

// The rare cases (hexadecimal numbers, overflow, underflow) go to strtof itself, as glibc's
// scanf does with every number.
bool Scanner::convertWithLibrary(size_t start, float& value) {
  scratch_.assign(text_.substr(start, pos_ - start));
  char* end = nullptr;
  const float converted = strtof_l(scratch_.c_str(), &end, cLocale());
  if (end == scratch_.c_str()) return false;
  value = converted;
  return true;
}

}  // namespace records
