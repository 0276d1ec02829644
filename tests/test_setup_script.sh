#!/usr/bin/env bash
# Runs scripts/tova.sh against stand-ins for the package tools, systemctl, cmake and ctest and
# checks what it installs, which services it stops and what it builds.
#   test_setup_script.sh SOURCE_DIR
set -uo pipefail
src=${1:?source folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# A copy of the script in a project folder of its own, with a program that only says it ran.
mkdir -p "$work/project/scripts" "$work/project/build/bin" "$work/stubs"
cp "$src/scripts/tova.sh" "$work/project/scripts/"
log=$work/log
cat >"$work/project/build/bin/tovachat" <<EOF
#!/bin/sh
echo "tovachat \$*" >>"$log"
EOF
# dpkg-query: every package is installed except those named in MISSING.
cat >"$work/stubs/dpkg-query" <<EOF
#!/bin/bash
p=\${!#}
echo "query \$p" >>"$log"
case " \$MISSING " in *" \$p "*) exit 1 ;; esac
echo 'install ok installed'
EOF
# cmake makes the build folder it is given, so the script can go into it.
cat >"$work/stubs/cmake" <<EOF
#!/bin/bash
echo "cmake \$*" >>"$log"
while [ \$# -gt 0 ]; do [ "\$1" = -B ] && mkdir -p "\$2"; shift; done
exit 0
EOF
for tool in apt-get systemctl service ctest; do
  cat >"$work/stubs/$tool" <<EOF
#!/bin/sh
echo "$tool \$*" >>"$log"
EOF
done
printf '#!/bin/sh\necho 2\n' >"$work/stubs/nproc"
cat >"$work/project/scripts/fuzz.sh" <<EOF
echo "fuzz.sh \$*" >>"$log"
EOF
chmod +x "$work/stubs/"* "$work/project/build/bin/tovachat"

run() { # MODE MISSING...
  local mode=$1
  shift
  : >"$log"
  MISSING="$*" PATH="$work/stubs:$PATH" bash "$work/project/scripts/tova.sh" "$mode" >/dev/null 2>&1
}

check() { # NAME CONDITION...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name"
    sed 's/^/    /' "$log"
  fi
}
logged() { grep -qx -- "$1" "$log"; }
notLogged() { ! grep -q -- "$1" "$log"; }

# start: a missing build package is installed; the user's servers are left alone.
run start qt6-base-dev
check "start installs the missing build package" logged 'apt-get install -y --no-install-recommends qt6-base-dev'
check "start stops no service" notLogged '^systemctl\|^service'
check "start asks for no test package" notLogged '^query ngircd'
check "start builds only the program" logged 'cmake --build build --parallel 2 --target tovachat'
check "start runs the program" logged 'tovachat '

# start on a machine whose test servers were just missing still stops nothing.
run start ngircd tinyproxy
check "start leaves an uninstalled server alone" notLogged '^systemctl\|^service'

# test: only the services of packages this run installed are stopped.
run test tinyproxy netbase
check "test installs the missing test packages" logged 'apt-get install -y --no-install-recommends tinyproxy netbase'
check "test stops the service it just installed" logged 'systemctl disable --now tinyproxy'
check "test leaves ngircd, which was there before, running" notLogged '^s.* ngircd'
check "test leaves danted, which was there before, running" notLogged '^s.* danted'
check "test builds every target" logged 'cmake --build build --parallel 2'
check "test runs the suite" logged 'ctest --output-on-failure --parallel 2'

run test dante-server
check "dante-server's service is danted" logged 'systemctl disable --now danted'

run test inspircd
check "test installs InspIRCd, the WATCH server" logged 'apt-get install -y --no-install-recommends inspircd'
check "test stops the InspIRCd service it just installed" logged 'systemctl disable --now inspircd'

run test znc
check "test installs ZNC, the bouncer" logged 'apt-get install -y --no-install-recommends znc'
check "test stops the ZNC service it just installed" logged 'systemctl disable --now znc'

# test: nothing missing, nothing installed, nothing stopped; netbase is among the test packages.
run test
check "test installs nothing when nothing is missing" notLogged '^apt-get'
check "test stops no service when it installed none" notLogged '^systemctl\|^service'
check "test asks for netbase" logged 'query netbase'

# ci: the test run, then the sanitized build in a folder of its own and the suite there.
run ci
check "ci runs the plain suite" logged 'cmake --build build --parallel 2'
check "ci configures the sanitized build" logged 'cmake -S . -B build-asan -G Ninja -DTOVA_SANITIZE=ON'
check "ci builds the sanitized build" logged 'cmake --build build-asan --parallel 2'
check "ci runs the suite twice" test "$(grep -c '^ctest' "$log")" -eq 2
check "ci runs each fuzz target briefly" logged 'fuzz.sh 5'
check "ci asks for clang's libFuzzer" logged 'query libclang-rt-14-dev'
run test
check "test asks for no fuzz package" notLogged 'query clang'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
