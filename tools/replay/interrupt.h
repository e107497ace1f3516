// SIGINT and SIGTERM during a replay: the handler only notes the signal; the loops look at it
// once a frame (and a blocked write gives up on it), clean up, and end with 128 + the signal.
#pragma once

#include <csignal>

namespace replay {

inline volatile std::sig_atomic_t caughtSignal = 0;

inline void noteSignal(int signal) { caughtSignal = signal; }

// Installs the handler for both signals, without SA_RESTART, so a write blocked on a full
// pipe returns at once.
inline void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A reader that went away is reported by write's EPIPE, not by a signal.
  std::signal(SIGPIPE, SIG_IGN);
}

inline bool interrupted() { return caughtSignal != 0; }

// The replay was interrupted by a signal; the frame loops end with its status.
struct Interrupted {};

}  // namespace replay
