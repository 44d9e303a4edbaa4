#!/bin/bash
# scripts/install-deps.sh as a user who is not root on a machine without
# sudo: one line naming the missing packages and the command that installs
# them, exit 1, and apt-get never tried. Run on a copy, with a PATH that holds
# only the tools the script uses, so whether this machine has sudo does not
# matter.
#   bash install_deps_test.sh BUILD_DIR SRC_DIR
set -euo pipefail
src="$(cd "$2" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$src/scripts/install-deps.sh" "$work/tree/scripts/"
for tool in bash dirname grep mkdir cat; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
# A user with id 1000 on a machine where only g++ and cmake are installed.
cat >"$work/bin/id" <<'STUB'
#!/bin/bash
echo 1000
STUB
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/bash
case "${!#}" in g++|cmake) echo "install ok installed" ;; esac
STUB
cat >"$work/bin/apt-get" <<STUB
#!/bin/bash
touch "$work/apt-get-ran"
STUB
chmod +x "$work/bin/id" "$work/bin/dpkg-query" "$work/bin/apt-get"

rc=0
env -i PATH="$work/bin" bash "$work/tree/scripts/install-deps.sh" >"$work/out" 2>"$work/err" || rc=$?
[ "$rc" = 1 ] || fail "exit $rc, expected 1"
[ ! -s "$work/out" ] || fail "standard output should be empty: $(cat "$work/out")"
[ "$(wc -l <"$work/err")" = 1 ] || fail "expected one line, got: $(cat "$work/err")"
line="$(cat "$work/err")"
for p in make libgtest-dev libncurses-dev tmux man-db; do
    grep -q " $p" <<<"$line" || fail "$p not named: $line"
done
grep -q 'g++' <<<"$line" && fail "g++ is installed but named: $line"
grep -qF "install them with: su -c 'apt-get update && apt-get install -y make " <<<"$line" || fail "no install command: $line"
[ ! -e "$work/apt-get-ran" ] || fail "apt-get was run without root"

# Everything installed: silent, exit 0.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/bash
echo "install ok installed"
STUB
env -i PATH="$work/bin" bash "$work/tree/scripts/install-deps.sh" >"$work/out" 2>&1 || fail "exit $? with nothing missing"
[ ! -s "$work/out" ] || fail "output with nothing missing: $(cat "$work/out")"
echo "install-deps ok"
