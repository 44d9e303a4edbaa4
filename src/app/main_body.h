#pragma once
// The program's entry: start-up, then the logon selector's main body.
#include <string>
#include <string_view>

// Runs the whole program; ends it with its exit code.
int PelzoMain(int argc, char** argv);

// Parts of the main body.
void ReadDropFiles(std::string_view nodeText);
// Shows one line (it may hold @X colour codes) through a temporary file of
// this run's own, stdout.<node>.<process>, in the current directory, which
// is gone afterwards.
void ShowMessage(std::string_view text);
