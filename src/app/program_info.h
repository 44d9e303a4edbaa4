#pragma once
// What a sysop asks the program before running it as a door: `--help` and
// `--version` as the first argument are answered on standard output and the
// program ends with 0. Any other first argument (but `--attach`, which the
// program's entry takes first) is the door's node number and goes through
// the door session's own check.

// True when the command line asked for help or the version; the answer has
// then been written, and the program ends with exit code 0.
bool AnswerProgramInfo(int argc, char** argv);
