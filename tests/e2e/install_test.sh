#!/bin/bash
# cmake --install into a temporary prefix, then the installed copy used as a
# sysop would: both programs answer, both manual pages format without a
# warning, and the installed sample BBS runs with the installed door, also
# through the installed DOOR32.SYS wrapper.
#   bash install_test.sh BUILD_DIR SRC_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
# shellcheck source=../support/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/wait_for.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v man >/dev/null || fail "man is not installed (scripts/install-deps.sh)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "install: $(cat "$work/install.log")"

for f in bin/pelzolog bin/dropfile share/man/man1/pelzolog.1 share/man/man1/dropfile.1 \
         share/pelzologin/examples/door32.sh share/pelzologin/examples/bbs/PelzoLog.Cnf \
         share/pelzologin/examples/bbs/CONFIG.TPL share/pelzologin/examples/bbs/command.sh; do
    [ -e "$prefix/$f" ] || fail "$f not installed"
done
[ -x "$prefix/share/pelzologin/examples/door32.sh" ] || fail "door32.sh is not executable"

# The programs answer from the prefix, with nothing else around.
out="$(env -i "$prefix/bin/pelzolog" --version)" || fail "pelzolog --version: exit $?"
[ "$out" = "pelzolog (PelzoLogin) 1.1" ] || fail "pelzolog --version: $out"
env -i "$prefix/bin/pelzolog" --help | grep -q '^usage: pelzolog <node> <mode>' || fail "pelzolog --help"
rc=0
env -i "$prefix/bin/dropfile" >/dev/null 2>"$work/err" || rc=$?
[ "$rc" = 2 ] && grep -q '^usage: dropfile' "$work/err" || fail "dropfile without a verb: exit $rc"

# The manual pages format cleanly and hold what a sysop looks up.
for page in pelzolog dropfile; do
    MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" >"$work/$page.txt" 2>"$work/$page.err" ||
        fail "man -l $page.1: exit $?"
    [ ! -s "$work/$page.err" ] || fail "man -l $page.1 warns: $(cat "$work/$page.err")"
done
for section in SYNOPSIS ENVIRONMENT "COMn SETTINGS" FILES "EXIT STATUS" "PORT-OPEN CODES" SIGNALS; do
    grep -q "^$section" "$work/pelzolog.txt" || fail "pelzolog(1) lacks $section"
done
for word in telnet:fd:N stdio listen:PORT SIGTERM SIGHUP 8906 203; do
    grep -q -- "$word" "$work/pelzolog.txt" || fail "pelzolog(1) does not mention $word"
done
# Every field of both records is in dropfile(1).
"$prefix/bin/dropfile" create "$work/CONFIG.9" >/dev/null
"$prefix/bin/dropfile" create "$work/SXDOOR.9" >/dev/null
for f in CONFIG.9 SXDOOR.9; do
    "$prefix/bin/dropfile" show "$work/$f" | cut -d= -f1 | sed 's/\[.*//' | sort -u | while read -r field; do
        grep -q "$field" "$work/dropfile.txt" || fail "dropfile(1) does not name the field $field"
    done
done
for verb in create show set from --time-back; do
    grep -q -- "$verb" "$work/dropfile.txt" || fail "dropfile(1) does not name $verb"
done

# The installed sample BBS, copied as a sysop would, runs with the installed
# door (one argument: the syntax line, and the door ends without waiting for
# the sample's local caller).
bbs="$work/bbs"
cp -r "$prefix/share/pelzologin/examples/bbs" "$bbs"
"$prefix/bin/dropfile" set "$bbs/CONFIG.1" DropDir="$bbs" >/dev/null
rc=0
(cd "$bbs" && env -i PATH=/usr/bin:/bin SYSTEM="$bbs" timeout 30 "$prefix/bin/pelzolog" 1 </dev/null \
    >"$work/out" 2>"$work/err") || rc=$?
[ "$rc" = 1 ] || fail "installed pelzolog 1: exit $rc, want 1 for the syntax line ($(cat "$work/err"))"
[ ! -s "$work/err" ] || fail "installed pelzolog 1: $(cat "$work/err")"
! compgen -G "$bbs/stdout.1*" >/dev/null || fail "installed pelzolog 1: a message file stdout.1.* left behind"

# The installed wrapper finds the installed programs by itself: a local
# logon from DOOR32.SYS runs the configure menu on standard input and output,
# where this test is the caller and stores the style Shortened. Standard
# input is a FIFO held open here (at end of input the caller would count as
# gone).
rm -f "$bbs/CONFIG.1" "$bbs/SXDOOR.1" "$bbs/PelzoLog.Dat"
printf '0\r\n0\r\n38400\r\nSome BBS 1.0\r\n1\r\nSysop Sam\r\nSam\r\n255\r\n120\r\n1\r\n1\r\n' >"$work/door32.sys"
mkfifo "$work/keys"
exec 3<>"$work/keys"
(env -i PATH=/usr/bin:/bin timeout 60 bash "$prefix/share/pelzologin/examples/door32.sh" "$bbs" "$work/door32.sys" 1 1 \
    <&3 >"$work/out" 2>"$work/err"; echo $? >"$work/rc") &
wait_for 20 grep -q 'Choose Logon' "$work/out" 2>/dev/null || true
printf '2\r' >&3
wait
exec 3<&-
[ "$(cat "$work/rc")" = 0 ] || fail "installed door32.sh: exit $(cat "$work/rc") ($(cat "$work/err"))"
grep -q 'PelzoLogin v1.1' "$work/out" || fail "installed door32.sh: the banner did not reach the caller"
grep -q 'Saving' "$work/out" || fail "installed door32.sh: the menu did not take the caller's choice"
[ "$(head -c 4 "$bbs/PelzoLog.Dat" | tail -c 3)" = Sam ] || fail "installed door32.sh: caller not recorded"
[ "$(od -An -tu1 -j31 -N1 "$bbs/PelzoLog.Dat" | tr -d ' ')" = 2 ] || fail "installed door32.sh: style 2 not stored"
echo "install ok"
