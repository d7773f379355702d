// One way of writing a file for every kvhost output: the bytes go to a temporary file
// beside the target, which takes the target's name only on Commit. An error, a refusal
// or a crash therefore never leaves a half-written file, nor touches a file of that name.
#pragma once

#include <memory>
#include <string>
#include <vector>

class AtomicFile {
 public:
  // Creates the temporary file beside `path`; `suffix` ends its name (some writers judge a
  // file by its extension). ok() tells whether that worked, error() why not.
  explicit AtomicFile(const std::string& path, const std::string& suffix = "");
  // Removes the temporary file unless it was committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const { return !m_temporary.empty(); }
  const std::string& error() const { return m_error; }
  const std::string& path() const { return m_path; }
  const std::string& temporaryPath() const { return m_temporary; }
  // The open descriptor of the temporary file, or -1; TakeDescriptor hands it to a writer
  // that closes it itself.
  int descriptor() const { return m_fd; }
  int TakeDescriptor();

  // Writes `text` at the current position.
  bool Write(const std::string& text);
  // Closes the file if still open, gives it the permissions any new file of this user
  // gets, and renames it to its real name.
  bool Commit();
  // Records an error against the file's real name; always false.
  bool Fail(const std::string& why);

 private:
  std::string m_path, m_temporary, m_error;
  int m_fd = -1;
};

// Commits every file in order; when one fails, those already in place are removed again,
// so that either all of them appear or none does.
bool CommitAll(const std::vector<AtomicFile*>& files, std::string* why);

// Refuses, before anything is written, an output that would replace one of the inputs
// (the same file however it is named: the same device and inode), one that another output
// of the same command names too, and one that is a folder. False with `why` naming both.
bool CheckOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                  std::string* why);

// Creates the folder `path` and its parents where missing.
bool MakeDirectories(const std::string& path, std::string* why);
// Creates the folder that `path` (a file or a name prefix) lies in, when it names one.
bool MakeParentDirectories(const std::string& path, std::string* why);
// The folder of the running program, with a trailing slash ("" when unknown).
std::string SelfDirectory();
// `name` beside the running program when it is there (the build tree), else in
// `installed`, a folder given relative to the program's own (an installed tree).
std::string BesideProgram(const std::string& name, const std::string& installed);
