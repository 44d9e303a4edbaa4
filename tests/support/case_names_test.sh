#!/bin/bash
# Every discovered test is named by words, not by the bytes of its parameter:
# a name with "-byte object" in it changes from build to build, so that case
# cannot be picked with ctest -R. Also no parameterised case is left with the
# bare index for a name.
#   bash case_names_test.sh BUILD_DIR SRC_DIR
set -euo pipefail
names="$(cd "$1" && ctest -N)"
fail() { echo "FAIL: $*" >&2; exit 1; }
echo "$names" | grep -q "Test *#" || fail "ctest -N lists no tests"
raw="$(echo "$names" | grep -e "-byte object" || true)"
[ -z "$raw" ] || fail "tests named by raw bytes:"$'\n'"$raw"
indexed="$(echo "$names" | grep -E "Test *#[0-9]+: [^ ]+/[^ ]+\.[^ ]+/[0-9]+$" || true)"
[ -z "$indexed" ] || fail "parameterised tests named by their index:"$'\n'"$indexed"
echo "all $(echo "$names" | grep -c "Test *#") test names readable"
