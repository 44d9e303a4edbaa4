# Today's bulletin door of the sample BBS, run by the logon script through
# COMSPEC as: /C DOORS\BULL.Bat <node>. It writes to the caller's line as
# the door hands it over in COM1 (a device path, stdio, fd:N or telnet:fd:N).
# In a local session there is no line: it writes to the sysop's terminal and
# waits for a key there, since the door redraws its screen afterwards.
node="${1:-?}"
case "${COM1:-}" in
    fd:* | telnet:fd:*) exec 3>&"${COM1##*:}" ;;
    "" | stdio) exec 3>&1 ;;
    *) exec 3>"$COM1" ;;
esac
say() { printf '%s\r\n' "$*" >&3; }
say ""
say "  The Pelzo Pit - bulletin for node $node, $(date '+%A %d %B %Y')"
say "  ---------------------------------------------------------------"
say "  * The file areas were tidied up; old uploads moved to area 9."
say "  * Next sysop meeting: Friday, 20:00, in the chat room."
say ""
if [ -z "${COM1:-}" ] && [ -t 0 ]; then
    read -r -s -n 1 -p "  Press a key to go on." || true
fi
