// The Python module's native side, without Python: the bank's settings as a user gives them,
// the two plug-in libraries it runs, and each half of the bank as bankhost runs it, locked
// where the libraries are shared. The binding (Module.cpp, Arrays.cpp) turns arrays into the
// views these take and these errors into Python's.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bankhost/BankConfig.h"
#include "bankhost/BankRun.h"
#include "bankhost/PanelReport.h"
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
BankSettings ParseSettings(const std::string& tree, int64_t stages, const std::string& filter,
                           const std::string& layout);
BankConfig CheckBlockAndRate(const BankSettings& settings, int64_t block, int64_t rate);

// The subband layout of a block, and the settings as a constructor call reads them:
// "tree='octave', stages=4, filter='32C', layout='parallel', block=1024, rate=48000".
BlockLayout LayoutOf(const BankConfig& config);
std::string SettingsText(const BankConfig& config);

// The SubbandMixer library the module loads when none is named: beside the module (the build
// tree puts both in bin/), else where `cmake --install` puts it relative to the module.
// LibraryFailure when neither holds one.
std::string DefaultMixerPath();

// SubbandMixer and, beside it, SubbandSplitter, loaded once and shared by every stream of
// one Bank. A DLL behind the bridge serves one call at a time: `lock()` serialises the
// halves that share it (natively each instance runs on its own).
class Libraries {
 public:
  // LibraryFailure with the loader's one line when either cannot be loaded.
  explicit Libraries(const std::string& mixerPath);
  const PluginLibrary& mixer() const { return *m_mixer; }
  const PluginLibrary& splitter() const { return *m_splitter; }
  std::unique_lock<std::mutex> lock() const;

 private:
  std::unique_ptr<PluginLibrary> m_mixer, m_splitter;
  mutable std::mutex m_bridge;
};

// What the plug-in reports for `config`, taps included; LibraryFailure when the library is
// not this plug-in or refuses the configuration.
PanelReport ReadReport(const Libraries& libraries, const BankConfig& config);

// The factors of a gains table, {subband: dB, or muted}, resolved by bankhost's gain rule;
// BadValue naming the entry as gains[p] otherwise.
struct Gain {
  int64_t subband;
  double db;
  bool mute;
  std::string shown;  // the level as the user wrote it, for the message
};
std::vector<double> GainFactors(const std::vector<Gain>& gains, int32_t count);

// A half of the bank over `channels` channels as the drives run it: every call into the
// libraries under their lock, and a failure of the plug-in thrown as LibraryFailure naming
// the half. Run on the audio path: natively no heap call. `HostedRun` is AnalysisRun or
// SynthesisRun, `Half` the drive's interface to it.
template <class HostedRun, class Half>
class LockedHalf : public Half {
 public:
  int32_t channels() const override { return m_run->channels(); }
  void Reset() override {
    const auto held = m_libraries->lock();
    m_run->Reset();
  }
  HostedRun& run() { return *m_run; }

 protected:
  LockedHalf(std::shared_ptr<const Libraries> libraries, const PluginLibrary& library,
             const BankConfig& config, int32_t channels);
  // After a call: LibraryFailure once the plug-in failed.
  void Check() const;

  std::shared_ptr<const Libraries> m_libraries;
  std::unique_ptr<HostedRun> m_run;
};

class Analysis : public LockedHalf<AnalysisRun, AnalysisHalf> {
 public:
  Analysis(std::shared_ptr<const Libraries> libraries, const BankConfig& config, int32_t channels);
  bool Run(const double* input, int64_t inputStride, double* const* bands,
           const int64_t* bandStrides, int64_t blocks) override;
};

class Synthesis : public LockedHalf<SynthesisRun, SynthesisHalf> {
 public:
  Synthesis(std::shared_ptr<const Libraries> libraries, const BankConfig& config, int32_t channels);
  bool Run(const double* const* bands, const int64_t* bandStrides, double* output,
           int64_t outputStride, int64_t blocks, const double* factors) override;
};

// The round trip's output for an impulse at each of the 2^S positions of the bank's period
// (MeasureBank): period rows of `length` samples. `length` comes back as the row length.
std::vector<double> ImpulseResponses(std::shared_ptr<const Libraries> libraries,
                                     const BankConfig& config, int32_t delay,
                                     const std::vector<double>& factors, int64_t* length);

}  // namespace sbm
