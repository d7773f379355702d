// kvvalidate's two sides. The parent loads the library once in a child under a short
// watchdog, then runs every check in a child of its own and reports; the child runs one
// check, the first load or a golden-file run, and tells the parent on lines marked with the
// run's token, which the plug-in cannot know.
#pragma once

#include "validate/Options.h"

// The program's exit status.
inline constexpr int kExitPassed = 0;    // every check run passed
inline constexpr int kExitFailed = 1;    // a check did not pass, or the library cannot be loaded
inline constexpr int kExitUnusable = 2;  // the command line or a report file cannot be used

// The exit codes between a child and its parent. The verdict is the child's marked line;
// these codes only confirm it.
inline constexpr int kChildPassed = 0;
inline constexpr int kChildFailed = 10;
inline constexpr int kChildSkipped = 11;

// Whether `o` makes this process a child, and its side of the run when it does.
bool IsChild(const Options& o);
int RunAsChild(const Options& o);

// The checks, with the strictness they run from, on standard output.
void ListChecks();

// The parent: validates o.library and reports; returns the exit status.
int Validate(Options o);
