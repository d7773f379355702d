// The Python module's native side, without Python: the bank's settings as a user gives them,
// the two plug-in libraries it runs, and the two halves of the bank as streams of blocks,
// one hosted instance per channel (bankhost's AnalysisBank and SynthesisBank). The binding
// (Module.cpp) turns arrays into the pointers these take and these errors into Python's.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bankhost/AnalysisBank.h"
#include "bankhost/Bank.h"
#include "bankhost/Prototype.h"
#include "bankhost/SynthesisBank.h"
#include "bankhost/WholeSignal.h"
#include "host/PluginLibrary.h"

namespace sbm {

// A setting, a block or bands that the bank cannot take: ValueError in Python.
struct BadValue : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};
// A library that cannot be loaded or is not this plug-in, or a plug-in that failed while
// processing: OSError in Python.
struct LibraryFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The settings as the module's arguments give them, checked: BadValue with the front ends'
// shared wording otherwise ("filter takes 32C, 32D, 32E, 64E or 0 to 3, not '32X'").
struct Config {
  BankSettings settings;
  int32_t block = 1024;
  int32_t rate = 48000;
};
BankSettings ParseSettings(const std::string& tree, int64_t stages, const std::string& filter,
                           const std::string& layout);
void CheckBlockAndRate(const BankSettings& settings, int64_t block, int64_t rate);

// The folder of the module's own file, found from one of its addresses.
std::string ModuleFolder();
// The SubbandMixer library the module loads when none is named: beside the module (the build
// tree puts both in bin/), else where `cmake --install` puts it relative to the module.
// LibraryFailure when neither holds one.
std::string DefaultMixerPath();

// SubbandMixer and, beside it, SubbandSplitter, loaded once and shared by every stream of
// one Bank. A DLL behind the bridge serves one call at a time: `lock()` serialises the
// streams that share it (natively each instance runs on its own).
class Libraries {
 public:
  // LibraryFailure with the loader's one line when either cannot be loaded.
  explicit Libraries(const std::string& mixerPath);
  const PluginLibrary& mixer() const { return *m_mixer; }
  const PluginLibrary& splitter() const { return *m_splitter; }
  std::unique_lock<std::mutex> lock() const;
  // A DLL behind the bridge, which takes a run of blocks in one round trip.
  bool bridged() const { return m_mixer->bridged() || m_splitter->bridged(); }

 private:
  std::unique_ptr<PluginLibrary> m_mixer, m_splitter;
  mutable std::mutex m_bridge;
};

// What the plug-in reports for a configuration, read once through a panel instance: the
// bank delay of its information text, its subband texts and the chosen prototype's taps.
struct Report {
  int32_t delay = 0;
  std::string info, subbandRates, subbandRanges;
  std::vector<double> taps;
};
// LibraryFailure when the library is not this plug-in or refuses the configuration.
Report ReadReport(const Libraries& libraries, const Config& config);

// The per-subband factors a gains table gives (1 where it names none). Entries are (subband,
// gain in dB), a muted subband has `mute` set; BadValue naming the entry otherwise.
struct Gain {
  int64_t subband;
  double db;
  bool mute;
  std::string shown;  // the entry as the user wrote it, for the message
};
std::vector<double> GainFactors(const std::vector<Gain>& gains, int32_t subbandCount);

// What the streams of both halves hold alike: the libraries (locked around every call into
// them), the configuration, the subband layout, one bank per channel, and the table of
// block pointers a call of several blocks hands the bank.
template <class Bank, class Pointer>
class HalfStream {
 public:
  int32_t channels() const { return static_cast<int32_t>(m_banks.size()); }
  int32_t subbands() const { return m_count; }
  // Samples per block of subband p.
  int32_t length(int32_t p) const { return m_lengths[static_cast<size_t>(p)]; }
  // Every channel's bank back to silence.
  void Reset() {
    const auto held = m_libraries->lock();
    for (auto& bank : m_banks) bank->Reset();
  }

 protected:
  HalfStream(std::shared_ptr<const Libraries> libraries, const Config& config)
      : m_libraries(std::move(libraries)),
        m_config(config),
        m_count(SubbandCount(config.settings)),
        m_pointers(static_cast<size_t>(m_count)) {
    for (int32_t p = 0; p < m_count; ++p)
      m_lengths.push_back(SubbandBlockLength(config.settings, config.block, p));
  }

  std::shared_ptr<const Libraries> m_libraries;
  Config m_config;
  int32_t m_count;
  std::vector<int32_t> m_lengths;
  std::vector<std::unique_ptr<Bank>> m_banks;
  std::vector<Pointer> m_pointers;
};

// The analysis half over `channels` channels, one SubbandSplitter instance each. Block by
// block: every call takes whole blocks of the bank's M samples and keeps the state.
class SplitterStream : public HalfStream<AnalysisBank, double*>, public AnalysisRun {
 public:
  SplitterStream(std::shared_ptr<const Libraries> libraries, const Config& config,
                 int32_t channels);
  int32_t channels() const override { return HalfStream::channels(); }
  void Reset() override { HalfStream::Reset(); }
  // Splits `blocks` blocks of the first `channels` channels: input + c·inputStride holds
  // blocks·M samples of channel c, bands[p] + c·bandStride[p] receives blocks·length(p)
  // samples of subband p. Natively no heap call: the pointer table is the stream's own (a
  // DLL behind the bridge takes the blocks of a call in one round trip). Throws
  // LibraryFailure when the plug-in failed.
  void Run(int32_t channels, const double* input, int64_t inputStride, double* const* bands,
           const int64_t* bandStrides, int64_t blocks) override;
};

// The synthesis half over `channels` channels, one SubbandMixer instance each.
class MixerStream : public HalfStream<SynthesisBank, const double*>, public SynthesisRun {
 public:
  MixerStream(std::shared_ptr<const Libraries> libraries, const Config& config, int32_t channels);
  int32_t channels() const override { return HalfStream::channels(); }
  void Reset() override { HalfStream::Reset(); }
  // Rebuilds `blocks` blocks of the first `channels` channels: bands[p] + c·bandStrides[p]
  // holds blocks·length(p) samples of subband p of channel c, output + c·outputStride
  // receives blocks·M samples. With `factors`, subband p is scaled by factors[p] on its way
  // in (a copy, the bands stay).
  void Run(int32_t channels, const double* const* bands, const int64_t* bandStrides, double* output,
           int64_t outputStride, int64_t blocks, const double* factors) override;

 private:
  std::vector<std::vector<double>> m_scaled;  // one block per subband, for the factors
};

// The round trip's output for an impulse at each of the 2^S positions of the bank's period,
// through analysis, the factors and synthesis: period rows of `length` samples, the row of
// offset k shifted by k so that every row is the response to an impulse at sample 0.
// `length` comes back as the row length.
std::vector<double> ImpulseResponses(std::shared_ptr<const Libraries> libraries,
                                     const Config& config, int32_t delay,
                                     const std::vector<double>& factors, int64_t* length);

}  // namespace sbm
