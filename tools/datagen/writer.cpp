#include "tools/datagen/writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string_view>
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

// The folders of `name` below `root`, one at a time, never `root` itself: when an abandoned
// run has just removed its temporary folder, a write still under way in another thread fails
// instead of making the folder again.
void createFoldersBelow(const fs::path& root, const fs::path& name) {
  fs::path folder = root;
  for (const fs::path& part : name.parent_path()) {
    folder /= part;
    std::error_code error;
    fs::create_directory(folder, error);
    if (error) throw WriteError("cannot create directory " + folder.string() + ": " + error.message());
  }
}

// Writes `bytes` as `name` below `root`, which must exist.
void writeFile(const fs::path& root, const fs::path& name, std::string_view bytes) {
  createFoldersBelow(root, name);
  const fs::path path = root / name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw WriteError(describe(path, "create"));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int savedErrno = errno;
  if (std::fclose(file) != 0 || !written) {
    if (!written) errno = savedErrno;
    throw WriteError(describe(path, "write"));
  }
}

// The moves of a write, counted so that a test can make the N-th one fail: the environment's
// ORNILO_DATAGEN_FAIL_MOVE=N (a fault injected to prove the rollback; unset in normal use).
class Mover {
 public:
  Mover() {
    const char* failAt = std::getenv("ORNILO_DATAGEN_FAIL_MOVE");
    failAt_ = failAt ? std::atol(failAt) : 0;
  }
  void move(const fs::path& from, const fs::path& to) {
    if (++count_ == failAt_) {
      errno = EIO;
      throw WriteError(describe(to, "replace"));
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) throw WriteError(describe(to, "replace"));
    done_.push_back({from, to});
  }
  // Moves everything back, the last move first; what cannot go back is named.
  void rollBack() {
    for (auto move = done_.rbegin(); move != done_.rend(); ++move) {
      if (std::rename(move->to.c_str(), move->from.c_str()) != 0)
        std::fprintf(stderr, "%s\n", describe(move->from, "put back").c_str());
    }
    done_.clear();
  }

 private:
  struct Done {
    fs::path from, to;
  };
  long failAt_ = 0;
  long count_ = 0;
  std::vector<Done> done_;
};

// Throws unless `folder` lies on the file system of `temporary`: a rename cannot cross file
// systems, so a tree linked to another disk would take part of the files and refuse the
// rest. Checked before anything is replaced.
void requireSameFileSystem(const fs::path& folder, const fs::path& temporary) {
  struct stat here, there;
  if (::stat(temporary.c_str(), &here) != 0 || ::stat(folder.c_str(), &there) != 0)
    throw WriteError(describe(folder, "read"));
  if (here.st_dev != there.st_dev) {
    throw WriteError("cannot write into " + folder.string() + ": it lies on another file system "
                     "than " + temporary.parent_path().string() + " (a link to another disk?); "
                     "nothing was replaced");
  }
}

// The folders named .ornilo_datagen.PID.XXXXXX in `out` whose process has ended and that
// belong to this user: left by a run that crashed or was killed, removed by the next run.
void removeStaleFolders(const fs::path& out) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(out, error)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view kPrefix = ".ornilo_datagen.";
    if (name.rfind(kPrefix, 0) != 0) continue;
    const std::string rest = name.substr(kPrefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string::npos || dot == 0 ||
        rest.find_first_not_of("0123456789") != dot)
      continue;
    const long pid = std::atol(rest.substr(0, dot).c_str());
    struct stat status;
    if (pid <= 0 || ::lstat(entry.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid())
      continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    fs::remove_all(entry.path(), error);
  }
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
  fs::path lockedOut, lockMadeForOut;  // of the OutputLock
};

// The process that holds the flock of `folder`, from the kernel's table of locks; 0 when it
// is not found.
long lockHolder(const fs::path& folder) {
  struct stat status;
  if (::stat(folder.c_str(), &status) != 0) return 0;
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(status.st_dev),
                minor(status.st_dev), static_cast<unsigned long long>(status.st_ino));
  std::ifstream locks("/proc/locks");
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    fields >> number >> kind >> mode >> access >> pid >> file;
    if (kind == "FLOCK" && file == device) return std::atol(pid.c_str());
  }
  return 0;
}

Abandoned& abandoned() {
  static Abandoned state;
  return state;
}

}  // namespace

void abandonRun(const std::string& message, int status) {
  Abandoned& state = abandoned();
  state.mutex.lock();  // held to the end: no write starts or finishes after this
  // Other threads (a tile being read into the folder) go on writing while it is removed, so a
  // file made between the listing and the removal of its folder makes that pass fail: pass
  // again until the folder is gone.
  std::error_code ignored;
  for (int pass = 0; pass < 50 && !state.temporary.empty() && fs::exists(state.temporary, ignored);
       ++pass)
    fs::remove_all(state.temporary, ignored);
  if (!state.madeForOut.empty()) removeEmptyFolders(state.out, state.madeForOut);
  if (!state.lockMadeForOut.empty()) removeEmptyFolders(state.lockedOut, state.lockMadeForOut);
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

OutputLock::OutputLock(const fs::path& out) : out_(out), madeForOut_(firstMissingFolder(out)) {
  {
    const std::lock_guard lock(abandoned().mutex);
    abandoned().lockedOut = out_;
    abandoned().lockMadeForOut = madeForOut_;
    createFolders(out_);
  }
  fd_ = ::open(out_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw WriteError(describe(out_, "open"));
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  const int savedErrno = errno;
  ::close(fd_);
  fd_ = -1;
  errno = savedErrno;
  if (savedErrno != EWOULDBLOCK) throw WriteError(describe(out_, "lock"));
  const long holder = lockHolder(out_);
  throw WriteError(out_.string() + " is being written by " +
                   (holder > 0 ? "process " + std::to_string(holder) : "another process"));
}

OutputLock::~OutputLock() {
  const std::lock_guard lock(abandoned().mutex);
  if (!madeForOut_.empty()) removeEmptyFolders(out_, madeForOut_);
  ::close(fd_);
  abandoned().lockedOut.clear();
  abandoned().lockMadeForOut.clear();
}

OutputWriter::OutputWriter(fs::path out)
    : out_(std::move(out)), madeForOut_(firstMissingFolder(out_)) {
  // Under the lock from the first folder made, so that a signal finds every folder it must
  // remove already registered.
  const std::lock_guard lock(abandoned().mutex);
  abandoned().out = out_;
  abandoned().madeForOut = madeForOut_;
  createFolders(out_);
  removeStaleFolders(out_);
  std::string pattern =
      (out_ / (".ornilo_datagen." + std::to_string(::getpid()) + ".XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    const WriteError failure(describe(pattern, "create"));
    if (!madeForOut_.empty()) removeEmptyFolders(out_, madeForOut_);
    abandoned().madeForOut.clear();
    throw failure;
  }
  temporary_ = pattern;
  abandoned().temporary = temporary_;
}

OutputWriter::~OutputWriter() {
  const std::lock_guard lock(abandoned().mutex);
  std::error_code ignored;
  fs::remove_all(temporary_, ignored);
  if (!written_ && !madeForOut_.empty()) removeEmptyFolders(out_, madeForOut_);
  abandoned().temporary.clear();
  abandoned().madeForOut.clear();
}

void OutputWriter::keep(const fs::path& name) { kept_.push_back(name); }

void OutputWriter::add(const fs::path& name, const std::string& bytes) {
  writeFile(temporary_, name, bytes);
  keep(name);
}

void OutputWriter::drop(const fs::path& name) { dropped_.push_back(name); }

void OutputWriter::write(const std::vector<RootFile>& files) {
  std::vector<fs::path> names = kept_;
  for (const RootFile& file : files) {
    names.push_back(file.path);
    writeFile(temporary_, names.back(), file.bytes);
  }
  // Every folder first, so nothing is replaced unless every file can be.
  const std::lock_guard lock(abandoned().mutex);
  for (const fs::path& name : names) createFolders((out_ / name).parent_path());
  for (const fs::path& name : names) requireSameFileSystem((out_ / name).parent_path(), temporary_);
  // Each file replaced goes into the temporary folder first, so that a failure at any step
  // can move every file back where it was.
  const fs::path previous = temporary_ / ".previous";
  for (const fs::path& name : names) createFolders((previous / name).parent_path());
  Mover mover;
  try {
    for (const fs::path& name : names) {
      std::error_code error;
      if (fs::exists(fs::symlink_status(out_ / name, error))) mover.move(out_ / name, previous / name);
      mover.move(temporary_ / name, out_ / name);
    }
  } catch (const WriteError&) {
    mover.rollBack();
    throw;
  }
  written_ = true;
  std::error_code ignored;
  for (const fs::path& name : dropped_) fs::remove(out_ / name, ignored);
}

}  // namespace datagen
