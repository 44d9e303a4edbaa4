#!/bin/bash
# examples/door32.sh while the door runs, with a stand-in door (PELZO_BIN) that
# waits for a signal and then ends its session as pelzolog does, writing the
# time left into SXDOOR.<node>: a terminate or hang-up signal sent to the
# wrapper reaches the door, the door keeps the BBS's standard input, and the
# time the door wrote goes back into DOOR32.SYS; the exit code is the door's.
#   bash door32_signals_test.sh BUILD_DIR SRC_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
# shellcheck source=../support/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/wait_for.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d)"
wrapper_pid=
cleanup() {
    [ -n "$wrapper_pid" ] && kill -KILL "$wrapper_pid" 2>/dev/null
    [ -s "$work/door.pid" ] && kill -KILL "$(cat "$work/door.pid")" 2>/dev/null
    exec 3<&- 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/door"
ln -s "$build/dropfile" "$work/bin/dropfile"
"$build/dropfile" create "$work/door/CONFIG.TPL" 'TextDirs[0]=TEXT' >/dev/null
cat >"$work/bin/pelzolog" <<STUB
#!/bin/bash
# A door that waits for the BBS: on a signal it stores 600 seconds left
# (as the session end stores the time left) and ends with 7.
end() {
    echo "\$1" >"$work/signal"
    "$build/dropfile" set "\$SYSTEM/SXDOOR.\$2" SecondsLeft=600 >/dev/null
    exit 7
}
trap 'end TERM \$1' TERM
trap 'end HUP \$1' HUP
echo \$\$ >"$work/door.pid"
echo "\$COM1 \$(readlink /proc/self/fd/0)" >"$work/started"
while :; do sleep 0.02; done
STUB
chmod +x "$work/bin/pelzolog"
mkfifo "$work/keys"

for sig in TERM HUP; do
    rm -f "$work/started" "$work/signal"
    printf '0\r\n0\r\n38400\r\nSome BBS\r\n1\r\nAnn Smith\r\nannie\r\n30\r\n45\r\n1\r\n1\r\n' >"$work/door32.sys"
    exec 3<>"$work/keys"
    PELZO_BIN="$work/bin" bash "$src/examples/door32.sh" "$work/door" "$work/door32.sys" 1 0 <&3 \
        >"$work/out" 2>"$work/err" &
    wrapper_pid=$!
    wait_for 4 test -s "$work/started" || true
    [ -s "$work/started" ] || fail "$sig: the door did not start: $(cat "$work/err")"
    [ "$(cat "$work/started")" = "stdio $work/keys" ] ||
        fail "$sig: the door got '$(cat "$work/started")', want COM1=stdio and the BBS's standard input"
    kill -"$sig" "$wrapper_pid"
    wait "$wrapper_pid"
    rc=$?
    wrapper_pid=
    exec 3<&-
    [ "$rc" = 7 ] || fail "$sig: exit $rc, want the door's 7 ($(cat "$work/err"))"
    [ "$(cat "$work/signal" 2>/dev/null)" = "$sig" ] || fail "$sig: the door did not get the signal"
    [ "$(sed -n 9p "$work/door32.sys")" = $'10\r' ] ||
        fail "$sig: DOOR32.SYS line 9 is '$(sed -n 9p "$work/door32.sys" | cat -v)', want the 10 minutes left"
    [ ! -s "$work/err" ] || fail "$sig: standard error: $(cat "$work/err")"
done
echo "door32.sh signals ok"
