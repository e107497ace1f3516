#!/usr/bin/env bash
# Makes the replay's pictures in docs/ from the made-up flights of samples/flights (written by
# tools/sample/make_flights.py) over the shipped sample (samples/salish-sea.tif, heights
# lifted three times): replay-thermal.png, a frame of the second thermal with its overlays;
# replay.gif, that thermal and the glide after it from behind the glider; replay-gaggle.png,
# five pilots in that thermal. Run by hand from the repository root after a build
# (scripts/run.sh); needs ffmpeg, and no X server.
set -euo pipefail

cd "$(dirname -- "${BASH_SOURCE[0]}")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
replay=build/tools/ornilo_replay

build/tools/ornilo_datagen --dem samples/salish-sea.tif --out "$work/salish" --exaggeration 3 \
  --quiet >/dev/null

"$replay" --data "$work/salish" --track samples/flights/thermals.igc --view chase --at 700 \
  --shot docs/replay-thermal.png >/dev/null
"$replay" --data "$work/salish" --track samples/flights/thermals.igc --view chase --from 600 \
  --to 900 --speed 30 --fps 12 --size 640x320 --record "$work/replay.mp4" >/dev/null
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/replay.mp4" -vf \
  "fps=6,scale=400:-1:flags=lanczos,split[a][b];[a]palettegen=max_colors=48[p];[b][p]paletteuse=dither=bayer:bayer_scale=5" \
  docs/replay.gif
gaggle=()
for track in samples/flights/gaggle-*.igc; do gaggle+=(--track "$track"); done
"$replay" --data "$work/salish" "${gaggle[@]}" --follow 3 --view chase --at 720 \
  --shot docs/replay-gaggle.png >/dev/null
echo "wrote docs/replay-thermal.png, docs/replay.gif ($(stat -c %s docs/replay.gif) bytes)" \
  "and docs/replay-gaggle.png"
