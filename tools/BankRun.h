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
// matched to the plug-in's prototype today) sits behind this and MakeAnalyzers.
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

// The signals of a whole run: [channel][frame] and [channel][subband][n].
using Channels = std::vector<std::vector<double>>;
using SubbandSignals = std::vector<std::vector<std::vector<double>>>;

// Splits every channel into subbands; `blocks` blocks of every channel (zero-padded) are
// analysed.
bool Analyze(const PluginLibrary& library, const BankOptions& o, const Channels& input,
             int64_t blocks, SubbandSignals* out, std::string* why);

// Rebuilds every channel through its own plug-in instance, block by block.
bool Synthesize(const PluginLibrary& library, const BankOptions& o, const SubbandSignals& in,
                int64_t blocks, Channels* out, double* seconds, std::string* why);

// The single-pin layout's form of the subbands: every block holds subband 0, 1, … in turn.
std::vector<double> ToSerial(const BankOptions& o, const std::vector<std::vector<double>>& subbands,
                             int64_t blocks);
std::vector<std::vector<double>> FromSerial(const BankOptions& o, const std::vector<double>& serial,
                                            int64_t blocks);
