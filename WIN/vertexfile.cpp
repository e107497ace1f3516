#include "WIN/vertexfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "WIN/records.h"

namespace {

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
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
  if (::stat(path_, &status) != 0) return reportUnreadable();
  const Identity identity{status.st_dev, status.st_ino, status.st_size,
                          nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
  const FieldBits start = bitsOf(fields);
  if (identity_ == identity && start == start_) {
    restore(fields, end_);
    return true;
  }
  if (!records::loadFile(path_, text_)) return reportUnreadable();
  reported_ = false;
  parse(fields);
  identity_ = identity;
  start_ = start;
  end_ = bitsOf(fields);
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

bool VertexFile::reportUnreadable() {
  const int error = errno;
  if (!reported_) std::fprintf(stderr, "ornilo: cannot read %s: %s\n", path_, std::strerror(error));
  reported_ = true;
  identity_.reset();
  vertices_.clear();
  vertexCount_ = 0;
  return false;
}
