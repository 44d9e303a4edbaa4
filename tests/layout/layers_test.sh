#!/bin/bash
# The folders of src/ in their one allowed order, lowest first: a file may
# include headers of its own folder and of the folders before it, never of
# one after it. platform/ is one layer (its subfolders form one library).
# Usage: layers_test.sh <build dir> <source dir>
set -u
src="$2/src"

layers=(hw core platform comm video door/session door/output door/input app main)

# The door libraries still call upward in these places (the session start
# draws the status line and puts in the text driver, a child program's end
# and the pause and More prompts read keys). Known and listed here so that
# no new one slips in; each goes once it is inverted.
known=(
  "door/session/door_child.cpp door/input/key_input.h"
  "door/session/door_session.cpp door/input/clocks.h"
  "door/session/door_session.cpp door/input/key_input.h"
  "door/session/door_session.cpp door/input/status_line.h"
  "door/session/door_session.cpp door/output/door_text.h"
  "door/output/file_display.cpp door/input/key_input.h"
  "door/output/file_display.cpp door/input/line_input.h"
)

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
    listed=0
    for k in "${known[@]}"; do [ "$k" = "$file $header" ] && listed=1; done
    [ "$listed" = 1 ] && continue
    echo "$file includes $header: ${layers[$to]} is above ${layers[$from]}"
    status=1
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort)

[ "$status" = 0 ] && echo "every include runs down the layers"
exit $status
