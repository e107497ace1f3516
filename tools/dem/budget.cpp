#include "tools/dem/budget.h"

// Plain declarations of libcurl's functions, not its type-checking macros: two are defined here.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "tools/dem/fetch.h"
#include "tools/dem/tiles.h"

// GDAL gives no hook on the bytes of its transfers, and keeps the whole body of a block read
// in memory: a server that answers a range with an endless body makes it grow until the
// kernel ends the process. So the generator defines libcurl's curl_easy_setopt itself (the
// executable's definition comes first for GDAL's calls) and hands every call on to
// libcurl's, with the write function of each transfer wrapped in one that counts its bytes.

namespace dem {
namespace {

// ORNILO_DATAGEN_BYTE_BUDGET=N replaces every budget by N bytes: the tests under
// AddressSanitizer need a small one (GDAL grows its buffer by each piece, and the
// sanitizer's realloc copies it every time, so an endless body slows down as it grows).
// Unset in normal use.
long long givenBudget() {
  const char* given = std::getenv("ORNILO_DATAGEN_BYTE_BUDGET");
  return given ? std::atoll(given) : 0;
}

std::atomic<long long> budget{givenBudget() > 0 ? givenBudget() : kBudgetFloorBytes};
std::atomic<long long> counted{0};

// What GDAL gave a handle, and what it was given in its place.
struct Transfer {
  curl_write_callback write = nullptr;  // GDAL's; null for libcurl's default, fwrite
  void* data = nullptr;
  std::string url;
};

std::mutex transfersMutex;
std::map<CURL*, std::unique_ptr<Transfer>> transfers;

Transfer& transferOf(CURL* handle) {
  std::unique_ptr<Transfer>& transfer = transfers[handle];
  if (!transfer) transfer = std::make_unique<Transfer>();
  return *transfer;
}

using SetOption = CURLcode (*)(CURL*, CURLoption, ...);
using Cleanup = void (*)(CURL*);

template <typename Function>
Function libcurl(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

size_t countingWrite(char* bytes, size_t size, size_t count, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  const long long total = counted += static_cast<long long>(size * count);
  const long long most = budget.load();
  if (total > most) {
    std::string url;
    {
      const std::lock_guard lock(transfersMutex);
      url = transfer->url;
    }
    endRun(budgetPassedMessage(url, most));
    return 0;  // no run to end: libcurl fails the transfer
  }
  if (!transfer->write) return std::fwrite(bytes, size, count, static_cast<FILE*>(transfer->data));
  return transfer->write(bytes, size, count, transfer->data);
}

}  // namespace

long long budgetFor(long long needBytes) {
  return std::max(kBudgetFloorBytes, kBudgetTimesNeed * needBytes);
}

long long squareNeedBytes(double sizeKm, bool landCover) {
  const auto cells = [sizeKm](double cellMetres) {
    const double across = sizeKm * 1000.0 / cellMetres;
    return across * across;
  };
  const double bytes = 4.0 * cells(30.0) + (landCover ? cells(10.0) : 0.0);
  return static_cast<long long>(std::min(bytes, 1e17));
}

void setByteBudget(long long bytes) {
  if (givenBudget() <= 0) budget = bytes;
}
long long byteBudget() { return budget.load(); }
long long bytesCounted() { return counted.load(); }

std::string budgetPassedMessage(const std::string& address, long long budget) {
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%lld MB", budget >> 20);
  const std::string shown =
      address.empty() ? std::string("a network address") : displayName(address);
  return "cannot read " + shown + ": the server sent more than the " +
         megabytes + " that the run allows its reads (an endless answer?)";
}

}  // namespace dem

extern "C" {

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  static const auto forward = dem::libcurl<dem::SetOption>("curl_easy_setopt");
  va_list arguments;
  va_start(arguments, option);
  CURLcode result = CURLE_OK;
  if (option == CURLOPT_WRITEFUNCTION || option == CURLOPT_WRITEDATA) {
    void* value = va_arg(arguments, void*);
    dem::Transfer* transfer = nullptr;
    {
      const std::lock_guard lock(dem::transfersMutex);
      transfer = &dem::transferOf(handle);
      if (option == CURLOPT_WRITEFUNCTION) {
        transfer->write = reinterpret_cast<curl_write_callback>(value);
      } else {
        transfer->data = value;
      }
    }
    result = forward(handle, CURLOPT_WRITEDATA, static_cast<void*>(transfer));
    if (result == CURLE_OK) result = forward(handle, CURLOPT_WRITEFUNCTION, &dem::countingWrite);
  } else if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = forward(handle, option, va_arg(arguments, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = forward(handle, option, va_arg(arguments, curl_off_t));
  } else {
    void* value = va_arg(arguments, void*);
    if (option == CURLOPT_URL && value) {
      const std::lock_guard lock(dem::transfersMutex);
      dem::transferOf(handle).url = static_cast<const char*>(value);
    }
    result = forward(handle, option, value);
  }
  va_end(arguments);
  return result;
}

void curl_easy_cleanup(CURL* handle) {
  static const auto forward = dem::libcurl<dem::Cleanup>("curl_easy_cleanup");
  forward(handle);
  const std::lock_guard lock(dem::transfersMutex);
  dem::transfers.erase(handle);
}

void curl_easy_reset(CURL* handle) {
  static const auto forward = dem::libcurl<dem::Cleanup>("curl_easy_reset");
  forward(handle);
  const std::lock_guard lock(dem::transfersMutex);
  dem::transfers.erase(handle);
}

}  // extern "C"
