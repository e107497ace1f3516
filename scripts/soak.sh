#!/usr/bin/env bash
# Soak test: flies the CPP program in texture mode with clouds for FRAMES frames (default
# 20000) on a private X server, samples its resident memory (VmRSS, and the heap's share of
# it, RssAnon) and frame rate every STEP frames (default 1000), ends it with Escape and prints
# the figures.
#
# A leak keeps the heap rising to the end of the run; the GL driver's pools instead grow in a
# few steps until they reach their high-water mark, which can happen late in a long run. So
# the check looks at the second half of the samples: it fails when RssAnon sets a new high in
# more than half of them. It also fails when the last third of the run is more than a quarter
# slower than the first third (the medians of their stretches; other load on the machine shows
# as single slow stretches), or when the program does not end with status 0.
#
# --leak BYTES preloads tests/soak/leak.c, which keeps BYTES more bytes at every frame: the
# proof that the check catches a leak (the run must then fail).
# Usage: scripts/soak.sh [--leak BYTES] [FRAMES [STEP]]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/private-x.sh
require_packages "${build_packages[@]}" "${display_packages[@]}"
leak_bytes=0
if [ "${1:-}" = --leak ]; then
  leak_bytes=$2
  shift 2
fi
frames=${1:-20000}
step=${2:-1000}
readonly settle_frames=100
readonly least_samples=8

samples=$(((frames - settle_frames) / step))
if [ "$samples" -lt "$least_samples" ]; then
  echo "soak: $frames frames at a step of $step give $samples samples; at least $least_samples needed" >&2
  exit 2
fi

cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target ornilo_cpp >/dev/null
preload=()
if [ "$leak_bytes" -gt 0 ]; then
  cc -shared -fPIC -O2 -o build/soak-leak.so tests/soak/leak.c -ldl
  preload=(env LD_PRELOAD="$PWD/build/soak-leak.so" ORNILO_LEAK_BYTES="$leak_bytes")
  echo "soak: with a deliberate leak of $leak_bytes bytes a frame"
fi

console=$(mktemp)
trap 'kill "${flight:-}" 2>/dev/null || true; stop_private_x; rm -f "$console"' EXIT
start_private_x 1280x1024x24

"${preload[@]}" ./CPP/ornilo -TC >"$console" &
flight=$!
status_kb() { awk -v field="$1:" '$1 == field { print $2 }' "/proc/$flight/status"; }
now() { date +%s.%N; }

wait_for_lines "$console" "$settle_frames" "$flight" 120 || { echo "soak: no frames" >&2; exit 1; }
base_rss=$(status_kb VmRSS)
base_heap=$(status_kb RssAnon)
mark=$settle_frames
mark_time=$(now)
rates=()
heaps=()
printf '%8s %10s %10s %12s\n' frame "VmRSS kB" "RssAnon kB" "frames/s"
printf '%8d %10d %10d %12s\n' "$mark" "$base_rss" "$base_heap" -
while [ "$mark" -lt "$frames" ]; do
  next=$((mark + step < frames ? mark + step : frames))
  wait_for_lines "$console" "$next" "$flight" 600 || { echo "soak: frames stopped at $(lines "$console")" >&2; exit 1; }
  time_now=$(now)
  rss=$(status_kb VmRSS)
  heap=$(status_kb RssAnon)
  rate=$(awk -v f=$((next - mark)) -v a="$mark_time" -v b="$time_now" 'BEGIN { print f / (b - a) }')
  rates+=("$rate")
  heaps+=("$heap")
  printf '%8d %10d %10d %12.1f\n' "$next" "$rss" "$heap" "$rate"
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

# New highs of the heap among the samples of the second half, each against every sample
# before it (from the first sample after the warm-up on).
half=$((${#heaps[@]} / 2))
late_count=$((${#heaps[@]} - half))
highs=$(printf '%s\n' "$base_heap" "${heaps[@]}" |
  awk -v from=$((half + 2)) 'NR == 1 || $1 > top { if (NR >= from && $1 > top) n++; top = $1 } END { print n + 0 }')

printf 'frames %d; RssAnon %d kB after %d frames, %d kB at the end, new highs in %d of the last %d samples\n' \
  "$(lines "$console")" "$base_heap" "$settle_frames" "${heaps[-1]}" "$highs" "$late_count"
printf 'frame rate per %d frames: median of the first third %.1f, of the last third %.1f frames/s\n' \
  "$step" "$early" "$late"
printf 'exit status %d\n' "$status"

verdict=0
[ $((2 * highs)) -le "$late_count" ] || { echo "soak: the heap keeps growing" >&2; verdict=1; }
awk -v early="$early" -v late="$late" 'BEGIN { exit !(4 * late >= 3 * early) }' ||
  { echo "soak: the frame rate fell" >&2; verdict=1; }
[ "$status" -eq 0 ] || { echo "soak: exit status $status" >&2; verdict=1; }
[ "$verdict" -eq 0 ] && echo "soak: passed"
exit "$verdict"
