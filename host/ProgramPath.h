// Where the running program lies: what finds the files installed or built beside it (the
// plug-in libraries, the bridge, kvhost's script) and what starts the program again as a
// child.
#pragma once

#include <string>

// The running program's own file, as the system names it; empty when it cannot tell.
std::string ProgramPath();
// Its folder, with the trailing separator, so that a file name can follow; empty when the
// system cannot tell.
std::string ProgramFolder();
