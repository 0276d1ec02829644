#!/usr/bin/env bash
# Sets up Tova on a Debian 12 machine (as root) and then starts it or runs the tests.
#   scripts/tova.sh start   install what is missing, build, start the program
#   scripts/tova.sh test    install what is missing, build, run every test (offscreen)
set -euo pipefail
mode=${1:-start}
cd "$(dirname "$0")/.."

build_pkgs=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-multimedia-dev libsimpleini-dev libzip-dev
            libgl-dev qt6-qpa-plugins)
# Real programs that the end-to-end tests start on loopback.
test_pkgs=(ngircd dante-server tinyproxy xvfb xauth)

pkgs=("${build_pkgs[@]}")
[ "$mode" = test ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  # The packaged servers must not keep running as system services; tests start their own.
  for s in ngircd danted tinyproxy; do
    systemctl disable --now "$s" >/dev/null 2>&1 || service "$s" stop >/dev/null 2>&1 || true
  done
fi

cmake -S . -B build -G Ninja
cmake --build build --parallel "$(nproc)"

case "$mode" in
  start) exec ./build/bin/tovachat "${@:2}" ;;
  test)  cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" ;;
  *) echo "usage: $0 start|test" >&2; exit 2 ;;
esac
