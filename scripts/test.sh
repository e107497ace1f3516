#!/usr/bin/env bash
# The one test command. Installs what it lacks, then:
#   1. builds both programs and every test into build/ and runs the tests;
#   2. builds them again with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
#      and runs every test on that build (tests/sanitizer/env.sh sets the options);
#   3. builds the libFuzzer targets with clang into build-fuzz/ and fuzzes the record reader
#      and the picture decoder for FUZZ_SECONDS each (default 60; 0 skips this step);
#   4. runs both programs under valgrind for VALGRIND_FRAMES frames in each mode (default
#      200; 0 skips this step).
# Tests that need a display start their own virtual X server. Ends with a line of totals.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
fuzz_seconds=${FUZZ_SECONDS:-60}
valgrind_frames=${VALGRIND_FRAMES:-200}

check_packages=(clang libclang-rt-dev llvm valgrind)
require_packages "${build_packages[@]}" "${test_packages[@]}" "${check_packages[@]}"

started=$SECONDS
step() { printf '\n==== %s (at %d s)\n' "$1" $((SECONDS - started)); }

# Every ctest run's output also goes to one log, whose closing lines give the totals.
ctest_log=$(mktemp)
trap 'rm -f "$ctest_log"' EXIT
run_ctest() {
  ctest --test-dir "$1" --output-on-failure -j2 --timeout 600 | tee -a "$ctest_log"
}
passed=0  # fuzz targets and valgrind runs, besides the ctest runs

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
    return "$status"
  fi
  passed=$((passed + 1))
}

if [ "$fuzz_seconds" -gt 0 ]; then
  step "Fuzzing, $fuzz_seconds s a target"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DORNILO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-fuzz -j"$(nproc)" --target records_fuzz picture_fuzz
  fuzz records_fuzz fuzz/seeds/records
  pictures=(fuzz/seeds/picture tests/data/pngcorpus)
  # libpng's warnings on stderr would fill the log; the fuzzer keeps its own output.
  fuzz picture_fuzz "${pictures[@]}" -dict=fuzz/picture.dict -close_fd_mask=2
fi

if [ "$valgrind_frames" -gt 0 ]; then
  step "Valgrind, $valgrind_frames frames a run"
  scripts/valgrind.sh "$valgrind_frames"
  passed=$((passed + 4))
fi

step "Done"
ctest_total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$ctest_log" | awk '{ n += $1 } END { print n + 0 }')
ctest_failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of [0-9]*$/\1/p' "$ctest_log" | awk '{ n += $1 } END { print n + 0 }')
echo "ci: $((passed + ctest_total - ctest_failed)) passed, $ctest_failed failed"
