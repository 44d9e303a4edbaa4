#!/bin/bash
# The attach program trusts only a door it can: with PELZO_RUN a shared
# directory (mode 1777), another user's program listening on the node's
# seat socket must get nothing from root's `pelzolog --attach` (no hello,
# no key) and root is told in one line why; the same program run by the user
# who owns the node's drop files is the BBS's door and is trusted; a door
# with every seat taken makes the viewer say so. Needs root to act as
# another user (a test user is added and removed again); skipped otherwise.
# Usage: seat_trust_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
# shellcheck source=../support/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/wait_for.sh"
pelzolog="$build/pelzolog"
dropfile="$build/dropfile"
[ -x "$pelzolog" ] && [ -x "$dropfile" ] || { echo "FAIL: build pelzolog and dropfile first"; exit 1; }
if [ "$(id -u)" != 0 ] || ! command -v useradd >/dev/null || ! command -v runuser >/dev/null; then
    echo "skip: the seat's trust needs root, useradd and runuser to act as another user"
    exit 0
fi
for c in tmux socat; do
    command -v "$c" >/dev/null || { echo "FAIL: $c is not installed (scripts/install-deps.sh)"; exit 1; }
done

work=$(mktemp -d)
chmod 755 "$work"
user="pelzo$$"
sock="pelzo-trust-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color
unset TMUX
printf 'set -g status off\nset -g remain-on-exit off\n' >"$work/tmux.conf"
tmx() { tmux -u -L "$sock" -f "$work/tmux.conf" "$@"; }
planted=
cleanup() {
    [ -n "$planted" ] && kill "$planted" 2>/dev/null
    tmx kill-server 2>/dev/null || true
    userdel "$user" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
useradd --system --no-create-home --shell /usr/sbin/nologin "$user" || { echo "FAIL: useradd $user"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The BBS (root's), its drop files, and the shared seat directory.
bbs="$work/bbs"
run="$work/run"
mkdir -p "$bbs/drop" "$run"
chmod 1777 "$run"
"$dropfile" create "$bbs/CONFIG.1" "DropDir=$bbs/drop" "CaptureDir=$bbs" >/dev/null
"$dropfile" create "$bbs/drop/SXDOOR.1" 'UserName=Jane Caller' SecondsLeft=3600 LocalSession=1 >/dev/null
seat="$run/pelzolog-1.sock"
export SYSTEM="$bbs" PELZO_RUN="$run"

# A door's hello (type H, 14 bytes: the magic, version 1, 80 x 25, node 1),
# and the answer of a door with every seat taken (type F, no payload).
printf 'H\016\000PELZO-SEAT\001\120\031\001' >"$work/hello.bin"
printf 'F\000\000' >"$work/full.bin"
chmod 644 "$work/hello.bin" "$work/full.bin"

plant() {  # user answer-file: a listener on the seat that answers and keeps what it is sent
    rm -f "$seat" "$run/got.bin"
    runuser -u "$1" -- socat "UNIX-LISTEN:$seat,mode=666" \
        SYSTEM:"cat '$2'; cat >'$run/got.bin'" 2>"$work/socat.err" &
    planted=$!
    wait_for 5 test -S "$seat" || fail "the planted socket never came: $(cat "$work/socat.err")"
}
unplant() {
    kill "$planted" 2>/dev/null
    wait "$planted" 2>/dev/null
    planted=
}

# --- Another user's listener: refused before a byte is sent.
plant "$user" "$work/hello.bin"
tmx new-session -d -s viewer -x 80 -y 26 "'$pelzolog' --attach 1 2>&1; echo VIEWER-EXIT rc=\$?; sleep 600"
pane() { tmx capture-pane -p -J -t viewer 2>/dev/null; }
pane_has() { pane | grep -qF "$1"; }
wait_for 10 pane_has "VIEWER-EXIT" || fail "another user's listener: the viewer did not stop"
pane_has "VIEWER-EXIT rc=1" || fail "another user's listener: the viewer did not end with 1"
pane_has "is held by uid $(id -u "$user")" || fail "another user's listener: no line saying why: $(pane)"
[ "$(pane | sed '/VIEWER-EXIT/,$d' | grep -c .)" = 1 ] || fail "another user's listener: not one line: $(pane)"
unplant
[ ! -s "$run/got.bin" ] || fail "another user's listener was sent $(wc -c <"$run/got.bin") bytes"
tmx kill-server 2>/dev/null || true

# --- The same user owning the node's drop files runs the BBS's doors:
# trusted (it gets as far as wanting a terminal).
chown "$user" "$bbs/drop/SXDOOR.1"
plant "$user" "$work/hello.bin"
"$pelzolog" --attach 1 </dev/null >"$work/owner.out" 2>&1
unplant
grep -qF "needs a terminal" "$work/owner.out" || fail "the drop files' owner's door was not trusted: $(cat "$work/owner.out")"
chown root "$bbs/drop/SXDOOR.1"

# --- Every seat taken: said so.
plant root "$work/full.bin"
"$pelzolog" --attach 1 </dev/null >"$work/full.out" 2>&1
rc=$?
unplant
[ "$rc" = 1 ] || fail "seats full: exit code $rc"
grep -qF "seats at the door on node 1 are taken" "$work/full.out" || fail "seats full: $(cat "$work/full.out")"

[ "$failures" = 0 ] || exit 1
echo "seat trust: as expected"
