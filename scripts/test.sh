#!/usr/bin/env bash
# Builds both programs and every test, then runs the tests. Tests that need a display start
# their own virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
require_packages "${build_packages[@]}" "${test_packages[@]}"
build_all build -DBUILD_TESTING=ON
ctest --test-dir build --output-on-failure -j2 --timeout 600
