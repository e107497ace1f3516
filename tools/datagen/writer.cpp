#include "tools/datagen/writer.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <system_error>
#include <utility>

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

void writeFile(const fs::path& path, std::string_view bytes) {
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

void moveIntoPlace(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw WriteError(describe(to, "replace"));
}

// The outermost folder of `path` that does not exist yet; empty when `path` exists.
fs::path firstMissingFolder(const fs::path& path) {
  std::error_code error;
  fs::path missing;
  for (fs::path folder = fs::absolute(path, error); !folder.empty() && !fs::exists(folder, error);
       folder = folder.parent_path())
    missing = folder;
  return missing;
}

// Removes `folder` and its parents up to `outermost`, each only while it is empty: a file
// that someone else put there meanwhile keeps its folder.
void removeEmptyFolders(const fs::path& folder, const fs::path& outermost) {
  std::error_code error;
  for (fs::path path = fs::absolute(folder, error); !path.empty(); path = path.parent_path()) {
    if (!fs::remove(path, error) || error || path == outermost) return;
  }
}

// What an abandoned run removes: the one writer's folders, under a lock that a write holds
// while it moves the trees into place.
struct Abandoned {
  std::mutex mutex;
  std::string program = "ornilo_datagen";
  fs::path temporary, out, madeForOut;
};

Abandoned& abandoned() {
  static Abandoned state;
  return state;
}

}  // namespace

void abandonRun(const std::string& message, int status) {
  Abandoned& state = abandoned();
  state.mutex.lock();  // held to the end: no write starts or finishes after this
  std::error_code ignored;
  if (!state.temporary.empty()) fs::remove_all(state.temporary, ignored);
  if (!state.madeForOut.empty()) removeEmptyFolders(state.out, state.madeForOut);
  if (!message.empty()) std::fprintf(stderr, "%s: %s\n", state.program.c_str(), message.c_str());
  std::fflush(stderr);
  ::_exit(status);
}

void abandonOnSignals(const std::string& program) {
  abandoned().program = program;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked here, so in every thread started later too; only the waiting thread takes them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    abandonRun("", 128 + received);
  }).detach();
}

OutputWriter::OutputWriter(fs::path out)
    : out_(std::move(out)), madeForOut_(firstMissingFolder(out_)) {
  createFolders(out_);
  std::string pattern = (out_ / ".ornilo_datagen.XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    const WriteError failure(describe(pattern, "create"));
    if (!madeForOut_.empty()) removeEmptyFolders(out_, madeForOut_);
    throw failure;
  }
  temporary_ = pattern;
  const std::lock_guard lock(abandoned().mutex);
  abandoned().temporary = temporary_;
  abandoned().out = out_;
  abandoned().madeForOut = madeForOut_;
}

OutputWriter::~OutputWriter() {
  {
    const std::lock_guard lock(abandoned().mutex);
    abandoned().temporary.clear();
    abandoned().madeForOut.clear();
  }
  std::error_code ignored;
  fs::remove_all(temporary_, ignored);
  if (!written_ && !madeForOut_.empty()) removeEmptyFolders(out_, madeForOut_);
}

void OutputWriter::keep(const fs::path& name) { kept_.push_back(name); }

void OutputWriter::add(const fs::path& name, const std::string& bytes) {
  writeFile(temporary_ / name, bytes);
  keep(name);
}

void OutputWriter::drop(const fs::path& name) { dropped_.push_back(name); }

void OutputWriter::write(const std::vector<RootFile>& files) {
  std::vector<fs::path> names = kept_;
  for (const RootFile& file : files) {
    names.push_back(file.path);
    writeFile(temporary_ / names.back(), file.bytes);
  }
  // Every folder first, so nothing is replaced unless every file can be.
  const std::lock_guard lock(abandoned().mutex);
  for (const fs::path& name : names) createFolders((out_ / name).parent_path());
  for (const fs::path& name : names) moveIntoPlace(temporary_ / name, out_ / name);
  written_ = true;
  std::error_code ignored;
  for (const fs::path& name : dropped_) fs::remove(out_ / name, ignored);
}

}  // namespace datagen
