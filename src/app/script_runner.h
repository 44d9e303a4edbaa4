#pragma once
// The logon scripts: PelzoLog.Cnf names one script per logon style (line 1
// Normal, 2 Shortened, 3 Quick); each script line is shown with its colour
// codes, after its "@DOOR:" code (a batch file run through COMSPEC with the
// node) and its "@TYPE:" code (a screen file shown) have been acted on.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/counted_string.h"

// Line n of the text file, or "error" when there is no such file. A file
// shorter than n lines gives the empty text.
std::string ScriptNameFor(std::string_view configFile, int n);

// Takes the first code (such as "@DOOR:") out of the line: the code up to
// and including the next "@", or to the end of the line when none follows.
// Returns false when the line holds no such code.
bool TakeScriptCode(String255& line, std::string_view code, std::string* name);

// Plays the script of style 1, 2 or 3. A script that cannot be opened (also
// a missing PelzoLog.Cnf, or one without a line for the style) ends the
// program with the runtime error report.
void RunLogonScript(int32_t style);

// Asks for Normal, Shortened or Quick, then plays that script.
void AskLogonStyle();
