#!/bin/bash
# A sysop's files as Linux leaves them, through the built program:
# 1. The sample BBS with every text file the door reads rewritten with Linux
#    line ends (PelzoLog.Cnf, the scripts, the screen files): a whole logon
#    plays line by line, its door runs, and the caller receives CR LF only.
# 2. The door run by a user who is not root, on files that user may only
#    read (CONFIG.1, PelzoLog.Cnf, the scripts and screens, owned by root and
#    read-only): the logon plays; a read-only SXDOOR.1 is read, and only its
#    write-back at the session end fails (runtime error 5); `pelzolog
#    --attach` by that user reads the read-only CONFIG.1 and attaches.
#    As root the test makes that user for itself and removes it afterwards;
#    run by another user it plays the part itself.
#   bash sysop_files_test.sh BUILD_DIR SRC_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
# shellcheck source=../support/wait_for.sh
source "$src/tests/support/wait_for.sh"
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed (scripts/install-deps.sh)"; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work="$(mktemp -d)"
chmod 755 "$work"
user=""
door_pid=""
sock="pelzo-files-$$"
printf 'set -g status off\nset -g remain-on-exit off\n' >"$work/tmux.conf"
tmx() { tmux -u -L "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() {
    [ -z "$door_pid" ] || kill "$door_pid" 2>/dev/null || true
    tmx kill-server 2>/dev/null || true
    rm -rf "$work"
    [ -z "$user" ] || userdel "$user" 2>/dev/null || true
}
trap cleanup EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color
unset TMUX PELZO_RUN

# $as_user before a command runs it as the user who is not root.
as_user=""
if [ "$(id -u)" = 0 ]; then
    user="pelzo-files-$$"
    useradd --no-create-home --no-user-group --shell /usr/sbin/nologin "$user"
    as_user="setpriv --reuid=$(id -u "$user") --regid=$(id -g "$user") --clear-groups --"
fi

# bbs_copy DIR: the sample BBS in DIR, its SXDOOR.1 and PelzoLog.Dat in
# DIR/drop (the place the door writes); a caller on standard input and
# output.
bbs_copy() {
    mkdir -p "$1"
    cp -r "$src/examples/bbs/." "$1/"
    mkdir -p "$1/drop"
    mv "$1/SXDOOR.1" "$1/drop/"
    "$build/dropfile" set "$1/CONFIG.1" DropDir="$1/drop" >/dev/null
    "$build/dropfile" set "$1/drop/SXDOOR.1" LocalSession=0 >/dev/null
}

# call NAME DIR MODE KEYS PROMPT [RUNNER]: the door on DIR in MODE; the caller
# types KEYS once PROMPT has reached it, Enter at the More prompt when one
# comes, and stays on line until the door ends (KEYS empty: the caller hangs
# up at once). The caller's bytes in $work/NAME.out, the exit code in $rc.
call() {
    local name=$1 dir=$2 mode=$3 keys=$4 prompt=$5 runner=${6:-}
    local typing="$work/$name.typing"
    rc=0
    mkfifo "$typing"
    chmod 666 "$typing"
    (cd "$dir" && exec $runner env -i PATH=/usr/bin:/bin SYSTEM="$dir" COMSPEC="$dir/command.sh" COM1=stdio \
        timeout 60 "$build/pelzolog" 1 "$mode" <"$typing" >"$work/$name.out" 2>"$work/$name.err") &
    door_pid=$!
    exec 4>"$typing"
    if [ -n "$keys" ]; then
        if wait_for 10 grep -qaF "$prompt" "$work/$name.out"; then
            printf '%s' "$keys" >&4
            wait_for 10 grep -qaF 'More' "$work/$name.out" && printf '\r' >&4
        else
            fail "$name: the caller never saw '$prompt' ($(cat "$work/$name.err"))"
        fi
        # The caller stays on line until the door is done.
        wait "$door_pid" || rc=$?
        exec 4>&-
    else
        exec 4>&-
        wait "$door_pid" || rc=$?
    fi
    door_pid=""
}

# has_bare_lf FILE: true when FILE holds an LF that no CR comes before.
has_bare_lf() {
    local bytes
    bytes="$(cat "$1"; echo x)"
    bytes="${bytes//$'\r\n'/}"
    [[ "$bytes" == *$'\n'* ]]
}

# 1. Linux line ends everywhere the door reads text.
lf="$work/lf"
bbs_copy "$lf"
for f in "$lf/PelzoLog.Cnf" "$lf"/SCRIPTS/*.SCR "$lf"/TEXT/*; do
    sed -i 's/\r$//' "$f"
    grep -q $'\r' "$f" && fail "$f still holds a CR"
done
call lf "$lf" 0 n "uick logon"
[ "$rc" = 0 ] || fail "LF files: exit $rc ($(cat "$work/lf.err"))"
out="$work/lf.out"
grep -qaF 'Pelzo Pit - bulletin for node 1' "$out" || fail "LF files: the script's @DOOR: line did not run the bulletin"
grep -qaF 'Press a key at the main menu' "$out" || fail "LF files: the script did not play to its end"
grep -qaF $'Quick, or Ask (you are asked at every logon).\r\n' "$out" ||
    fail "LF files: a line of the news screen did not reach the caller as a line"
grep -qaF 'T H E   P E L Z O   P I T' "$out" || fail "LF files: the welcome screen was not shown"
grep -qaF 'More' "$out" || fail "LF files: the new files list was not paged"
grep -qaF 'OLDUPL6.ZIP' "$out" || fail "LF files: the new files list did not go on after its More prompt"
has_bare_lf "$out" && fail "LF files: the caller received an LF without its CR"
[ ! -s "$work/lf.err" ] || fail "LF files: $(cat "$work/lf.err")"

# 2. Files the door only reads, read by a user who may not write them.
ro="$work/ro"
bbs_copy "$ro"
[ -z "$user" ] || chown -R "$user" "$ro/drop"
chmod 0444 "$ro/CONFIG.1" "$ro/PelzoLog.Cnf" "$ro"/SCRIPTS/* "$ro"/TEXT/*
chmod 0555 "$ro/SCRIPTS" "$ro/TEXT"
call ro "$ro" 0 n "uick logon" "$as_user"
[ "$rc" = 0 ] || fail "read-only files: exit $rc ($(cat "$work/ro.err"))"
grep -qaF 'Press a key at the main menu' "$work/ro.out" || fail "read-only files: the logon did not play"
[ -s "$ro/drop/PelzoLog.Dat" ] || fail "read-only files: no PelzoLog.Dat in the drop directory"

# A read-only SXDOOR.1 is read; the caller who hangs up at the menu ends the
# session, and its write-back is what fails.
chmod 0444 "$ro/drop/SXDOOR.1"
cp "$ro/drop/SXDOOR.1" "$work/sxdoor.before"
call ro-sxdoor "$ro" 1 "" "" "$as_user"
[ "$rc" = 5 ] || fail "read-only SXDOOR.1: exit $rc, want 5 ($(cat "$work/ro-sxdoor.err"))"
grep -q '^Runtime error 5 at create .*SXDOOR\.1$' "$work/ro-sxdoor.err" ||
    fail "read-only SXDOOR.1: $(cat "$work/ro-sxdoor.err")"
grep -qaF 'Choose Logon' "$work/ro-sxdoor.out" || fail "read-only SXDOOR.1: the menu was not shown first"
cmp -s "$ro/drop/SXDOOR.1" "$work/sxdoor.before" || fail "read-only SXDOOR.1 was changed"
chmod 0644 "$ro/drop/SXDOOR.1"

# --attach by that user to the door that user runs: it reads the read-only
# CONFIG.1 to find the drop directory, and shows the door's screen.
typing="$work/attach.typing"
mkfifo "$typing"
chmod 666 "$typing"
(cd "$ro" && exec $as_user env -i PATH=/usr/bin:/bin SYSTEM="$ro" COM1=stdio timeout 60 "$build/pelzolog" 1 0 \
    <"$typing" >"$work/attach-door.out" 2>"$work/attach-door.err") &
door_pid=$!
exec 4>"$typing"
wait_for 10 test -S "$ro/drop/pelzolog-1.sock" || fail "attach: the door offers no seat ($(cat "$work/attach-door.err"))"
tmx new-session -d -s attach -x 80 -y 26 \
    "cd '$work' && $as_user env -i PATH=/usr/bin:/bin TERM=xterm-256color LANG=C.UTF-8 SYSTEM='$ro' '$build/pelzolog' --attach 1; echo \$? >'$work/attach.rc'; sleep 600"
wait_for 10 sh -c "tmux -L '$sock' capture-pane -p -t attach | grep -qF 'uick logon'" ||
    fail "attach: the door's screen was not shown: $(tmx capture-pane -p -t attach 2>/dev/null)"
tmx send-keys -t attach C-] 2>/dev/null || true
wait_for 10 test -s "$work/attach.rc" || fail "attach: did not detach"
[ "$(cat "$work/attach.rc" 2>/dev/null)" = 0 ] || fail "attach: exit $(cat "$work/attach.rc" 2>/dev/null)"
kill "$door_pid" 2>/dev/null || true
exec 4>&-
wait "$door_pid" || true
door_pid=""

((failures == 0)) || exit 1
echo "sysop files ok"
