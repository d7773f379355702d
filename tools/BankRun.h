// The bank run block by block: the analysis half that splits a full-band block into its
// subbands, and the synthesis half, one plug-in instance per channel driven by the
// reference host, that rebuilds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/Bank.h"

// The analysis half, as the commands see it: whatever splits the signal (the analysis bank
// matched to the plug-in's prototype) sits behind this and MakeAnalyzers.
class SubbandAnalyzer {
 public:
  virtual ~SubbandAnalyzer() = default;
  // Splits one block of M samples; subbands[p] receives SubbandBlockLength(p) samples.
  virtual void Process(const double* block, double* const* subbands) = 0;
  // Back to the state of an analyzer that has only seen silence.
  virtual void Reset() = 0;
};

// `channels` independent analyzers for the configuration `options`; empty, with the
// reason in `why`, when the plug-in's prototype cannot be read.
std::vector<std::unique_ptr<SubbandAnalyzer>> MakeAnalyzers(const PluginLibrary& library,
                                                            const BankOptions& options,
                                                            int32_t channels, std::string* why);

class SynthesisChannel {
 public:
  // Creates and configures one instance and starts it; ok() tells whether that worked.
  SynthesisChannel(const PluginLibrary& library, const BankOptions& options);
  ~SynthesisChannel();
  SynthesisChannel(const SynthesisChannel&) = delete;
  SynthesisChannel& operator=(const SynthesisChannel&) = delete;

  bool ok() const { return m_ok; }
  const std::string& error() const { return m_error; }
  ReferenceHost& host() { return m_host; }

  // Rebuilds one block: `subbands[p]` holds SubbandBlockLength(p) samples of subband p
  // (whatever the pin layout: the channel puts them on the pins), `out` receives M.
  void Process(const std::vector<const double*>& subbands, double* out);
  // Wall-clock seconds spent inside the plug-in's Process.
  double processSeconds() const { return m_seconds; }

 private:
  BankOptions m_options;
  ReferenceHost m_host;
  bool m_ok = false;
  std::string m_error;
  double m_seconds = 0.0;
};

// One block of every channel's subbands. Each channel's subbands lie one after another in
// one block of M samples, lowest first, which is also the single-pin layout's block: so
// the same memory serves both layouts, and subband p starts at SubbandOffset(p).
class SubbandBlock {
 public:
  SubbandBlock(const BankOptions& options, int32_t channels);

  int32_t channels() const { return static_cast<int32_t>(m_samples.size()); }
  int32_t subbands() const { return m_count; }
  int32_t blockLength() const { return m_blockLength; }
  int32_t length(int32_t subband) const { return m_lengths[static_cast<size_t>(subband)]; }
  // Subband p of channel c: length(p) samples.
  double* band(int32_t channel, int32_t subband);
  const double* band(int32_t channel, int32_t subband) const;
  // The whole block of channel c in the single-pin layout: M samples.
  double* serial(int32_t channel) { return m_samples[static_cast<size_t>(channel)].data(); }
  const double* serial(int32_t channel) const {
    return m_samples[static_cast<size_t>(channel)].data();
  }
  // Multiplies subband p of every channel by `factor`.
  void Scale(int32_t subband, double factor);

 private:
  int32_t m_count, m_blockLength;
  std::vector<int32_t> m_lengths, m_offsets;
  std::vector<std::vector<double>> m_samples;  // [channel][M]
};

// The analysis half for every channel of a recording.
class AnalysisRun {
 public:
  // One analyzer per channel; ok() tells whether they could be made, error() why not.
  AnalysisRun(const PluginLibrary& library, const BankOptions& options, int32_t channels);
  bool ok() const { return !m_analyzers.empty(); }
  const std::string& error() const { return m_error; }
  // Splits one block: input[c] holds M samples of channel c.
  void Process(const std::vector<double*>& input, SubbandBlock* out);

 private:
  std::vector<std::unique_ptr<SubbandAnalyzer>> m_analyzers;
  std::vector<double*> m_destinations;
  std::string m_error;
};

// The synthesis half for every channel: one plug-in instance each.
class SynthesisRun {
 public:
  // Creates and starts the instances; ok() tells whether the plug-in took the
  // configuration, error() what it refused.
  SynthesisRun(const PluginLibrary& library, const BankOptions& options, int32_t channels);
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  // Rebuilds one block: output[c] receives M samples of channel c.
  void Process(const SubbandBlock& in, const std::vector<double*>& output);
  // Wall-clock seconds spent inside the plug-in's Process, all channels together.
  double processSeconds() const;
  // False when an instance wrote outside the blocks the host gave it.
  bool guardsIntact();

 private:
  std::vector<std::unique_ptr<SynthesisChannel>> m_channels;
  std::vector<const double*> m_bands;
  std::string m_error;
};

// Pointers to the start of each of `buffers`, for the calls above.
std::vector<double*> Pointers(std::vector<std::vector<double>>& buffers);
std::vector<const double*> ConstPointers(const std::vector<std::vector<double>>& buffers);
