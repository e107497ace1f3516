#include "WIN/records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <sys/stat.h>

namespace records {
namespace {

// The C locale's isspace set.
constexpr std::array<bool, 256> kSpaceTable = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view(" \t\n\v\f\r")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool isSpace(char c) { return kSpaceTable[static_cast<unsigned char>(c)]; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isHexDigit(char c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

const char* skipSpace(const char* p, const char* end) {
  while (p != end && isSpace(*p)) ++p;
  return p;
}

const char* skipWord(const char* p, const char* end) {
  while (p != end && !isSpace(*p)) ++p;
  return p;
}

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

// What the scan of a numeral found. For a decimal, value = mantissa * 10^exponent when
// `exact` (the digits fitted in the mantissa and the exponent within its bound).
struct Numeral {
  bool digits = false;  // the part before the exponent has a digit
  uint64_t mantissa = 0;
  int exponent = 0;
  bool exact = true;
};

// Bound of the exponents gathered while scanning: far beyond any float, and small enough that
// their sums cannot overflow.
constexpr int kExponentBound = 100'000;

// Scans a run of the mantissa's digits (hexadecimal ones after "0x"); a decimal's are gathered
// into `numeral`, each after the point lowering its exponent.
const char* scanDigits(const char* p, const char* end, bool hex, bool afterPoint,
                       Numeral& numeral) {
  constexpr uint64_t kRoom = 100'000'000'000'000'000;  // one more digit still fits
  const char* const first = p;
  if (hex) {
    while (p != end && isHexDigit(*p)) ++p;
  } else {
    for (; p != end && isDigit(*p); ++p) {
      if (numeral.mantissa < kRoom && numeral.exponent > -kExponentBound) {
        numeral.mantissa = numeral.mantissa * 10 + static_cast<uint64_t>(*p - '0');
        numeral.exponent -= afterPoint ? 1 : 0;
      } else {
        numeral.exact = false;
      }
    }
  }
  numeral.digits = numeral.digits || p != first;
  return p;
}

// Scans the written exponent after its mark: one optional sign, then digits.
const char* scanExponent(const char* p, const char* end, int& written) {
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '+' || *p == '-')) ++p;
  int magnitude = 0;
  for (; p != end && isDigit(*p); ++p) {
    magnitude = std::min(magnitude * 10 + (*p - '0'), kExponentBound);
  }
  written = negative ? -magnitude : magnitude;
  return p;
}

// Clinger's fast path. When the mantissa is at most 2^53 and the exponent at most 22 either
// way, one multiplication or division of exact doubles rounds the value correctly to double.
// Rounding that double to float is then correct as well, unless it lies exactly halfway
// between two floats (the exact value may have been rounded onto that point): those, and
// everything larger, longer or smaller, return false.
bool convertShort(const Numeral& numeral, float& value) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int kMaxPower = 22;
  const int exponent = numeral.exponent;
  if (!numeral.exact || numeral.mantissa > (uint64_t{1} << 53) || exponent < -kMaxPower ||
      exponent > kMaxPower) {
    return false;
  }
  const double exact = static_cast<double>(numeral.mantissa);
  const double rounded =
      exponent < 0 ? exact / kPowersOfTen[-exponent] : exact * kPowersOfTen[exponent];
  // The 29 low bits of the double's significand are the ones a float drops.
  if ((std::bit_cast<uint64_t>(rounded) & 0x1fffffffu) == 0x10000000u) return false;
  value = static_cast<float>(rounded);
  return true;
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
  cursor_ = skipSpace(cursor_, end_);
  if (cursor_ == end_) return false;
  cursor_ = skipWord(cursor_, end_);
  for (float* field : fields) {
    if (!readNumber(*field)) break;
  }
  return true;
}

// One "%f" field. Consumes what glibc's scanf consumes, which on malformed text can be more
// than the number it stores (it pushes back at most one byte): "1e+" stores 1 and takes all
// three bytes, "0x" and "-" take their bytes and store nothing.
bool Scanner::readNumber(float& value) {
  cursor_ = skipSpace(cursor_, end_);
  if (cursor_ == end_) return false;
  const char* const start = cursor_;
  const char sign = *cursor_;
  if (sign == '+' || sign == '-') {
    if (++cursor_ == end_) return false;
  }
  const bool negative = sign == '-';
  const char first = lower(*cursor_);
  if (first == 'n' || first == 'i') return readSpecial(negative, value);
  return readNumeral(start, negative, value);
}

// "nan", "inf" or "infinity", in any case. "nan(...)" stops after "nan", as in glibc.
bool Scanner::readSpecial(bool negative, float& value) {
  float magnitude;
  if (lower(*cursor_) == 'n') {
    if (!matchLetters("nan")) return false;
    magnitude = std::numeric_limits<float>::quiet_NaN();
  } else {
    if (!matchLetters("inf")) return false;
    if (cursor_ != end_ && lower(*cursor_) == 'i' && !matchLetters("inity")) return false;
    magnitude = std::numeric_limits<float>::infinity();
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// Takes `letters` (lower case) in any case. The byte that breaks the match has already been
// read by glibc when it gives up, so it is consumed too.
bool Scanner::matchLetters(std::string_view letters) {
  for (char letter : letters) {
    if (cursor_ == end_ || lower(*cursor_++) != letter) return false;
  }
  return true;
}

// Digits with one optional point, then an exponent mark with one optional sign and digits
// (the mark only after a digit); hexadecimal digits and the mark 'p' after "0x". This is
// the pattern glibc's scanf takes, byte for byte; the sign, if any, is at `start`.
bool Scanner::readNumeral(const char* start, bool negative, float& value) {
  const char* const body = cursor_;
  const bool hex = end_ - body >= 2 && body[0] == '0' && lower(body[1]) == 'x';
  Numeral numeral;
  const char* p = scanDigits(hex ? body + 2 : body, end_, hex, false, numeral);
  if (p != end_ && *p == '.') p = scanDigits(p + 1, end_, hex, true, numeral);
  int written = 0;
  if (numeral.digits && p != end_ && lower(*p) == (hex ? 'p' : 'e')) {
    p = scanExponent(p + 1, end_, written);
  }
  cursor_ = p;
  const ptrdiff_t length = p - body;
  if (length == 0 || (hex && length == 2)) return false;
  if (hex) return convertWithLibrary(start, value);
  if (!numeral.digits) return false;  // "." or "-.": strtof finds no number in it
  numeral.exponent += written;
  float magnitude;
  if (!convertShort(numeral, magnitude)) {
    const std::errc error = std::from_chars(body, p, magnitude).ec;
    // NOTE: from_chars reports overflow and underflow without a value; strtof gives inf or 0.
    if (error == std::errc::result_out_of_range) return convertWithLibrary(start, value);
    if (error != std::errc{}) return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// The rare cases (hexadecimal numbers, overflow, underflow) go to strtof itself, as glibc's
// scanf does with every number.
bool Scanner::convertWithLibrary(const char* start, float& value) {
  scratch_.assign(start, cursor_);
  char* end = nullptr;
  const float converted = strtof_l(scratch_.c_str(), &end, cLocale());
  if (end == scratch_.c_str()) return false;
  value = converted;
  return true;
}

}  // namespace records
