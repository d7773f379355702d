// A run of blocks of every channel's subbands as kvhost's files take them: subband p of
// channel c holds the run's blocks one after another, blocks() × length(p) samples, where
// bankhost's runs read and write them (bands() and strides()). The single-pin layout's
// files hold each block's subbands one after another instead: Scatter and Gather convert.
#pragma once

#include <cstdint>
#include <vector>

#include "bankhost/BankConfig.h"

class SubbandBlock {
 public:
  SubbandBlock(const BankConfig& config, int32_t channels, int32_t blocks = 1);

  int32_t channels() const { return m_channels; }
  int32_t subbands() const { return m_count; }
  int32_t blocks() const { return m_blocks; }
  int32_t blockLength() const { return m_blockLength; }
  int32_t length(int32_t subband) const { return m_lengths[static_cast<size_t>(subband)]; }
  // Subband p of channel c: blocks() × length(p) samples.
  double* band(int32_t channel, int32_t subband);
  const double* band(int32_t channel, int32_t subband) const;
  // Subband p of channel 0, and how far channel c's lies past it (the same for every
  // subband): what AnalysisRun and SynthesisRun take.
  double* const* bands() { return m_bands.data(); }
  const double* const* bands() const { return m_bands.data(); }
  const int64_t* strides() const { return m_strides.data(); }
  // The single-pin layout of channel c's first `blocks` blocks, blocks × M samples, and
  // the conversions between it and the bands.
  double* serial(int32_t channel) { return m_serial[static_cast<size_t>(channel)].data(); }
  void Scatter(int32_t blocks);  // serial → bands
  void Gather(int32_t blocks);   // bands → serial

 private:
  int32_t m_channels, m_count, m_blockLength, m_blocks;
  std::vector<int32_t> m_lengths, m_offsets;
  std::vector<double> m_samples;  // [channel][blocks × M], band after band
  std::vector<double*> m_bands;
  std::vector<int64_t> m_strides;
  std::vector<std::vector<double>> m_serial;  // [channel][blocks × M], block after block
};

// A run of full-band samples of every channel, channel after channel: one pointer per
// channel for the sound files, one base and stride for bankhost's runs.
class SignalRun {
 public:
  SignalRun(int32_t channels, int64_t samples);
  double* data() { return m_samples.data(); }
  int64_t stride() const { return m_stride; }
  const std::vector<double*>& channels() const { return m_channels; }
  const std::vector<const double*>& constChannels() const { return m_constChannels; }

 private:
  int64_t m_stride;
  std::vector<double> m_samples;
  std::vector<double*> m_channels;
  std::vector<const double*> m_constChannels;
};
