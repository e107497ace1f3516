#!/usr/bin/env bash
# Builds everything and starts a texture-mode flight. With a display it opens the window
# there (Escape quits). Without one it flies for a few seconds on a private virtual X
# server, saves a screenshot as PNG and ends the program with Escape.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
require_packages "${build_packages[@]}"
[ -n "${DISPLAY:-}" ] || require_packages "${display_packages[@]}"
build_all build -DBUILD_TESTING=OFF >/dev/null

if [ -n "${DISPLAY:-}" ]; then
  exec ./CPP/ornilo -T "$@"
fi

screenshot=${SCREENSHOT:-$PWD/ornilo-flight.png}
fly_options=(--options -T)
for argument in "$@"; do fly_options+=(--options "$argument"); done
tools/fly --private "${fly_options[@]}" >/dev/null <<EOF
hold space 2     # forward along the valley
key Left 5       # bank a little
wait 1
shot $screenshot
EOF
echo "Flew for a few seconds on a virtual display; screenshot saved to $screenshot"
