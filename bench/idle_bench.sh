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

here=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$here/build/bin/tovachat}")
seconds=${2:-20}
runs=${3:-1}
channel='#idle'
nick=tova

for tool in /usr/bin/Xvfb /usr/sbin/ngircd; do
  [ -x "$tool" ] || { echo "missing $tool (scripts/tova.sh test installs it)" >&2; exit 2; }
done
[ -x "$program" ] || { echo "no program at $program (build it first)" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Clock ticks of CPU (user + system) of a process so far.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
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

# ---------------------------------------------------------------- X server
exec 3>"$work/display"
/usr/bin/Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"

# ---------------------------------------------------------------- IRC server on a free port
port=0
for _ in $(seq 20); do
  try=$((20000 + RANDOM % 30000))
  ss -ltn | awk '{ print $4 }' | grep -q ":$try\$" && continue
  mkdir -p "$work/ngircd/conf.d"
  cat >"$work/ngircd/ngircd.conf" <<EOF
[Global]
Name = irc.idle.test
Info = idle benchmark
Listen = 127.0.0.1
Ports = $try
MotdFile = $work/ngircd/none.motd
[Limits]
MaxConnections = 0
MaxJoins = 0
PingTimeout = 600
PongTimeout = 60
[Options]
DNS = no
Ident = no
PAM = no
IncludeDir = $work/ngircd/conf.d
EOF
  /usr/sbin/ngircd -n -f "$work/ngircd/ngircd.conf" >"$work/ngircd.log" 2>&1 &
  server=$!
  for _ in $(seq 50); do
    ss -ltn | awk '{ print $4 }' | grep -q ":$try\$" && { port=$try; break; }
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$port" != 0 ]; then pids+=("$server"); break; fi
  kill "$server" 2>/dev/null || true
done
[ "$port" != 0 ] || { echo "ngircd did not start" >&2; exit 1; }

# Whether nick is in the channel: asked of the server by a short-lived second connection.
in_channel() {
  local reply
  reply=$(exec 5<>/dev/tcp/127.0.0.1/"$port"
          printf 'NICK w%s\r\nUSER w 0 * :w\r\nNAMES %s\r\nQUIT\r\n' "$RANDOM" "$channel" >&5
          timeout 3 cat <&5 || true)
  grep -q " 353 .*[ :@+]$nick\b" <<<"$reply"
}

# ---------------------------------------------------------------- runs
printf '%-4s %9s %12s %10s %14s\n' run "cpu s" "wake-ups" "per s" "main thread/s"
for run in $(seq "$runs"); do
  home="$work/home$run"
  mkdir -p "$home/.config/Tovarel" "$home/Documents"
  # The shipped default settings, with a profile that joins the channel.
  sed -e "s/^\[Servers\]\$/[Servers]\nBench=<Bench>/" "$(dirname "$program")/tovachat.ini" >"$home/.config/Tovarel/tovachat.ini"
  cat >>"$home/.config/Tovarel/tovachat.ini" <<EOF

[Bench]
HostName=<127.0.0.1>
PortName=<$port>
NickName=<$nick>
UserName=<$nick>
RealName=<Idle bench>
AutoJoinChannel=<$channel>
EOF
  printf 'TITLE Bench\n' >"$home/bench.con"
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    XDG_DOCUMENTS_DIR=$home/Documents "$program" "$home/bench.con" >"$work/program$run.log" 2>&1 &
  app=$!
  pids+=("$app")

  joined=0
  for _ in $(seq 60); do
    kill -0 "$app" 2>/dev/null || { echo "the program ended early" >&2; cat "$work/program$run.log" >&2; exit 1; }
    if in_channel; then joined=1; break; fi
    sleep 0.5
  done
  [ "$joined" = 1 ] || { echo "the program did not join $channel" >&2; exit 1; }
  # Idle: the caret rests ten seconds after the last input, start-up work is long done; then
  # wait for a quiet second (the lag probe or a late repaint may still run).
  sleep 12
  for _ in $(seq 10); do
    c0=$(cpu_ticks "$app"); sleep 1; c1=$(cpu_ticks "$app")
    [ $((c1 - c0)) -le 1 ] && break
  done

  c0=$(cpu_ticks "$app"); switches "$app" >"$work/switches0"
  sleep "$seconds"
  c1=$(cpu_ticks "$app"); switches "$app" >"$work/switches1"
  read -r s m < <(switch_delta "$work/switches0" "$work/switches1" "$app")
  hz=$(getconf CLK_TCK)
  awk -v r="$run" -v c=$((c1 - c0)) -v hz="$hz" -v s="$s" -v m="$m" -v t="$seconds" \
    'BEGIN { printf "%-4s %9.2f %12d %10.2f %14.2f\n", r, c / hz, s, s / t, m / t }'

  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
done
