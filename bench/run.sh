#!/usr/bin/env bash
# Frame-time benchmark. Builds in build-bench (Release), then on a private virtual X server
# runs CPP/ornilo, C/ornilo and the reference renderer (bench/reference.cpp) in texture mode
# with clouds (-TC) and in grid mode (-G), on the shipped data and on generated terrains of
# 6,000, 21,600 and 60,000 vertices a layer. Each run draws FRAMES frames; every console line
# is timestamped as it arrives through a pipe, the first SKIP frame times are dropped, and
# Escape (xdotool) ends the program. Prints the frame times (median of the runs' medians,
# lowest min, highest max) with the ratio reference / program (the program's frame rate as a
# share of the reference's), checks that program and reference draw the same picture, and
# times the data-file reader against fscanf (bench/reader_bench.cpp).
#
#   bench/run.sh                 everything
#   FRAMES=300 SKIP=30 REPEATS=5 CASES="shipped 60000" bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/private-x.sh
require_packages "${build_packages[@]}" "${display_packages[@]}" "${bench_packages[@]}"

frames=${FRAMES:-200}
skip=${SKIP:-20}
repeats=${REPEATS:-3}
cases=${CASES:-shipped 6000 21600 60000}
build=build-bench

echo "Building in $build ..."
cmake -S . -B "$build" -DORNILO_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target ornilo_cpp ornilo_c ornilo_datagen \
  ornilo_reference ornilo_frameclock reader_bench >/dev/null

work=$(mktemp -d /tmp/ornilo-bench-XXXXXX)
cleanup() {
  stop_private_x
  rm -rf "$work"
}
trap cleanup EXIT

# Private copies: another build may replace CPP/ornilo or C/ornilo while this runs.
mkdir "$work/bin"
cp CPP/ornilo "$work/bin/CPP-ornilo"
cp C/ornilo "$work/bin/C-ornilo"
cp "$build/bench/ornilo_reference" "$build/bench/ornilo_frameclock" "$work/bin/"
declare -A program=(
  [reference]="$work/bin/ornilo_reference"
  [CPP]="$work/bin/CPP-ornilo"
  [C]="$work/bin/C-ornilo"
)
programs=(reference CPP C)
modes=(-TC -G)

# Grid cells per side for each terrain: 6 vertices a cell, about as many as a layer has.
declare -A grid_cells=([6000]=32 [21600]=60 [60000]=100)

# One working directory per data set, with both data trees and the shipped pictures.
make_data() {
  local name=$1 dir=$work/data/$1
  mkdir -p "$dir"
  if [ "$name" = shipped ]; then
    for tree in CPP C; do
      mkdir -p "$dir/$tree" && cp -r "$tree/DATA" "$tree/PIXEL" "$dir/$tree/"
    done
  else
    "$build/tools/ornilo_datagen" --out "$dir" --vertices "$name" --grid "${grid_cells[$name]}" \
      --no-pictures --seed 4
    for tree in CPP C; do cp -r "$tree/PIXEL" "$dir/$tree/"; done
  fi
}

# "forest/desert/sea, grid" vertex counts of a data set (one record a line).
describe_data() {
  local d=$work/data/$1
  printf '%s/%s/%s, grid %s' "$(wc -l <"$d/C/DATA/forest.fs")" "$(wc -l <"$d/C/DATA/desert.fs")" \
    "$(wc -l <"$d/C/DATA/seaoce.fs")" "$(wc -l <"$d/CPP/DATA/gridB.fs")"
}

for name in $cases; do make_data "$name"; done
# The programs compare the bytes of a file changed in the last two seconds at every frame;
# let the fresh files settle so that the steady state is measured.
sleep 2

start_private_x 1600x900x24

stop="xdotool mousemove 10 10 key Escape"
# Argument 0 "ornilo": ornilo takes option letters from every argument, its path included
# (an F in a temporary folder's name would make it full screen).
clock=("$work/bin/ornilo_frameclock" --argv0 ornilo)

# Prints "median min max" of one run's frame times in ms, or "failed".
measure() {
  local dir=$1 who=$2 mode=$3 out
  out=$("${clock[@]}" --frames "$frames" --skip "$skip" --cwd "$dir" \
    --timeout 600 --at "$frames" "$stop" -- "${program[$who]}" "$mode" 2>>"$work/errors") || true
  if [[ $out =~ ^[0-9.]+\ [0-9.]+\ [0-9.]+$ ]]; then echo "$out"; else echo failed; fi
}

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Load before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Frames a run: $frames (first $skip dropped), runs a cell: $repeats"
echo

for rep in $(seq "$repeats"); do
  for name in $cases; do
    for mode in "${modes[@]}"; do
      for who in "${programs[@]}"; do
        echo "$name $mode $who $(measure "$work/data/$name" "$who" "$mode")" >>"$work/runs"
      done
    done
  done
  echo "round $rep of $repeats done (load $(cut -d' ' -f1 /proc/loadavg))" >&2
done

# Median of the medians, lowest min, highest max of the runs of one cell.
cell() {
  awk -v n="$1" -v m="$2" -v w="$3" '
    $1 == n && $2 == m && $3 == w && $4 != "failed" {
      med[k++] = $4; if (lo == "" || $5 < lo) lo = $5; if ($6 > hi) hi = $6 }
    END {
      if (k == 0) { print "failed"; exit }
      for (i = 0; i < k; i++)
        for (j = i + 1; j < k; j++)
          if (med[j] < med[i]) { t = med[i]; med[i] = med[j]; med[j] = t }
      mid = k % 2 ? med[int(k / 2)] : (med[k / 2 - 1] + med[k / 2]) / 2
      printf "%.2f %.2f %.2f\n", mid, lo, hi }' "$work/runs"
}

echo "Frame times in ms: median [min-max]; ratio = reference median / program median"
echo
echo "| data (vertices forest/desert/sea, grid) | mode | reference |" \
  "CPP/ornilo | ratio | C/ornilo | ratio |"
echo "|---|---|---|---|---|---|---|"
for name in $cases; do
  for mode in "${modes[@]}"; do
    read -r ref_med ref_lo ref_hi <<<"$(cell "$name" "$mode" reference)"
    row="| $name ($(describe_data "$name")) | $mode | $ref_med [$ref_lo-$ref_hi]"
    for who in CPP C; do
      read -r med lo hi <<<"$(cell "$name" "$mode" "$who")"
      ratio=$(awk -v r="$ref_med" -v p="$med" \
        'BEGIN { if (r + 0 > 0 && p + 0 > 0) printf "%.2f", r / p; else print "-" }')
      row+=" | $med [$lo-$hi] | $ratio"
    done
    echo "$row |"
  done
done
echo
grep -m1 'renderer' "$work/errors" || true
if grep -qv 'renderer' "$work/errors"; then
  echo "Messages of the runs:"
  grep -v 'renderer' "$work/errors" | sort | uniq -c
fi
echo

# Same picture: a frame of each program on each data set, taken from the screen.
echo "Same picture as the reference (differing pixels of a 1280x640 frame):"
kept=$(mktemp -u /tmp/ornilo-bench-pictures-XXXXXX)
for name in $cases; do
  for mode in "${modes[@]}"; do
    line="  $name $mode:"
    for who in "${programs[@]}"; do
      shot="$work/$name$mode-$who.png"
      "${clock[@]}" --frames 40 --skip 5 --cwd "$work/data/$name" \
        --at 30 "xwd -root -silent | /usr/bin/convert xwd:- -crop 1280x640+2+2 +repage $shot" \
        --at 40 "$stop" -- "${program[$who]}" "$mode" >/dev/null 2>&1 || true
      [ "$who" = reference ] && continue
      reference="$work/$name$mode-reference.png"
      differing=$(/usr/bin/compare -metric AE "$shot" "$reference" null: 2>&1 || true)
      line+=" $who $differing"
      if [ "$differing" != 0 ]; then
        mkdir -p "$kept" && cp "$shot" "$reference" "$kept/"
      fi
    done
    echo "$line"
  done
done
[ -d "$kept" ] && echo "  the pictures that differ are kept in $kept"
echo

echo "Reader: records::loadFile + records::Scanner against fscanf, 100,000 records"
"$build/bench/reader_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/reader.csv" \
  --benchmark_out_format=csv 2>/dev/null | grep -E '_median|^Benchmark|^---'
for fields in 5 3; do
  awk -F, -v f="$fields" '
    $1 ~ "BM_Fscanf/fields:" f "_median" { fscanf = $4 }
    $1 ~ "BM_Scanner/fields:" f "_median" { scanner = $4 }
    END {
      if (scanner > 0)
        printf "reader speed-up over fscanf, %d numbers a record: %.1fx\n", f, fscanf / scanner
    }' \
    "$work/reader.csv"
done
echo "Load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
