// libFuzzer target for the record reader: on any bytes, records::Scanner must issue the same
// vertices (bit for bit) and consume the same bytes as glibc's fscanf with the layer format
// and with the grid format. A difference is reported and aborts the run.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "WIN/records.h"
#include "tests/fscanf_reference.h"

namespace {

struct ReadResult {
  bool read;                  // false when the input ended before a word
  long end;                   // bytes consumed after the read
  std::array<float, 5> fields;
};

bool operator==(const ReadResult& a, const ReadResult& b) {
  return a.read == b.read && a.end == b.end &&
         std::memcmp(a.fields.data(), b.fields.data(), sizeof a.fields) == 0;
}

void print(const char* reader, const ReadResult& result, size_t numbers) {
  std::fprintf(stderr, "  %-8s %s, ends at %ld, fields", reader, result.read ? "reads" : "ends",
               result.end);
  for (size_t i = 0; i < numbers; ++i) {
    std::fprintf(stderr, " %08x", std::bit_cast<uint32_t>(result.fields[i]));
  }
  std::fprintf(stderr, "\n");
}

[[noreturn]] void reportDifference(size_t numbers, size_t read, const ReadResult& expected,
                                   const ReadResult& actual) {
  std::fprintf(stderr, "records_fuzz: %zu numbers, read %zu differs:\n", numbers, read);
  print("fscanf", expected, numbers);
  print("Scanner", actual, numbers);
  std::abort();
}

// `bytes` holds `size` bytes of input; fmemopen needs a buffer even for an empty one.
void compareReads(char* bytes, size_t size, size_t numbers) {
  std::FILE* file = fmemopen(bytes, size, "r");
  if (file == nullptr) std::abort();
  std::vector<char> word(size + 1);
  ReadResult expected{true, 0, fscanf_reference::kStartFields};
  ReadResult actual = expected;
  const std::array<float*, 5> targets{&actual.fields[0], &actual.fields[1], &actual.fields[2],
                                      &actual.fields[3], &actual.fields[4]};
  records::Scanner scanner(std::string_view(bytes, size));
  for (size_t read = 0; expected.read; ++read) {
    expected.read =
        fscanf_reference::scanRecord(file, numbers, word.data(), expected.fields) != EOF;
    expected.end = std::ftell(file);
    actual.read = scanner.readRecord(std::span(targets.data(), numbers));
    actual.end = static_cast<long>(scanner.position());
    if (expected != actual) reportDifference(numbers, read, expected, actual);
  }
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> bytes(size + 1);
  std::copy(data, data + size, bytes.begin());
  compareReads(bytes.data(), size, 5);
  compareReads(bytes.data(), size, 3);
  return 0;
}
