#!/usr/bin/env bash
# Soak test: flies the CPP program in texture mode with clouds for FRAMES frames (default
# 20000) on a private X server, samples its resident memory (VmRSS, and the heap's share of
# it, RssAnon) and frame rate every STEP frames, ends it with Escape and prints the figures.
# Fails when resident memory grows by 1 MB or more after the first 100 frames, when the last
# third of the run is more than a quarter slower than the first third (the medians of their
# stretches; other load on the machine shows as single slow stretches), or when the program
# does not end with status 0.
# Usage: scripts/soak.sh [FRAMES [STEP]]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/private-x.sh
require_packages "${build_packages[@]}" "${display_packages[@]}"
frames=${1:-20000}
step=${2:-1000}
readonly settle_frames=100
readonly growth_limit_kb=1024

cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target ornilo_cpp >/dev/null
start_private_x 1280x1024x24
console=$(mktemp)
trap 'kill "${flight:-}" "$private_x_pid" 2>/dev/null || true; rm -f "$console"' EXIT

./CPP/ornilo -TC >"$console" &
flight=$!
status_kb() { awk -v field="$1:" '$1 == field { print $2 }' "/proc/$flight/status"; }
now() { date +%s.%N; }

wait_for_lines "$console" "$settle_frames" "$flight" 120 || { echo "soak: no frames" >&2; exit 1; }
base_rss=$(status_kb VmRSS)
largest_rss=$base_rss
mark=$settle_frames
mark_time=$(now)
rates=()
printf '%8s %10s %10s %10s %12s\n' frame "VmRSS kB" "growth kB" "RssAnon kB" "frames/s"
printf '%8d %10d %10d %10d %12s\n' "$mark" "$base_rss" 0 "$(status_kb RssAnon)" -
while [ "$mark" -lt "$frames" ]; do
  next=$((mark + step < frames ? mark + step : frames))
  wait_for_lines "$console" "$next" "$flight" 600 || { echo "soak: frames stopped at $(lines "$console")" >&2; exit 1; }
  time_now=$(now)
  rss=$(status_kb VmRSS)
  [ "$rss" -gt "$largest_rss" ] && largest_rss=$rss
  rate=$(awk -v f=$((next - mark)) -v a="$mark_time" -v b="$time_now" 'BEGIN { print f / (b - a) }')
  rates+=("$rate")
  printf '%8d %10d %10d %10d %12.1f\n' "$next" "$rss" $((rss - base_rss)) "$(status_kb RssAnon)" "$rate"
  mark=$next
  mark_time=$time_now
done

xdotool key Escape
status=0
wait "$flight" || status=$?

# median FIRST COUNT: the median of COUNT rates from index FIRST on.
median() { printf '%s\n' "${rates[@]:$1:$2}" | sort -g | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'; }
third=$(( (${#rates[@]} + 2) / 3 ))
early=$(median 0 "$third")
late=$(median $((${#rates[@]} - third)) "$third")
growth=$((largest_rss - base_rss))
printf 'frames %d, resident memory after %d frames %d kB, largest %d kB (growth %d kB)\n' \
  "$(lines "$console")" "$settle_frames" "$base_rss" "$largest_rss" "$growth"
printf 'frame rate per %d frames: median of the first third %.1f, of the last third %.1f frames/s\n' \
  "$step" "$early" "$late"
printf 'exit status %d\n' "$status"

verdict=0
[ "$growth" -lt "$growth_limit_kb" ] || { echo "soak: resident memory grew by $growth kB" >&2; verdict=1; }
awk -v early="$early" -v late="$late" 'BEGIN { exit !(4 * late >= 3 * early) }' ||
  { echo "soak: the frame rate fell" >&2; verdict=1; }
[ "$status" -eq 0 ] || { echo "soak: exit status $status" >&2; verdict=1; }
[ "$verdict" -eq 0 ] && echo "soak: passed"
exit "$verdict"
