#!/usr/bin/env bash
# Builds everything and starts a texture-mode flight. With a display it opens the window
# there (Escape quits). Without one it flies for a few seconds on a private virtual X
# server, saves a screenshot as PNG and ends the program with Escape.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
require_packages "${build_packages[@]}"
[ -n "${DISPLAY:-}" ] || require_packages "${display_packages[@]}"
build_all build >/dev/null

if [ -n "${DISPLAY:-}" ]; then
  exec ./CPP/ornilo -T "$@"
fi

screenshot=${SCREENSHOT:-$PWD/ornilo-flight.png}
xvfb_out=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x640x24 -nolisten tcp 3>"$xvfb_out" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$xvfb_out"' EXIT
for _ in $(seq 100); do [ -s "$xvfb_out" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$xvfb_out")"

./CPP/ornilo -T "$@" >/dev/null &
flight=$!
sleep 4
xwd -root -silent | /usr/bin/convert xwd:- "$screenshot"
xdotool mousemove 100 100 key Escape
wait $flight
echo "Flew for 4 seconds on a virtual display; screenshot saved to $screenshot"
