# The surroundings of the benchmarks that run the real program under X (idle_bench.sh,
# flood_x11_bench.sh), sourced by them: a private X server (Xvfb), a local ngircd on loopback, the
# program started in a temporary home folder with a profile that joins one channel, and readings
# of a process's CPU time. Needs Xvfb and ngircd (scripts/tova.sh test installs both). Everything
# started here is stopped when the sourcing script ends.
#
# The sourcing script's first argument is the program (default build/bin/tovachat); here is set to
# the source tree. Before sourcing, the script sets channel and nick, and may set
# profile_extra (more lines for the profile's section) and on_join (a command run once the
# program is in the channel, before it settles).

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=$(realpath "${1:-$here/build/bin/tovachat}")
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

# ---------------------------------------------------------------- X server
exec 3>"$work/display"
/usr/bin/Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"

# ---------------------------------------------------------------- IRC server on a free port
# No flood penalties: a client's lines are handled as fast as they come.
port=0
for _ in $(seq 20); do
  try=$((20000 + RANDOM % 30000))
  ss -ltn | awk '{ print $4 }' | grep -q ":$try\$" && continue
  mkdir -p "$work/ngircd/conf.d"
  cat >"$work/ngircd/ngircd.conf" <<EOF
[Global]
Name = irc.bench.test
Info = X11 benchmark
Listen = 127.0.0.1
Ports = $try
MotdFile = $work/ngircd/none.motd
[Limits]
MaxConnections = 0
MaxJoins = 0
MaxPenaltyTime = 0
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

# ---------------------------------------------------------------- the program
# start_program RUN: starts the program afresh in a home folder of its own (the shipped default
# settings, with a profile that joins the channel), waits until it is in the channel and has
# settled, and sets app to its PID. The caller's environment goes to the program as it is.
start_program() {
  local run=$1 home="$work/home$1" joined=0
  mkdir -p "$home/.config/Tovarel" "$home/Documents"
  sed -e "s/^\[Servers\]\$/[Servers]\nBench=<Bench>/" "$(dirname "$program")/tovachat.ini" >"$home/.config/Tovarel/tovachat.ini"
  cat >>"$home/.config/Tovarel/tovachat.ini" <<EOF

[Bench]
HostName=<127.0.0.1>
PortName=<$port>
NickName=<$nick>
UserName=<$nick>
RealName=<X11 bench>
AutoJoinChannel=<$channel>
${profile_extra:-}
EOF
  printf 'TITLE Bench\n' >"$home/bench.con"
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    XDG_DOCUMENTS_DIR=$home/Documents "$program" "$home/bench.con" >"$work/program$run.log" 2>&1 &
  app=$!
  pids+=("$app")

  for _ in $(seq 60); do
    kill -0 "$app" 2>/dev/null || { echo "the program ended early" >&2; cat "$work/program$run.log" >&2; exit 1; }
    if in_channel; then joined=1; break; fi
    sleep 0.5
  done
  [ "$joined" = 1 ] || { echo "the program did not join $channel" >&2; exit 1; }
  [ -z "${on_join:-}" ] || $on_join
  # Idle: the caret rests ten seconds after the last input, start-up work is long done; then
  # wait for a quiet second (the lag probe or a late repaint may still run).
  sleep 12
  wait_quiet "$app" 1 10 || true
}

# wait_quiet PID SECONDS TRIES: waits until a spell of SECONDS in which the process used at most one
# clock tick of CPU, trying at most TRIES spells.
wait_quiet() {
  local c0 c1
  for _ in $(seq "$3"); do
    c0=$(cpu_ticks "$1"); sleep "$2"; c1=$(cpu_ticks "$1")
    [ $((c1 - c0)) -le 1 ] && return 0
  done
  return 1
}

stop_program() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}
