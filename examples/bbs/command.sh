#!/bin/bash
# COMSPEC for the sample BBS on Linux: takes the command interpreter's
# "/C FILE ARGS" and runs FILE (a door batch file) as a shell script with the
# rest as its arguments, in the current directory.
if [ $# -lt 2 ] || { [ "$1" != "/C" ] && [ "$1" != "/c" ]; }; then
    echo "usage: command.sh /C FILE [ARGS...]" >&2
    exit 1
fi
shift
file="$1"
shift
if [ ! -f "$file" ]; then
    echo "command.sh: no batch file $file" >&2
    exit 1
fi
exec bash "$file" "$@"
