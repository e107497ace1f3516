// reader_bench: the data-file reader (records::loadFile and records::Scanner) against the C
// library's fscanf, both reading the same 100,000-record files from disk (the page cache):
// a layer file ("%s %f %f %f %f %f") and a grid file ("%s %f %f %f"), written once in the
// form that ornilo_datagen writes. Each iteration opens, reads every record and closes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "WIN/records.h"

namespace {

constexpr int kRecords = 100000;

// A deterministic walk over the ground square, printed like ornilo_datagen's records.
std::string recordText(int fields) {
  std::string text;
  std::uint64_t state = 4;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
  };
  char line[96];
  for (int i = 0; i < kRecords; ++i) {
    const double x = -20 + 40 * next(), y = 3 * next(), z = -20 + 40 * next();
    const int length =
        fields == 5 ? std::snprintf(line, sizeof line, "v %.4g %.4g %.4g %.4g %.4g\n",
                                    (x + 20) / 7, (z + 20) / 7, x, y, z)
                    : std::snprintf(line, sizeof line, "g %.4g %.4g %.4g\n", x, y, z);
    text.append(line, static_cast<size_t>(length));
  }
  return text;
}

std::string writeRecordFile(int fields) {
  char path[] = "/tmp/ornilo-reader-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) std::abort();
  const std::string text = recordText(fields);
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  ::close(fd);
  return path;
}

const std::string& recordFile(int fields) {
  static const std::string layer = writeRecordFile(5);
  static const std::string grid = writeRecordFile(3);
  return fields == 5 ? layer : grid;
}

// Reads the file as the frame loop first did: fscanf, one record a call.
long readWithFscanf(const char* path, int fields, float (&v)[5]) {
  std::FILE* file = std::fopen(path, "r");
  char word[256];
  long records = 0;
  if (fields == 5) {
    while (std::fscanf(file, "%255s %f %f %f %f %f", word, &v[0], &v[1], &v[2], &v[3], &v[4]) !=
           EOF)
      ++records;
  } else {
    while (std::fscanf(file, "%255s %f %f %f", word, &v[0], &v[1], &v[2]) != EOF) ++records;
  }
  std::fclose(file);
  return records;
}

long readWithScanner(const char* path, int fields, float (&v)[5], std::string& text) {
  float* const all[] = {&v[0], &v[1], &v[2], &v[3], &v[4]};
  const std::span<float* const> used(all, static_cast<size_t>(fields));
  records::loadFile(path, text);
  records::Scanner scanner(text);
  long records = 0;
  while (scanner.readRecord(used)) ++records;
  return records;
}

void finish(benchmark::State& state, long records) {
  if (records != kRecords) state.SkipWithError("the reader did not see every record");
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Fscanf(benchmark::State& state) {
  const int fields = static_cast<int>(state.range(0));
  const std::string& path = recordFile(fields);
  float v[5] = {};
  long records = 0;
  for (auto _ : state) {
    records = readWithFscanf(path.c_str(), fields, v);
    benchmark::DoNotOptimize(v);
  }
  finish(state, records);
}

void BM_Scanner(benchmark::State& state) {
  const int fields = static_cast<int>(state.range(0));
  const std::string& path = recordFile(fields);
  float v[5] = {};
  std::string text;
  long records = 0;
  for (auto _ : state) {
    records = readWithScanner(path.c_str(), fields, v, text);
    benchmark::DoNotOptimize(v);
  }
  finish(state, records);
}

BENCHMARK(BM_Fscanf)->ArgName("fields")->Arg(5)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scanner)->ArgName("fields")->Arg(5)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(recordFile(5).c_str());
  std::remove(recordFile(3).c_str());
  return 0;
}
