// A layer or grid file parsed into vertices. The scene keeps one per file and pass, and
// parses the file again only when the file or the record state the read starts from has
// changed, so every frame draws exactly what a fresh read of the file would give. The stat
// data tell a change; a file changed just before it was read is compared byte by byte.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class VertexFile {
 public:
  explicit VertexFile(const char* path) : path_(path) {}

  // Reads the records through `fields` (a word then one number per field) as a fresh read
  // of the file would, leaving `fields` as that read leaves them. Returns false, drawing
  // nothing, when the file cannot be opened; says so on standard error once, and again
  // only after the file was readable in between.
  bool refresh(std::span<float* const> fields);

  const char* path() const { return path_; }
  // fields.size() floats a vertex, in field order.
  const std::vector<float>& vertices() const { return vertices_; }
  int vertexCount() const { return vertexCount_; }

 private:
  struct Identity {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modified;  // nanoseconds
    std::int64_t changed;   // nanoseconds
    bool operator==(const Identity&) const = default;
  };
  using FieldBits = std::array<std::uint32_t, 5>;

  static FieldBits bitsOf(std::span<float* const> fields);
  static void restore(std::span<float* const> fields, const FieldBits& bits);
  void parse(std::span<float* const> fields);
  bool reportUnreadable(const char* reason);

  const char* path_;
  std::string text_;                  // the bytes as last parsed
  std::string fresh_;                 // the bytes just read, compared with text_
  std::vector<float> vertices_;
  int vertexCount_ = 0;
  std::optional<Identity> identity_;  // of the file as last parsed
  FieldBits start_{};                 // the fields before that parse
  FieldBits end_{};                   // and after it
  bool settled_ = false;              // the stamps were old enough to tell the next change
  bool reported_ = false;             // the file's absence has been reported
};
