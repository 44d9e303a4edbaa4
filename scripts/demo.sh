#!/bin/bash
# Builds the door and plays the bundled sample BBS's logon script on node 1,
# on a copy of the sample BBS that is removed when the door ends.
#   demo.sh [MODE]                  a local session in this terminal: you are the
#                                   sysop and answer the prompts at the keyboard
#   demo.sh --telnet PORT [MODE]    the caller is on line: the door waits on
#                                   127.0.0.1:PORT; call it with telnet 127.0.0.1 PORT
# MODE 0 (the default) plays the logon script, 1 runs the configure menu.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
port=""
if [ "${1:-}" = "--telnet" ]; then
    port="${2:?--telnet needs a port}"
    shift 2
fi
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
if [ -n "$port" ]; then
    "$root/build/dropfile" set "$work/SXDOOR.1" LocalSession=0 >/dev/null
    export COM1="listen:$port"
    echo "Call the door from another terminal:  telnet 127.0.0.1 $port"
fi
cd "$work"
"$root/build/pelzolog" 1 "${1:-0}"
