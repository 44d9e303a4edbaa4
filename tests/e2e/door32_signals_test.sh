#!/bin/bash
# examples/door32.sh and the signals a BBS sends it, with stand-in doors
# (PELZO_BIN) that end their session as pelzolog does, writing the time left
# into SXDOOR.<node>. While the door runs, a terminate or hang-up signal sent
# to the wrapper reaches the door, the door keeps the BBS's standard input,
# and the time the door wrote goes back into DOOR32.SYS; the exit code is the
# door's. Just after the door has ended (a BBS closes the caller's socket and
# signals the wrapper almost together), whatever the delay, the time is
# still copied back, the exit code is the door's, and nothing from bash
# reaches the caller's line. Then the headless rule: with a terminal as
# standard output and the caller elsewhere, the door runs without the
# sysop's screen unless --screen asks.
#   bash door32_signals_test.sh BUILD_DIR SRC_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
# shellcheck source=../support/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/wait_for.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d)"
wrapper_pid= socat_pid=
cleanup() {
    [ -n "$wrapper_pid" ] && kill -KILL "$wrapper_pid" 2>/dev/null
    [ -s "$work/door.pid" ] && kill -KILL "$(cat "$work/door.pid")" 2>/dev/null
    [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null && wait "$socat_pid" 2>/dev/null
    exec 3<&- 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/late" "$work/door"
ln -s "$build/dropfile" "$work/bin/dropfile"
ln -s "$build/dropfile" "$work/late/dropfile"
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

# A door that ends at once, as pelzolog does at a session end: the time
# left (600 s) into SXDOOR.<node>, then its exit code. As it goes it lets
# the BBS's signal go to the wrapper (process WRAPPER) DELAY seconds later,
# and notes whether its standard output is a terminal.
cat >"$work/late/pelzolog" <<STUB
#!/bin/bash
"$build/dropfile" set "\$SYSTEM/SXDOOR.\$1" SecondsLeft=600 >/dev/null
if [ -t 1 ]; then echo terminal >"$work/stdout-kind"; else echo other >"$work/stdout-kind"; fi
if [ -n "\${DELAY:-}" ]; then ( sleep "\$DELAY"; kill -"\$SIG" "\$WRAPPER" 2>/dev/null ) & fi
exit "\$CODE"
STUB
chmod +x "$work/late/pelzolog"

door32() {
    printf '2\r\n-1\r\n115200\r\nPelzo Test BBS\r\n1\r\nAnn Tester\r\nAnn Tester\r\n100\r\n546\r\n1\r\n1\r\n' \
        >"$work/DOOR32.SYS"
}

runs=0
for delay in 0 0.001 0.002 0.003 0.004 0.005 0.006 0.007 0.008 0.009 0.010; do
    for sig in HUP TERM; do
        for code in 0 3; do
            door32
            # The wrapper takes over this process, whose id the door is told.
            PELZO_BIN="$work/late" DELAY="$delay" SIG="$sig" CODE="$code" bash -c \
                'export WRAPPER=$$; exec bash "$0" --line stdio "$1" "$2" 1 0' \
                "$src/examples/door32.sh" "$work/door" "$work/DOOR32.SYS" </dev/null >"$work/caller" 2>&1
            rc=$?
            what="$sig $delay s after the door's end, door exit $code"
            [ "$rc" = "$code" ] || fail "$what: the wrapper exited $rc ($(cat -v "$work/caller"))"
            [ "$(sed -n 9p "$work/DOOR32.SYS")" = $'10\r' ] ||
                fail "$what: DOOR32.SYS line 9 is '$(sed -n 9p "$work/DOOR32.SYS" | cat -v)', want 10"
            [ ! -s "$work/caller" ] || fail "$what: the caller's line got: $(cat -v "$work/caller")"
            runs=$((runs + 1))
        done
    done
done

# The headless rule, with a pseudo-terminal (nobody reads it, as under a BBS
# host) as the wrapper's standard output and the caller on another line.
socat PTY,link="$work/tty",raw,echo=0 SYSTEM:'cat >/dev/null' &
socat_pid=$!
wait_for 5 test -e "$work/tty" || fail "socat made no pseudo-terminal"
for case in "fd:7 other" "stdio terminal" "--screen terminal"; do
    set -- $case
    door32
    rm -f "$work/stdout-kind"
    if [ "$1" = --screen ]; then args=(--screen --line fd:7); else args=(--line "$1"); fi
    PELZO_BIN="$work/late" CODE=0 bash "$src/examples/door32.sh" "${args[@]}" "$work/door" "$work/DOOR32.SYS" 1 0 \
        </dev/null >"$work/tty" 2>"$work/err"
    rc=$?
    [ "$rc" = 0 ] || fail "$case: exit $rc ($(cat "$work/err"))"
    [ "$(cat "$work/stdout-kind")" = "$2" ] ||
        fail "$case: the door's standard output was '$(cat "$work/stdout-kind")', want $2"
done
echo "door32.sh: signals while the door runs, $runs late signals, headless rule ok"
