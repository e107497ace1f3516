#!/usr/bin/env bash
# Runs both programs under valgrind's memcheck for FRAMES frames each (default 200) in
# texture mode with clouds and in grid mode, then ends them with Escape. Fails on any invalid
# read or write, any use of an uninitialised value, any lost block (definitely, indirectly or
# possibly), and any block still held at exit: the decoded pictures live in static storage,
# so the programs hold no heap block of their own at exit. Mesa's and Xlib's own findings
# are suppressed by tests/valgrind/mesa.supp. Logs go to build/valgrind/.
#
# The programs fly full screen (F) on a private 320x200 X server: a frame runs the same code
# as in the 1280x640 window, and under valgrind takes about 0.5 s instead of 2.5 s.
# Usage: scripts/valgrind.sh [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/private-x.sh
require_packages "${build_packages[@]}" "${display_packages[@]}" "${valgrind_packages[@]}"
frames=${1:-200}

cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target ornilo_cpp ornilo_c >/dev/null
mkdir -p build/valgrind
trap stop_private_x EXIT
start_private_x 320x200x24

memcheck=(valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes
          --leak-check=full --show-leak-kinds=all
          --errors-for-leak-kinds=definite,indirect,possible,reachable
          --suppressions=tests/valgrind/mesa.supp --keep-debuginfo=yes --num-callers=40)

runs=0
failures=0
# fly PROGRAM LETTERS: one run; prints a line of figures and counts a failure.
fly() {
  local name="$1-$2"
  local log=build/valgrind/$name.log console=build/valgrind/$name.out
  local started=$SECONDS
  runs=$((runs + 1))
  timeout --signal=KILL $((frames * 5 + 300)) \
    "${memcheck[@]}" --log-file="$log" "./$1/ornilo" "-$2" >"$console" 2>"$console.err" &
  local pid=$!
  local verdict=ok
  wait_for_lines "$console" "$frames" "$pid" $((frames * 5 + 120)) || verdict="too few frames"
  xdotool key Escape >/dev/null 2>&1 || true
  local status=0
  wait "$pid" || status=$?
  local reached kept
  reached=$(lines "$console")
  kept=$(grep -o 'still reachable: .*' "$log" | head -n1 || true)
  if [ "$verdict" = ok ]; then
    if [ "$status" -eq 99 ]; then
      verdict="memcheck errors"
    elif [ "$status" -ne 0 ]; then
      verdict="exit status $status"
    fi
  fi
  printf '%-10s %6d frames %5d s  %-45s %s\n' "$name" "$reached" $((SECONDS - started)) \
    "$(grep -o 'ERROR SUMMARY: [0-9]* errors' "$log" || echo 'no summary')" "$verdict"
  if [ "$verdict" != ok ]; then
    failures=$((failures + 1))
    echo "  see $log (${kept:-no leak summary})" >&2
  fi
}

for program in CPP C; do
  fly "$program" TCF
  fly "$program" GF
done
[ "$failures" -eq 0 ] && echo "valgrind: $runs runs of $frames frames, no error"
exit $((failures > 0))
