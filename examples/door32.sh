#!/bin/bash
# Runs PelzoLogin as a door from the drop file a Linux BBS writes, in one
# line of the BBS's door set-up:
#
#   door32.sh [--line SETTING] [--screen] BBSDIR DROPFILE NODE [MODE]
#
# BBSDIR is the door's own directory: PelzoLog.Cnf, the scripts, the
# template CONFIG.TPL, and PelzoLog.Dat with the callers' choices. DROPFILE
# is the BBS's DOOR32.SYS (or DOOR.SYS) for this call. MODE is 1 for the
# configure menu, anything else (default 0) plays the logon script.
#
# The bridge (dropfile from) writes CONFIG.<node> and SXDOOR.<node> and names
# the COMn setting for the caller's line; --line SETTING names it instead
# (connect:PORT for a BBS that offers the caller on a TCP port). The door
# runs; then the time the caller has left goes back into DROPFILE. The exit
# code is the door's, or 1 when the drop file cannot be used.
#
# When the caller is not on standard output but standard output is a
# terminal (under a BBS host, often its pty that nobody reads), the door runs
# headless; --screen shows the sysop's screen there all the same.
#
# A terminate or hang-up signal sent to this script is passed on to the
# door, which ends the session as the sysop's hang-up key does. Once the door
# has ended they change nothing: the time is always copied back, and the exit
# code is always the door's.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
say() { echo "door32.sh: $*" >&2; }
usage() {
    echo "usage: door32.sh [--line SETTING] [--screen] BBSDIR DROPFILE NODE [MODE]" >&2
    exit 2
}
line= screen=
while [ $# -gt 0 ]; do
    case "$1" in
        --line) [ $# -ge 2 ] && [ -n "$2" ] || usage; line="$2"; shift 2 ;;
        --screen) screen=1; shift ;;
        --) shift; break ;;
        --*) usage ;;
        *) break ;;
    esac
done
if [ $# -lt 3 ] || [ $# -gt 4 ]; then usage; fi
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

from=("$bin/dropfile" from "$drop" --node "$node" --bbs "$bbs")
choose=()
[ -z "$line" ] || choose=(--line "$line")
setting="$("${from[@]}" "${choose[@]}")" || exit 1
case "$setting" in
    COM[1-8]=*) export "$setting" ;;
    *) say "dropfile from gave no COMn setting: $setting"; exit 1 ;;
esac
export SYSTEM="$bbs"
if [ -z "${COMSPEC:-}" ] && [ -x "$bbs/command.sh" ]; then export COMSPEC="$bbs/command.sh"; fi
cd "$bbs" || exit 1

# Standard output that is a terminal but not the caller's line would get the
# sysop's screen; without --screen it gets nothing, and the door runs
# headless (its messages still go to standard error and PelzoLog.log).
# The descriptors this script opens are above those the BBS may hand on.
if [ -z "$screen" ] && [ -t 1 ] && [ "${setting#*=}" != stdio ]; then
    exec {screen_out}>/dev/null
else
    exec {screen_out}>&1
fi

door= got= cut=
pass() {
    got=$1 cut=1
    [ -z "$door" ] || kill -"$1" "$door" 2>/dev/null
}
# A line from the helper into the variable named; a read cut short by a
# signal is read again. False at the end of the pipe.
helper_line() {
    until cut= && read -r "$1" <&"$status"; do
        [ -n "$cut" ] || return 1
    done
}
trap 'pass TERM' TERM INT
trap 'pass HUP' HUP
# The door runs under a helper that tells its process id and then its exit
# code through a pipe: bash's own wait, once cut short by a trapped signal,
# may lose a child's code. The helper is not signalled; standard input and
# output are the BBS's (or nothing, headless).
exec {status}< <(
    "$bin/pelzolog" "$node" "$mode" <&0 >&"$screen_out" {screen_out}>&- &
    trap '' TERM INT HUP
    echo "$!"
    wait "$!"
    echo "$?"
)
exec {screen_out}>&-
helper_line door || door=
# One that came while the door was being started goes to it now.
[ -z "$got" ] || [ -z "$door" ] || kill -"$got" "$door" 2>/dev/null
# The end of the pipe without a code: the helper itself was killed.
helper_line rc || rc=
exec {status}<&-
[ -n "$rc" ] || { say "the door's exit code was lost"; rc=1; }
# The door has ended: a hang-up that comes now (a BBS closes the caller's
# socket and signals the door's wrapper almost together) changes nothing.
# Only recorded: a trap set to '' while such a signal is pending makes bash
# warn on the caller's line. The copy-back itself takes those signals as
# recorded only.
trap 'got=late' TERM INT HUP

"${from[@]}" --time-back || say "the time left was not copied back"
exit "$rc"
