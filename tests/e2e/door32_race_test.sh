#!/bin/bash
# examples/door32.sh when the BBS's hang-up or terminate signal comes just
# after the door has ended (a BBS closes the caller's socket and signals the
# wrapper almost together): whatever the delay, the time left is copied back
# into DOOR32.SYS, the exit code is the door's, and nothing from bash reaches
# the caller's line (the wrapper's standard output and error). Then the
# headless rule: with a terminal as standard output and the caller
# elsewhere, the door runs without the sysop's screen unless --screen asks.
#   bash door32_race_test.sh BUILD_DIR SRC_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
# shellcheck source=../support/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/wait_for.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d)"
socat_pid=
cleanup() {
    [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null && wait "$socat_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/door"
ln -s "$build/dropfile" "$work/bin/dropfile"
"$build/dropfile" create "$work/door/CONFIG.TPL" 'TextDirs[0]=TEXT' >/dev/null
# A door that ends at once, as pelzolog does at a session end: the time
# left (600 s) into SXDOOR.<node>, then its exit code. As it goes it lets
# the BBS's signal go to the wrapper (its parent) DELAY seconds later, and
# notes whether its standard output is a terminal.
cat >"$work/bin/pelzolog" <<STUB
#!/bin/bash
"$build/dropfile" set "\$SYSTEM/SXDOOR.\$1" SecondsLeft=600 >/dev/null
if [ -t 1 ]; then echo terminal >"$work/stdout-kind"; else echo other >"$work/stdout-kind"; fi
if [ -n "\${DELAY:-}" ]; then ( sleep "\$DELAY"; kill -"\$SIG" \$PPID 2>/dev/null ) & fi
exit "\$CODE"
STUB
chmod +x "$work/bin/pelzolog"

door32() {
    printf '2\r\n-1\r\n115200\r\nPelzo Test BBS\r\n1\r\nAnn Tester\r\nAnn Tester\r\n100\r\n546\r\n1\r\n1\r\n' \
        >"$work/DOOR32.SYS"
}

runs=0
for delay in 0 0.001 0.002 0.003 0.004 0.005 0.006 0.007 0.008 0.009 0.010; do
    for sig in HUP TERM; do
        for code in 0 3; do
            door32
            PELZO_BIN="$work/bin" DELAY="$delay" SIG="$sig" CODE="$code" \
                bash "$src/examples/door32.sh" --line stdio "$work/door" "$work/DOOR32.SYS" 1 0 \
                </dev/null >"$work/caller" 2>&1
            rc=$?
            what="$sig $delay s after the door's end, door exit $code"
            [ "$rc" = "$code" ] || fail "$what: the wrapper exited $rc"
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
    PELZO_BIN="$work/bin" CODE=0 bash "$src/examples/door32.sh" "${args[@]}" "$work/door" "$work/DOOR32.SYS" 1 0 \
        </dev/null >"$work/tty" 2>"$work/err"
    rc=$?
    [ "$rc" = 0 ] || fail "$case: exit $rc ($(cat "$work/err"))"
    [ "$(cat "$work/stdout-kind")" = "$2" ] ||
        fail "$case: the door's standard output was '$(cat "$work/stdout-kind")', want $2"
done
echo "door32.sh: $runs late signals, headless rule ok"
