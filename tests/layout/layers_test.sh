#!/bin/bash
# The folders of src/ in their one allowed order, lowest first: a file may
# include headers of its own folder and of the folders before it, never of
# one after it. Each folder of platform/ is a layer of its own, with a
# library of its own. The folders' libraries, as built, must link in the
# same order.
# Usage: layers_test.sh <build dir> <source dir>
set -u
build=$(cd "$1" && pwd) || exit 1
src="$2/src"

layers=(hw core
  platform/host platform/pc platform/screen platform/seat platform/bios platform/dos platform/pump
  comm video door/session door/output door/input app main)

rank() {  # the layer index of a path below src/, or -1
  local path="$1" i
  for i in "${!layers[@]}"; do
    case "$path" in "${layers[$i]}"/*) echo "$i"; return ;; esac
  done
  case "$path" in */*) echo -1 ;; *) echo $((${#layers[@]} - 1)) ;; esac  # main.cpp
}

status=0
cd "$src" || exit 1
while IFS= read -r file; do
  from=$(rank "$file")
  if [ "$from" -lt 0 ]; then
    echo "$file: its folder has no place in the order"; status=1; continue
  fi
  while IFS= read -r header; do
    to=$(rank "$header")
    [ "$to" -lt 0 ] && continue  # not one of ours
    [ "$to" -le "$from" ] && continue
    echo "$file includes $header: ${layers[$to]} is above ${layers[$from]}"
    status=1
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort)

[ "$status" = 0 ] && echo "every include runs down the layers"

# The same order at link time, which the include check alone would miss (a
# function declared in a low header and defined in a high folder): a
# folder's library may use the symbols of its own folder and of the folders
# before it, never one that only a folder after it defines.
libs=()
for layer in "${layers[@]}"; do
  lib="$build/libpelzo_${layer//\//_}.a"
  [ -f "$lib" ] && libs+=("$lib")
done
if [ "${#libs[@]}" -lt 2 ]; then
  echo "no folder libraries in $build to check"; exit 1
fi
defined() { for lib in "$@"; do nm -g --defined-only "$lib" | awk 'NF == 3 {print $3}'; done | sort -u; }
linked=0
for i in "${!libs[@]}"; do
  needs=$(nm -g --undefined-only "${libs[$i]}" | awk '$1 == "U" {print $2}' | sort -u)
  above=$(comm -23 <(defined "${libs[@]:i+1}") <(defined "${libs[@]:0:i+1}"))
  while IFS= read -r symbol; do
    [ -n "$symbol" ] || continue
    echo "$(basename "${libs[$i]}") uses $(c++filt "$symbol"), defined only above it"
    linked=1
  done < <(comm -12 <(echo "$needs") <(echo "$above"))
done
if [ "$linked" = 0 ]; then echo "every library links down the layers"; else status=1; fi
exit $status
