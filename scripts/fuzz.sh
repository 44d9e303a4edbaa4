#!/bin/bash
# Runs every fuzz target under AddressSanitizer and UndefinedBehaviorSanitizer
# for a bounded time each:
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 600 seconds, all)
#
# With clang the targets are built for libFuzzer (build-fuzz/); each grows a
# corpus of its own in build-fuzz/corpus/<name>, seeded from
# tests/fuzz/corpus/<name>, and a failing input is kept as
# build-fuzz/findings/<name>/crash-* (replay: build-fuzz/tests/fuzz_<name> FILE).
# Without clang the plain driver runs generated inputs for the same time
# (build-asan/). Exits non-zero when any target found a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-600}
shift || true
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
# Under CI (as .ci/run sets it) a compiler warning fails the build.
werror=$([ -n "${CI:-}" ] && echo ON || echo OFF)

if command -v clang++ >/dev/null 2>&1; then
  build=build-fuzz
  cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DPELZO_LIBFUZZER=ON -DPELZO_SANITIZE=ON \
    -DPELZO_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DPELZO_WERROR="$werror" >/dev/null
  libfuzzer=1
else
  build=build-asan
  cmake -S . -B "$build" -DPELZO_SANITIZE=ON -DPELZO_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DPELZO_WERROR="$werror" \
    >/dev/null
  libfuzzer=0
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    [ "$name" = fuzz_driver ] || targets+=("${name#fuzz_}")
  done
fi
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}" >"$build/fuzz-build.log" ||
  { tail -30 "$build/fuzz-build.log" >&2; exit 1; }

failed=()
for name in "${targets[@]}"; do
  program="$build/tests/fuzz_$name"
  # Absolute paths: a target may change its working directory.
  seeds="$root/tests/fuzz/corpus/$name"
  log="$build/fuzz-$name.log"
  echo "fuzz_$name: ${seconds}s"
  if [ "$libfuzzer" = 1 ]; then
    corpus="$root/$build/corpus/$name" findings="$root/$build/findings/$name"
    mkdir -p "$corpus" "$findings"
    # New finds go to the first directory; the seeds are only read.
    if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
         -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1; then
      failed+=("$name")
    fi
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$log" | sed 's/^/  /' || true
  else
    # The plain driver: as many generated inputs as fit in the time.
    start=$SECONDS seed=1 ok=1
    while [ $((SECONDS - start)) -lt "$seconds" ]; do
      if ! (cd "$build/tests" && "./fuzz_$name" --runs 20000 --seed "$seed" "$seeds") >"$log" 2>&1; then
        ok=0
        break
      fi
      seed=$((seed + 1))
    done
    [ "$ok" = 1 ] || failed+=("$name")
    echo "  $(( (seed - 1) * 20000 )) generated inputs"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found failures in: ${failed[*]} (logs: $build/fuzz-<name>.log)" >&2
  exit 1
fi
echo "fuzzing: no failures"
