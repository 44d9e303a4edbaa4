#!/bin/bash
# The door on a sysop's terminal it cannot fully use, in tmux: with TERM
# unset, dumb or unknown to terminfo it runs headless and says why in one
# line on standard error; on a terminal smaller than 80x25 it says so in one
# line and goes on (the line waits for the end of the door when standard
# error is that terminal); on a full-size terminal it says nothing.
#   bash display_notes_test.sh BUILD_DIR SRC_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
# shellcheck source=../support/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/wait_for.sh"
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed (scripts/install-deps.sh)"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work="$(mktemp -d)"
sock="pelzo-notes-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset TMUX
printf 'set -g status off\nset -g remain-on-exit off\n' >"$work/tmux.conf"
tmx() { tmux -u -L "$sock" -f "$work/tmux.conf" "$@"; }
trap 'tmx kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
# A pane that holds the tmux server up (its sleep is only a placeholder).
tmx new-session -d -s keep -x 80 -y 25 "sleep 600"

# A fresh copy of the sample BBS for every run.
bbs_copy() {
    rm -rf "$work/bbs"
    cp -r "$src/examples/bbs" "$work/bbs"
    "$build/dropfile" set "$work/bbs/CONFIG.1" DropDir="$work/bbs" >/dev/null
}
# run NAME COLS ROWS ENV-ARGS ERR-TARGET: the door in a pane of that size,
# standard error into ERR-TARGET (a file, or "pane"); waits for its end. The
# door is given one argument, so it shows the banner and its syntax line and
# ends without waiting for a key (a headless door has no keyboard).
run() {
    local name=$1 cols=$2 rows=$3 envargs=$4 err=$5 redirect="2>'$work/$1.err'" i
    [ "$err" = pane ] && redirect=""
    bbs_copy
    rm -f "$work/$name.rc"
    # The trailing sleep holds the pane open, to be read after the door ends.
    tmx new-session -d -s "$name" -x "$cols" -y "$rows" \
        "cd '$work/bbs' && env $envargs SYSTEM='$work/bbs' '$build/pelzolog' 1 $redirect; echo \$? >'$work/$name.rc'; sleep 600"
    wait_for 10 test -s "$work/$name.rc" || true
    [ -s "$work/$name.rc" ] || { fail "$name: the door did not end"; return; }
    # 1: the syntax line is a start-up failure.
    [ "$(cat "$work/$name.rc")" = 1 ] || fail "$name: exit $(cat "$work/$name.rc")"
    ! compgen -G "$work/bbs/stdout.1*" >/dev/null || fail "$name: the door did not go on to show its syntax line"
}

headless="so there is no local screen: the door runs headless"
while IFS='|' read -r name envargs reason; do
    run "$name" 80 25 "$envargs" file
    want="pelzolog: $reason, $headless"
    [ "$(cat "$work/$name.err")" = "$want" ] || fail "$name: standard error '$(cat "$work/$name.err")', want '$want'"
done <<'CASES'
unset|-u TERM|TERM is not set
empty|TERM=|TERM is not set
dumb|TERM=dumb|TERM=dumb cannot place the cursor
unknown|TERM=no-such-terminal|TERM=no-such-terminal is unknown to terminfo
CASES

small="pelzolog: the terminal is 60x20, smaller than the door's 80x25 screen: what lies beyond it is not shown"
run small-log 60 20 TERM=xterm file
[ "$(cat "$work/small-log.err")" = "$small" ] || fail "small-log: standard error '$(cat "$work/small-log.err")'"
tmx capture-pane -p -t small-log | grep -q 'PelzoLogin v1.1' || fail "small-log: the screen is not shown"
tmx capture-pane -p -t small-log | grep -q 'Syntax: PelzoLog.Exe' || fail "small-log: the door did not go on"

run small-pane 60 20 TERM=xterm pane
pane="$(tmx capture-pane -p -J -t small-pane)"
grep -qF "$small" <<<"$pane" || fail "small-pane: the note is not below the last screen: $pane"
[ "$(grep -c 'smaller than' <<<"$pane")" = 1 ] || fail "small-pane: the note is not there once"
# After the screen's last text, not drawn over by it.
[ "$(grep -n 'PelzoLogin v1.1' <<<"$pane" | cut -d: -f1)" -lt "$(grep -n 'smaller than' <<<"$pane" | cut -d: -f1)" ] ||
    fail "small-pane: the note stands above the screen's text"

run full 80 25 TERM=xterm file
[ ! -s "$work/full.err" ] || fail "full: standard error '$(cat "$work/full.err")'"

((failures == 0)) || exit 1
echo "display notes ok"
