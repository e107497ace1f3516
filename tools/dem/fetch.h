// Reading tiles through GDAL, from files or over HTTP: the network settings, opening a tile
// and telling a missing tile (sea, no class) from a fault, the bytes read, and the progress
// shown on a terminal.
#pragma once

#include <gdal.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/dem/dataset.h"

namespace dem {

// A tile or mosaic that cannot be read; the data generator ends with status 1.
struct FetchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// GDAL's network reads set up for tiled sources: transient errors retried, time-outs, only
// the templates' extensions probed (`extensions`, comma-separated; empty: any), no directory
// listings, a read cache, and the bytes counted. A setting the environment gives is kept.
void setNetworkDefaults(const std::string& extensions);

struct NetworkCount {
  long long bytes = 0;  // downloaded
  long requests = 0;    // GET and HEAD
};
void resetNetworkCount();
NetworkCount networkCount();  // since the last reset

// What went wrong with one tile.
enum class FaultKind { kNone, kMissing, kHttpStatus, kTimeout, kNoConnection, kNoHost, kCorrupt,
                       kOther };
struct Fault {
  FaultKind kind = FaultKind::kNone;
  int httpStatus = 0;
  std::string detail;  // GDAL's or curl's own words
};

// A fault from the answer to a one-byte request: curl's status (0 when a reply came) and the
// error text GDAL gives ("HTTP error code : 404", curl's message...).
Fault faultFromCheck(int curlStatus, const std::string& errorText);
// A fault from the messages GDAL gave while reading a tile at `url` (nullopt-like kNone when
// they do not show what happened, e.g. a connection that failed with no HTTP status).
Fault faultFromMessages(const std::vector<std::string>& messages, const std::string& url);
// One sentence naming the tile and the fault; faults of the network suggest --dem.
std::string describeFault(const std::string& tile, const Fault& fault);

// Asks the server for the first byte of `url`, to learn why a read failed.
Fault checkUrl(const std::string& url);

// Ends the program with `message` (one line, without the program's name) and status 1; it
// must not return. Set by the program, which knows what to clean up.
using GiveUp = void (*)(const std::string& message);
void setGiveUp(GiveUp giveUp);
// Ends the program through the GiveUp function; returns when none is set.
void endRun(const std::string& message);

// Every message GDAL (and PROJ through it) gives a MessageCollector is kept off the terminal;
// with `shown` (--verbose) it is also printed as it comes, as "GDAL: MESSAGE".
void showLibraryMessages(bool shown);
// An error handler for CPLPushErrorHandler that hands the message to the MessageCollector
// that lives, or drops it when none does.
void CPL_STDCALL collectQuietly(CPLErr level, CPLErrorNum number, const char* message);

// Collects GDAL's messages (from every thread) while it lives, instead of printing them; the
// handler it replaced is set again when it goes, so collectors nest.
// A transfer that GDAL gives up on time is asked for again, the rest of its block piece by
// piece, each piece waiting the full time: a stalled server would hold the run for many
// minutes. So the second transfer of a tile given up on time ends the program through the
// GiveUp function, with the time-out named (the tiles are known by watchTile).
class MessageCollector {
 public:
  MessageCollector();
  ~MessageCollector();
  MessageCollector(const MessageCollector&) = delete;
  MessageCollector& operator=(const MessageCollector&) = delete;
  std::vector<std::string> messages() const;
  void clear();
  // `url` is read as the tile `label` (e.g. "elevation tile N47E011 (URL)").
  void watchTile(const std::string& url, const std::string& label);

 private:
  friend void CPL_STDCALL collectQuietly(CPLErr, CPLErrorNum, const char*);
  static void CPL_STDCALL handle(CPLErr level, CPLErrorNum number, const char* message);
  void take(CPLErr level, const char* message);
  void noteTimeout(const std::string& message);
  CPLErrorHandler previous_ = nullptr;
  void* previousData_ = nullptr;
  MessageCollector* outer_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  struct Watched {
    std::string url, label;
    int timeouts = 0;
  };
  std::vector<Watched> tiles_;
};

// One tile of a source: its name (N47E011), what was opened, and the dataset when present.
struct Tile {
  std::string name;
  std::string source;  // the expanded template, as shown to the user
  std::string path;    // as GDAL opens it
  Dataset dataset;     // empty when the tile is missing
};

// Opens the tile; a tile that does not exist (no such file, HTTP 404) comes back without a
// dataset. Any other failure throws FetchError naming the tile.
Tile openTile(const std::string& layer, const std::string& name, const std::string& source,
              MessageCollector& collector);

// After a read through a mosaic failed: the message naming the tile that caused it (found in
// GDAL's messages), or GDAL's last message.
std::string describeReadFailure(const std::string& layer, const std::vector<Tile>& tiles,
                                const std::vector<std::string>& messages);

// Progress of the long steps on standard error, one line rewritten in place; silent when
// disabled (standard error not a terminal, or --quiet).
class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled) {}
  ~Progress() { done(); }  // a message that follows starts on a line of its own
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  bool enabled() const { return enabled_; }
  void say(const std::string& text);  // replaces the line
  void done();                        // ends the line
  // GDAL's progress callback convention; `data` is the Progress, the label is set first.
  static int CPL_STDCALL report(double fraction, const char* message, void* data);
  void setLabel(std::string label) { label_ = std::move(label); }

 private:
  bool enabled_;
  bool open_ = false;
  std::string label_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace dem
