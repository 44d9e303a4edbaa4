#!/bin/bash
# The door itself with a telnet caller: pelzolog on node 1 with COM1 set to
# listen:PORT, the caller a raw socat connection that records what arrives.
# The caller must see the telnet offers, then the banner as ANSI colour text;
# at the Ask prompt the caller answers q and the quick logon script plays;
# with a wrong argument count the syntax line is shown; the door ends with 0
# and the caller's preference record is made. Then Debian's telnet client
# types to the key routine (key_probe, a door on the door library): its keys
# arrive and its negotiation never does, and closing the client ends the
# session with the record written back.
# Usage: door_telnet_test.sh BUILD_DIR SRC_DIR
set -uo pipefail

build=${1:?build dir}
src=${2:?source dir}
door="$build/pelzolog"
tool="$build/dropfile"

fail() { echo "FAIL: $*" >&2; exit 1; }

command -v socat >/dev/null || bash "$src/scripts/install-deps.sh" >/dev/null 2>&1
command -v socat >/dev/null || fail "no socat (Debian package socat)"
[ -x "$door" ] && [ -x "$tool" ] || fail "build pelzolog and dropfile first"

work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$tool" create "$work/CONFIG.1" DropDir="$work" CaptureDir="$work" ComPort=1 >/dev/null ||
  fail "dropfile create CONFIG.1"
"$tool" create "$work/SXDOOR.1" UserName="Tel Caller" SecondsLeft=3600 StatusLineOn=1 \
  TerminalType=ANS LocalSession=0 ConnectSpeed=38400 >/dev/null || fail "dropfile create SXDOOR.1"

# shellcheck source=listening.sh
source "$src/tests/e2e/listening.sh"

printf 'NORMAL.SCR\r\nSHORT.SCR\r\nQUICK.SCR\r\n' >"$work/PelzoLog.Cnf"
printf '@X0EQuick logon@X07: straight on.\r\n' >"$work/QUICK.SCR"

# Runs the door with the given arguments and one caller, who types KEYS once
# PROMPT has reached it (the port's start clears what came before); leaves
# what the caller received in $work/$name.wire (hex, one byte a line) and the
# door's exit code in rc.
call() {
  local name=$1 keys=$2 prompt=$3 try door_pid caller_pid
  shift 3
  for ((try = 0; try < 10; try++)); do
    port=$((20000 + (RANDOM % 30000)))
    (cd "$work" && SYSTEM="$work" COM1="listen:$port" timeout 30 "$door" "$@" \
      >"$work/$name.out" 2>"$work/$name.err") &
    door_pid=$!
    pids+=("$door_pid")
    listening "$port" && break
    wait "$door_pid" 2>/dev/null
    door_pid=
  done
  [ -n "$door_pid" ] || fail "$name: the door never listened: $(cat "$work/$name.err")"
  # The caller reads until the door hangs up; it types through a fifo that
  # stays open until then.
  mkfifo "$work/$name.typing"
  timeout 20 socat - "TCP:127.0.0.1:$port" <"$work/$name.typing" >"$work/$name.raw" &
  caller_pid=$!
  pids+=("$caller_pid")
  exec 4>"$work/$name.typing"
  if [ -n "$keys" ]; then
    wait_for 10 grep -qaF "$prompt" "$work/$name.raw" ||
      fail "$name: the caller never saw '$prompt': $(cat "$work/$name.err")"
    printf '%s' "$keys" >&4
  fi
  wait "$door_pid"
  rc=$?
  exec 4>&-
  wait "$caller_pid" || fail "$name: the caller's connection failed"
  od -An -v -tx1 "$work/$name.raw" | tr -s ' \n' '\n' | sed '/^$/d' >"$work/$name.wire"
}

# Bytes as hex words on one line, for grep -F.
hexline() { tr '\n' ' ' <"$work/$1.wire"; }
hexof() { printf '%s' "$1" | od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/^ //'; }

call logon q "uick logon" 1 0
[ "$rc" -eq 0 ] || fail "logon: exit code $rc: $(cat "$work/logon.err")"
wire=$(hexline logon)
case "$wire" in
  "ff fb 01 ff fb 03 ff fd 03 "*) ;;
  *) fail "logon: the caller was not offered echo and suppress-go-ahead first: ${wire:0:60}" ;;
esac
grep -qF "$(hexof 'PelzoLogin v1.1')" <<<"$wire" || fail "logon: no banner reached the caller"
grep -qF "$(hexof $'\e[')" <<<"$wire" || fail "logon: the banner came without ANSI colour"
grep -qF "$(hexof 'Quick!')" <<<"$wire" || fail "logon: the answer q was not taken"
grep -qF "$(hexof 'Quick logon')" <<<"$wire" || fail "logon: the quick logon script did not play"
[ -s "$work/PelzoLog.Dat" ] || fail "logon: no preference record was made"

call syntax "" "" 1
[ "$rc" -eq 1 ] || fail "syntax: exit code $rc, want 1"
grep -qF "$(hexof 'Syntax: PelzoLog.Exe <Node> <Configure> (eg. Pelzolog 2 0)')" <<<"$(hexline syntax)" ||
  fail "syntax: the syntax line did not reach the caller"
! compgen -G "$work/stdout.1*" >/dev/null || fail "syntax: a message file stdout.1.* was left behind"

# ---- the key routine with a telnet client -----------------------------------
probe="$build/tests/key_probe"
[ -x "$probe" ] || fail "build key_probe first"
command -v telnet >/dev/null || fail "no telnet client (Debian package telnet)"
"$tool" set "$work/SXDOOR.1" CarrierLost=0 >/dev/null || fail "dropfile set SXDOOR.1"
mkdir -p "$work/keys"
for ((try = 0; try < 10; try++)); do
  port=$((20000 + (RANDOM % 30000)))
  (cd "$work" && SYSTEM="$work" COM1="listen:$port" timeout 30 "$probe" 1 "$work/keys" keys \
    >"$work/keys.out" 2>"$work/keys.err") &
  probe_pid=$!
  pids+=("$probe_pid")
  listening "$port" && break
  wait "$probe_pid" 2>/dev/null
  probe_pid=
done
[ -n "$probe_pid" ] || fail "keys: the door never listened: $(cat "$work/keys.err")"
mkfifo "$work/typing"
timeout 30 telnet -8 127.0.0.1 "$port" <"$work/typing" >"$work/telnet.out" 2>"$work/telnet.err" &
telnet_pid=$!
pids+=("$telnet_pid")
exec 3>"$work/typing"
wait_for 5 grep -q "key probe ready" "$work/telnet.out" 2>/dev/null || true
grep -q "key probe ready" "$work/telnet.out" || fail "keys: the client never saw the door"
printf 'hi\r' >&3
keys_got() { tr '\n' ' ' <"$work/keys/keys" 2>/dev/null | sed 's/ $//'; }
keys_are() { [ "$(keys_got)" = "$1" ]; }
wait_for 5 keys_are "68 69 0D" || true
sleep 0.3  # quiet time: negotiation that leaked through as keys would arrive within it
kill "$telnet_pid" 2>/dev/null  # the caller closes the client
exec 3>&-
wait "$probe_pid"
rc=$?
[ "$rc" -eq 0 ] || fail "keys: exit code $rc: $(cat "$work/keys.err")"
[ "$(keys_got)" = "68 69 0D" ] ||
  fail "keys: the key routine got '$(keys_got)', wanted 'hi' CR and nothing else (no negotiation)"
"$tool" show "$work/SXDOOR.1" | grep -qx "CarrierLost=1" || fail "keys: the record was not written back as a carrier loss"

echo "door over telnet: both calls and the telnet client's keys as expected"
