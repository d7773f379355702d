// Runs the validator itself again, as a child process with a watchdog: fork and exec
// natively, CreateProcess in the Windows build. What the child prints is collected; a
// child that outlives its time is killed.
#pragma once

#include <string>
#include <vector>

struct ChildOutcome {
  bool timedOut = false;
  bool exited = false;  // ended by itself with exitCode; otherwise killed by `signal` or crashed
  int exitCode = 0;
  int signal = 0;
  double seconds = 0;
  std::string output;  // standard output and standard error, interleaved
};

// The path of the running program.
std::string SelfPath();

// Runs `program` with `arguments` (argv[1] on) and waits at most `timeoutSeconds`.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      double timeoutSeconds);

// In the child: a crash ends the process with its own code at once, without a debugger or
// a dialog (the Windows build), so that the parent sees it as a crash.
void EndOnCrash();

// How a child's crash reads: "signal 11", "exception 0xc0000005", "exit code 1".
std::string DescribeCrash(const ChildOutcome& outcome);
