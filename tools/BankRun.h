// The bank run block by block, every channel of a recording through its own instances:
// the analysis half (bankhost's AnalysisBank, a SubbandSplitter instance per channel)
// splits a full-band block into its subbands, the synthesis half (bankhost's SynthesisBank,
// a SubbandMixer instance per channel) rebuilds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bankhost/AnalysisBank.h"
#include "tools/Bank.h"

// A run of blocks of every channel's subbands: subband p of channel c holds the run's
// blocks one after another, blocks() × length(p) samples, which is what the banks take in
// one call (through the bridge, one round trip for the run). The single-pin layout's files
// hold each block's subbands one after another instead: Scatter and Gather convert.
class SubbandBlock {
 public:
  SubbandBlock(const BankOptions& options, int32_t channels, int32_t blocks = 1);

  int32_t channels() const { return static_cast<int32_t>(m_samples.size()); }
  int32_t subbands() const { return m_count; }
  int32_t blocks() const { return m_blocks; }
  int32_t blockLength() const { return m_blockLength; }
  int32_t length(int32_t subband) const { return m_lengths[static_cast<size_t>(subband)]; }
  // Subband p of channel c: blocks() × length(p) samples.
  double* band(int32_t channel, int32_t subband);
  const double* band(int32_t channel, int32_t subband) const;
  // The single-pin layout of channel c's first `blocks` blocks, blocks × M samples, and
  // the conversions between it and the bands.
  double* serial(int32_t channel) { return m_serial[static_cast<size_t>(channel)].data(); }
  void Scatter(int32_t blocks);  // serial → bands
  void Gather(int32_t blocks);   // bands → serial
  // Multiplies subband p of every channel by gains[p] (where it is not 1).
  void Scale(const std::vector<double>& gains);

 private:
  int32_t m_count, m_blockLength, m_blocks;
  std::vector<int32_t> m_lengths, m_offsets;
  std::vector<std::vector<double>> m_samples;  // [channel][blocks × M], band after band
  std::vector<std::vector<double>> m_serial;   // [channel][blocks × M], block after block
};

// Blocks per run for blocks of `blockLength`: about 16384 samples, so that a plug-in behind
// the bridge gets few round trips, while memory stays a few chunks.
int32_t BlocksPerRun(int32_t blockLength);

// The analysis half for every channel of a recording.
class AnalysisRun {
 public:
  // One bank per channel, on SubbandSplitter beside `library`; ok() tells whether they
  // could be made, error() why not.
  AnalysisRun(const PluginLibrary& library, const BankOptions& options, int32_t channels);
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  // Splits the first `blocks` blocks of a run: input[c] holds blocks × M samples of
  // channel c.
  void Process(const std::vector<double*>& input, SubbandBlock* out, int32_t blocks = 1);
  // Back to the state of banks that have only seen silence.
  void Reset();
  // True once the plug-in can no longer run (its process gone, crashed or hung), with the
  // reason in error().
  bool failed();

 private:
  std::unique_ptr<PluginLibrary> m_splitter;
  std::vector<std::unique_ptr<AnalysisBank>> m_banks;
  std::vector<double*> m_destinations;
  std::string m_error;
};

class SynthesisBank;

// The synthesis half for every channel: one plug-in instance each.
class SynthesisRun {
 public:
  // Creates and starts the instances; ok() tells whether the plug-in took the
  // configuration, error() what it refused.
  SynthesisRun(const PluginLibrary& library, const BankOptions& options, int32_t channels);
  ~SynthesisRun();
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  // Rebuilds the first `blocks` blocks of a run: output[c] receives blocks × M samples of
  // channel c.
  void Process(const SubbandBlock& in, const std::vector<double*>& output, int32_t blocks = 1);
  // Back to the state of instances that have only seen silence.
  void Reset();
  // Wall-clock seconds spent inside the plug-in's Process, all channels together.
  double processSeconds() const { return m_seconds; }
  // True once the plug-in can no longer run, or wrote outside the blocks the host gave
  // it, with the reason in error().
  bool failed();

 private:
  const PluginLibrary* m_library;
  std::vector<std::unique_ptr<SynthesisBank>> m_banks;
  std::vector<const double*> m_bands;
  std::string m_error;
  double m_seconds = 0.0;
};

// Pointers to the start of each of `buffers`, for the calls above.
std::vector<double*> Pointers(std::vector<std::vector<double>>& buffers);
std::vector<const double*> ConstPointers(const std::vector<std::vector<double>>& buffers);
