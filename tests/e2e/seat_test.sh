#!/bin/bash
# The sysop's seat end to end: a door (seat_probe: the door library started
# as pelzolog starts it, then its key routine) on a fixture BBS, headless and
# with a local screen, and `pelzolog --attach` in tmux. The attach program's
# pane must show the door's virtual screen cell by cell; F10, Alt-S and PgUp
# typed there must change the status line and the record written back; Alt-H
# must end the door with exit code 0. Also: detaching leaves the door running,
# a second viewer's keys count, a stale socket is replaced, another user is
# refused, a viewer sending garbage is dropped while the door goes on.
# Usage: seat_test.sh BUILD_DIR SOURCE_DIR (KEEP_DIR=path keeps the work files)
set -euo pipefail
build=$(cd "$1" && pwd)
# shellcheck source=../support/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/wait_for.sh"

find_built() { find "$build" -name "$1" -type f -perm -u+x -print -quit; }
pelzolog=$(find_built pelzolog)
probe=$(find_built seat_probe)
check=$(find_built display_probe)
dropfile=$(find_built dropfile)
for p in pelzolog probe check dropfile; do
    [ -n "${!p}" ] || { echo "FAIL: $p is not built under $build"; exit 1; }
done
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed (scripts/install-deps.sh)"; exit 1; }
command -v socat >/dev/null || { echo "FAIL: socat is not installed (scripts/install-deps.sh)"; exit 1; }

work=$(mktemp -d)
sock="pelzo-seat-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color
unset TMUX PELZO_RUN
printf 'set -g status off\nset -g remain-on-exit off\nset -g escape-time 10\n' >"$work/tmux.conf"
tmx() { tmux -u -L "$sock" -f "$work/tmux.conf" "$@"; }
door_pid=""
cleanup() {
    [ -n "$door_pid" ] && kill -9 "$door_pid" 2>/dev/null || true
    [ -n "${KEEP_DIR:-}" ] && cp -r "$work" "$KEEP_DIR"
    tmx kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The fixture BBS: C:\BBS with CONFIG.1, the drop directory C:\BBS\DROP.
bbs="$work/c/bbs"
mkdir -p "$bbs/drop" "$work/run"
export DRIVE_C="$work/c" SYSTEM='C:\BBS'
"$dropfile" create "$bbs/CONFIG.1" 'DropDir=C:\BBS\DROP' 'CaptureDir=C:\BBS' >/dev/null
seat="$bbs/drop/pelzolog-1.sock"
fresh_record() {
    "$dropfile" create "$bbs/drop/SXDOOR.1" 'UserName=Jane Caller' SecondsLeft=3600 StatusLineOn=1 \
        LocalSession=1 TerminalType=ANS >/dev/null
}
field() { "$dropfile" show "$bbs/drop/SXDOOR.1" | sed -n "s/^$1=//p"; }

pane_has() { tmx capture-pane -p -t "$1" 2>/dev/null | grep -qF "$2"; }
row_of_door() { sed -n "${1}p" "$dump/screen.txt" 2>/dev/null; }
door_row_has() { row_of_door "$1" | grep -qF "$2"; }
door_row_blank() { [ -z "$(row_of_door "$1" | tr -d ' ')" ] && [ -s "$dump/screen.txt" ]; }
# The viewer's pane against the door's last screen, cell by cell; the door's
# clock may move between the two looks, so a few tries.
matches() {  # pane
    tmx capture-pane -p -e -t "$1" >"$dump/capture.txt" 2>/dev/null &&
        "$check" check "$dump" "$dump/capture.txt" 2>"$dump/check.err"
}
expect_match() {  # pane what
    wait_for 5 matches "$1" || { fail "$2: the viewer does not show the door's screen"; head -5 "$dump/check.err"; }
}

start_viewer() {  # pane
    # The trailing sleep holds the pane open, to be read after the viewer ends.
    tmx new-window -d -n "$1" -t keep \
        "'$pelzolog' --attach 1; echo VIEWER-EXIT rc=\$?; sleep 600"
    tmx resize-window -t "keep:$1" -x 80 -y 26 2>/dev/null || true
    wait_for 10 pane_has "keep:$1" "Jane Caller" || fail "$1: the viewer shows no screen"
}

# Alt-S, PgUp and F10 through the viewer, then Alt-H: the door's status line
# and record follow, and it ends with exit code 0.
sysop_keys() {  # pane label rcfile
    local pane=$1 label=$2 rc=$3
    tmx send-keys -t "$pane" M-s PPage
    wait_for 5 door_row_has 1 "Flags:[AS" || fail "$label: Alt-S did not reach the door ($(row_of_door 1))"
    wait_for 5 door_row_has 1 "Left: 64" || fail "$label: PgUp did not reach the door ($(row_of_door 1))"
    expect_match "$pane" "$label after Alt-S and PgUp"
    tmx send-keys -t "$pane" F10
    wait_for 5 door_row_blank 1 || fail "$label: F10 did not hide the status line"
    expect_match "$pane" "$label after F10"
    tmx send-keys -t "$pane" M-h
    wait_for 10 test -s "$rc" || { fail "$label: Alt-H did not end the door"; return; }
    [ "$(cat "$rc")" = 0 ] || fail "$label: the door ended with exit code $(cat "$rc")"
    [ "$(field FlagS)" = 1 ] || fail "$label: FlagS $(field FlagS) written back, want 1"
    [ "$(field StatusLineOn)" = 0 ] || fail "$label: StatusLineOn $(field StatusLineOn) written back, want 0"
    local left
    left=$(field SecondsLeft)
    ((left > 3840 && left <= 3900)) || fail "$label: SecondsLeft $left written back, want about 3900"
    wait_for 5 pane_has "$pane" "The door on node 1 has ended." || fail "$label: the viewer did not tell the end"
    wait_for 5 pane_has "$pane" "VIEWER-EXIT rc=0" || fail "$label: the viewer did not end with 0"
    [ ! -e "$seat" ] || fail "$label: the socket outlived the door"
}

# A pane that holds the tmux server up (its sleep is only a placeholder).
tmx new-session -d -s keep -x 80 -y 26 "sleep 600"

# --- A headless door; first one killed, so its socket is stale ------------------
echo "--- headless door, stale socket"
dump="$work/headless"
mkdir -p "$dump"
fresh_record
(cd "$work/run" && exec "$probe" "$dump" 1 0 </dev/null >"$work/stale.out" 2>&1) &
door_pid=$!
wait_for 10 test -S "$seat" || fail "headless: no socket at $seat"
[ "$(stat -c %a "$seat")" = 600 ] || fail "headless: socket mode $(stat -c %a "$seat"), want 600"
kill -9 "$door_pid" 2>/dev/null || true
wait "$door_pid" 2>/dev/null || true
[ -S "$seat" ] || fail "the killed door's socket should have stayed behind"
rm -f "$dump"/*
(cd "$work/run" && "$probe" "$dump" 1 0 </dev/null >"$work/headless.out" 2>&1; echo $? >"$dump/rc") &
door_pid=$!
wait_for 10 test -s "$dump/screen.txt" || fail "headless: the door did not come up"
start_viewer v1
expect_match keep:v1 "headless"

# Another user: the socket's mode keeps them out (and the door would hang up).
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    chmod 755 "$work" "$work/c" "$bbs" "$bbs/drop"
    # PELZO_RUN names the place: the BBS files are not for nobody to read.
    if PELZO_RUN="$bbs/drop" setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups "$pelzolog" --attach 1 \
        </dev/null >"$work/nobody.out" 2>&1; then
        fail "another user attached"
    fi
    grep -q "not allowed" "$work/nobody.out" || fail "another user: $(cat "$work/nobody.out")"
    chmod 700 "$work"
else
    echo "skip: another user (needs root and setpriv)"
fi

# A viewer sending garbage is dropped; the door and the real viewer go on.
printf 'GET / HTTP/1.0\r\n\r\n' | timeout 5 socat -t 2 - "UNIX-CONNECT:$seat" >/dev/null 2>&1 || true
kill -0 "$door_pid" 2>/dev/null || fail "the door died of a garbage viewer"

# Detach leaves the door running; a second viewer then takes the keys.
tmx send-keys -t keep:v1 C-]
wait_for 5 pane_has keep:v1 "Detached from node 1" || fail "Ctrl-] did not detach"
wait_for 5 pane_has keep:v1 "VIEWER-EXIT rc=0" || fail "the detached viewer did not end with 0"
kill -0 "$door_pid" 2>/dev/null || fail "detaching ended the door"
start_viewer v2
expect_match keep:v2 "second viewer"
sysop_keys keep:v2 headless "$dump/rc"
wait "$door_pid" 2>/dev/null || true
door_pid=""

# --- A door with a local screen, watched by two viewers ---------------------------
echo "--- local door, two viewers"
dump="$work/local"
mkdir -p "$dump"
fresh_record
# The trailing sleep holds the pane open, to be read after the probe ends.
tmx new-window -d -n door -t keep "cd '$work/run' && '$probe' '$dump' 1 0; echo \$? >'$dump/rc'; sleep 600"
tmx resize-window -t keep:door -x 80 -y 25 2>/dev/null || true
wait_for 10 test -s "$dump/screen.txt" || fail "local: the door did not come up"
expect_match keep:door "the door's own terminal"
start_viewer v3
start_viewer v4
expect_match keep:v3 "local, first viewer"
expect_match keep:v4 "local, second viewer"
sysop_keys keep:v4 local "$dump/rc"
wait_for 5 pane_has keep:v3 "The door on node 1 has ended." || fail "local: the first viewer did not see the end"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "seat test passed"
