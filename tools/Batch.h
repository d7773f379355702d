// Many recordings at once: how each is named in the output folder, the check that no two
// share an output before any work, and the run, each recording on its own worker, the
// others finishing whatever one does.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How a recording's outputs are named in the output folder.
enum class NameBy {
  kName,    // its own name: bands/song.band0.wav
  kPath,    // its path below the folder all the command's recordings share: bands/dA/song.…
  kFolder,  // its folder's name, a dash, its own: bands/dA-song.band0.wav
};

// --names name|path|folder, for the commands that take many recordings.
void AddNamesOption(CLI::App* command, NameBy* by);

// The name below the output folder of each recording, given as `stems` (its path without
// the extension: "dA/song"), by `by`.
std::vector<std::string> BatchNames(const std::vector<std::string>& stems, NameBy by);

// Refuses, before any work, two recordings of one command whose outputs would share a
// name. `labels[i]` names recording i as the user gave it, `stems[i]` as for BatchNames, and
// `output(i, name)` gives the outputs of recording i named so ("bands/song.*"). The line names both
// recordings, the output they would share and how to keep them apart: the --names that
// would, or another name where none does. False with it in *why.
bool CheckApart(const std::vector<std::string>& labels, const std::vector<std::string>& stems,
                NameBy by,
                const std::function<std::string(size_t i, const std::string& name)>& output,
                std::string* why);

// Runs `one(i)` for every recording i of `labels` on up to `jobs` workers; the exit status
// is 1 when any returned non-zero, else 0. No recording shows a progress line of its own;
// with --progress json, each finished recording writes one line of the batch's share to
// standard error:
//   {"command":"analyze","recording":"dA/song.wav","status":0,"finished":3,"total":8,
//    "done":0.3750,"elapsed_s":1.204}
// An exception in a worker (memory that ran out) lets no new recording start and is raised
// again once every worker has stopped.
int RunBatch(const char* command, int32_t jobs, const std::vector<std::string>& labels,
             const std::function<int(size_t)>& one);

// Whether `path` names a folder: it ends in a slash or is one.
bool NamesFolder(const std::string& path);
// The files in `folder` and the folders below it, hidden ones aside, sorted by path.
std::vector<std::string> FilesUnder(const std::string& folder);
