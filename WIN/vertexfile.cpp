#include "WIN/vertexfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "WIN/records.h"

namespace {

// NOTE: many file systems stamp a change with a clock that ticks every few milliseconds (or
// every second or two), so a file rewritten at the same size within one tick of the read
// before keeps its stat data. A file whose stamps were that close to the time it was read
// is read again at every refresh and its bytes compared, until its stamps are older.
constexpr std::int64_t kSettleTime = 2'000'000'000;  // nanoseconds

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t wallClock() {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

}  // namespace

VertexFile::FieldBits VertexFile::bitsOf(std::span<float* const> fields) {
  FieldBits bits{};
  for (size_t i = 0; i < fields.size(); ++i) std::memcpy(&bits[i], fields[i], sizeof(float));
  return bits;
}

void VertexFile::restore(std::span<float* const> fields, const FieldBits& bits) {
  for (size_t i = 0; i < fields.size(); ++i) std::memcpy(fields[i], &bits[i], sizeof(float));
}

bool VertexFile::refresh(std::span<float* const> fields) {
  struct stat status;
  if (::stat(path_, &status) != 0) return reportUnreadable(std::strerror(errno));
  // Only a regular file has an end that comes soon: opening a named pipe waits for a writer,
  // and a device such as /dev/zero never ends.
  if (!S_ISREG(status.st_mode)) return reportUnreadable("not a regular file");
  const Identity identity{status.st_dev, status.st_ino, status.st_size,
                          nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
  const FieldBits start = bitsOf(fields);
  if (identity_ == identity && settled_ && start == start_) {
    restore(fields, end_);
    return true;
  }
  const std::int64_t readAt = wallClock();
  if (!records::loadFile(path_, fresh_)) return reportUnreadable(std::strerror(errno));
  reported_ = false;
  if (identity_ && fresh_ == text_ && start == start_) {
    restore(fields, end_);
  } else {
    text_.swap(fresh_);
    parse(fields);
    start_ = start;
    end_ = bitsOf(fields);
  }
  identity_ = identity;
  settled_ = std::max(identity.modified, identity.changed) < readAt - kSettleTime;
  return true;
}

void VertexFile::parse(std::span<float* const> fields) {
  vertices_.clear();
  vertexCount_ = 0;
  records::Scanner scanner(text_);
  while (scanner.readRecord(fields)) {
    for (float* field : fields) vertices_.push_back(*field);
    ++vertexCount_;
  }
}

bool VertexFile::reportUnreadable(const char* reason) {
  if (!reported_) std::fprintf(stderr, "ornilo: cannot read %s: %s\n", path_, reason);
  reported_ = true;
  identity_.reset();
  vertices_.clear();
  vertexCount_ = 0;
  return false;
}
