# Sourced by every script that flies the programs without a screen (tools/fly, the soak and
# valgrind runs, the frame-time benchmark): the one place that starts and stops a private
# virtual X server, and counts the frames a program reports.
#
# The programs print one console line a frame (WIN/flavour.h): the number of complete lines
# of a program's standard output is the number of frames it has drawn.

private_x_pid=

# start_private_x SCREEN: starts Xvfb with one screen SCREEN (as Xvfb takes it, e.g.
# 320x200x24) on a free display, exports DISPLAY and sets private_x_pid. The caller stops it
# with stop_private_x, usually from its EXIT trap. Returns 1 with a message when the server
# does not start.
start_private_x() {
  local number_file tries
  number_file=$(mktemp)
  # -noreset: the server would otherwise reset when its first client leaves, and a program
  # connecting at that moment would find no server.
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
  private_x_pid=$!
  for ((tries = 0; tries < 200; tries++)); do
    [ -s "$number_file" ] && break
    kill -0 "$private_x_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$number_file" ]; then
    rm -f "$number_file"
    stop_private_x
    echo "the virtual X server (Xvfb) did not start" >&2
    return 1
  fi
  DISPLAY=":$(head -n1 "$number_file")"
  export DISPLAY
  rm -f "$number_file"
}

# stop_private_x: stops the server start_private_x started, if any.
stop_private_x() {
  [ -n "$private_x_pid" ] || return 0
  kill "$private_x_pid" 2>/dev/null || true
  wait "$private_x_pid" 2>/dev/null || true
  private_x_pid=
}

# lines FILE: the number of complete lines in FILE: the frames a program has reported.
lines() { wc -l <"$1"; }

# wait_for_lines FILE COUNT PID SECONDS: waits until FILE holds COUNT lines; false when PID
# ends or SECONDS pass first.
wait_for_lines() {
  local deadline=$((SECONDS + $4))
  while [ "$(lines "$1")" -lt "$2" ]; do
    kill -0 "$3" 2>/dev/null || return 1
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
