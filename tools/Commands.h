// kvhost's commands. Each registers its own options on the command line and returns what
// runs it; a run first resolves its inputs into a plan, checking all it can, then carries
// the plan out. A run returns the process's exit status: 0 on success, 1 when it stopped on
// an error, which it has printed to standard error as one line, "kvhost COMMAND: …".
#pragma once

#include "tools/Options.h"

Command AddDemoCommand(CLI::App& app);
Command AddAnalyzeCommand(CLI::App& app);
Command AddSynthCommand(CLI::App& app);
Command AddEditCommand(CLI::App& app);
Command AddInfoCommand(CLI::App& app);
Command AddResponseCommand(CLI::App& app);
