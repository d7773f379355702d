// One half of the bank as the host side runs it: an instance of a plug-in of this bank,
// loaded from its library and driven by slot through the reference host like any plug-in,
// set to the bank's settings through its properties and started. AnalysisBank (a
// SubbandSplitter instance) and SynthesisBank (a SubbandMixer instance) add only their pins
// and their block step; everything else, from hosting and configuring to the texts the
// plug-in reports, is written here once.
//
// Subband 0 is the lowest; the octave tree gives S+1 subbands of halving width, the uniform
// tree 2^S of equal width, in frequency order. One thread at a time, like the instance.
#pragma once

#include <cstdint>
#include <string>

#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"

class HostedHalf {
 public:
  ~HostedHalf();
  HostedHalf(const HostedHalf&) = delete;
  HostedHalf& operator=(const HostedHalf&) = delete;

  // Whether the instance took the settings and was started; error() says why not, in one
  // line that a caller puts after what it was doing.
  bool ready() const { return m_ready; }
  const std::string& error() const { return m_error; }

  const BankSettings& settings() const { return m_settings; }
  // M: full-band samples per block.
  int32_t blockLength() const { return m_blockLength; }
  // The subbands of the settings' tree, and the samples per block of subband p; checked
  // against the plug-in's pins when configured, and adding up to the block length.
  int32_t SubbandCount() const { return ::SubbandCount(m_settings); }
  int32_t SubbandLength(int32_t p) const {
    return SubbandBlockLength(m_settings, m_blockLength, p);
  }

  // The delay of analysis and synthesis together, in full-rate samples, as the plug-in's
  // information text gives it once configured; -1 when the text gives none.
  int32_t reportedDelay() const { return m_reportedDelay; }
  // A text property as the plug-in reports it now (PROP_INFO, PROP_SUBBAND_SAMPLE_RATE,
  // PROP_SUBBAND_RANGE); empty when the bank is not ready.
  std::string Text(int32_t propertyId);

  // True once the plug-in's library has failed (a DLL through the bridge whose process
  // ended, crashed or stopped answering); the library's error() says what happened, and
  // the block steps write nothing from then on.
  bool failed() const { return m_library.failed(); }

  // False once any block step has written outside the blocks the host gave it.
  bool guardsIntact() const { return m_host.guardsIntact(); }

  // Back to the state of a bank that has only seen silence: the instance is stopped and
  // started again. Does nothing when the bank is not ready.
  void Reset();

  // The host holding the instance, for what only a caller that knows the protocol needs
  // (the message log, heap counts); the pins and blocks stay the bank's to fill.
  ReferenceHost& host() { return m_host; }
  const ReferenceHost& host() const { return m_host; }

 protected:
  // Brings an instance to `settings` and checks its pins: ConfigureBank or ConfigureSplitter.
  using Configure = bool (*)(ReferenceHost&, const BankSettings&, int32_t, std::string*);

  // An instance of `library` (which must outlive the bank) with blocks of `blockLength`
  // samples at `sampleRate`, configured by `configure` and started.
  HostedHalf(const PluginLibrary& library, const BankSettings& settings, int32_t blockLength,
             int32_t sampleRate, Configure configure);

  const PluginLibrary& m_library;
  ReferenceHost m_host;

 private:
  BankSettings m_settings;
  int32_t m_blockLength;
  int32_t m_reportedDelay = -1;
  bool m_ready = false;
  std::string m_error;
};
