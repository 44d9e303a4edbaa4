#!/bin/bash
# scripts/demo.sh as a sysop tries it, in tmux: the configure menu first
# (Quick chosen and saved), then a logon, which plays the stored Quick style
# because the board is kept between runs; --fresh starts over (the Ask
# prompt again). With --telnet the hint how to call the door stays on the
# screen while the door waits.
#   bash demo_test.sh BUILD_DIR SRC_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
# shellcheck source=../support/wait_for.sh
source "$src/tests/support/wait_for.sh"
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed (scripts/install-deps.sh)"; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work="$(mktemp -d)"
sock="pelzo-demo-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color
unset TMUX
printf 'set -g status off\nset -g remain-on-exit off\nset -g escape-time 10\n' >"$work/tmux.conf"
tmx() { tmux -u -L "$sock" -f "$work/tmux.conf" "$@"; }
trap 'tmx kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
board="$work/board"

pane_has() { tmx capture-pane -p -t "$1" 2>/dev/null | grep -qF -- "$2"; }
# demo NAME ARGS...: scripts/demo.sh with ARGS in a pane of its own; its exit
# code goes to $work/NAME.rc (the trailing sleep holds the pane for reading).
demo() {
    local name=$1
    shift
    tmx new-session -d -s "$name" -x 90 -y 30 \
        "PELZO_DEMO_BUILD='$build' PELZO_DEMO_DIR='$board' bash '$src/scripts/demo.sh' $*; echo \$? >'$work/$name.rc'; sleep 600"
}
ended() {  # NAME WANT: the demo ended with exit code WANT
    wait_for 20 test -s "$work/$1.rc" || { fail "$1: the demo did not end: $(tmx capture-pane -p -t "$1")"; return; }
    [ "$(cat "$work/$1.rc")" = "$2" ] || fail "$1: exit $(cat "$work/$1.rc"), want $2"
}
expect() {  # NAME TEXT
    wait_for 20 pane_has "$1" "$2" || fail "$1: the screen never showed '$2': $(tmx capture-pane -p -t "$1")"
}

# 1. Configure: Quick (3), Enter saves it.
demo configure --fresh 1
expect configure "Choose Logon"
tmx send-keys -t configure 3 Enter
expect configure "Saving"
ended configure 0
expect configure "The demo board is kept in $board"
[ -s "$board/PelzoLog.Dat" ] || fail "configure: no PelzoLog.Dat on the board"

# 2. Log on: the stored Quick style plays, no Ask prompt.
demo logon 0
expect logon "Quick logon"
ended logon 0
pane_has logon "uick logon (" && fail "logon: the Ask prompt came although Quick was stored"

# 3. --fresh forgets it: a new caller is asked.
demo fresh --fresh 0
expect fresh "uick logon ("
tmx send-keys -t fresh q
ended fresh 0
[ "$(od -An -tu1 -j31 -N1 "$board/PelzoLog.Dat" | tr -d ' ')" = 4 ] || fail "fresh: the new caller's record is not Ask"

# 4. --telnet: the hint stays on the screen while the door waits; Esc at the
# keyboard ends the wait (no caller came: exit code 1).
port=$((20000 + (RANDOM % 30000)))
demo telnet --telnet "$port"
expect telnet "Call the door from another terminal:  telnet 127.0.0.1 $port"
tmx send-keys -t telnet Escape
ended telnet 1

((failures == 0)) || exit 1
echo "demo ok"
