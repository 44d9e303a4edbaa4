#!/bin/bash
# Installs the Debian packages the build and the tests need, when missing.
# apt-get's output goes to build/install-deps.log; the screen gets one line
# when something is installed or cannot be.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
need=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libncurses-dev tmux socat telnet man-db strace
      llvm                         # llvm-dwarfdump: the check that no test-only code ships
      bsdutils util-linux passwd)  # script (.ci/run), setpriv and useradd (tests as another user)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: missing Debian packages: ${missing[*]}; install them with: su -c 'apt-get update && apt-get install -y ${missing[*]}'" >&2
    exit 1
  fi
  sudo=(sudo)
fi
mkdir -p "$root/build"
log="$root/build/install-deps.log"
echo "install-deps: installing ${missing[*]} (log: $log)"
export DEBIAN_FRONTEND=noninteractive
if ! { "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y "${missing[@]}"; } >"$log" 2>&1; then
  echo "install-deps: apt-get could not install ${missing[*]}; see $log" >&2
  exit 1
fi
