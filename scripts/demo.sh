#!/bin/bash
# Builds the door and runs it on node 1 of the bundled sample BBS, on a copy
# of it kept in build/demo-bbs between runs: a logon style chosen in the
# configure menu (MODE 1) is the one the next logon (MODE 0) plays.
#   demo.sh [--fresh] [MODE]                  a local session in this terminal:
#                                             you are the sysop and answer the
#                                             prompts at the keyboard
#   demo.sh [--fresh] --telnet PORT [MODE]    the caller is on line: the door
#                                             waits on 127.0.0.1:PORT; call it
#                                             with telnet 127.0.0.1 PORT
# MODE 0 (the default) plays the logon script, 1 runs the configure menu.
# --fresh starts over from the sample BBS (the stored choices are forgotten).
# PELZO_DEMO_BUILD and PELZO_DEMO_DIR name another build directory and another
# place for the board (the demo's own test uses them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
port=""
fresh=""
while [ $# -gt 0 ]; do
    case "$1" in
        --telnet) port="${2:?--telnet needs a port}"; shift 2 ;;
        --fresh) fresh=1; shift ;;
        *) break ;;
    esac
done
mode="${1:-0}"
bash "$root/scripts/install-deps.sh"
build="${PELZO_DEMO_BUILD:-$root/build}"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target pelzolog dropfile
sample="$root/examples/bbs"
board="${PELZO_DEMO_DIR:-$root/build/demo-bbs}"
[ -z "$fresh" ] || rm -rf "$board"
if [ ! -d "$board" ]; then
    mkdir -p "$board"
    cp -r "$sample/." "$board/"
fi
# The drop files are new for every call, as a BBS writes them; the callers'
# choices (PelzoLog.Dat) and whatever else is on the board stay.
cp "$sample/CONFIG.1" "$sample/SXDOOR.1" "$board/"
"$build/dropfile" set "$board/CONFIG.1" DropDir="$board" >/dev/null
export SYSTEM="$board"
export COMSPEC="$board/command.sh"
if [ -n "$port" ]; then
    # The door shows how to call it while it waits.
    "$build/dropfile" set "$board/SXDOOR.1" LocalSession=0 >/dev/null
    export COM1="listen:$port"
fi
cd "$board"
rc=0
"$build/pelzolog" 1 "$mode" || rc=$?
echo "The demo board is kept in $board (./scripts/demo.sh --fresh starts over)."
exit "$rc"
