#!/bin/bash
# The door ends a listen: connection gracefully: a logon that reads no key
# (a stored Quick style) writes its text and ends while the caller's answers
# to the option offers may still be on their way. The caller must get every
# byte and a clean end of the connection, not a reset:
#  - Debian's telnet in a tmux pane shows the whole text, then
#    "Connection closed by foreign host.";
#  - a raw client that reads nothing until the door has shut its sending
#    side, and only then answers the option offers, reads the whole text and
#    the end of the stream (late_client_probe).
# Usage: graceful_close_test.sh BUILD_DIR SRC_DIR
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
src=${2:?source dir}
# shellcheck source=../support/wait_for.sh
source "$src/tests/support/wait_for.sh"
door="$build/pelzolog"
tool="$build/dropfile"
client="$build/tests/late_client_probe"

for c in tmux telnet; do
  command -v "$c" >/dev/null || bash "$src/scripts/install-deps.sh" >/dev/null 2>&1
  command -v "$c" >/dev/null || { echo "FAIL: no $c (scripts/install-deps.sh)"; exit 1; }
done
[ -x "$door" ] && [ -x "$tool" ] && [ -x "$client" ] || { echo "FAIL: build pelzolog, dropfile and late_client_probe first"; exit 1; }

work=$(mktemp -d)
sock="pelzo-close-$$"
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
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$tool" create "$work/CONFIG.1" DropDir="$work" CaptureDir="$work" ComPort=1 >/dev/null || { echo "FAIL: CONFIG.1"; exit 1; }
"$tool" create "$work/SXDOOR.1" UserName="Quick Caller" SecondsLeft=3600 StatusLineOn=0 ScreenLines=50 \
  TerminalType=ANS LocalSession=0 ConnectSpeed=38400 >/dev/null || { echo "FAIL: SXDOOR.1"; exit 1; }
printf 'NORMAL.SCR\r\nSHORT.SCR\r\nQUICK.SCR\r\n' >"$work/PelzoLog.Cnf"
{
  for i in $(seq 1 20); do printf 'quick line %02d of the logon\r\n' "$i"; done
  printf 'LAST-LINE-OF-THE-LOGON\r\n'
} >"$work/QUICK.SCR"
# The caller's record with the style Quick (3): the script plays, no key is read.
{ printf '\x0cQuick Caller'; head -c 18 /dev/zero; printf '\x03'; } >"$work/PelzoLog.Dat.fresh"

# shellcheck source=listening.sh
source "$src/tests/e2e/listening.sh"
start_door() {  # tag: the door on a free port, its pid in door_pid
  cp "$work/PelzoLog.Dat.fresh" "$work/PelzoLog.Dat"
  rm -f "$work/door.rc"
  door_pid=
  for ((try = 0; try < 10; try++)); do
    port=$((20000 + (RANDOM % 30000)))
    (cd "$work" && SYSTEM="$work" COM1="listen:$port" timeout 60 "$door" 1 0 \
      >"$work/$1.out" 2>"$work/$1.err"; echo $? >"$work/door.rc") &
    door_pid=$!
    listening "$port" && return 0
    wait "$door_pid" 2>/dev/null
    door_pid=
  done
  return 1
}
door_done() {  # tag
  wait "$door_pid"
  door_pid=
  [ "$(cat "$work/door.rc")" = 0 ] || fail "$1: the door ended with $(cat "$work/door.rc"): $(cat "$work/$1.err")"
}

# --- Debian's telnet
start_door telnet || { echo "FAIL: the door never listened: $(cat "$work/telnet.err")"; exit 1; }
# The trailing sleep holds the pane open after the client ends.
tmx new-session -d -s caller -x 80 -y 40 "telnet 127.0.0.1 $port; sleep 600"
closed() { tmx capture-pane -p -S - -t caller 2>/dev/null | grep -qF "Connection closed by foreign host."; }
wait_for 15 closed || fail "telnet: the connection never closed"
door_done telnet
tmx capture-pane -p -S - -t caller >"$work/caller.txt"
for i in 01 10 20; do
  grep -qF "quick line $i of the logon" "$work/caller.txt" || fail "telnet: quick line $i is missing"
done
grep -qF "LAST-LINE-OF-THE-LOGON" "$work/caller.txt" || fail "telnet: the logon's last line is missing"
tmx kill-server 2>/dev/null || true

# --- A raw client that answers the option offers late
start_door late || { echo "FAIL: the door never listened: $(cat "$work/late.err")"; exit 1; }
"$client" "$port" >"$work/late.txt" 2>"$work/late.client.err"
rc=$?
door_done late
[ "$rc" = 0 ] || fail "late client: $(cat "$work/late.client.err")"
grep -qF "LAST-LINE-OF-THE-LOGON" "$work/late.txt" || fail "late client: the logon's last line never came"

[ "$failures" = 0 ] || exit 1
echo "graceful close: as expected"
