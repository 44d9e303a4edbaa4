#!/bin/bash
# The folders of src/ in their one allowed order, lowest first: a file may
# include headers of its own folder and of the folders before it, never of
# one after it. platform/ is one layer (its subfolders form one library).
# Usage: layers_test.sh <build dir> <source dir>
set -u
src="$2/src"

layers=(hw core platform comm video door/session door/output door/input app main)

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
exit $status
