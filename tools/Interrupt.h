// What a run has made so far, so that a signal ending it leaves nothing behind: the
// temporaries it writes, the files it has put in place, and the folders it created. On
// SIGINT, SIGTERM, SIGHUP or SIGPIPE the handler removes them, prints
// "kvhost COMMAND: interrupted" and exits with 128 + the signal. SIGKILL cannot be caught:
// what it leaves, a later run to the same target removes (see AtomicFile).
#pragma once

#include <string>

// Installs the handlers; `command` names the command in the message.
void CatchInterrupts(const char* command);

// Marks `path` for removal should a signal end the run: a file (unlinked) or, with
// `folder`, a folder the run created (removed when empty). Returns a handle for Forget,
// or -1 when the table is full (the path is then simply not watched).
int WatchForRemoval(const std::string& path, bool folder = false);
// The path behind `handle` stays, whatever happens next.
void Forget(int handle);
// Folders created by this run, removed again where empty (a run that failed), or kept.
void RemoveMadeFolders();
void KeepMadeFolders();
