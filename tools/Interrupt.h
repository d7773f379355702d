// What a run has made so far, so that a signal ending it leaves nothing behind: the
// temporaries it writes, the files it has put in place, and the folders it created. On
// SIGINT, SIGTERM, SIGHUP or SIGPIPE the handler removes them, prints
// "kvhost COMMAND: interrupted" and exits with 128 + the signal; SIGXFSZ and SIGXCPU (a
// file-size or CPU-time limit) end the run the same way, the line naming the limit.
// SIGKILL cannot be caught: what it leaves, a later run to the same target removes (see
// AtomicFile).
#pragma once

#include <signal.h>

#include <string>

// The signals that end a run through the handler, and that a file waits out while it
// takes its name.
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGXCPU};

// Installs the handlers; `command` names the command in the message.
void CatchInterrupts(const char* command);

// Marks `path` for removal should a signal end the run: a file (unlinked) or, with
// `folder`, a folder the run created (removed when empty). Returns a handle for Forget,
// or -1 when the table is full (the path is then simply not watched).
int WatchForRemoval(const std::string& path, bool folder = false);
// The path behind `handle` stays, whatever happens next.
void Forget(int handle);
// Removes every watched file and created folder now (a run that ends on an exception,
// where no destructor may run).
void RemoveWhatTheRunMade();
// Folders created by this run, removed again where empty (a run that failed), or kept.
void RemoveMadeFolders();
void KeepMadeFolders();
