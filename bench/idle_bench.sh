#!/usr/bin/env bash
# Idle benchmark, run by hand: what the program costs while it sits connected with one channel
# shown and nothing happens. It starts a private X server (Xvfb) and a local ngircd on loopback,
# starts the program in a temporary home folder with a profile that joins one channel, waits
# until the program is in the channel and has settled, then counts over the measured spell:
#   - CPU seconds of the whole process (user + system, from /proc/PID/stat),
#   - wake-ups: the context switches of all its threads (from /proc/PID/task/*/status), and of
#     the main (GUI) thread alone.
#
#   bench/idle_bench.sh [program [seconds [runs]]]
#
# program defaults to build/bin/tovachat, seconds to 20, runs to 1 (each run starts afresh). Needs
# Xvfb and ngircd (scripts/tova.sh test installs both). Everything it starts is stopped at the end.
set -euo pipefail

seconds=${2:-20}
runs=${3:-1}
channel='#idle'
nick=tova
source "$(dirname "$0")/x11_bench_env.sh"

# Context switches (voluntary and not) of each thread of a process, a line "thread count" each.
switches() {
  for status in /proc/"$1"/task/*/status; do
    awk -v t="${status%/status}" '/ctxt_switches/ { n += $2 } END { sub(/.*\//, "", t); print t, n + 0 }' "$status" 2>/dev/null || true
  done
}
# The switches of the spell between two such lists: threads that ended meanwhile are not counted,
# threads that began count from zero. Prints the sum and the main thread's (its id is the PID's).
switch_delta() {
  awk -v main="$3" 'NR == FNR { before[$1] = $2; next } { all += $2 - before[$1]; if ($1 == main) m = $2 - before[$1] }
                    END { print all + 0, m + 0 }' "$1" "$2"
}

printf '%-4s %9s %12s %10s %14s\n' run "cpu s" "wake-ups" "per s" "main thread/s"
for run in $(seq "$runs"); do
  start_program "$run"

  c0=$(cpu_ticks "$app"); switches "$app" >"$work/switches0"
  sleep "$seconds"
  c1=$(cpu_ticks "$app"); switches "$app" >"$work/switches1"
  read -r s m < <(switch_delta "$work/switches0" "$work/switches1" "$app")
  hz=$(getconf CLK_TCK)
  awk -v r="$run" -v c=$((c1 - c0)) -v hz="$hz" -v s="$s" -v m="$m" -v t="$seconds" \
    'BEGIN { printf "%-4s %9.2f %12d %10.2f %14.2f\n", r, c / hz, s, s / t, m / t }'

  stop_program
done
