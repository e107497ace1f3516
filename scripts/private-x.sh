# Sourced by the scripts that fly the programs without a screen: starts a private virtual X
# server and points DISPLAY at it; it stops when the script exits.

# start_private_x SCREEN: SCREEN as Xvfb takes it, e.g. 320x200x24.
start_private_x() {
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  private_x_pid=$!
  trap 'kill "$private_x_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 200); do [ -s "$number_file" ] && break; sleep 0.05; done
  [ -s "$number_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$number_file")"
  rm -f "$number_file"
}

# lines FILE: the number of complete lines in FILE, one per frame for a program's console.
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
