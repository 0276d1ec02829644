#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (in build-fuzz/, apart from the program's own
# build) and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS [TARGET...]]   SECONDS per target (default 60); every target by default
# The inputs found are kept in build-fuzz/corpus/TARGET (seeded from fuzz/corpus/TARGET); an input
# that breaks a target is left in build-fuzz/artifacts/ and its report printed.
set -euo pipefail
seconds=${1:-60}
shift || true
cd "$(dirname "$0")/.."

cxx=${FUZZ_CXX:-clang++-14}
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build build-fuzz --parallel "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$f" .cpp)")
  done
fi

mkdir -p build-fuzz/artifacts
passed=0
failed=0
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  log=build-fuzz/$t.log
  # New inputs go into the first folder only; the seeds in the source tree stay as they are.
  if "build-fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -artifact_prefix="build-fuzz/artifacts/$t-" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "$t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" || echo done), no fault"
  else
    failed=$((failed + 1))
    echo "$t: FAILED"
    tail -60 "$log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
