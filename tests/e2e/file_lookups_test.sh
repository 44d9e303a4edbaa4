#!/bin/bash
# What one logon asks the file system, counted with strace: on a network
# file system every stat and every directory read is a round trip to the
# server. A known caller (stored style Quick) on node 1, a local session: the
# door session reads CONFIG.1 and SXDOOR.1, the logon selector Config.1 and
# Sxdoor.1 (the BBS's files are in upper case), PelzoLog.Dat, PelzoLog.Cnf,
# the script and a shown file. Counted from the first look at the BBS on:
# stats of names and of open files, and directory reads. The same logon
# cost 86 of them when every component of every name was looked up twice
# and the design's names were matched by reading the directory; the bound
# is a quarter of that.
# Usage: file_lookups_test.sh BUILD_DIR SRC_DIR
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
src=${2:?source dir}
door="$build/pelzolog"
tool="$build/dropfile"
bound=21

command -v strace >/dev/null || bash "$src/scripts/install-deps.sh" >/dev/null 2>&1
command -v strace >/dev/null || { echo "FAIL: no strace (scripts/install-deps.sh)"; exit 1; }
[ -x "$door" ] && [ -x "$tool" ] || { echo "FAIL: build pelzolog and dropfile first"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

bbs="$work/bbs"
mkdir -p "$bbs/drop" "$bbs/text" "$work/run"
"$tool" create "$bbs/CONFIG.1" DropDir="$bbs/drop" CaptureDir="$bbs" 'TextDirs[0]'="$bbs/text" >/dev/null ||
  fail "CONFIG.1"
"$tool" create "$bbs/drop/SXDOOR.1" UserName="Local One" SecondsLeft=3600 ScreenLines=24 LocalSession=1 \
  TerminalType=ANS >/dev/null || fail "SXDOOR.1"
printf 'NORMAL.SCR\r\nSHORT.SCR\r\nQUICK.SCR\r\n' >"$work/run/PelzoLog.Cnf"
printf 'Quick hello\r\n@TYPE:NEWS.TXT@\r\n' >"$work/run/QUICK.SCR"
printf 'news of the day\r\n' >"$bbs/text/NEWS.TXT"
# Local One's record: the name as a counted string, style 3 (Quick).
{ printf '\011Local One'; head -c 21 /dev/zero; printf '\003'; } >"$bbs/drop/PelzoLog.Dat"
[ "$(stat -c %s "$bbs/drop/PelzoLog.Dat")" = 32 ] || fail "the fixture record is not 32 bytes"

# LeakSanitizer cannot run under ptrace (a sanitizer build).
(cd "$work/run" && SYSTEM="$bbs" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o "$work/trace" -e trace=%stat,%file,getdents64 \
  "$door" 1 0 </dev/null >"$work/out" 2>"$work/err")
rc=$?
[ "$rc" = 0 ] || fail "the logon ended with $rc: $(cat "$work/err")"
grep -q 'openat(.*/text/NEWS.TXT' "$work/trace" || fail "the logon never came to the shown file"

# From the first system call that names the BBS on; the program's own start
# (the loader, the time zone) is no lookup of the door's.
counted=$(awk -v bbs="$bbs" 'index($0, bbs) { on = 1 } on' "$work/trace" |
  grep -cE '(^|[^a-z])(newfstatat|fstatat64|statx|stat|lstat|fstat|stat64|lstat64|fstat64|getdents64)\(')
dirs=$(grep -c 'getdents64(' "$work/trace")
echo "stats and directory reads of one logon: $counted (directory reads: $dirs; bound $bound)"
[ "$dirs" = 0 ] || fail "the logon read a directory: the upper-case name comes first"
[ "$counted" -le "$bound" ] || fail "$counted stats and directory reads for one logon, more than $bound:
$(awk -v bbs="$bbs" 'index($0, bbs) { on = 1 } on' "$work/trace")"
echo "PASS"
