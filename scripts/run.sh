#!/usr/bin/env bash
# Builds everything and starts a texture-mode flight. With a display it opens the window
# there (Escape quits). Without one it flies for a few seconds on a private virtual X
# server, saves a screenshot as PNG and ends the program with Escape.
# While it builds it says so, with how long a first build takes, and shows the build's
# progress on one line; a failed build's output is printed in full.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

# A first build (fresh clone) measured on 2 cores; later builds redo only what changed.
first_build_minutes=7

say() { echo "$*" >&2; }

# Reads cmake's build output and shows only its percentage: one line rewritten in place on
# a terminal, a line at each tenth otherwise. Everything goes to the log file $1 as it is.
show_progress() {
  local log=$1 line percent shown=-1
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [[ $line =~ ^\[\ *([0-9]+)%\] ]] || continue
    percent=${BASH_REMATCH[1]}
    if [ -t 2 ]; then
      printf '\r  %3d%% built' "$percent" >&2
    elif [ $((percent / 10)) -gt $((shown / 10)) ]; then
      say "  $percent% built"
    fi
    shown=$percent
  done
  [ -t 2 ] && [ "$shown" -ge 0 ] && printf '\n' >&2
  return 0
}

# Configures and builds into build/ for flying (no tests), as build_all does, showing
# progress instead of cmake's lines.
build_quietly() {
  local dir=build log=build/run-build.log
  if [ -x CPP/ornilo ] && [ -f "$dir/CMakeCache.txt" ]; then
    say "Updating the build in $dir/ (seconds, unless sources changed)..."
  else
    say "Building ornilo in $dir/ (about $first_build_minutes minutes on 2 cores the first time)..."
  fi
  mkdir -p "$dir"
  : >"$log"
  local status=0
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >>"$log" 2>&1 ||
    status=$?
  if [ "$status" -eq 0 ]; then
    set +e
    cmake --build "$dir" -j"$(nproc)" 2>&1 | show_progress "$log"
    status=${PIPESTATUS[0]}
    set -e
  fi
  if [ "$status" -ne 0 ]; then
    say "The build failed (status $status). Its output, without the progress lines:"
    grep -Ev '^\[ *[0-9]+%\] ' "$log" >&2 || true
    say "The whole output is in $log."
    exit "$status"
  fi
}

say "Checking the packages the build needs..."
require_packages "${build_packages[@]}"
[ -n "${DISPLAY:-}" ] || require_packages "${display_packages[@]}"
build_quietly

if [ -n "${DISPLAY:-}" ]; then
  say "Flying: CPP/ornilo -T $* (Escape quits)"
  exec ./CPP/ornilo -T "$@"
fi

screenshot=${SCREENSHOT:-$PWD/ornilo-flight.png}
say "Flying for a few seconds on a private virtual X server..."
fly_options=(--options -T)
for argument in "$@"; do fly_options+=(--options "$argument"); done
tools/fly --private "${fly_options[@]}" >/dev/null <<EOF
hold space 2     # forward along the valley
key Left 5       # bank a little
wait 1
shot $screenshot
EOF
echo "Flew for a few seconds on a virtual display; screenshot saved to $screenshot"
