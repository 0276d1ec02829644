#!/usr/bin/env bash
# Flood benchmark under X, run by hand: what a flood of channel lines into a shown channel window
# costs the real program on a real X server, painting included. It starts a private X server
# (Xvfb) and a local ngircd on loopback (no flood penalties), starts the program in a temporary
# home folder with a profile that joins one channel, waits until it is in the channel and has
# settled; then a second client (bench/flood_client.py) joins and sends the lines to the channel
# as fast as the program takes them (paced by CTCP PINGs that the program answers once it has
# handled the lines before them). Prints for each run:
#   - wall: seconds from the first line sent until the program's answer,
#   - cpu: CPU seconds (user + system) of the program from the first line until it is idle again
#     (the first half second with at most one clock tick),
#   - x cpu: the same for the X server, which takes every repaint's pixels.
#
#   bench/flood_x11_bench.sh [program [lines [runs]]]
#
# program defaults to build/bin/tovachat, lines to 100000, runs to 1 (each run starts afresh). The
# environment goes to the program as it is, so a comparison of Qt's X settings is e.g.
#   QT_XCB_NO_MITSHM=1 bench/flood_x11_bench.sh
# Needs Xvfb, ngircd (scripts/tova.sh test installs both), xdotool and python3. Everything it starts is
# stopped at the end.
set -euo pipefail

lines=${2:-100000}
runs=${3:-1}
channel='#flood'
nick=tova
# The program answers the flood client's CTCP PINGs at once (see bench/flood_client.py).
profile_extra='EnablePingReply=1
CTCPDelay=1
EnableFloodProtection=0'
# The channel window comes up behind the status window: it is brought to the front as a person
# would, with its window-bar key (Alt+2, the status window is Alt+1) on the focused main window.
show_channel() {
  local window
  window=$(xdotool search --pid "$app" --onlyvisible | head -1)
  xdotool windowfocus --sync "$window" key --clearmodifiers alt+2
}
on_join=show_channel
command -v xdotool >/dev/null || { echo "missing xdotool (Debian package xdotool)" >&2; exit 2; }
source "$(dirname "$0")/x11_bench_env.sh"
xserver=${pids[0]}
hz=$(getconf CLK_TCK)

printf '%-4s %9s %9s %9s\n' run "wall s" "cpu s" "x cpu s"
for run in $(seq "$runs"); do
  start_program "$run"

  coproc flood { exec python3 "$here/bench/flood_client.py" "$port" "$channel" "$lines" "$nick" 2>&1; }
  flooder=$flood_PID
  pids+=("$flooder")
  read -r -t 30 said <&"${flood[0]}" || said=
  [ "$said" = joined ] || { echo "the flood client did not join: $said" >&2; exit 1; }
  wait_quiet "$app" 0.5 20 || true # the program has shown the join

  c0=$(cpu_ticks "$app"); x0=$(cpu_ticks "$xserver")
  echo go >&"${flood[1]}"
  read -r -t 600 said wall <&"${flood[0]}" || said=
  [ "$said" = wall ] || { echo "the flood did not end: $said" >&2; grep -v "Write error" "$work/ngircd.log" | tail -5 >&2; exit 1; }
  # Idle again: the last repaints are done. The quiet half second itself is counted (at most a tick).
  wait_quiet "$app" 0.5 120 || { echo "the program did not go idle" >&2; exit 1; }
  c1=$(cpu_ticks "$app"); x1=$(cpu_ticks "$xserver")
  awk -v r="$run" -v w="$wall" -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v hz="$hz" \
    'BEGIN { printf "%-4s %9.2f %9.2f %9.2f\n", r, w, c / hz, x / hz }'

  wait "$flooder" 2>/dev/null || true
  stop_program
done
