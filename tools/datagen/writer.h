// Writes the output all or nothing: every file goes into a temporary folder inside the
// output folder first and is moved into place only when all of them could be written.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/datagen/treefiles.h"

namespace datagen {

// A file or folder that cannot be written; the trees are left as they were.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Ends the run from any thread: removes the temporary folder of the writer that lives (and
// the folders made for its `out` while they hold no file), prints "PROGRAM: MESSAGE" when a
// message is given, and ends the process with `status` at once. A write in the middle of
// moving the trees into place is let finish first.
[[noreturn]] void abandonRun(const std::string& message, int status);

// SIGINT and SIGTERM abandon the run (status 130 and 143), from a thread of their own, so
// that a run stuck in a read ends too. Call first in main, before any other thread starts.
void abandonOnSignals(const std::string& program);

// The lock of one run on `out`, taken before the run reads any input: flock on the folder
// itself (no file of its own is left in it), which the kernel lets go when the process
// ends, however it ends. A second run on the same `out` is refused, not made to wait. A
// folder made for `out` is removed again when the run leaves it empty.
class OutputLock {
 public:
  // Makes `out` if needed and takes its lock. Throws WriteError ("DIR is being written by
  // process N", N from /proc/locks) while another process holds it.
  explicit OutputLock(const std::filesystem::path& out);
  ~OutputLock();
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

 private:
  std::filesystem::path out_;
  std::filesystem::path madeForOut_;
  int fd_ = -1;
};

// One all-or-nothing write into `out`. Files that other code makes (the rasters GDAL writes
// for --place) are made in folder() and kept; write() then adds the trees and moves all of
// it into place together. Until write() has succeeded, nothing in `out` changes, and the
// folders made for `out` are removed again when they hold no file.
class OutputWriter {
 public:
  // Makes `out` and a fresh temporary folder inside it. Throws WriteError.
  explicit OutputWriter(std::filesystem::path out);
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Where files to keep are made before the trees are written.
  const std::filesystem::path& folder() const { return temporary_; }
  // `name`, a path below folder() where a file was made, goes to the same path below `out`.
  void keep(const std::filesystem::path& name);
  // Writes `bytes` as `name` below folder() now and keeps it. Throws WriteError.
  void add(const std::filesystem::path& name, const std::string& bytes);
  // `name`, a path below `out`, is removed once everything else is in place (a file of an
  // earlier run that would no longer match).
  void drop(const std::filesystem::path& name);

  // Writes `files` (paths below `out`), then moves them and the kept files into place,
  // replacing the files of the same names and leaving every other file alone. A failure on
  // the way (a full disk, a file where a folder must go, a tree on another file system)
  // throws WriteError; a move that fails puts every file already replaced back first.
  void write(const std::vector<RootFile>& files);

 private:
  std::filesystem::path out_;
  std::filesystem::path madeForOut_;  // the outermost folder made for `out`; empty if none
  std::filesystem::path temporary_;
  std::vector<std::filesystem::path> kept_;
  std::vector<std::filesystem::path> dropped_;
  bool written_ = false;
};

}  // namespace datagen
