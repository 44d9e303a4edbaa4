#!/bin/bash
# A telnet caller on a listen: line, end to end: the probe program drives COM1
# through the virtual serial card, and real clients from Debian call it.
#   1. The telnet client, through a socat tap that records the wire: its
#      negotiation never shows up as keys, an FF byte survives both ways
#      (its terminal type is a BBS terminal's),
#      CR LF arrives as CR, and killing the client is a carrier loss.
#   2. socat as a raw caller sending a hostile transcript (window size,
#      terminal type, an overlong and a truncated subnegotiation, a command
#      flood): only the keys arrive, and every request gets its answer.
# Usage: telnet_test.sh BUILD_DIR SRC_DIR
set -uo pipefail

build=${1:?build dir}
src=${2:?source dir}
probe="$build/tests/telnet_probe"

fail() { echo "FAIL: $*" >&2; exit 1; }

if ! command -v telnet >/dev/null || ! command -v socat >/dev/null; then
  bash "$src/scripts/install-deps.sh" >/dev/null 2>&1
fi
command -v telnet >/dev/null || fail "no telnet client (Debian package telnet)"
command -v socat >/dev/null || fail "no socat (Debian package socat)"
[ -x "$probe" ] || fail "no probe program at $probe"

work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=listening.sh
source "$src/tests/e2e/listening.sh"

# Starts the probe on a free port; sets probe_pid and port.
start_probe() {
  local name=$1 try
  for ((try = 0; try < 10; try++)); do
    port=$((20000 + (RANDOM % 30000)))
    COM1="listen:$port" timeout 30 "$probe" "$work/$name.keys" 20 2>"$work/$name.err" &
    probe_pid=$!
    pids+=("$probe_pid")
    if listening "$port"; then
      grep -q "^Waiting for a telnet caller on 127.0.0.1:$port$" "$work/$name.err" ||
        fail "$name: no waiting message: $(cat "$work/$name.err")"
      return 0
    fi
    wait "$probe_pid" 2>/dev/null
  done
  fail "$name: the probe never listened: $(cat "$work/$name.err")"
}

probe_ended() { ! kill -0 "$probe_pid" 2>/dev/null; }

# Waits (bounded) for the probe to end; its exit code must be 0 (carrier loss).
expect_carrier_loss() {
  local name=$1 rc
  wait_for 10 probe_ended || fail "$name: the probe did not see the caller hang up"
  wait "$probe_pid"
  rc=$?
  [ "$rc" -eq 0 ] || fail "$name: probe exit code $rc: $(tr '\n' ' ' <"$work/$name.keys")"
  [ "$(tail -n 1 "$work/$name.keys")" = "CARRIER LOST" ] || fail "$name: no carrier loss recorded"
}

# The keys the probe received, as one line of hex.
keys() { grep -E '^[0-9A-F]{2}$' "$work/$1.keys" | tr '\n' ' ' | sed 's/ $//'; }
keys_are() { [ "$(keys "$1")" = "$2" ]; }  # name hex

# Hex of a file, one line, lower case, space separated.
hexline() { od -An -tx1 -v "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

# ---- 1. the telnet client ------------------------------------------------
start_probe telnet
tap_port=$((port + 1))
[ "$tap_port" -le 65535 ] || tap_port=$((port - 1))
timeout 30 socat -x "TCP-LISTEN:$tap_port,bind=127.0.0.1,reuseaddr" "TCP:127.0.0.1:$port" 2>"$work/tap.txt" &
pids+=($!)
listening "$tap_port" || fail "the socat tap never listened"

mkfifo "$work/typing"
# A BBS terminal type: the door sends and takes the PC's bytes as they are.
TERM=ansi timeout 30 telnet -8 127.0.0.1 "$tap_port" <"$work/typing" >"$work/telnet.out" 2>"$work/telnet.err" &
telnet_pid=$!
pids+=("$telnet_pid")
exec 3>"$work/typing"
# The greeting follows the offers, so once the client shows it the client has
# answered them and is in character mode.
wait_for 10 grep -qaF "PROBE<" "$work/telnet.out" ||
  fail "telnet: the client never showed the probe's greeting: $(cat "$work/telnet.err")"
printf 'ab\r' >&3  # Enter, as a terminal in raw mode sends it
wait_for 5 keys_are telnet "61 62 0D" || true
printf 'c\377d\r' >&3
# Until the probe has both lines, keeping the client connected.
wait_for 5 keys_are telnet "61 62 0D 63 FF 64 0D" || true
sleep 0.3  # quiet time: negotiation that leaked through as keys would arrive within it
kill "$telnet_pid" 2>/dev/null  # the caller closes the client
exec 3>&-
expect_carrier_loss telnet

[ "$(keys telnet)" = "61 62 0D 63 FF 64 0D" ] ||
  fail "telnet: the door got '$(keys telnet)', wanted 'ab' CR 'c' FF 'd' CR and nothing else"
# The client shows the probe's text with one FF (it was doubled on the wire).
hexline "$work/telnet.out" | grep -q '50 52 4f 42 45 3c ff 3e 0d 0a' ||
  fail "telnet: the client did not show PROBE<FF>: $(hexline "$work/telnet.out")"
tap=$(grep -v '^[<>]' "$work/tap.txt" | tr -s ' \n' ' ')
grep -q '^< .*length' "$work/tap.txt" || fail "the tap recorded nothing"
[[ "$tap" == *"ff fb 01 ff fb 03 ff fd 03"* ]] || fail "telnet: no offers at connect on the wire: $tap"
# Either side answers an offer as soon as it arrives, so option commands may
# come between any two data bytes: the doubled FFs are looked for in the data
# with the option commands (IAC WILL/WONT/DO/DONT option) taken out.
data=$(echo "$tap" | awk '{ for (i = 1; i <= NF; i++) {
    if ($i == "ff" && $(i + 1) == "ff") { printf "ff ff "; i++ }
    else if ($i == "ff" && $(i + 1) ~ /^f[b-e]$/) i += 2
    else printf "%s ", $i } }')
[[ "$data" == *"3c ff ff 3e"* ]] || fail "telnet: FF not doubled on the wire: $tap"
[[ "$data" == *"63 ff ff 64"* ]] || fail "telnet: the client did not double its FF: $tap"
[[ "$tap" == *"ff fd 01"* ]] || fail "telnet: the client never negotiated, so the test proves nothing: $tap"
[[ "$tap" == *"62 0d 00"* || "$tap" == *"62 0d 0a"* ]] || fail "telnet: the client sent Enter without its pair: $tap"

# ---- 2. socat as a raw caller --------------------------------------------
start_probe raw
# The negotiation first, as a client answers the door's offers; the keys once
# the door has set up its port and greeted (typed ahead of that, the UART's
# set-up would read them away, as a real one does).
{
  printf '\377\373\037'                          # WILL NAWS
  printf '\377\372\037\000\120\000\030\377\360'  # SB NAWS 80x24 SE
  printf '\377\373\030'                          # WILL TTYPE (and never tells it)
} >"$work/raw-negotiation.in"
{
  printf 'k1'
  printf '\r\000'                                # CR NUL
  printf '\377\372\030'                          # SB TTYPE, 2000 bytes, SE
  head -c 2000 /dev/zero | tr '\0' 'x'
  printf '\377\360'
  for ((i = 0; i < 500; i++)); do printf '\377\361'; done  # NOP flood
  printf 'k2\r\n'
  printf '\377\372\030\001'                      # SB TTYPE cut short by ...
  printf '\377\375\000'                          # ... DO BINARY
  printf '\377\377z'                             # data FF, z
} >"$work/raw.in"
raw_keys="6B 31 0D 6B 32 0D FF 7A"
# DO NAWS, the request for the terminal type, WONT BINARY, the data.
raw_answers=("ff fd 1f" "ff fa 18 01 ff f0" "ff fc 00" "50 52 4f 42 45 3c ff ff 3e")
answered() {
  local answers want
  answers=$(hexline "$work/raw.out")
  for want in "${raw_answers[@]}"; do [[ "$answers" == *"$want"* ]] || return 1; done
}
# The caller stays connected until the probe has every key and the caller
# every answer (or the waits give up and the checks below tell what is missing).
{
  cat "$work/raw-negotiation.in"
  wait_for 10 grep -qaF 'PROBE<' "$work/raw.out"
  cat "$work/raw.in"
  wait_for 10 keys_are raw "$raw_keys" && wait_for 10 answered
} | timeout 30 socat -t 0.2 - "TCP:127.0.0.1:$port" >"$work/raw.out" 2>"$work/raw.err"
expect_carrier_loss raw

[ "$(keys raw)" = "$raw_keys" ] ||
  fail "raw: the door got '$(keys raw)', wanted 'k1' CR 'k2' CR FF 'z'"
answers=$(hexline "$work/raw.out")
[[ "$answers" == "ff fb 01 ff fb 03 ff fd 03"* ]] || fail "raw: no offers first: $answers"
for want in "${raw_answers[@]}"; do
  [[ "$answers" == *"$want"* ]] || fail "raw: '$want' missing from the answers: $answers"
done

echo "telnet e2e: ok"
