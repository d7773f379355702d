// One way of writing a file for every kvhost output: the bytes go to a temporary file
// beside the target, which takes the target's name only on Commit. An error, a refusal, a
// signal or a crash therefore never leaves a half-written file, nor touches a file of that
// name.
//
// Three targets are written in place instead, since renaming over them would be wrong:
// standard output ("-"), and an existing file that is not a regular one (a device such as
// /dev/null, a FIFO). A symbolic link is followed: the temporary lies beside the file it
// points to, and the link stays.
//
// A temporary is named ".NAME.kvhost-PID-XXXXXX": the process that writes it, so that a
// later run to the same target removes those whose process is gone (a run killed by
// SIGKILL, which no handler sees).
#pragma once

#include <string>
#include <vector>

class AtomicFile {
 public:
  // Creates the temporary file beside `path` (or opens the target itself, see above);
  // `suffix` ends the temporary's name (some writers judge a file by its extension).
  // ok() tells whether that worked, error() why not.
  explicit AtomicFile(const std::string& path, const std::string& suffix = "");
  // Removes the temporary file unless it was committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const { return !m_writing.empty(); }
  const std::string& error() const { return m_error; }
  const std::string& path() const { return m_path; }
  // Where the bytes go until Commit: the temporary, or the target itself when direct().
  const std::string& temporaryPath() const { return m_writing; }
  // Written in place: standard output, a device or a FIFO.
  bool direct() const { return m_direct; }
  // The open descriptor, or -1; TakeDescriptor hands it to a writer that closes it itself.
  int descriptor() const { return m_fd; }
  int TakeDescriptor();

  // Writes `text` at the current position.
  bool Write(const std::string& text);
  // Closes the file if still open, gives it the permissions any new file of this user
  // gets, and renames it to its real name; a signal waits until it has (a run ends with
  // its temporaries removed, or with its files complete).
  bool Commit();
  // Removes a committed file again (when a later one of the same run fails).
  void Retract();
  // Records an error against the file's real name; always false.
  bool Fail(const std::string& why);

 private:
  std::string m_path, m_final, m_writing, m_error;
  int m_fd = -1;
  int m_watch = -1;
  bool m_direct = false, m_committed = false;
};

// Commits every file in order; when one fails, those already in place are removed again,
// so that either all of them appear or none does. A signal waits until all have.
bool CommitAll(const std::vector<AtomicFile*>& files, std::string* why);

// Removes the temporaries for `target` that a process no longer running left behind.
void RemoveStaleTemporaries(const std::string& target);
