#!/bin/bash
# Builds everything and runs every test. With --sanitize: the same under
# AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/. When CI
# is set (as .ci/run sets it) every compiler warning fails the build.
# No test reads the terminal this was started from: the tests run with
# standard input from /dev/null, and those that need input give their own.
# Afterwards nothing of the tests may be left in the temporary directory.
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
# The tests' scratch files go to a directory of this run's own, which must
# be empty at the end: whatever is left there, a test left behind.
tmp="$(mktemp -d "${TMPDIR:-/tmp}/pelzo.XXXXXX")"
chmod 1777 "$tmp"  # as /tmp: the tests that run as another user make files there too
rc=0
(cd "$build" && TMPDIR="$tmp" ctest --output-on-failure -j"$(nproc)" </dev/null) || rc=$?
bash scripts/test-leftovers.sh "$tmp" || rc=1
exit "$rc"
