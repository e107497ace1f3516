#include "tools/datagen/writer.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace datagen {
namespace {

namespace fs = std::filesystem;

std::string describe(const fs::path& path, const char* what) {
  return std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(errno);
}

void createFolders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw WriteError("cannot create directory " + folder.string() + ": " + error.message());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  createFolders(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw WriteError(describe(path, "create"));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int savedErrno = errno;
  if (std::fclose(file) != 0 || !written) {
    if (!written) errno = savedErrno;
    throw WriteError(describe(path, "write"));
  }
}

// A fresh folder inside `out`, removed again when it goes out of scope.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const fs::path& out) {
    createFolders(out);
    std::string pattern = (out / ".ornilo_datagen.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw WriteError(describe(pattern, "create"));
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

void writeTrees(const fs::path& out, const std::vector<std::string>& trees,
                const std::vector<TreeFile>& files) {
  const TemporaryFolder temporary(out);
  for (const std::string& tree : trees) {
    for (const TreeFile& file : files) writeFile(temporary.path() / tree / file.name, file.bytes);
  }
  // Every folder first, so nothing is replaced unless every file can be.
  for (const std::string& tree : trees) {
    for (const TreeFile& file : files) createFolders((out / tree / file.name).parent_path());
  }
  for (const std::string& tree : trees) {
    for (const TreeFile& file : files) {
      const fs::path target = out / tree / file.name;
      if (std::rename((temporary.path() / tree / file.name).c_str(), target.c_str()) != 0)
        throw WriteError(describe(target, "replace"));
    }
  }
}

}  // namespace datagen
