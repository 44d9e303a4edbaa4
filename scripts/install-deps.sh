#!/bin/bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
need=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libncurses-dev tmux socat telnet)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
