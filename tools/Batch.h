// Many recordings at once: each on its own worker, the others finishing whatever one does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Runs `one(i)` for every i below `count` on up to `jobs` workers; the exit status is 1
// when any returned non-zero, else 0.
int RunBatch(int32_t jobs, size_t count, const std::function<int(size_t)>& one);

// Whether `path` names a folder: it ends in a slash or is one.
bool NamesFolder(const std::string& path);
// The sound files directly inside `folder`, sorted by name (subband files sort lowest
// first, as analyze names them).
std::vector<std::string> FilesIn(const std::string& folder);
