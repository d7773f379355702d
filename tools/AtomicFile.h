// One way of writing a file for every kvhost output: the bytes go to a temporary file
// beside the target, which takes the target's name only on Commit. An error, a refusal, a
// signal or a crash therefore never leaves a half-written file, nor touches a file of that
// name.
//
// Three targets are written in place instead, since renaming over them would be wrong:
// standard output ("-"), and an existing file that is not a regular one (a device such as
// /dev/null, a FIFO). A symbolic link is followed: the temporary lies beside the file it
// points to, and the link stays; a loop of links is refused.
//
// A file replaced keeps its mode, and its owner and group where this process may give
// them; what is not kept (another user's file, hard links that keep the old bytes) is
// said in one line once the new file is in place (SetReplacementNotes).
//
// A temporary is named ".NAME.kvhost-XXXXXX" (NAME cut where the whole would pass the
// folder's limit on a name), and the run that writes it holds a lock on it (flock) until
// it takes its name: a later run to the same target removes those that nobody holds (a run
// killed by SIGKILL, which no handler sees), and never one of a live run, whatever its
// process id or machine.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct stat;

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
  // Closes the file if still open, gives it the old file's permissions (else those any new
  // file of this user gets), and renames it to its real name; a signal waits until it has (a run
  // ends with its temporaries removed, or with its files complete).
  bool Commit();
  // Removes a committed file again (when a later one of the same run fails).
  void Retract();
  // Records an error against the file's real name; always false.
  bool Fail(const std::string& why);

 private:
  void KeepWhatTheOldFileHad(const struct stat& old);

  std::string m_path, m_final, m_writing, m_error;
  std::string m_note;  // what of the replaced file is not kept, said on Commit
  int m_fd = -1;
  int m_lock = -1;  // the same open file as m_fd, holding the lock until Commit
  int m_watch = -1;
  mode_t m_mode = static_cast<mode_t>(-1);  // the replaced file's, else unknown
  bool m_direct = false, m_committed = false;
};

// Commits every file in order; when one fails, those already in place are removed again,
// so that either all of them appear or none does. A signal waits until all have.
bool CommitAll(const std::vector<AtomicFile*>& files, std::string* why);

// Removes the temporaries for `target` that no live run holds.
void RemoveStaleTemporaries(const std::string& target);

// Where a replaced file's losses are said (main sends them to the command's warnings);
// unset, they are not said.
void SetReplacementNotes(std::function<void(const std::string&)> note);
