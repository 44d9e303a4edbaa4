#!/bin/bash
# The sample BBS in examples/bbs: its committed drop files are what
# make-drop-files.sh makes, the door runs on a copy of it with a caller who
# answers (both modes) and records the caller's choice, and its COMSPEC runs a door
# batch file with the node number.
#   bash examples_bbs_test.sh BUILD_DIR SRC_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=../support/wait_for.sh
source "$src/tests/support/wait_for.sh"

work="$(mktemp -d)"
door_pid=
trap '[ -z "$door_pid" ] || kill "$door_pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/bbs"
cp -r "$src/examples/bbs/." "$work/bbs/"

# 1. The committed binaries match the generator.
mkdir -p "$work/regen/examples/bbs"
cp "$src/examples/bbs/make-drop-files.sh" "$work/regen/examples/bbs/"
DROPFILE="$build/dropfile" bash "$work/regen/examples/bbs/make-drop-files.sh" >/dev/null
for f in CONFIG.1 SXDOOR.1 CONFIG.TPL; do
    cmp -s "$work/regen/examples/bbs/$f" "$src/examples/bbs/$f" || fail "$f differs from what make-drop-files.sh makes"
done
"$build/dropfile" show "$src/examples/bbs/SXDOOR.1" | grep -qx 'SecondsLeft=3600' || fail "SXDOOR.1: SecondsLeft"
"$build/dropfile" show "$src/examples/bbs/SXDOOR.1" | grep -qx 'TerminalType=ANS' || fail "SXDOOR.1: TerminalType"
"$build/dropfile" show "$src/examples/bbs/SXDOOR.1" | grep -qx 'LocalSession=1' || fail "SXDOOR.1: LocalSession"
# The status line shows 28 columns of the second row's text: a longer one is cut.
row2="$("$build/dropfile" show "$src/examples/bbs/SXDOOR.1" | sed -n 's/^StatusRow2Text=//p')"
[ "${#row2}" -le 28 ] || fail "SXDOOR.1: StatusRow2Text \"$row2\" is cut on the status line"

# 2. The door on a copy, as scripts/demo.sh runs it, but with a caller on
# standard input and output (COM1=stdio) who answers: n at the Ask prompt
# (the normal logon plays, with the bulletin door), then 3 and Enter in the
# configure menu. The caller types once the prompt has reached it (the
# port's start clears what came before), through a fifo that stays open
# until the door is done.
bbs="$work/bbs"
"$build/dropfile" set "$bbs/CONFIG.1" DropDir="$bbs" >/dev/null
"$build/dropfile" set "$bbs/SXDOOR.1" LocalSession=0 >/dev/null
call() {  # mode keys prompt [keys2 prompt2]: then keys2 once prompt2 came
    local typing="$work/typing.$1" rc=0
    mkfifo "$typing"
    (cd "$bbs" && exec env -i PATH=/usr/bin:/bin SYSTEM="$bbs" COMSPEC="$bbs/command.sh" COM1=stdio \
        timeout 60 "$build/pelzolog" 1 "$1" <"$typing" >"$work/out.$1" 2>"$work/err") &
    door_pid=$!
    exec 4>"$typing"
    wait_for 10 grep -qaF "$3" "$work/out.$1" ||
        fail "pelzolog 1 $1: the caller never saw '$3' ($(cat "$work/err"))"
    printf '%s' "$2" >&4
    if [ -n "${5:-}" ]; then
        wait_for 10 grep -qaF "$5" "$work/out.$1" ||
            fail "pelzolog 1 $1: the caller never saw '$5' ($(cat "$work/err"))"
        printf '%s' "$4" >&4
    fi
    wait "$door_pid" || rc=$?
    door_pid=
    exec 4>&-
    [ "$rc" -eq 0 ] || fail "pelzolog 1 $1: exit $rc ($(cat "$work/err"))"
}
# The list of new files is longer than the caller's screen: Enter at its
# More prompt shows the rest.
call 0 n "uick logon" $'\r' "More"
grep -q 'OLDUPL6.ZIP' "$work/out.0" || fail "the new files list did not go on after its More prompt"
grep -q 'Pelzo Pit - bulletin for node 1' "$work/out.0" || fail "the bulletin door did not reach the caller"
grep -q 'Press a key at the main menu' "$work/out.0" || fail "the normal logon script did not play to its end"
call 1 $'3\r' "Choose Logon: "
grep -q 'Saving' "$work/out.1" || fail "the configure menu did not save"
[ -f "$bbs/PelzoLog.Dat" ] || fail "no PelzoLog.Dat"
[ "$(stat -c %s "$bbs/PelzoLog.Dat")" = 32 ] || fail "PelzoLog.Dat should hold one record"
head -c 10 "$bbs/PelzoLog.Dat" | tail -c 9 | grep -q 'Ann Smith' || fail "PelzoLog.Dat: not the caller's record"
[ "$(od -An -tu1 -j31 -N1 "$bbs/PelzoLog.Dat" | tr -d ' ')" = 3 ] || fail "PelzoLog.Dat: the choice 3 was not stored"
! compgen -G "$bbs/stdout.1*" >/dev/null || fail "a message file stdout.1.* left behind"

# 3. Every script named in PelzoLog.Cnf exists, with CR LF line ends.
while IFS= read -r line; do
    name="${line%$'\r'}"
    [ -n "$name" ] || continue
    path="$bbs/${name//\\//}"
    [ -f "$path" ] || fail "script $name missing"
    grep -q $'\r$' "$path" || fail "script $name lacks CR LF line ends"
done <"$bbs/PelzoLog.Cnf"

# 4. COMSPEC: /C FILE ARGS runs FILE with ARGS; anything else is refused.
# Input from /dev/null: with COM1 unset the bulletin would wait for a key at
# a terminal.
out="$(cd "$bbs" && bash ./command.sh /C DOORS/BULL.BAT 3 </dev/null)"
grep -q 'node 3' <<<"$out" || fail "command.sh did not pass the node: $out"
if (cd "$bbs" && bash ./command.sh DOORS/BULL.BAT 3 >/dev/null 2>&1); then fail "command.sh ran without /C"; fi
if (cd "$bbs" && bash ./command.sh /C DOORS/NOPE.BAT 3 >/dev/null 2>&1); then fail "command.sh ran a missing file"; fi
echo "sample BBS ok"
