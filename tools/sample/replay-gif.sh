#!/usr/bin/env bash
# Makes docs/replay.gif, the picture of "Relive a flight": a made-up track, an hour's flight
# north over Haro Strait from the Strait of Juan de Fuca, then west towards Vancouver
# Island, replayed over the shipped sample (samples/salish-sea.tif) and recorded by
# ornilo_replay off screen, then cut to a small GIF. Run by hand from the repository root
# after a build (scripts/run.sh); needs ffmpeg, and no X server.
set -euo pipefail

cd "$(dirname -- "${BASH_SOURCE[0]}")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build/tools/ornilo_datagen --dem samples/salish-sea.tif --out "$work/salish" --quiet >/dev/null

# Fixes every five minutes, heights in metres above the sea.
fixes=(
  "48.200 -123.150 1200 10:00:00"
  "48.290 -123.160 1300 10:05:00"
  "48.380 -123.170 1400 10:10:00"
  "48.470 -123.180 1500 10:15:00"
  "48.560 -123.190 1600 10:20:00"
  "48.645 -123.215 1700 10:25:00"
  "48.715 -123.270 1750 10:30:00"
  "48.765 -123.345 1800 10:35:00"
  "48.795 -123.435 1800 10:40:00"
  "48.810 -123.530 1800 10:45:00"
  "48.820 -123.630 1800 10:50:00"
  "48.830 -123.730 1800 10:55:00"
  "48.840 -123.830 1800 11:00:00"
)
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<gpx version="1.1" creator="ornilo replay-gif" xmlns="http://www.topografix.com/GPX/1/1">'
  echo '<trk><name>Haro Strait</name><trkseg>'
  for fix in "${fixes[@]}"; do
    read -r lat lon ele time <<<"$fix"
    echo "<trkpt lat=\"$lat\" lon=\"$lon\"><ele>$ele</ele><time>2024-06-01T${time}Z</time></trkpt>"
  done
  echo '</trkseg></trk></gpx>'
} >"$work/flight.gpx"

build/tools/ornilo_replay --data "$work/salish" --track "$work/flight.gpx" --speed 450 \
  --record "$work/replay.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/replay.mp4" -vf \
  "fps=8,scale=400:-1:flags=lanczos,split[a][b];[a]palettegen=max_colors=48[p];[b][p]paletteuse=dither=bayer:bayer_scale=5" \
  docs/replay.gif
echo "wrote docs/replay.gif ($(stat -c %s docs/replay.gif) bytes)"
