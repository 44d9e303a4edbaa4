#!/bin/bash
# The check after a test run: DIR was the run's own temporary directory
# (TMPDIR), so everything in it was made by a test that did not remove it.
# Names every such entry and fails; removes DIR when it is empty.
#   test-leftovers.sh DIR
set -euo pipefail
dir="${1:?usage: test-leftovers.sh DIR}"
mapfile -t left < <(find "$dir" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort)
if ((${#left[@]} > 0)); then
    echo "FAIL: the tests left ${#left[@]} entries in the temporary directory $dir:" >&2
    printf '  %s\n' "${left[@]}" >&2
    exit 1
fi
rmdir "$dir"
echo "the tests left nothing in the temporary directory"
