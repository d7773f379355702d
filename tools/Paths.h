// Where kvhost's outputs go: names checked before any work, folders made on the way, and
// the program's own folder, where the plug-in and the plotting script lie.
#pragma once

#include <string>
#include <vector>

// Refuses, before anything is written, an output that would replace one of the inputs
// (the same file however it is named: the same device and inode), one that another output
// of the same command names too, one that is a folder, and one that is a loop of symbolic
// links. False with `why` naming both.
bool CheckOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                  std::string* why);

// Refuses a name that cannot become a file, before the work: an empty one, one that ends
// in a slash (a folder's name), and one whose folder part runs through a file. `option`
// names where it was given ("-o"). False with the reason.
bool CheckOutputName(const std::string& path, const std::string& option, std::string* why);

// `path` with its folder resolved (links, "..", "."), so that two spellings of one place
// compare equal even when the file does not exist yet; as given when the folder does not
// exist.
std::string Canonical(const std::string& path);

// Creates the folder `path` and its parents where missing; what it creates is removed
// again if the run fails or is interrupted (RemoveMadeFolders).
bool MakeDirectories(const std::string& path, std::string* why);
// Creates the folder that `path` (a file or a name prefix) lies in, when it names one.
bool MakeParentDirectories(const std::string& path, std::string* why);
// The folder of the running program, with a trailing slash ("" when unknown).
std::string SelfDirectory();
// `name` beside the running program when it is there (the build tree), else in
// `installed`, a folder given relative to the program's own (an installed tree).
std::string BesideProgram(const std::string& name, const std::string& installed);
// The file a symbolic link at `path` finally points to (`path` itself when it is none).
std::string FollowLinks(const std::string& path);
// `path` without its folder, and without its last extension.
std::string BaseName(const std::string& path);
std::string WithoutExtension(const std::string& path);
// The extension of `path` in lower case, without the dot ("" when there is none).
std::string ExtensionOf(const std::string& path);
