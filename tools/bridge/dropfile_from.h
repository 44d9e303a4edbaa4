#pragma once
// `dropfile from`: the bridge from the drop file another BBS program hands a
// door (DOOR32.SYS or DOOR.SYS) to the System/X drop files this door reads.
//
//   dropfile from FILE --node N --bbs DIR [--template CONFIG] [--line SETTING]
//       writes DIR/CONFIG.<N> (the template, default DIR/CONFIG.TPL, with the
//       caller's port) and SXDOOR.<N> (in the template's DropDir, else DIR),
//       and prints the COMn setting that reaches the caller, e.g.
//       COM1=telnet:fd:5, or the SETTING given with --line
//   dropfile from FILE --node N --bbs DIR --time-back
//       after the door: the time left in SXDOOR.<N> back into FILE
//
// Exit 0 on success, 1 with one line on standard error (and nothing written)
// on a fault, 2 on a wrong command line. Odd but usable files (a node other
// than --node, a name cut to fit) get a warning line on standard error. The
// start, the time copied back, every refusal, failure and warning also go to
// the log (DIR/PelzoLog.log or PELZO_LOG).

// argv[1] is "from".
int DropfileFrom(int argc, char** argv);
