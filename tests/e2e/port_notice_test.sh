#!/bin/bash
# What the host lines tell the sysop while the door owns the terminal: the
# door in tmux, with the terminal display on, and its standard error caught
# in a file. The listen: wait and a port that cannot be opened (its error
# number and the reason below it) must show on the local screen, and nothing
# may reach standard error, which would garble that screen.
# Usage: port_notice_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
# shellcheck source=../support/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/wait_for.sh"
door="$build/pelzolog"
tool="$build/dropfile"
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed (scripts/install-deps.sh)"; exit 1; }
[ -x "$door" ] && [ -x "$tool" ] || { echo "FAIL: build pelzolog and dropfile first"; exit 1; }

work=$(mktemp -d)
sock="pelzo-notice-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset TMUX
printf 'set -g status off\nset -g remain-on-exit off\n' >"$work/tmux.conf"
tmx() { tmux -u -L "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() { tmx kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pane_has_text() { tmx capture-pane -p -t "$1" 2>/dev/null | grep -qF -- "$2"; }
wait_pane_text() { wait_for "$3" pane_has_text "$1" "$2"; }  # target text seconds

"$tool" create "$work/CONFIG.1" DropDir="$work" CaptureDir="$work" ComPort=1 >/dev/null
"$tool" create "$work/SXDOOR.1" UserName="Sys Op" SecondsLeft=3600 StatusLineOn=1 TerminalType=ANS \
    LocalSession=0 ConnectSpeed=38400 >/dev/null
# A pane that holds the tmux server up (its sleep is only a placeholder).
tmx new-session -d -s keep -x 80 -y 25 "sleep 600"

# COM1 setting, text the local screen must show, and a name for the case.
run_case() {
    local name=$1 setting=$2 text=$3
    # The trailing sleep holds the window open, to be read after the door ends.
    tmx new-window -d -t keep -n "$name" \
        "cd '$work' && SYSTEM='$work' COM1='$setting' TERM=xterm-256color '$door' 1 0 2>'$work/$name.err'; sleep 30"
    wait_pane_text "keep:$name" "$text" 5 || fail "$name: the local screen does not show \"$text\""
    if [ "$name" != listen ]; then
        wait_pane_text "keep:$name" "Failed to open port: 8906" 1 ||
            fail "$name: no error number: $(tmx capture-pane -p -t "keep:$name")"
    fi
    [ -s "$work/$name.err" ] && fail "$name: standard error got: $(cat -v "$work/$name.err")"
    tmx kill-window -t "keep:$name" 2>/dev/null
}

port=$((20000 + (RANDOM % 30000)))
run_case listen "listen:$port" "Waiting for a telnet caller on 127.0.0.1:$port"
run_case badport "listen:99999" 'COM1, host line "listen:99999": not a TCP port number from 1 to 65535'
# A short name: the message must fit one row of the local screen.
run_case missing "/dev/no-such-tty-$$" "No such file or directory"

if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "port notices: all on the local screen"
