# Today's bulletin door of the sample BBS, run by the logon script through
# COMSPEC as: /C DOORS\BULL.Bat <node>
node="${1:-?}"
echo
echo "  The Pelzo Pit - bulletin for node $node, $(date '+%A %d %B %Y')"
echo "  ---------------------------------------------------------------"
echo "  * The file areas were tidied up; old uploads moved to area 9."
echo "  * Next sysop meeting: Friday, 20:00, in the chat room."
echo
