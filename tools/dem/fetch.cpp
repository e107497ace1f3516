#include "tools/dem/fetch.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_http.h>
#include <cpl_json.h>
#include <cpl_vsi.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tools/dem/tiles.h"

namespace dem {
namespace {

struct Setting {
  const char* name;
  const char* value;
};

// Three retries a second or more apart (GDAL doubles the delay each time) ride out a busy
// server; a transfer that stalls for 15 s is given up rather than waited for, so that a
// stalled read ends within about a minute. GDAL tells of a transfer given up only in its
// debugging messages of network reads, which the place's reads turn on (cutPlace) for its
// MessageCollector to keep those that say so. VSI_CACHE is left off: it would give every
// file GDAL opens, local rasters too, a cache of up to 25 MB of its own, and /vsicurl/ keeps
// the bytes it fetched in its own (CPL_VSIL_CURL_CACHE_SIZE).
constexpr std::array kNetworkDefaults{
    Setting{"GDAL_HTTP_MAX_RETRY", "3"},
    Setting{"GDAL_HTTP_RETRY_DELAY", "1"},
    Setting{"GDAL_HTTP_CONNECTTIMEOUT", "15"},
    Setting{"GDAL_HTTP_TIMEOUT", "300"},
    Setting{"GDAL_HTTP_LOW_SPEED_TIME", "15"},
    Setting{"GDAL_HTTP_LOW_SPEED_LIMIT", "1"},
    Setting{"GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR"},
    Setting{"CPL_VSIL_CURL_CACHE_SIZE", "67108864"},
};

// curl's words for a transfer it gave up on time: the low-speed limit, then the time-outs.
constexpr std::array<std::string_view, 2> kTimeoutWords{"Operation too slow", "timed out"};

std::atomic<GiveUp> giveUp{nullptr};

// The collector that lives (the innermost).
std::atomic<MessageCollector*> current{nullptr};
std::mutex shownMutex;
std::atomic<bool> libraryShown{false};

// Messages kept by a collector: a file that makes GDAL warn at every block must not
// make the list grow without end. Past the bound, the middle goes: the first messages and
// the latest ones say what happened.
constexpr std::size_t kMostMessages = 1000;

void keepBounded(std::vector<std::string>& messages, const char* message) {
  if (messages.size() >= kMostMessages)
    messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(kMostMessages / 2));
  messages.emplace_back(message);
}

void showLibraryMessage(const char* message) {
  if (!libraryShown) return;
  const std::lock_guard lock(shownMutex);
  std::fprintf(stderr, "GDAL: %s\n", message);
}

bool saysTimedOut(std::string_view message) {
  for (const std::string_view words : kTimeoutWords)
    if (message.find(words) != std::string_view::npos) return true;
  return false;
}

// curl's own message in one of GDAL's debugging lines ("..., msg=Operation too slow. ...").
std::string curlMessage(const std::string& message) {
  const auto at = message.find("msg=");
  return at == std::string::npos ? message : message.substr(at + 4);
}

void setUnlessGiven(const char* name, const char* value) {
  if (!CPLGetConfigOption(name, nullptr)) CPLSetConfigOption(name, value);
}

// The number after `prefix` in `text`, or -1.
int numberAfter(std::string_view text, std::string_view prefix) {
  const auto at = text.find(prefix);
  if (at == std::string_view::npos) return -1;
  return std::atoi(std::string(text.substr(at + prefix.size())).c_str());
}

std::string suggestLocalFile() {
  return "; without network access, download an elevation tile and use --dem FILE";
}

// GDAL's words about a tile name it by path: shown as the URL without credentials.
std::string withoutSecrets(std::string text, const std::string& source) {
  const std::string shown = displayName(source);
  for (const std::string& name : {gdalPath(source), source}) {
    for (auto at = text.find(name); at != std::string::npos;
         at = text.find(name, at + shown.size()))
      text.replace(at, name.size(), shown);
  }
  return text;
}

std::string tileLabel(const std::string& layer, const std::string& name,
                      const std::string& source) {
  return layer + " tile " + name + " (" + displayName(source) + ")";
}

std::string megabytes(long long bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

void setGiveUp(GiveUp function) { giveUp = function; }

void endRun(const std::string& message) {
  if (const GiveUp end = giveUp.load()) end(message);
}

void showLibraryMessages(bool shown) { libraryShown = shown; }

void CPL_STDCALL collectQuietly(CPLErr level, CPLErrorNum, const char* message) {
  if (MessageCollector* collector = current.load()) collector->take(level, message);
}

void setNetworkDefaults(const std::string& extensions) {
  for (const Setting& setting : kNetworkDefaults) setUnlessGiven(setting.name, setting.value);
  if (!extensions.empty()) setUnlessGiven("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", extensions.c_str());
  // The summary reports the bytes read, so the count is always on.
  CPLSetConfigOption("CPL_VSIL_NETWORK_STATS_ENABLED", "YES");
}

void resetNetworkCount() { VSINetworkStatsReset(); }

NetworkCount networkCount() {
  char* json = VSINetworkStatsGetAsSerializedJSON(nullptr);
  CPLJSONDocument document;
  const bool loaded = json && document.LoadMemory(std::string(json));
  CPLFree(json);
  NetworkCount count;
  if (!loaded) return count;
  const CPLJSONObject root = document.GetRoot();
  count.bytes = root.GetLong("methods/GET/downloaded_bytes");
  count.requests = static_cast<long>(root.GetLong("methods/GET/count") +
                                     root.GetLong("methods/HEAD/count"));
  return count;
}

Fault faultFromCheck(int curlStatus, const std::string& errorText) {
  const int status = numberAfter(errorText, "HTTP error code : ");
  if (status == 404) return {FaultKind::kMissing, 404, errorText};
  if (status > 0) return {FaultKind::kHttpStatus, status, errorText};
  switch (curlStatus) {
    case 0:
      return errorText.empty() ? Fault{} : Fault{FaultKind::kOther, 0, errorText};
    case 5:  // the proxy's name cannot be resolved
    case 6:  // the host's name cannot be resolved
      return {FaultKind::kNoHost, 0, errorText};
    case 7:
      return {FaultKind::kNoConnection, 0, errorText};
    case 28:
      return {FaultKind::kTimeout, 0, errorText};
    default:
      return {FaultKind::kOther, 0, errorText};
  }
}

Fault faultFromMessages(const std::vector<std::string>& messages, const std::string& url) {
  // GDAL words an HTTP failure of a file "HTTP response code on URL: N" once it gives up,
  // and each retry "HTTP error code: N - URL. Retrying ..."; N is 0 when no reply came.
  Fault fault;
  for (const std::string& message : messages) {
    if (message.find(url) == std::string::npos) continue;
    if (saysTimedOut(message)) return {FaultKind::kTimeout, 0, curlMessage(message)};
    int status = numberAfter(message, "HTTP response code on " + url + ": ");
    if (status < 0) status = numberAfter(message, "HTTP error code: ");
    if (status == 404) fault = {FaultKind::kMissing, 404, message};
    if (status > 0 && status != 404) fault = {FaultKind::kHttpStatus, status, message};
  }
  return fault;
}

std::string describeFault(const std::string& tile, const Fault& fault) {
  switch (fault.kind) {
    case FaultKind::kNone:
      return tile + ": read error";
    case FaultKind::kMissing:
      return tile + ": not found (HTTP 404) while it was being read";
    case FaultKind::kHttpStatus:
      return tile + ": the server answered HTTP " + std::to_string(fault.httpStatus);
    case FaultKind::kTimeout:
      return tile + ": no answer in time (time-out: " + fault.detail + ")" + suggestLocalFile();
    case FaultKind::kNoConnection:
      return tile + ": cannot connect to the server (" + fault.detail + ")" + suggestLocalFile();
    case FaultKind::kNoHost:
      return tile + ": cannot reach the server, no network? (" + fault.detail + ")" +
             suggestLocalFile();
    case FaultKind::kCorrupt:
      return tile + ": truncated or corrupt tile (" + fault.detail + ")";
    case FaultKind::kOther:
      break;
  }
  return tile + ": " + fault.detail;
}

Fault checkUrl(const std::string& url) {
  // One byte, one try: the read that failed has had its retries already.
  const char* options[] = {"HEADERS=Range: bytes=0-0", "MAX_RETRY=0", "TIMEOUT=20", nullptr};
  CPLHTTPResult* result = CPLHTTPFetch(url.c_str(), const_cast<char**>(options));
  if (!result) return {FaultKind::kOther, 0, "no answer"};
  const Fault fault = faultFromCheck(result->nStatus, result->pszErrBuf ? result->pszErrBuf : "");
  CPLHTTPDestroyResult(result);
  return fault;
}

MessageCollector::MessageCollector() : outer_(current.load()) {
  previousData_ = CPLGetErrorHandlerUserData();
  previous_ = CPLSetErrorHandlerEx(handle, this);
  current = this;
  CPLErrorReset();
}

MessageCollector::~MessageCollector() {
  current = outer_;
  CPLSetErrorHandlerEx(previous_ ? previous_ : CPLDefaultErrorHandler, previousData_);
}

std::vector<std::string> MessageCollector::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void MessageCollector::clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

void MessageCollector::watchTile(const std::string& url, const std::string& label) {
  std::lock_guard lock(mutex_);
  tiles_.push_back({url, label, 0});
}

// Called with the mutex held.
void MessageCollector::noteTimeout(const std::string& message) {
  for (Watched& tile : tiles_) {
    if (message.find(tile.url) == std::string::npos) continue;
    const GiveUp end = giveUp.load();
    if (++tile.timeouts < 2 || end == nullptr) return;
    end(describeFault(tile.label, {FaultKind::kTimeout, 0, curlMessage(message)}));
  }
}

void CPL_STDCALL MessageCollector::handle(CPLErr level, CPLErrorNum, const char* message) {
  auto* self = static_cast<MessageCollector*>(CPLGetErrorHandlerUserData());
  if (!self) self = current.load();
  if (self) self->take(level, message);
}

void MessageCollector::take(CPLErr level, const char* message) {
  if (!message || (level == CE_Debug && !saysTimedOut(message))) return;
  showLibraryMessage(message);
  std::lock_guard lock(mutex_);
  keepBounded(messages_, message);
  if (saysTimedOut(message)) noteTimeout(message);
}

Tile openTile(const std::string& layer, const std::string& name, const std::string& source,
              MessageCollector& collector) {
  Tile tile{name, source, gdalPath(source), nullptr};
  if (isUrl(source)) collector.watchTile(source, tileLabel(layer, name, source));
  struct stat status;
  if (!isUrl(source) && ::stat(tile.path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
      !S_ISDIR(status.st_mode)) {
    throw FetchError(describeFault(tileLabel(layer, name, source),
                                   {FaultKind::kOther, 0, "not a regular file"}));
  }
  collector.clear();
  constexpr unsigned kFlags = GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR;
  tile.dataset.reset(GDALOpenEx(tile.path.c_str(), kFlags, nullptr, nullptr, nullptr));
  if (tile.dataset) return tile;
  const std::vector<std::string> messages = collector.messages();
  const std::string gdalSays = messages.empty() ? "not a raster" : messages.back();
  Fault fault;
  if (isUrl(source)) {
    fault = faultFromMessages(messages, source);
    if (fault.kind == FaultKind::kNone) fault = checkUrl(source);
    if (fault.kind == FaultKind::kNone) fault = {FaultKind::kCorrupt, 0, gdalSays};
  } else {
    VSIStatBufL status;
    errno = 0;
    if (VSIStatL(tile.path.c_str(), &status) != 0) {
      // GDAL's virtual file systems (a member missing from /vsizip/...) may fail without
      // setting errno: nothing is there either.
      if (errno == ENOENT || errno == ENOTDIR || errno == 0) return tile;
      fault = {FaultKind::kOther, 0, std::strerror(errno)};
    } else {
      fault = {FaultKind::kCorrupt, 0, gdalSays};
    }
  }
  if (fault.kind == FaultKind::kMissing) return tile;
  fault.detail = withoutSecrets(fault.detail, source);
  throw FetchError(describeFault(tileLabel(layer, name, source), fault));
}

std::string describeReadFailure(const std::string& layer, const std::vector<Tile>& tiles,
                                const std::vector<std::string>& messages) {
  for (const Tile& tile : tiles) {
    if (!tile.dataset) continue;
    bool named = false;
    for (const std::string& message : messages)
      named = named || message.find(tile.source) != std::string::npos ||
              message.find(tile.path) != std::string::npos;
    if (!named) continue;
    Fault fault;
    if (isUrl(tile.source)) {
      fault = faultFromMessages(messages, tile.source);
      if (fault.kind == FaultKind::kNone) fault = checkUrl(tile.source);
    }
    if (fault.kind == FaultKind::kNone) fault = {FaultKind::kCorrupt, 0, messages.front()};
    fault.detail = withoutSecrets(fault.detail, tile.source);
    return describeFault(tileLabel(layer, tile.name, tile.source), fault);
  }
  std::string last = messages.empty() ? std::string("read error") : messages.back();
  for (const Tile& tile : tiles) last = withoutSecrets(last, tile.source);
  return "cannot read the " + layer + " tiles: " + last;
}

void Progress::say(const std::string& text) {
  if (!enabled_) return;
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
  open_ = true;
}

void Progress::done() {
  if (!enabled_ || !open_) return;
  std::fputc('\n', stderr);
  open_ = false;
}

int CPL_STDCALL Progress::report(double fraction, const char*, void* data) {
  auto* self = static_cast<Progress*>(data);
  if (!self || !self->enabled_) return TRUE;
  const auto now = std::chrono::steady_clock::now();
  if (fraction < 1.0 && now - self->last_ < std::chrono::milliseconds(100)) return TRUE;
  self->last_ = now;
  constexpr int kBarWidth = 30;
  const int filled = static_cast<int>(fraction * kBarWidth + 0.5);
  char text[160];
  std::snprintf(text, sizeof text, "%s [%.*s%*s] %3d%%", self->label_.c_str(), filled,
                "##############################", kBarWidth - filled, "",
                static_cast<int>(fraction * 100.0 + 0.5));
  const long long bytes = networkCount().bytes;
  self->say(bytes > 0 ? text + ("  " + megabytes(bytes) + " read") : std::string(text));
  return TRUE;
}

}  // namespace dem
