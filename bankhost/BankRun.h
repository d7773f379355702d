// The two halves of the bank run over every channel of a signal, as kvhost and the Python
// module both run them: one hosted instance per channel (AnalysisBank, SynthesisBank), the
// samples where the caller keeps them, and optional per-subband factors (Gains.h) applied
// on the way, so that one gain gives the same bits in every front end.
//
// Where the samples lie: channel c of a full-band signal starts at signal + c·stride and
// holds blocks·M samples; subband p of channel c starts at bands[p] + c·bandStrides[p] and
// holds blocks·length(p) samples, block after block. A stride of 0 serves one channel.
//
// A run keeps its instances' state between calls: a signal given in pieces of whole
// blocks gives the bits of the signal given at once, so a stream calls Process block by
// block and a whole signal calls it once. Natively each block goes through the host's
// guarded pin blocks, and a call makes no heap call. A DLL behind the bridge takes the
// blocks of a call BlocksPerRun at a time, one round trip each (PluginLibrary::
// ProcessBlocks), which the bridge's own buffers serve.
//
// One thread at a time for a run; runs on one bridged library share its one connection,
// so a caller with several threads serialises their calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bankhost/AnalysisBank.h"
#include "bankhost/BankConfig.h"
#include "bankhost/Response.h"
#include "bankhost/SynthesisBank.h"
#include "host/PluginLibrary.h"

// Blocks per run for blocks of `blockLength`, a caller that reads and writes files in runs
// taking the same. Natively about 16384 samples, which stay in the core's cache from
// reading to writing. Through the bridge (`bridged`) a run is one round trip to the
// bridge's process, and in a whole synth each cost about 26 us (against 7 us for an empty
// call, as the two processes take the core and its caches from each other): about 262144
// samples, so that they are few, while the shared memory stays a few MiB.
int32_t BlocksPerRun(int32_t blockLength, bool bridged = false);

// What both halves hold alike: one bank per channel, the subband layout, the state of
// failure. `Bank` is AnalysisBank or SynthesisBank.
template <class Bank>
class HalfRun {
 public:
  // Whether every channel's instance took the configuration and started, and once a call
  // has failed, whether the plug-in still runs; error() says why not, in one line (without
  // the plug-in's name: see name()).
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  // "SubbandSplitter" or "SubbandMixer", for a front end's message.
  const char* name() const;

  const BankConfig& config() const { return m_config; }
  int32_t channels() const { return static_cast<int32_t>(m_banks.size()); }
  int32_t subbands() const { return m_count; }
  // Samples per block of subband p.
  int32_t length(int32_t p) const { return m_lengths[static_cast<size_t>(p)]; }
  // The blocks a caller best gives a call at a time: BlocksPerRun for this run's library.
  int32_t blocksPerRun() const { return BlocksPerRun(m_config.blockLength, m_library.bridged()); }
  // Every channel's instance back to the state of one that has only seen silence.
  void Reset();
  // Wall-clock seconds spent in the plug-in's Process (the bridge's round trips included),
  // every channel and call together.
  double processSeconds() const { return m_seconds; }

 protected:
  HalfRun(const PluginLibrary& library, const BankConfig& config, int32_t channels);
  ~HalfRun();
  // After a call into channel c's instance: false, with error() set, once the plug-in
  // failed or wrote outside its blocks.
  bool Check(size_t c);

  const PluginLibrary& m_library;
  BankConfig m_config;
  int32_t m_count;
  std::vector<int32_t> m_lengths;
  std::vector<std::unique_ptr<Bank>> m_banks;
  std::string m_error;
  double m_seconds = 0.0;
};

// The analysis half: a SubbandSplitter instance per channel. Its subbands come out one by
// one whatever the settings' layout (which only names how a file or a pin holds them).
class AnalysisRun : public HalfRun<AnalysisBank> {
 public:
  // `splitter` (the SubbandSplitter library) must outlive the run.
  AnalysisRun(const PluginLibrary& splitter, const BankConfig& config, int32_t channels);
  // Splits `blocks` blocks of every channel of `signal` into `bands`; with `factors`,
  // subband p comes out times factors[p]. False, with error(), once the plug-in failed:
  // what the failing call wrote is not to be kept.
  bool Process(const double* signal, int64_t stride, double* const* bands,
               const int64_t* bandStrides, int64_t blocks, const double* factors = nullptr);

 private:
  std::vector<double*> m_pointers;
};

// The synthesis half: a SubbandMixer instance per channel, its pins laid out as the
// settings say; the caller's subbands stay one by one.
class SynthesisRun : public HalfRun<SynthesisBank> {
 public:
  // `mixer` (the SubbandMixer library) must outlive the run.
  SynthesisRun(const PluginLibrary& mixer, const BankConfig& config, int32_t channels);
  // Rebuilds `blocks` blocks of every channel from `bands` into `signal`; with `factors`,
  // subband p goes in times factors[p] (each sample x·factors[p], computed on a copy: the
  // caller's bands stay as they are). False, with error(), once the plug-in failed.
  bool Process(const double* const* bands, const int64_t* bandStrides, double* signal,
               int64_t stride, int64_t blocks, const double* factors = nullptr);

 private:
  std::vector<const double*> m_pointers;
  std::vector<std::vector<double>> m_scaled;  // a run of blocks per subband, for the factors
};

// The impulse responses of the whole bank, analysis, `factors` (one per subband, or empty)
// and synthesis, over one channel of each half (see MeasureImpulses): `onPosition(k)` is
// told as each of the plan's positions starts. False, with the run's error(), when a half
// failed.
bool MeasureBank(AnalysisRun& analysis, SynthesisRun& synthesis, const ResponsePlan& plan,
                 const std::vector<double>& factors, const std::function<void(int32_t)>& onPosition,
                 std::vector<double>* rows, std::string* why);
