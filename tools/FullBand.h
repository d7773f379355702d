// A full-band recording as analyze and edit read it: opened and checked against the bank
// options, then read a run of blocks at a time with the bank's tail after it, so that the
// subbands carry the whole recording through the bank delay.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bankhost/BankConfig.h"
#include "tools/Options.h"
#include "tools/SoundReader.h"
#include "tools/SubbandBlock.h"

// Opens `path` for the bank the options give: the recording's own rate (a --rate given
// must agree), a block length the tree splits into whole subband blocks, and at least one
// sample. Null with the reason; *config is the bank at the recording's rate.
std::unique_ptr<SoundReader> OpenFullBand(const std::string& path, const CommonOptions& options,
                                          BankConfig* config, std::string* why);

// The blocks a split takes from `input`: the recording, then zeros until its last sample
// and the bank delay's tail after it have come out. A stream's length is known at its end:
// its tail blocks follow then.
class FullBandRuns {
 public:
  // `perRun` blocks at a time (the bank run's blocksPerRun()).
  FullBandRuns(SoundReader& input, const BankConfig& config, int32_t delay, int32_t perRun);
  // The blocks there will be; 0 while a stream's length is unknown.
  int64_t total() const { return m_total; }
  // The blocks read so far.
  int64_t done() const { return m_done; }
  // Reads the next run into run(), *blocks of them (at most perRun), 0 once they are
  // all out. False with the reader's error.
  bool Next(int64_t* blocks, std::string* why);
  SignalRun& run() { return m_run; }

 private:
  SoundReader& m_input;
  int64_t m_blockLength, m_delay, m_perRun, m_total, m_done = 0;
  SignalRun m_run;
};
