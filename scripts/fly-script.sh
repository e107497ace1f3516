# Sourced by tools/fly (ornilo-fly): the key script, its one home. The help's part that
# describes it, the parser that checks the whole script before the program starts, and the
# commands that play it to the window (keys and holds through xdotool, shots through xwd,
# videos through ffmpeg).
#
# fly provides what they act on: `me`, `fail`, `usage_error`, `script`, `program_running`,
# `ended_early`, `on_private_display`, the program's `console_file` and `window`, the
# `temporary` files it removes at exit, `startup_seconds` and `ending_seconds`.

readonly repeat_rate=25 # key repeats a second while a key is held

# The key script's part of fly's help.
fly_script_help() {
  cat <<EOF2
Key script: one command a line; blank lines and text from a # on are ignored.
  key NAME [COUNT]  press and release key NAME COUNT times (default 1); NAME is
                    an xdotool key name: Up Down Left Right e q a d w s b space
                    x y m n F1 F2 F3 F4 Escape
  hold NAME SECONDS
                    hold key NAME down for SECONDS, then release it; the key
                    repeats as a held key does (on your display: $repeat_rate
                    presses a second)
  wait SECONDS      let the program fly on for SECONDS
  shot FILE         save the window as a PNG picture in FILE, the rest of the
                    line (relative to the current directory, not to the data
                    root; its folder must exist); it first waits for the keys
                    sent before it to show
  record FILE SECONDS
                    record the window as a video of SECONDS seconds at 25
                    frames a second with ffmpeg (x11grab), MP4 (H.264) or WebM
                    (VP9) by FILE's extension (.mp4, .webm; FILE without
                    blanks, its folder must exist). The recording runs in the
                    background while the script goes on; a second record waits
                    for the first to end, and $me waits for the last one before
                    it ends the program.
A press and a release both move the view: one "key Left" rolls by 0.4 degrees.
After the last command $me ends the program with Escape; a script may press
Escape itself as its last command (a command after it finds the program gone
and fails).
EOF2
}

# ---------------------------------------------------------------------------------------
# The script, read and checked whole before the program starts.

commands=()      # the checked commands, one a line, without comments
command_lines=() # the script line of each command

is_seconds() { [[ $1 =~ ^([0-9]+(\.[0-9]*)?|\.[0-9]+)$ ]]; }
is_count() { [[ $1 =~ ^[1-9][0-9]{0,3}$ ]]; }

# The file of a shot command: everything after the word shot, so it may hold blanks.
shot_file() {
  local file=${1#*shot}
  file=${file#"${file%%[![:space:]]*}"}
  echo "${file%"${file##*[![:space:]]}"}"
}

seconds_error() { echo "$1 SECONDS must be a number like 2 or 0.5, not '$2'"; }

# Checks one command; prints what is wrong with it, or nothing.
command_error() {
  local line=$1
  local -a words
  read -r -a words <<<"$line"
  case ${words[0]} in
    key)
      [[ ${#words[@]} -eq 2 || ${#words[@]} -eq 3 ]] || { echo "key takes NAME [COUNT]"; return; }
      [[ ${#words[@]} -eq 2 ]] || is_count "${words[2]}" ||
        echo "key COUNT must be a whole number from 1 to 9999, not '${words[2]}'" ;;
    hold)
      [[ ${#words[@]} -eq 3 ]] || { echo "hold takes NAME SECONDS"; return; }
      is_seconds "${words[2]}" || seconds_error hold "${words[2]}" ;;
    wait)
      [[ ${#words[@]} -eq 2 ]] || { echo "wait takes SECONDS"; return; }
      is_seconds "${words[1]}" || seconds_error wait "${words[1]}" ;;
    shot)
      local file folder
      file=$(shot_file "$line")
      [ -n "$file" ] || { echo "shot takes a FILE"; return; }
      folder=$(dirname -- "$file")
      [ -d "$folder" ] || echo "shot: no folder '$folder' for '$file'" ;;
    record)
      [[ ${#words[@]} -eq 3 ]] || { echo "record takes FILE SECONDS"; return; }
      [[ ${words[1]} == *.mp4 || ${words[1]} == *.webm ]] ||
        { echo "record: FILE must end in .mp4 or .webm, not '${words[1]}'"; return; }
      is_seconds "${words[2]}" || { seconds_error record "${words[2]}"; return; }
      [ -d "$(dirname -- "${words[1]}")" ] ||
        echo "record: no folder '$(dirname -- "${words[1]}")' for '${words[1]}'" ;;
    *)
      echo "unknown command '${words[0]}' (the commands are key, hold, wait, shot, record)" ;;
  esac
}

# True when the script records a video, which needs ffmpeg.
script_records() {
  local line
  for line in "${commands[@]}"; do [[ $line =~ ^[[:space:]]*record[[:space:]] ]] && return 0; done
  return 1
}

read_script() {
  local source=$script line number=0 error
  [ "$source" != - ] || source=/dev/stdin
  [ "$script" = - ] || [ -r "$script" ] || usage_error "cannot read the key script '$script'"
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    line=${line%%#*}
    [[ $line =~ [^[:space:]] ]] || continue
    error=$(command_error "$line")
    [ -z "$error" ] || usage_error "script line $number: $error"
    commands+=("$line")
    command_lines+=("$number")
  done <"$source"
}

# ---------------------------------------------------------------------------------------
# Recording

recorder_pid=
recording_file=
recorder_log=

# Stops a recording that still runs: ffmpeg closes the file properly on an interrupt.
stop_recording() {
  [ -n "$recorder_pid" ] || return 0
  if kill -0 "$recorder_pid" 2>/dev/null; then
    kill -INT "$recorder_pid" 2>/dev/null || true
  fi
  wait "$recorder_pid" 2>/dev/null || true
  recorder_pid=
}

# Waits for the running recording to reach its length and checks that ffmpeg succeeded.
finish_recording() {
  [ -n "$recorder_pid" ] || return 0
  local status=0
  wait "$recorder_pid" || status=$?
  recorder_pid=
  if [ "$status" -ne 0 ]; then
    echo "$me: ffmpeg's last lines:" >&2
    tail -n 5 "$recorder_log" | awk '{ print "  " $0 }' >&2
    fail "could not record $recording_file (ffmpeg ended with status $status)"
  fi
  echo "$me: recorded $recording_file"
}

# The codec for the file's extension; both play in browsers.
video_codec_options() {
  case $1 in
    *.mp4) echo "-c:v libx264 -preset veryfast -pix_fmt yuv420p -movflags +faststart" ;;
    *.webm) echo "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 2M -pix_fmt yuv420p" ;;
  esac
}

start_recording() {
  local file=$1 seconds=$2 geometry x y width height
  finish_recording
  geometry=$(xdotool getwindowgeometry --shell "$window") ||
    fail "script line $line_number: cannot find the window to record"
  x=$(sed -n 's/^X=//p' <<<"$geometry")
  y=$(sed -n 's/^Y=//p' <<<"$geometry")
  # H.264 and VP9 in 4:2:0 need even sizes.
  width=$(($(sed -n 's/^WIDTH=//p' <<<"$geometry") / 2 * 2))
  height=$(($(sed -n 's/^HEIGHT=//p' <<<"$geometry") / 2 * 2))
  if [ -z "$recorder_log" ]; then
    recorder_log=$(mktemp)
    temporary+=("$recorder_log")
  fi
  recording_file=$file
  local -a codec
  read -r -a codec <<<"$(video_codec_options "$file")"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f x11grab -draw_mouse 0 -framerate 25 \
    -video_size "${width}x${height}" -i "$DISPLAY+$x,$y" -t "$seconds" -r 25 "${codec[@]}" \
    "$file" >"$recorder_log" 2>&1 &
  recorder_pid=$!
}

# ---------------------------------------------------------------------------------------
# Commands

# Runs xdotool; a key name it does not know is an error here, not a warning.
run_xdotool() {
  local output
  output=$(xdotool "$@" 2>&1) || fail "xdotool $* failed: $output"
  if grep -q "No such key name" <<<"$output"; then
    fail "script line $line_number: xdotool knows no key '${*: -1}'"
  fi
}

press_key() {
  local name=$1 count=$2
  if on_private_display; then
    run_xdotool key --repeat "$count" --delay 40 "$name"
  else
    run_xdotool key --window "$window" --repeat "$count" --delay 40 "$name"
  fi
}

hold_key() {
  local name=$1 seconds=$2
  if on_private_display; then
    run_xdotool keydown "$name"
    sleep "$seconds"
    run_xdotool keyup "$name"
  else
    # Events sent to one window do not repeat by themselves: repeat them at the rate the
    # server's auto-repeat would.
    local repeats
    repeats=$(awk -v s="$seconds" -v r="$repeat_rate" \
      'BEGIN { n = int(s * r + 0.5); print n < 1 ? 1 : n }')
    run_xdotool key --window "$window" --repeat "$repeats" --delay $((1000 / repeat_rate)) "$name"
  fi
}

# Waits until the program has drawn `count` more frames (each ends its console line).
wait_for_frames() {
  local target tries
  target=$(($(lines "$console_file") + $1))
  for ((tries = 0; tries < startup_seconds * 20; tries++)); do
    program_running || return 0
    [ "$(lines "$console_file")" -lt "$target" ] || return 0
    sleep 0.05
  done
}

take_shot() {
  local file=$1
  # Keys sent just before reach the program in the next frame at the latest and show in
  # the frame after it.
  wait_for_frames 3
  xwd -id "$window" -nobdrs -silent 2>/dev/null | /usr/bin/convert xwd:- "png:$file" 2>/dev/null || {
    program_running || ended_early "before the shot of script line $line_number"
    fail "script line $line_number: could not save the window as $file"
  }
  echo "$me: saved $file"
}

escape_line=     # the script line that pressed Escape, if any
line_number=0

# Escape ends the program: waits until it has ended, so that what follows in the script
# meets a program that is gone.
wait_for_end() {
  local tries
  for ((tries = 0; tries < ending_seconds * 10; tries++)); do
    program_running || return 0
    sleep 0.1
  done
  fail "the program did not end within $ending_seconds seconds of Escape"
}

run_command() {
  local -a words
  read -r -a words <<<"$1"
  program_running || ended_early "before script line $line_number"
  case ${words[0]} in
    key) press_key "${words[1]}" "${words[2]:-1}" ;;
    hold) hold_key "${words[1]}" "${words[2]}" ;;
    wait) sleep "${words[1]}" ;;
    shot) take_shot "$(shot_file "$1")" ;;
    record) start_recording "${words[1]}" "${words[2]}" ;;
  esac
  if [[ ${words[0]} == key || ${words[0]} == hold ]] && [ "${words[1]}" = Escape ]; then
    escape_line=$line_number
    wait_for_end
  fi
}

