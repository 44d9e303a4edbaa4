#!/bin/bash
# Builds the door and runs it on a copy of the bundled sample BBS: node 1, a
# local session, in this terminal. The copy is removed when the door ends.
#   demo.sh [MODE]    (1: the configure menu; default 0: the logon script)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target pelzolog dropfile
bbs="$root/examples/bbs"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$bbs/." "$work/"
# The drop files name the BBS directory; point them at this copy.
"$root/build/dropfile" set "$work/CONFIG.1" DropDir="$work" >/dev/null
export SYSTEM="$work"
export COMSPEC="$work/command.sh"
cd "$work"
"$root/build/pelzolog" 1 "${1:-0}"
