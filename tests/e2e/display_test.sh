#!/bin/bash
# The terminal display in a real terminal: display_probe runs inside tmux;
# the pane's text and colours must match the virtual screen, tmux's keys must
# arrive as PC keys, the last screen must stay readable after the end, and
# the door must stay headless on the caller's line.
# Usage: display_test.sh BUILD_DIR SOURCE_DIR (KEEP_DIR=path keeps the captures)
set -euo pipefail
build=$1
# shellcheck source=../support/wait_for.sh
source "$(dirname "$0")/../support/wait_for.sh"

probe=$(find "$build" -name display_probe -type f -perm -u+x -print -quit)
[ -n "$probe" ] || { echo "FAIL: display_probe is not built under $build"; exit 1; }
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed (scripts/install-deps.sh)"; exit 1; }

work=$(mktemp -d)
sock="pelzo-display-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset TMUX  # a private server, also when run from inside tmux
printf 'set -g status off\nset -g remain-on-exit off\nset -g escape-time 10\n' >"$work/tmux.conf"
tmx() { tmux -u -L "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() { [ -n "${KEEP_DIR:-}" ] && cp -r "$work" "$KEEP_DIR";  tmx kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

wait_file() { wait_for "$2" test -s "$1"; }  # path seconds
pane_has_text() { tmx capture-pane -p -J -S - -t "$1" 2>/dev/null | grep -qF "$2"; }
wait_pane_text() { wait_for "$3" pane_has_text "$1" "$2"; }  # target text seconds
# The pane shows the probe's virtual screen (captured into capture.txt).
pane_shows_screen() {  # session out
    tmx capture-pane -p -e -t "$1" >"$2/capture.txt" && "$probe" check "$2" "$2/capture.txt" >/dev/null 2>&1
}
keys_line() { tr -d '\n' <"$1/keys.txt" | sed 's/ *$//'; }
keys_are() { [ "$(keys_line "$1")" = "$2" ]; }  # out want

# Starts the tmux server with a pane that stays around.
tmx new-session -d -s keep -x 80 -y 25 "sleep 600"

session=0
for term in xterm-256color tmux-256color xterm linux; do
    if ! infocmp "$term" >/dev/null 2>&1; then
        echo "skip TERM=$term: no terminal description"
        continue
    fi
    echo "--- TERM=$term"
    session=$((session + 1))
    s="probe$session"
    out="$work/$term"
    mkdir -p "$out"
    # The trailing sleep holds the pane open, to be read after the probe ends.
    tmx new-session -d -s "$s" -x 80 -y 25 \
        "env TERM=$term '$probe' run '$out'; echo AFTER-EXIT rc=\$?; sleep 600"
    if ! wait_file "$out/ready" 10; then
        fail "$term: the probe did not come up ($(cat "$out/attached" 2>/dev/null || echo nothing))"
        continue
    fi
    wait_for 5 pane_shows_screen "$s" "$out" || true
    tmx capture-pane -p -e -t "$s" >"$out/capture.txt"
    "$probe" check "$out" "$out/capture.txt" || fail "$term: the pane does not show the virtual screen"

    # The hardware cursor where the screen has it; the normal screen in use.
    IFS=, read -r cx cy <"$out/cursor.txt"
    got=$(tmx display-message -p -t "$s" '#{cursor_x},#{cursor_y},#{cursor_flag},#{alternate_on}')
    [ "$got" = "$cx,$cy,1,0" ] || fail "$term: cursor/alternate screen $got, want $cx,$cy,1,0"

    tmx send-keys -t "$s" F1 S-F3 C-F10 M-h PPage Up
    want="00 3B 00 56 00 67 00 23 00 49 00 48"
    wait_for 5 keys_are "$out" "$want" || true
    keys=$(keys_line "$out")
    [ "$keys" = "$want" ] || fail "$term: keys '$keys', want '$want'"

    tmx send-keys -t "$s" q
    if ! wait_pane_text "$s" AFTER-EXIT 10; then
        fail "$term: the probe did not end"
        continue
    fi
    wait_pane_text "$s" "AFTER-EXIT rc=0" 1 || fail "$term: the probe ended with an error"
    # The last screen is still there, line for line, right above the shell's
    # next output, and the terminal is back on its normal screen.
    tmx capture-pane -p -J -S - -t "$s" | sed 's/[[:space:]]*$//' >"$out/after.txt"
    sed 's/[[:space:]]*$//' "$out/screen.txt" >"$out/screen-trimmed.txt"
    end=$(grep -n -F AFTER-EXIT "$out/after.txt" | tail -n1 | cut -d: -f1)
    last=$(grep -n -v '^$' "$out/screen-trimmed.txt" | tail -n1 | cut -d: -f1)
    if [ "$end" -le "$last" ]; then
        fail "$term: the shell's output came inside the last screen (line $end)"
    else
        head -n "$((end - 1))" "$out/after.txt" | tail -n "$last" >"$out/after-screen.txt"
        head -n "$last" "$out/screen-trimmed.txt" | diff - "$out/after-screen.txt" >"$out/after.diff" ||
            { fail "$term: the last screen was not left readable"; cat "$out/after.diff"; }
    fi
    [ "$(tmx display-message -p -t "$s" '#{alternate_on}')" = 0 ] || fail "$term: left on the alternate screen"
done

# Headless on the caller's line: COMn=stdio, or COMn naming this very terminal.
for setup in 'COM1=stdio' 'COM2=$(tty)'; do
    out="$work/headless-${setup%%=*}"
    mkdir -p "$out"
    # The trailing sleep holds the window open after the probe ends.
    tmx new-window -t keep "export $setup; TERM=xterm-256color '$probe' run '$out'; sleep 600"
    wait_file "$out/attached" 10 || { fail "$setup: the probe did not run"; continue; }
    [ "$(cat "$out/attached")" = headless ] || fail "$setup: the display attached to the caller's line"
done
# Standard output not a terminal.
out="$work/headless-pipe"
mkdir -p "$out"
TERM=xterm-256color "$probe" run "$out" </dev/null | cat >/dev/null
[ "$(cat "$out/attached")" = headless ] || fail "stdout to a pipe: the display attached"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "display test passed"
