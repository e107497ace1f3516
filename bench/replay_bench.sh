#!/usr/bin/env bash
# The replay's speed against the program's own, on one world: the shipped sample with its
# heights lifted three times, and made-up tracks over it (samples/flights/thermals.igc, and
# long ones written here: 36,000 fixes, and 50 of 10,000). Builds in build-bench (Release).
# Prints, with the machine's load:
#   - the program's frame time (CPP/ornilo -T on a private X server, its own fps report);
#   - a recording's time a frame at 1280x640 and 25 fps, encoding included, without and with
#     the overlays, for the 780-fix, the 36,000-fix and 50 tracks of 10,000 fixes, and its
#     time against the video's length; then the drawing alone (the frames read back and
#     thrown away by a stand-in for ffmpeg), which is what the overlays cost;
#   - the window's frame rate (its --log rows a second) against the program's;
#   - the load time (--summary-only) of 100, 36,000 and 50 x 10,000 fixes.
#   bench/replay_bench.sh        (FRAMES=250 by default: the frames a recording measures)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/private-x.sh
require_packages "${build_packages[@]}" "${display_packages[@]}"

frames=${FRAMES:-250}
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target ornilo_cpp ornilo_datagen ornilo_replay >/dev/null
replay=$PWD/$build/tools/ornilo_replay
program=$PWD/CPP/ornilo

work=$(mktemp -d /tmp/ornilo-replay-bench-XXXXXX)
cleanup() {
  stop_private_x
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/ornilo_datagen" --dem samples/salish-sea.tif --out "$work/world" --exaggeration 3 \
  --quiet >/dev/null

# long_igc FILE FIXES EAST NORTH PILOT: a fix a second circling over the island, a loop of
# 2 km every 10 minutes, from (EAST, NORTH) metres off the sample flights' start.
long_igc() {
  awk -v fixes="$2" -v e0="$3" -v n0="$4" -v pilot="$5" 'BEGIN {
    printf "AXXXORN bench\r\nHFDTE150624\r\nHFPLTPILOT:%s\r\n", pilot
    for (i = 0; i < fixes; i++) {
      a = 6.283185307 * i / 600; t = 6 * 3600 + i
      lat = 48.80 + (n0 + 1000 * sin(a)) / 111200; lon = -123.90 + (e0 + 1000 * cos(a)) / 73300
      lm = int(lat * 60000 + 0.5); om = int(-lon * 60000 + 0.5); h = 1500 + 300 * sin(a / 7)
      printf "B%02d%02d%02d%02d%05dN%03d%05dWA%05d%05d\r\n", int(t / 3600) % 24, int(t / 60) % 60,
        t % 60, int(lm / 60000), lm % 60000, int(om / 60000), om % 60000, h, h
    } }' >"$1"
}
long_igc "$work/long.igc" 36000 0 0 long
long_igc "$work/short.igc" 100 0 0 short
group=()
for i in $(seq 1 50); do
  long_igc "$work/group-$i.igc" 10000 $(((i % 10) * 40)) $((i / 10 * 40)) "pilot $i"
  group+=(--track "$work/group-$i.igc")
done

now() { date +%s.%N; }
# ms_a_frame SECONDS FRAMES
ms_a_frame() { awk -v s="$1" -v f="$2" 'BEGIN { printf "%.1f", 1000 * s / f }'; }

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Load before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

start_private_x 1600x900x24
console=$work/console
(cd "$work/world" && exec -a ornilo "$program" -T >"$console") &
pid=$!
sleep 12
kill "$pid"
wait "$pid" 2>/dev/null || true
fps=$(tail -n 1 "$console" | sed -n 's/.* \([0-9.]*\) fps.*/\1/p')
program_ms=$(awk -v f="$fps" 'BEGIN { printf "%.1f", 1000 / f }')
echo "program: $fps fps, $program_ms ms a frame"

# A stand-in for ffmpeg that reads the frames and keeps none: the replay's drawing alone.
mkdir "$work/discard"
printf '#!/bin/sh\nexec cat >/dev/null\n' >"$work/discard/ffmpeg"
chmod +x "$work/discard/ffmpeg"

# record LABEL OVERLAY TRACK-ARGUMENTS...: $frames frames at 1280x640, 25 fps, encoded and
# then drawn alone.
record() {
  local label=$1 overlay=$2
  shift 2
  local t0 t1 ms path how
  for how in encoded drawn; do
    path=$PATH
    [ "$how" = encoded ] || path=$work/discard:$PATH
    t0=$(now)
    PATH=$path "$replay" --data "$work/world" "$@" --record "$work/v.mp4" --overlay "$overlay" \
      --speed 1 --to "$(awk -v f="$frames" 'BEGIN { print (f - 1) / 25 }')" >/dev/null
    t1=$(now)
    ms=$(ms_a_frame "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$frames")
    echo "record $label, overlays $overlay, $how: $ms ms a frame," \
      "$(awk -v m="$ms" -v p="$program_ms" 'BEGIN { printf "%.2f", m / p }') times the program's," \
      "$(awk -v m="$ms" 'BEGIN { printf "%.2f", m / 40 }') of the video's length"
  done
}
record "780 fixes" none --track samples/flights/thermals.igc
record "780 fixes" all --track samples/flights/thermals.igc
record "36,000 fixes" none --track "$work/long.igc"
record "36,000 fixes" all --track "$work/long.igc"
record "1 track of 10,000 fixes" none --track "$work/group-1.igc"
record "1 track of 10,000 fixes" all --track "$work/group-1.igc"
record "50 tracks of 10,000 fixes" none "${group[@]}"
record "50 tracks of 10,000 fixes" all "${group[@]}"

# The window at real time for 10 s: its log has a row a frame.
("$replay" --data "$work/world" --track samples/flights/thermals.igc --speed 1 \
  --log "$work/window.csv" >/dev/null) &
pid=$!
sleep 12
kill "$pid"
wait "$pid" 2>/dev/null || true
rows=$(($(wc -l <"$work/window.csv") - 1))
echo "window: $(awk -v r="$rows" 'BEGIN { printf "%.1f", r / 12 }') frames a second" \
  "(about: it starts within the 12 s), $(awk -v r="$rows" -v f="$fps" 'BEGIN { printf "%.2f", r / 12 / f }') of the program's"

# load LABEL TRACK-ARGUMENTS...: the median of five --summary-only runs.
load() {
  local label=$1
  shift
  local times=() t0 t1
  for _ in 1 2 3 4 5; do
    t0=$(now)
    "$replay" --data "$work/world" "$@" --summary-only >/dev/null
    t1=$(now)
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
  done
  echo "load $label: $(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p) s"
}
load "100 fixes" --track "$work/short.igc"
load "36,000 fixes" --track "$work/long.igc"
load "50 tracks of 10,000 fixes" "${group[@]}"
