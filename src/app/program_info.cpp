/*
 * Answers a command line that only asks about the program, using two fixed texts. The first
 * argument picks the text, one helper puts it on standard output, and the returned flag tells the
 * caller whether to end or go on as a door.
 */
#include "app/program_info.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kVersion = "pelzolog (PelzoLogin) 1.1\n";

constexpr std::string_view kHelp =
    "usage: pelzolog <node> <mode>\n"
    "       pelzolog --attach <node>\n"
    "       pelzolog --help | --version\n"
    "\n"
    "A door for the System/X BBS: lets the caller pick a logon style and plays\n"
    "the logon script the sysop set for it.\n"
    "\n"
    "  <node>  the node number, 1..255 (CONFIG.<node> and SXDOOR.<node>)\n"
    "  <mode>  1 runs the configure menu; anything else plays the logon script\n"
    "  --attach <node>  the sysop's seat: watch the door running on the node and\n"
    "                   type into it (Ctrl-] detaches)\n"
    "\n"
    "Environment:\n"
    "  SYSTEM    the BBS directory that holds CONFIG.<node>\n"
    "  COMn      the host line of COM port n: a device path, fd:N, telnet:fd:N,\n"
    "            stdio, listen:PORT or connect:PORT (unset: /dev/ttyS<n-1>)\n"
    "  COMSPEC   the command interpreter that runs the scripts' @DOOR: files\n"
    "  DRIVE_X   the host directory that DOS drive X: stands for\n"
    "  PELZO_RUN the directory of the sysop's seat sockets (off: none)\n"
    "  PELZO_LOG the log file (default PelzoLog.log here; off: none)\n"
    "\n"
    "Run it in the directory that holds PelzoLog.Cnf. See pelzolog(1).\n";

// The text goes out as it stands, so each constant carries its own final newline. The flush leaves
// nothing in the buffer, however the program then ends.
void Write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

bool AnswerProgramInfo(int argc, char** argv) {
    // Must come before argv[1] is viewed: with argc 1 that entry is null.
    if (argc < 2) return false;
    const std::string_view first = argv[1];
    // Whole, case-sensitive matches: "--helpme" writes nothing and gives false.
    if (first == "--help") Write(kHelp);
    else if (first == "--version") Write(kVersion);
    else return false;
    return true;
}
