#!/bin/bash
# Regenerates the sample BBS's drop files CONFIG.1, SXDOOR.1 and CONFIG.TPL
# with the dropfile tool: a local session for the caller Ann Smith with an
# hour left and an ANSI terminal. DropDir (where SXDOOR.1 and PelzoLog.Dat
# live) and CaptureDir are DIR (default "." : the directory the door runs
# in); the text and door directories are relative to it.
#   make-drop-files.sh [DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dir="${1:-.}"
tool="${DROPFILE:-$root/build/dropfile}"
# An installed copy (PREFIX/share/pelzologin/examples/bbs) uses PREFIX/bin.
[ -n "${DROPFILE:-}" ] || [ ! -x "$here/../../../../bin/dropfile" ] || tool="$here/../../../../bin/dropfile"
if [ ! -x "$tool" ]; then
    cmake -S "$root" -B "$root/build" >/dev/null
    cmake --build "$root/build" --target dropfile >/dev/null
fi
# CONFIG.TPL is the template that `dropfile from` (examples/door32.sh) fills
# in for a caller from the BBS's DOOR32.SYS: the same node without its
# directories, which the bridge sets to the door's directory.
"$tool" create "$here/CONFIG.TPL" \
    ComPort=1 ComIrq=0 ComBaseText= ComVectorText= \
    StatusTextColor=15 StatusBackColor=1 StatusAlertColor=12 LocalAnsiColorOff=0 \
    'TextDirs[0]=TEXT' 'DoorDirs[0]=DOORS' \
    'SysopMacros[0]=@X0EHang on a moment, the sysop is looking into something...' \
    'SysopMacros[1]=@X0AWelcome aboard! Ask in the chat if anything is unclear.' \
    'SysopMacros[10]=@X0CThe board goes down for maintenance in five minutes.'
cp "$here/CONFIG.TPL" "$here/CONFIG.1"
"$tool" set "$here/CONFIG.1" DropDir="$dir" CaptureDir="$dir"
"$tool" create "$here/SXDOOR.1" \
    UserName="Ann Smith" StatusRow2Text="Sample caller of Pelzo Pit" \
    ConferenceAccess=ALL ScreenLines=24 SecurityLevel=20 \
    UploadCount=12 DownloadCount=48 UploadAmount=1536 DownloadAmount=8192 \
    SecondsLeft=3600 DirSetIndex=0 StatusLineOn=1 CaptureOn=0 \
    TerminalType=ANS LocalSession=1 ConnectSpeed=38400
