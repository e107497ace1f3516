// The C library's reading of a data file, the measure that records::Scanner is held to:
// one fscanf a record with the layer format (5 numbers) or the grid format (3). Shared by
// the differential test and the record reader's fuzz target.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>

namespace fscanf_reference {

// Distinct starting values for the fields, so that a field stored by mistake shows.
inline constexpr std::array<float, 5> kStartFields{-1.5f, 2.25f, -3.125f, 4.0625f, -5.5f};

// One read of a record with `numbers` (5 or 3) numbers after the word into `fields`;
// `word` must hold the rest of the input. Returns what fscanf returns.
inline int scanRecord(std::FILE* file, std::size_t numbers, char* word,
                      std::array<float, 5>& fields) {
  auto& f = fields;
  if (numbers == 5)
    return std::fscanf(file, "%s %f %f %f %f %f", word, &f[0], &f[1], &f[2], &f[3], &f[4]);
  return std::fscanf(file, "%s %f %f %f", word, &f[0], &f[1], &f[2]);
}

}  // namespace fscanf_reference
