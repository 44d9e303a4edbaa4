#!/bin/bash
# The configure menu as both people see it, in real terminals: the caller is
# a tmux pane whose terminal is the door's line (COM1 names the pane's tty),
# so tmux renders exactly the bytes the caller is sent; the sysop is another
# tmux pane running the door. Both must show the same menu text and put the
# cursor after the prompt, before and after the keys 3 and 1, and Esc must
# end with "Aborting", the farewell and exit code 0, nothing saved.
# Usage: menu_picture_test.sh BUILD_DIR SRC_DIR (KEEP_DIR=path keeps the captures)
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
src=${2:?source dir}
# shellcheck source=../support/wait_for.sh
source "$src/tests/support/wait_for.sh"
door="$build/pelzolog"
tool="$build/dropfile"

command -v tmux >/dev/null || bash "$src/scripts/install-deps.sh" >/dev/null 2>&1
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
[ -x "$door" ] && [ -x "$tool" ] || { echo "FAIL: build pelzolog and dropfile first"; exit 1; }

work=$(mktemp -d)
sock="pelzo-menu-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset TMUX
printf 'set -g status off\nset -g escape-time 10\n' >"$work/tmux.conf"
tmx() { tmux -u -L "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() { [ -n "${KEEP_DIR:-}" ] && cp -r "$work" "$KEEP_DIR"; tmx kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$tool" create "$work/CONFIG.1" DropDir="$work" CaptureDir="$work" ComPort=1 >/dev/null || fail "CONFIG.1"
"$tool" create "$work/SXDOOR.1" UserName="Pane Caller" SecondsLeft=3600 StatusLineOn=1 ScreenLines=24 \
  TerminalType=ANS LocalSession=0 ConnectSpeed=38400 >/dev/null || fail "SXDOOR.1"

# The caller's pane only lends its terminal (its sleep is a placeholder);
# the sysop's sleep holds its pane open after the door ends.
tmx new-session -d -s caller -x 80 -y 25 "sleep 600"
tty=$(tmx display-message -p -t caller '#{pane_tty}')
tmx new-session -d -s sysop -x 80 -y 25 \
  "cd '$work' && SYSTEM='$work' COM1='$tty' TERM=xterm-256color '$door' 1 1; echo DONE rc=\$?; sleep 600"

pane_has_text() { tmx capture-pane -p -t "$1" 2>/dev/null | grep -qF -- "$2"; }
wait_text() { wait_for "$3" pane_has_text "$1" "$2"; }  # pane text seconds

# The six rows from the Normal option to the prompt, trailing blanks cut,
# and where the cursor is relative to the prompt row.
menu_of() {
  tmx capture-pane -p -t "$1" | sed 's/[[:space:]]*$//' >"$work/$1.$2.txt"
  awk '/Normal Logon/ {on = 1} on && n < 6 {print; n++}' "$work/$1.$2.txt"
}
cursor_of() {
  local row prompt
  row=$(tmx display-message -p -t "$1" '#{cursor_y}')
  prompt=$(grep -n 'Choose Logon' "$work/$1.$2.txt" | cut -d: -f1)
  echo "$(tmx display-message -p -t "$1" '#{cursor_x}'),$((row + 1 - prompt))"
}

# Both screens show the same menu with the cursor after the prompt: the
# picture has settled on both sides.
pictures_agree() {  # step
  local c
  c=$(menu_of caller "$1")
  [ -n "$c" ] && [ "$c" = "$(menu_of sysop "$1")" ] &&
    [ "$(cursor_of caller "$1")" = "56,0" ] && [ "$(cursor_of sysop "$1")" = "56,0" ]
}

compare() {  # step
  local c s
  c=$(menu_of caller "$1")
  s=$(menu_of sysop "$1")
  [ -n "$c" ] || fail "$1: the caller sees no menu"
  [ "$c" = "$s" ] || { fail "$1: the two pictures differ"; diff <(echo "$c") <(echo "$s"); }
  [ "$(cursor_of caller "$1")" = "56,0" ] || fail "$1: caller's cursor at $(cursor_of caller "$1"), not after the prompt"
  [ "$(cursor_of sysop "$1")" = "56,0" ] || fail "$1: sysop's cursor at $(cursor_of sysop "$1"), not after the prompt"
}

wait_text caller "Choose Logon" 10 || fail "the menu never reached the caller"
wait_text sysop "Choose Logon" 5 || fail "the menu never reached the local screen"
wait_for 5 pictures_agree stored || true
compare stored
grep -qF '  >4< Ask Logon' "$work/caller.stored.txt" || fail "stored: the Ask line is not highlighted"
grep -qxF 'Choose Logon: (1-4), (Enter) to save or (Esc) to quit>:' "$work/caller.stored.txt" ||
  fail "stored: the prompt line is not as designed"

tmx send-keys -t caller 3
wait_text caller "  >3< Quick Logon" 5 || fail "3: the highlight did not move"
wait_for 5 pictures_agree key3 || true
compare key3
grep -qF '  (4) Ask Logon' "$work/caller.key3.txt" || fail "3: the old field was not put back"

tmx send-keys -t caller 1
wait_text caller "  >1< Normal Logon" 5 || fail "1: the highlight did not move"
wait_for 5 pictures_agree key1 || true
compare key1

tmx send-keys -t caller Escape
wait_text sysop "DONE rc=" 10 || fail "Esc: the door did not end"
wait_text sysop "DONE rc=0" 1 || fail "Esc: the door ended with an error"
tmx capture-pane -p -t caller >"$work/caller.end.txt"
grep -qF '>: Aborting' "$work/caller.end.txt" || fail "Esc: no Aborting after the prompt"
grep -qF 'Thank you for using PelzoLogin v1.1' "$work/caller.end.txt" || fail "Esc: no farewell"
[ "$(od -An -tu1 -j31 -N1 "$work/PelzoLog.Dat" | tr -d ' ')" = 4 ] || fail "Esc: the choice was saved"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "configure menu: caller and sysop see the same picture"
