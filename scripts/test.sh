#!/usr/bin/env bash
# The one test command. Installs what it lacks, then:
#   1. builds both programs and every test into build/ and runs the tests;
#   2. builds them again with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
#      and runs every test on that build (tests/sanitizer/env.sh sets the options).
# With --deep, or when CI=true, it then runs the deep steps as well:
#   3. builds the libFuzzer targets with clang into build-fuzz/ and fuzzes the record reader
#      the picture decoder and the elevation import for FUZZ_SECONDS each (default 60; 0 skips this step);
#   4. runs both programs under valgrind for VALGRIND_FRAMES frames in each mode (default
#      200; 0 skips this step);
#   5. flies the CPP program for SOAK_FRAMES frames (default 3000, at least 2100; 0 skips) with
#      scripts/soak.sh --memory-only (heap and exit status), which must pass, then again with
#      a deliberate leak of 1 KB a frame, which the soak check must catch.
# Tests that need a display start their own virtual X server. Ends with the line
# "ci: N passed, M failed" (test cases from ctest's result files, plus fuzz targets, valgrind
# runs and soak runs) and status 1 when anything failed.
# Usage: scripts/test.sh [--deep]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

deep=false
[ "${CI:-}" = true ] && deep=true
for argument in "$@"; do
  case $argument in
    --deep) deep=true ;;
    -h|--help) sed -n '2,/^# Usage/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "test.sh: unknown argument '$argument' (try --help)" >&2; exit 2 ;;
  esac
done
fuzz_seconds=${FUZZ_SECONDS:-60}
valgrind_frames=${VALGRIND_FRAMES:-200}
soak_frames=${SOAK_FRAMES:-3000}

needed=("${build_packages[@]}" "${test_packages[@]}")
[ "$deep" = false ] || needed+=("${fuzz_packages[@]}" "${valgrind_packages[@]}")
require_packages "${needed[@]}"

started=$SECONDS
step() { printf '\n==== %s (at %d s)\n' "$1" $((SECONDS - started)); }

# Each ctest run writes its results as JUnit XML into this folder; the totals come from there.
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
passed=0  # fuzz targets, valgrind and soak runs; the ctest cases are counted from their results
failed=0

# run_ctest BUILD-DIR: runs that build's tests; a failing test does not stop the script.
run_ctest() {
  ctest --test-dir "$1" --output-on-failure -j2 --timeout 600 \
    --output-junit "$results/$(basename "$1").xml" || true
}

step "Build and tests"
build_all build -DBUILD_TESTING=ON
run_ctest build

step "Sanitizer build and tests"
build_all build-asan -DBUILD_TESTING=ON -DORNILO_SANITIZE=ON
(
  source tests/sanitizer/env.sh build-asan
  run_ctest build-asan
)

# fuzz_stat LOG NAME: one of the final figures libFuzzer wrote to LOG.
fuzz_stat() { sed -n "s/^stat::$2: *//p" "$1"; }

# fuzz TARGET ARGUMENT...: fuzzes for fuzz_seconds from the corpus kept in build-fuzz and the
# input folders among the arguments (the rest are libFuzzer flags); new inputs go to that
# corpus, a crashing one to build-fuzz/artifacts/.
fuzz() {
  local target=$1
  shift
  local corpus=build-fuzz/corpus/$target log=build-fuzz/$target.log
  mkdir -p "$corpus" build-fuzz/artifacts
  local status=0
  "build-fuzz/fuzz/$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" "$corpus" "$@" \
    >"$log" 2>&1 || status=$?
  echo "$target: $(fuzz_stat "$log" number_of_executed_units) inputs in $fuzz_seconds s," \
    "$(fuzz_stat "$log" new_units_added) added to the corpus," \
    "peak $(fuzz_stat "$log" peak_rss_mb) MB, exit status $status"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "$target failed: replay with build-fuzz/fuzz/$target build-fuzz/artifacts/$target-*" >&2
    failed=$((failed + 1))
    return 0
  fi
  passed=$((passed + 1))
}

fuzz_step() {
  step "Fuzzing, $fuzz_seconds s a target"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DORNILO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-fuzz -j"$(nproc)" --target records_fuzz picture_fuzz raster_fuzz track_fuzz
  fuzz records_fuzz fuzz/seeds/records
  # libpng's warnings on stderr would fill the log; the fuzzer keeps its own output.
  fuzz picture_fuzz fuzz/seeds/picture tests/data/pngcorpus -dict=fuzz/picture.dict \
    -close_fd_mask=2
  fuzz raster_fuzz fuzz/seeds/raster
  fuzz track_fuzz fuzz/seeds/track
}

valgrind_step() {
  step "Valgrind, $valgrind_frames frames a run"
  local runs=4
  if scripts/valgrind.sh "$valgrind_frames"; then
    passed=$((passed + runs))
  else
    failed=$((failed + 1))
  fi
}

soak_step() {
  step "Soak, $soak_frames frames, then with a deliberate leak"
  local step_frames=250
  if scripts/soak.sh --memory-only "$soak_frames" "$step_frames"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
  local proof
  proof=$(scripts/soak.sh --leak 1024 --memory-only "$soak_frames" "$step_frames" 2>&1) || true
  if grep -q "soak: the heap keeps growing" <<<"$proof"; then
    grep "new highs" <<<"$proof"
    echo "soak with a leak of 1024 bytes a frame: caught"
    passed=$((passed + 1))
  else
    printf '%s\n' "$proof"
    echo "soak with a leak of 1024 bytes a frame: not caught" >&2
    failed=$((failed + 1))
  fi
}

# ---------------------------------------------------------------------------------------
# Deep steps: run with --deep or CI=true, after the two test runs. Each step adds what it
# ran to `passed` and `failed`.
deep_steps() {
  [ "$fuzz_seconds" -gt 0 ] && fuzz_step
  [ "$valgrind_frames" -gt 0 ] && valgrind_step
  [ "$soak_frames" -gt 0 ] && soak_step
  return 0
}
# ---------------------------------------------------------------------------------------

[ "$deep" = false ] || deep_steps

step "Done"
# junit_count ELEMENT: how many ELEMENT elements the ctest result files hold.
junit_count() { { cat "$results"/*.xml 2>/dev/null || true; } | awk -v tag="<$1[ />]" '{ n += gsub(tag, "") } END { print n + 0 }'; }
cases=$(junit_count testcase)
case_failures=$(junit_count failure)
case_skips=$(junit_count skipped)
[ "$case_skips" -eq 0 ] || echo "$case_skips test cases skipped"
passed=$((passed + cases - case_failures - case_skips))
failed=$((failed + case_failures))
echo "ci: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
