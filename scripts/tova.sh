#!/usr/bin/env bash
# Sets up Tova on a Debian 12 machine (as root) and then starts it or runs the tests.
#   scripts/tova.sh start   install what is missing, build the program, start it
#   scripts/tova.sh test    install what is missing, build everything, run every test (offscreen)
#   scripts/tova.sh ci      as test, then the whole suite again built with AddressSanitizer and
#                           UndefinedBehaviorSanitizer (in build-asan/), then each fuzz target of
#                           fuzz/ for a few seconds (scripts/fuzz.sh)
set -euo pipefail
mode=${1:-start}
cd "$(dirname "$0")/.."

case "$mode" in
  start|test|ci) ;;
  *) echo "usage: $0 start|test|ci" >&2; exit 2 ;;
esac

build_pkgs=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-multimedia-dev libsimpleini-dev libzip-dev
            libgl-dev qt6-qpa-plugins)
# Real programs that the end-to-end tests start on loopback; netbase gives /etc/hosts, without
# which "localhost" does not resolve on a minimal system.
test_pkgs=(ngircd inspircd dante-server tinyproxy znc weechat-headless weechat-plugins xvfb xauth netbase)
# The fuzz targets are built with clang and its libFuzzer.
ci_pkgs=(clang-14 libclang-rt-14-dev)
# Packages that bring a system service of their own, and that service's name.
declare -A pkg_service=([ngircd]=ngircd [inspircd]=inspircd [dante-server]=danted [tinyproxy]=tinyproxy [znc]=znc)

pkgs=("${build_pkgs[@]}")
[ "$mode" != start ] && pkgs+=("${test_pkgs[@]}")
[ "$mode" = ci ] && pkgs+=("${ci_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  # A test server that this run has just installed must not keep running as a system service:
  # the tests start their own. A server that was there before is the user's and stays as it is.
  if [ "$mode" != start ]; then
    for p in "${missing[@]}"; do
      s=${pkg_service[$p]:-}
      [ -n "$s" ] || continue
      systemctl disable --now "$s" >/dev/null 2>&1 || service "$s" stop >/dev/null 2>&1 || true
    done
  fi
fi

cmake -S . -B build -G Ninja
if [ "$mode" = start ]; then
  cmake --build build --parallel "$(nproc)" --target tovachat
  exec ./build/bin/tovachat "${@:2}"
fi
cmake --build build --parallel "$(nproc)"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)")

if [ "$mode" = ci ]; then
  # Any sanitizer report fails the test that shows it (the options come with the tests).
  cmake -S . -B build-asan -G Ninja -DTOVA_SANITIZE=ON
  cmake --build build-asan --parallel "$(nproc)"
  (cd build-asan && ctest --output-on-failure --parallel "$(nproc)")
  bash scripts/fuzz.sh 5
fi
