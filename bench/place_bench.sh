#!/usr/bin/env bash
# Times `ornilo_datagen --place` against a local mirror served by a private nginx, beside
# GDAL's own gdalwarp of the same window over the same server. Builds in build-bench
# (Release), writes the mirror once (bench/place_mirror.cpp: four full-size 3600x3600
# elevation tiles around 47 N 11 E and one land-cover tile; kept in $MIRROR between runs),
# then for each size prints the wall time and peak memory of the whole command (cut, mesh,
# trees) and the bytes the server sent for the elevation and the land cover, and the same
# for gdalwarp of the elevation window (bilinear, GDAL's defaults otherwise).
#
#   bench/place_bench.sh                       20 and 100 km, three runs each
#   SIZES="20" REPEATS=5 bench/place_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
require_packages "${build_packages[@]}" libbenchmark-dev nginx-light gdal-bin time

sizes=${SIZES:-20 100}
repeats=${REPEATS:-3}
mirror=${MIRROR:-/tmp/ornilo-place-mirror}
build=build-bench
place=47,11
projection="+proj=aeqd +lat_0=47 +lon_0=11 +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs"

echo "Building in $build ..."
cmake -S . -B "$build" -DORNILO_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target ornilo_datagen ornilo_place_mirror >/dev/null
if [ ! -f "$mirror/lc/N45E009.tif" ]; then
  echo "Writing the mirror into $mirror ..."
  "$build/bench/ornilo_place_mirror" "$mirror" >/dev/null
fi

work=$(mktemp -d /tmp/ornilo-place-bench-XXXXXX)
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" && wait "$nginx_pid" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# nginx in the foreground, one process; another port when the one tried is taken.
start_nginx() {
  port=$1
  cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  log_format bytes '\$uri \$status \$body_bytes_sent';
  access_log $work/access.log bytes;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  server { listen 127.0.0.1:$port; root $mirror; }
}
CONF
  /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
  nginx_pid=$!
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$nginx_pid" 2>/dev/null || true
  nginx_pid=
  return 1
}
for _ in 1 2 3 4 5; do
  start_nginx $((30000 + RANDOM % 20000)) && break
done
[ -n "$nginx_pid" ] || { echo "nginx did not start: $work/error.log" >&2; exit 1; }
url=http://127.0.0.1:$port

# Bytes the server sent since line $1 of the access log, for paths starting with $2.
bytes_since() {
  tail -n +"$(($1 + 1))" "$work/access.log" | awk -v p="$2" 'index($1, p) == 1 { s += $3 } END { print s + 0 }'
}
log_lines() { wc -l < "$work/access.log"; }
megabytes() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }

printf '%-8s %-34s %9s %10s %14s %14s\n' size run seconds "peak MB" "elevation" "land cover"
for size in $sizes; do
  for run in $(seq "$repeats"); do
    out=$work/out-$size
    start=$(log_lines)
    /usr/bin/time -f "%e %M" -o "$work/time" "$build/tools/ornilo_datagen" --place "$place" \
      --size "$size" --out "$out" --quiet --dem-source "$url/dem/{lat}{lon}.tif" \
      --landcover-source "$url/lc/{lat}{lon}.tif" > "$work/report"
    read -r seconds kilobytes < "$work/time"
    printf '%-8s %-34s %9s %10d %14s %14s\n' "$size km" "ornilo_datagen --place (run $run)" \
      "$seconds" $((kilobytes / 1024)) "$(megabytes "$(bytes_since "$start" /dem/)")" \
      "$(megabytes "$(bytes_since "$start" /lc/)")"
  done
  sed -n 1,3p "$work/report" | sed 's/^/         /'

  side=$(gdalinfo "$out/source/dem.tif" | sed -n 's/^Size is \([0-9]*\), .*/\1/p')
  half=$((size * 500))
  for run in $(seq "$repeats"); do
    start=$(log_lines)
    /usr/bin/time -f "%e %M" -o "$work/time" gdalwarp -q -overwrite -t_srs "$projection" \
      -te -$half -$half $half $half -ts "$side" "$side" -r bilinear \
      /vsicurl/"$url"/dem/N46E010.tif /vsicurl/"$url"/dem/N46E011.tif \
      /vsicurl/"$url"/dem/N47E010.tif /vsicurl/"$url"/dem/N47E011.tif "$work/gdalwarp.tif"
    read -r seconds kilobytes < "$work/time"
    printf '%-8s %-34s %9s %10d %14s %14s\n' "$size km" "gdalwarp, elevation (run $run)" \
      "$seconds" $((kilobytes / 1024)) "$(megabytes "$(bytes_since "$start" /dem/)")" "-"
  done
done
