#!/bin/bash
# Runs PelzoLogin as a door from the drop file a Linux BBS writes, in one
# line of the BBS's door set-up:
#
#   door32.sh BBSDIR DROPFILE NODE [MODE]
#
# BBSDIR is the door's own directory: PelzoLog.Cnf, the scripts, the
# template CONFIG.TPL, and PelzoLog.Dat with the callers' choices. DROPFILE
# is the BBS's DOOR32.SYS (or DOOR.SYS) for this call. MODE is 1 for the
# configure menu, anything else (default 0) plays the logon script.
#
# The bridge (dropfile from) writes CONFIG.<node> and SXDOOR.<node> and names
# the COMn setting for the caller's line; the door runs; then the time the
# caller has left goes back into DROPFILE. The exit code is the door's, or 1
# when the drop file cannot be used. A terminate or hang-up signal sent to
# this script is passed on to the door, which ends the session as the
# sysop's hang-up key does.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
say() { echo "door32.sh: $*" >&2; }
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
    echo "usage: door32.sh BBSDIR DROPFILE NODE [MODE]" >&2
    exit 2
fi
bbs="$1" drop="$2" node="$3" mode="${4:-0}"

# The programs: beside an installed copy of this script (PREFIX/share/
# pelzologin/examples -> PREFIX/bin), in the source tree's build, or on PATH.
bin="${PELZO_BIN:-}"
if [ -z "$bin" ]; then
    for dir in "$here/../../../bin" "$here/../build"; do
        if [ -x "$dir/pelzolog" ] && [ -x "$dir/dropfile" ]; then bin="$dir"; break; fi
    done
fi
if [ -z "$bin" ]; then
    bin="$(dirname "$(command -v pelzolog 2>/dev/null || echo /nonexistent/pelzolog)")"
fi
[ -x "$bin/pelzolog" ] && [ -x "$bin/dropfile" ] || { say "cannot find pelzolog and dropfile (set PELZO_BIN)"; exit 1; }
[ -d "$bbs" ] || { say "$bbs: not a directory"; exit 1; }
bbs="$(cd "$bbs" && pwd)"
case "$drop" in /*) ;; *) drop="$PWD/$drop" ;; esac

setting="$("$bin/dropfile" from "$drop" --node "$node" --bbs "$bbs")" || exit 1
case "$setting" in
    COM[1-8]=*) export "$setting" ;;
    *) say "dropfile from gave no COMn setting: $setting"; exit 1 ;;
esac
export SYSTEM="$bbs"
if [ -z "${COMSPEC:-}" ] && [ -x "$bbs/command.sh" ]; then export COMSPEC="$bbs/command.sh"; fi
cd "$bbs" || exit 1

# In the background so that signals reach this script and can be passed on;
# standard input stays the BBS's (a background job would get /dev/null).
"$bin/pelzolog" "$node" "$mode" <&0 &
door=$!
trap 'kill -TERM "$door" 2>/dev/null' TERM INT
trap 'kill -HUP "$door" 2>/dev/null' HUP
while :; do
    wait "$door"
    rc=$?
    kill -0 "$door" 2>/dev/null || break
done
trap - TERM INT HUP

"$bin/dropfile" from "$drop" --node "$node" --bbs "$bbs" --time-back || say "the time left was not copied back"
exit "$rc"
