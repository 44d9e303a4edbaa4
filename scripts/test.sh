#!/bin/bash
# Builds everything and runs every test. With --sanitize: the same under
# AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/. When CI
# is set (as .ci/run sets it) every compiler warning fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build
flags=(-DPELZO_WERROR="$([ -n "${CI:-}" ] && echo ON || echo OFF)")
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  flags+=(-DPELZO_SANITIZE=ON -DPELZO_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
