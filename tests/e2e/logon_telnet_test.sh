#!/bin/bash
# A whole logon with a real telnet client (Debian's telnet, in a tmux pane) on
# listen:: node 2, mode 0; the caller answers the Ask prompt and the More
# prompts of a screen file; the script's door batch file runs a child that
# writes to the caller: on a terminal of its own that the door relays (COM1
# names it), then the direct way (PELZO_CHILD_LINE=direct) through the line
# it was handed (COM1=telnet:fd:N).
# The door ends with 0, PelzoLog.Dat holds the caller, no message file stdout.2.* is left.
# Usage: logon_telnet_test.sh BUILD_DIR SRC_DIR
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
src=${2:?source dir}
# shellcheck source=../support/wait_for.sh
source "$src/tests/support/wait_for.sh"
door="$build/pelzolog"
tool="$build/dropfile"

for c in tmux telnet; do
  command -v "$c" >/dev/null || bash "$src/scripts/install-deps.sh" >/dev/null 2>&1
  command -v "$c" >/dev/null || { echo "FAIL: no $c (scripts/install-deps.sh)"; exit 1; }
done
[ -x "$door" ] && [ -x "$tool" ] || { echo "FAIL: build pelzolog and dropfile first"; exit 1; }

work=$(mktemp -d)
sock="pelzo-logon-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset TMUX
printf 'set -g status off\n' >"$work/tmux.conf"
tmx() { tmux -u -L "$sock" -f "$work/tmux.conf" "$@"; }
door_pid=
cleanup() {
  [ -n "$door_pid" ] && kill "$door_pid" 2>/dev/null
  tmx kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/text" "$work/doors"
"$tool" create "$work/CONFIG.2" DropDir="$work" CaptureDir="$work" ComPort=1 \
  'TextDirs[0]'="$work/text" 'DoorDirs[0]'="$work/doors" >/dev/null || fail "CONFIG.2"
"$tool" create "$work/SXDOOR.2" UserName="Tel Caller" SecondsLeft=3600 StatusLineOn=1 ScreenLines=5 \
  TerminalType=ANS LocalSession=0 ConnectSpeed=38400 >/dev/null || fail "SXDOOR.2"
for i in $(seq 1 12); do printf '@X0Bnews line %d\r\n' "$i"; done >"$work/text/NEWS.TXT"
printf 'NORMAL.SCR\r\nSHORT.SCR\r\nQUICK.SCR\r\n' >"$work/PelzoLog.Cnf"
printf '@X0EWelcome, telnet caller.\r\n@TYPE:NEWS.TXT@\r\n@DOOR:BULL@\r\nEnd of the logon.\r\n' >"$work/NORMAL.SCR"
cat >"$work/doors/BULL.Bat" <<'BAT'
case "$COM1" in
  telnet:fd:*) printf 'Bulletin through %s\r\n' "${COM1%%:fd:*}" >&"${COM1##*:}" ;;
  /dev/pts/*) [ "$(tty)" = "$COM1" ] && printf 'Bulletin through its own terminal\n' ;;
  *) echo "no line: $COM1" >>"$(dirname "$0")/../bull.err" ;;
esac
BAT
cp "$src/examples/bbs/command.sh" "$work/command.sh"

# shellcheck source=listening.sh
source "$src/tests/e2e/listening.sh"
# One logon with the child's way ($1: empty or direct); $2: what the child says.
logon() {
local way=$1 said=$2
rm -f "$work/PelzoLog.Dat" "$work/bull.err"
tmx kill-server 2>/dev/null || true
for ((try = 0; try < 10; try++)); do
  local port=$((20000 + (RANDOM % 30000)))
  (cd "$work" && SYSTEM="$work" COMSPEC="$work/command.sh" COM1="listen:$port" PELZO_CHILD_LINE="$way" timeout 60 "$door" 2 0 \
    >"$work/door.out" 2>"$work/door.err"; echo $? >"$work/door.rc") &
  door_pid=$!
  listening "$port" && break
  wait "$door_pid" 2>/dev/null
  door_pid=
done
[ -n "$door_pid" ] || fail "the door never listened: $(cat "$work/door.err")"

# The trailing sleep holds the caller's pane open after the client ends.
tmx new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port; sleep 600"
caller_sees() { tmx capture-pane -p -S - -t caller 2>/dev/null | grep -qF -- "$1"; }
wait_text() { wait_for "$2" caller_sees "$1"; }  # text seconds
# The caller's last line is the More prompt: the page has ended with it.
at_more_prompt() { tmx capture-pane -p -t caller 2>/dev/null | grep -v '^[[:space:]]*$' | tail -n 1 | grep -qF 'More(Y/n/ns)?'; }
wait_text "(N/s/q)?" 10 || fail "the Ask prompt never reached the telnet caller"
tmx send-keys -t caller n
wait_text "More(Y/n/ns)?" 10 || fail "no More prompt after the first page"
wait_text "news line 5" 1 || fail "the first page is not there"
tmx send-keys -t caller Enter
wait_text "news line 10" 10 || fail "Enter did not show the next page"
wait_for 10 at_more_prompt || fail "no More prompt after the second page"
tmx send-keys -t caller y Enter
wait_text "End of the logon." 10 || fail "the script did not play to its end"
wait "$door_pid"
door_pid=
[ "$(cat "$work/door.rc")" = 0 ] || fail "the door ended with $(cat "$work/door.rc"): $(cat "$work/door.err")"
tmx capture-pane -p -S - -t caller >"$work/caller.txt"
grep -qF "$said" "$work/caller.txt" ||
  fail "the door's child did not reach the caller: $(cat "$work/bull.err" 2>/dev/null)"
bulletin=$(grep -nF "$said" "$work/caller.txt" | cut -d: -f1)
last_news=$(grep -nF "news line 12" "$work/caller.txt" | cut -d: -f1)
end=$(grep -nF "End of the logon." "$work/caller.txt" | cut -d: -f1)
[ "$last_news" -lt "$bulletin" ] && [ "$bulletin" -lt "$end" ] || fail "the child's text is out of order"
grep -qF "Connection closed by foreign host." "$work/caller.txt" || fail "the telnet client was not let go"
[ "$(stat -c %s "$work/PelzoLog.Dat")" = 32 ] || fail "PelzoLog.Dat should hold one record"
head -c 11 "$work/PelzoLog.Dat" | tail -c 10 | grep -q 'Tel Caller' || fail "PelzoLog.Dat: not the caller's record"
[ "$(od -An -tu1 -j31 -N1 "$work/PelzoLog.Dat" | tr -d ' ')" = 4 ] || fail "PelzoLog.Dat: not the style Ask"
! compgen -G "$work/stdout.2*" >/dev/null || fail "a message file stdout.2.* left behind"
}
logon '' 'Bulletin through its own terminal'
logon direct 'Bulletin through telnet'
echo "logon over telnet, both ways of the child: as expected"
