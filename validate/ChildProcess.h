// Runs the validator itself again, as a child process with a watchdog: fork and exec
// natively, CreateProcess in the Windows build. What the child prints is collected; a
// child that outlives its time is killed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChildOutcome {
  bool timedOut = false;
  bool exited = false;  // ended by itself with exitCode; otherwise killed by `signal` or crashed
  int exitCode = 0;
  int signal = 0;
  double seconds = 0;
  // Standard output and standard error, interleaved: with a mark, only its lines.
  std::string output;
  // With a mark, the other lines (the plug-in's own writing): how many, and the first few.
  int64_t otherLines = 0;
  std::vector<std::string> firstOtherLines;
  // Processes the child started were still running when it ended (and were ended);
  // natively only.
  bool leftProcesses = false;
};

// The path of the running program.
std::string SelfPath();

// Runs `program` with `arguments` (argv[1] on) and waits at most `timeoutSeconds`. The
// child runs in a group of its own (a process group natively, a job object in the Windows
// build): at the limit, and when the child ends, whatever it started is ended with it, and
// its output is read only as far as it is there, so that no helper holding the pipe keeps
// the verdict waiting. With a `mark`, only the lines that start with it are kept whole; the
// others are counted, their first few kept, so a plug-in that floods its output costs
// memory for none of it.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      double timeoutSeconds, const std::string& mark = "");

// In the child: a crash ends the process with its own code at once, without a debugger or
// a dialog (the Windows build), so that the parent sees it as a crash.
void EndOnCrash();

// How a child's crash reads: "signal 11", "exception 0xc0000005", "exit code 1".
std::string DescribeCrash(const ChildOutcome& outcome);
