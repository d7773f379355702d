// libsndfile's handle held as an owner: closed when it goes, whatever path a reader or a
// writer leaves by. A writer that must know whether the close succeeded (the last samples
// are written then) closes it itself: sf_close(handle.release()).
#pragma once

#include <sndfile.h>

#include <memory>

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;
