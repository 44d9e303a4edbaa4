#!/bin/bash
# examples/door32.sh behind a real TCP connection, as a BBS that hands its
# door the caller's socket on standard input does (DOOR32.SYS line type 2,
# handle 0): socat stands in for the BBS, Debian's telnet is the caller, who
# answers the Ask prompt of a new caller and sees the normal logon to its
# end, as text (the telnet offers taken as telnet, no stray FFh bytes); the
# caller's record is made under the handle.
#   bash door32_telnet_test.sh BUILD_DIR SRC_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v socat >/dev/null && command -v telnet >/dev/null || fail "socat and telnet are needed (scripts/install-deps.sh)"

work="$(mktemp -d)"
bbs_pid=
cleanup() {
    [ -n "$bbs_pid" ] && kill "$bbs_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cp -r "$src/examples/bbs" "$work/door"
rm -f "$work/door/CONFIG.1" "$work/door/SXDOOR.1"
printf '2\r\n0\r\n115200\r\nsocat BBS 1.0\r\n3\r\nTel Net\r\ntelly\r\n20\r\n30\r\n1\r\n1\r\n' >"$work/door32.sys"
cp "$work/door32.sys" "$work/door32.before"

# shellcheck source=listening.sh
source "$src/tests/e2e/listening.sh"
bbs() {  # port
    PELZO_BIN="$build" exec socat "TCP-LISTEN:$1,bind=127.0.0.1" \
        EXEC:"bash $src/examples/door32.sh $work/door $work/door32.sys 1 0",nofork 2>"$work/bbs.err"
}
listen_on_free_port bbs || fail "the BBS stand-in never listened: $(cat "$work/bbs.err")"
bbs_pid=$listener_pid

# The caller types through a FIFO held open here: n at the Ask prompt (the
# normal logon), then reads until the door hangs up.
mkfifo "$work/keys"
exec 3<>"$work/keys"
timeout 30 telnet 127.0.0.1 "$port" <&3 >"$work/caller.txt" 2>&1 &
caller_pid=$!
wait_for 20 grep -qF ')? ' "$work/caller.txt" || true
grep -qF ')? ' "$work/caller.txt" || fail "no Ask prompt reached the caller: $(cat -v "$work/caller.txt")"
printf n >&3
# Enter at the More prompt of the new files list.
wait_for 20 grep -qF 'More' "$work/caller.txt" || fail "no More prompt reached the caller: $(cat -v "$work/caller.txt")"
printf '\r' >&3
wait "$caller_pid"
exec 3<&-
wait "$bbs_pid"
rc=$?
bbs_pid=
[ "$rc" = 0 ] || fail "door32.sh under socat: exit $rc ($(cat "$work/bbs.err"))"
[ ! -s "$work/bbs.err" ] || fail "standard error: $(cat "$work/bbs.err")"
grep -q 'PelzoLogin v1.1' "$work/caller.txt" || fail "the caller did not see the banner: $(cat -v "$work/caller.txt")"
grep -q 'Press a key at the main menu' "$work/caller.txt" || fail "the normal logon did not play to its end"
if LC_ALL=C grep -q $'\xff' "$work/caller.txt"; then fail "telnet commands reached the caller's screen"; fi
grep -q 'Connection closed by foreign host' "$work/caller.txt" || fail "the door did not hang up the caller"
[ "$(head -c 6 "$work/door/PelzoLog.Dat" | tail -c 5)" = telly ] || fail "the caller's record is not under the handle"
cmp -s "$work/door32.sys" "$work/door32.before" || fail "DOOR32.SYS changed though the time did not"
echo "door32.sh over telnet ok"
