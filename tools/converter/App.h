// The converter program: command line, list, worker and view.
#pragma once

#include <string>

namespace tollvane {

// The list path: the program's arguments joined with single blanks, verbatim.
std::string ListPathFromArgs(int argc, char** argv);

// The whole run. Returns the exit status: 1 when there is no list path, the list cannot be
// opened or read (quietly, without a view), or any error was shown; 0 otherwise.
int RunTollvane(int argc, char** argv);

} // namespace tollvane
