#!/usr/bin/env bash
# Soak test: flies the CPP program in texture mode with clouds for FRAMES frames (default
# 20000) on a private X server, samples its resident memory (VmRSS, and the heap's share of
# it, RssAnon) and frame rate every STEP frames (default 1000), ends it with Escape and prints
# the figures.
#
# A leak keeps the heap rising to the end of the run; the GL driver's pools instead grow in a
# few steps until they reach their high-water mark, which can happen late in a long run. So
# the check looks at the second half of the samples: it fails when RssAnon sets a new high in
# more than half of them. It also fails when a frame of the last third of the run costs more
# than a third more processor time than a frame of the first third (the medians of their
# stretches; processor time, unlike the frame rate, barely moves with other load on the
# machine), or when the program does not end with status 0.
#
# --leak BYTES preloads tests/soak/leak.c, which keeps BYTES more bytes at every frame: the
# proof that the check catches a leak (the run must then fail).
# --memory-only leaves out the frame-cost check, for short runs: a minute or two is too short
# to tell a program that slows down from other work on the host, which has raised the
# processor time a frame by half for twenty seconds with nothing else of ours running.
# Usage: scripts/soak.sh [--leak BYTES] [--memory-only] [FRAMES [STEP]]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/private-x.sh
require_packages "${build_packages[@]}" "${display_packages[@]}"
leak_bytes=0
judge_cost=true
while [ $# -gt 0 ]; do
  case $1 in
    --leak) leak_bytes=$2; shift 2 ;;
    --memory-only) judge_cost=false; shift ;;
    *) break ;;
  esac
done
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
costs=()
# cpu_ms: the processor time the program and its threads have used, in milliseconds.
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / hz) }' "/proc/$flight/stat"; }
mark_cpu=$(cpu_ms)
heaps=()
printf '%8s %10s %10s %12s %12s\n' frame "VmRSS kB" "RssAnon kB" "frames/s" "cpu ms/frame"
printf '%8d %10d %10d %12s %12s\n' "$mark" "$base_rss" "$base_heap" - -
while [ "$mark" -lt "$frames" ]; do
  next=$((mark + step < frames ? mark + step : frames))
  wait_for_lines "$console" "$next" "$flight" 600 || { echo "soak: frames stopped at $(lines "$console")" >&2; exit 1; }
  time_now=$(now)
  rss=$(status_kb VmRSS)
  heap=$(status_kb RssAnon)
  rate=$(awk -v f=$((next - mark)) -v a="$mark_time" -v b="$time_now" 'BEGIN { print f / (b - a) }')
  rates+=("$rate")
  cpu=$(cpu_ms)
  cost=$(awk -v f=$((next - mark)) -v a="$mark_cpu" -v b="$cpu" 'BEGIN { print (b - a) / f }')
  costs+=("$cost")
  mark_cpu=$cpu
  heaps+=("$heap")
  printf '%8d %10d %10d %12.1f %12.2f\n' "$next" "$rss" "$heap" "$rate" "$cost"
  mark=$next
  mark_time=$time_now
done

xdotool key Escape
status=0
wait "$flight" || status=$?

# median FIRST COUNT VALUE...: the median of COUNT values from index FIRST on.
median() {
  local first=$1 count=$2
  shift 2
  local values=("$@")
  printf '%s\n' "${values[@]:$first:$count}" | sort -g | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'
}
third=$(( (${#rates[@]} + 2) / 3 ))
last_third=$((${#rates[@]} - third))
early=$(median 0 "$third" "${rates[@]}")
late=$(median "$last_third" "$third" "${rates[@]}")
early_cost=$(median 0 "$third" "${costs[@]}")
late_cost=$(median "$last_third" "$third" "${costs[@]}")

# New highs of the heap among the samples of the second half, each against every sample
# before it (from the first sample after the warm-up on).
half=$((${#heaps[@]} / 2))
late_count=$((${#heaps[@]} - half))
highs=$(printf '%s\n' "$base_heap" "${heaps[@]}" |
  awk -v from=$((half + 2)) 'NR == 1 || $1 > top { if (NR >= from && $1 > top) n++; top = $1 } END { print n + 0 }')

printf 'frames %d; RssAnon %d kB after %d frames, %d kB at the end, new highs in %d of the last %d samples\n' \
  "$(lines "$console")" "$base_heap" "$settle_frames" "${heaps[-1]}" "$highs" "$late_count"
printf 'per %d frames, medians of the first and the last third: %.1f and %.1f frames/s, %.2f and %.2f ms of processor time a frame\n' \
  "$step" "$early" "$late" "$early_cost" "$late_cost"
printf 'exit status %d\n' "$status"

verdict=0
[ $((2 * highs)) -le "$late_count" ] || { echo "soak: the heap keeps growing" >&2; verdict=1; }
if [ "$judge_cost" = true ]; then
  awk -v early="$early_cost" -v late="$late_cost" 'BEGIN { exit !(3 * late <= 4 * early) }' ||
    { echo "soak: frames grow dearer" >&2; verdict=1; }
fi
[ "$status" -eq 0 ] || { echo "soak: exit status $status" >&2; verdict=1; }
[ "$verdict" -eq 0 ] && echo "soak: passed"
exit "$verdict"
