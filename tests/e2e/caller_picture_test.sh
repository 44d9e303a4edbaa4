#!/bin/bash
# The sysop sees the caller's picture. pelzolog runs in a tmux pane as the
# sysop's terminal (80 x 25, the status line on its first two rows) with a
# caller on listen:: Debian's telnet in a UTF-8 tmux pane of 80 x 23, the
# size of the door's text window, with no character set set anywhere. The
# logon script shows the sample board's WELCOME.ANS and a screen file of
# cursor moves, saves and restores, clears and erases to the end of the
# line, each followed by the pause prompt. At each pause the caller's pane
# and the sysop's text window must hold the same picture, glyph by glyph and
# colour by colour, and the seat (pelzolog --attach in a third pane) the
# sysop's whole screen.
# Usage: caller_picture_test.sh BUILD_DIR SRC_DIR (KEEP_DIR=path keeps the work files)
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
src=${2:?source dir}
# shellcheck source=../support/wait_for.sh
source "$src/tests/support/wait_for.sh"
door="$build/pelzolog"
tool="$build/dropfile"
check=$(find "$build" -name display_probe -type f -perm -u+x -print -quit)

for c in tmux telnet; do
  command -v "$c" >/dev/null || bash "$src/scripts/install-deps.sh" >/dev/null 2>&1
  command -v "$c" >/dev/null || { echo "FAIL: no $c (scripts/install-deps.sh)"; exit 1; }
done
[ -x "$door" ] && [ -x "$tool" ] && [ -n "$check" ] || { echo "FAIL: build pelzolog, dropfile and display_probe first"; exit 1; }

work=$(mktemp -d)
sock="pelzo-picture-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset TMUX PELZO_CHARSET PELZO_RUN
printf 'set -g status off\nset -g escape-time 10\n' >"$work/tmux.conf"
tmx() { tmux -u -L "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() {
  [ -n "${KEEP_DIR:-}" ] && cp -r "$work" "$KEEP_DIR"
  tmx kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/text"
"$tool" create "$work/CONFIG.1" DropDir="$work" CaptureDir="$work" ComPort=1 \
  'TextDirs[0]'="$work/text" >/dev/null || die "CONFIG.1"
"$tool" create "$work/SXDOOR.1" UserName="Pic Caller" SecondsLeft=3600 StatusLineOn=1 ScreenLines=24 \
  TerminalType=ANS LocalSession=0 ConnectSpeed=38400 >/dev/null || die "SXDOOR.1"
cp "$src/examples/bbs/TEXT/WELCOME.ANS" "$work/text/WELCOME.ANS"
e=$'\e'
{
  printf 'this line is cleared away\r\n%s[2J%s[H' "$e" "$e"
  printf '%s[0m%s[1;33m== moves ==%s[0m\r\n' "$e" "$e" "$e"
  printf '%s[36mfirst %s[ssaved here\r\n' "$e" "$e"
  printf '%s[5;10H%s[1;32mat row 5 col 10%s[0m\r\n' "$e" "$e" "$e"
  printf '%s[u%s[35mback%s[0m\r\n' "$e" "$e" "$e"
  printf '%s[44;37m blue to the end of the line%s[K%s[0m\r\n' "$e" "$e" "$e"
  printf '0123456789abcdefghij%s[10D%s[K\r\n' "$e" "$e"
  printf '%s[3C%s[1;31m\333\333\261\260%s[0m\r\n' "$e" "$e" "$e"
  printf '%s[2A%s[50Cup%s[Bdown\r\n' "$e" "$e" "$e"
  printf '%s[12;1H%s[1;36m\311\315\315\273\r\n\310\315\315\274%s[0m\r\n' "$e" "$e" "$e"
  printf '%s[20;70H%s[1;35mend%s[0m\r\n' "$e" "$e" "$e"
} >"$work/text/MOVES.ANS"
printf 'NORMAL.SCR\r\nSHORT.SCR\r\nQUICK.SCR\r\n' >"$work/PelzoLog.Cnf"
printf '@X07@CLS@\r\n@TYPE:WELCOME.ANS@\r\n\001\r\n@TYPE:MOVES.ANS@\r\n\001\r\nBye.\r\n' >"$work/NORMAL.SCR"
# The caller's stored style: Normal.
{ printf '\012Pic Caller'; head -c 20 /dev/zero; printf '\001'; } >"$work/PelzoLog.Dat"

# shellcheck source=listening.sh
source "$src/tests/e2e/listening.sh"
tmx new-session -d -s keep -x 80 -y 26 "sleep 600"
started=
for ((try = 0; try < 10; try++)); do
  port=$((20000 + (RANDOM % 30000)))
  # The trailing sleep holds the sysop's pane open after the door ends.
  tmx new-session -d -s sysop -x 80 -y 25 \
    "cd '$work' && env TERM=xterm-256color SYSTEM='$work' COM1=listen:$port '$door' 1 0 2>'$work/door.err';
     echo \$? >'$work/door.rc'; sleep 600"
  if listening "$port"; then started=1; break; fi
  tmx kill-session -t sysop 2>/dev/null
done
[ -n "$started" ] || die "the door never listened: $(cat "$work/door.err" 2>/dev/null)"

# The caller: telnet as it comes, in a pane of the text window's size.
tmx new-session -d -s caller -x 80 -y 23 "telnet 127.0.0.1 $port; sleep 600"

pane_has() { tmx capture-pane -p -t "$1" 2>/dev/null | grep -qF -- "$2"; }
# Pane A's rows from FIRST_A against pane B's from FIRST_B, ROWS of them.
same_picture() {  # paneA firstA paneB firstB rows label
  tmx capture-pane -p -e -t "$1" >"$work/$6.a" 2>/dev/null &&
    tmx capture-pane -p -e -t "$3" >"$work/$6.b" 2>/dev/null &&
    "$check" compare "$work/$6.a" "$2" "$work/$6.b" "$4" "$5" 2>"$work/$6.diff"
}
expect_same() {  # paneA firstA paneB firstB rows label
  wait_for 5 same_picture "$@" || { fail "$6: the pictures differ"; head -n 8 "$work/$6.diff"; }
}

at_pause() {  # marker: the screen's text is there and the pause prompt below it
  pane_has caller "$1" && pane_has caller "Space to Resume" && pane_has sysop "$1" && pane_has sysop "Space to Resume"
}

viewer=
for screen in welcome moves; do
  case $screen in
    welcome) marker="T H E   P E L Z O   P I T" ;;
    moves) marker="== moves ==" ;;
  esac
  wait_for 15 at_pause "$marker" || die "$screen: no pause prompt under the screen: $(cat "$work/door.err" 2>/dev/null)"
  if [ "$screen" = welcome ]; then
    # The box and the shades as a UTF-8 terminal shows them: nobody set anything.
    tmx capture-pane -p -t caller >"$work/caller.txt"
    grep -qF "╔═══" "$work/caller.txt" && grep -qF "░▒▓" "$work/caller.txt" && grep -qF "║" "$work/caller.txt" ||
      fail "the telnet caller does not see the art: $(head -n 4 "$work/caller.txt")"
  fi
  expect_same sysop 3 caller 1 23 "$screen-caller"
  if [ -z "$viewer" ]; then
    tmx new-window -d -n seat -t keep "cd '$work' && env TERM=xterm-256color SYSTEM='$work' '$door' --attach 1; sleep 600"
    viewer=keep:seat
    wait_for 10 pane_has "$viewer" "Pic Caller" || fail "the seat shows no screen"
  fi
  # The whole screen, status line included (its clock may tick between two
  # looks: the wait tries again).
  expect_same sysop 1 "$viewer" 1 25 "$screen-seat"
  tmx send-keys -t caller Space
done

wait_for 15 test -s "$work/door.rc" || die "the door did not end after the script"
[ "$(cat "$work/door.rc")" = 0 ] || fail "the door ended with $(cat "$work/door.rc"): $(cat "$work/door.err")"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "caller's picture: the same on the sysop's screen, the seat and a UTF-8 telnet caller"
