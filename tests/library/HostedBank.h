// The whole-bank checks' helpers: the built library loaded like a host loads it and set up
// through its properties, fed with whole subband streams block by block, and the
// reconstruction measure.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"
#include "plugin/PlugIn.h"
#include "tests/support/BankNames.h"
#include "tests/support/Noise.h"

namespace banktest {

using Stream = std::vector<double>;
using Streams = std::vector<Stream>;

using testsupport::DesignName;
using testsupport::LayoutName;
using testsupport::Noise;
using testsupport::TreeName;

inline std::string Describe(const BankSettings& s, int32_t m) {
  return std::string(DesignName(s.filterType)) + ", " + TreeName(s.treeStructure) + ", S " +
         std::to_string(s.numStages) + ", " + LayoutName(s.inputStructure) + ", M " +
         std::to_string(m);
}

inline int32_t SubbandTotal(const BankSettings& s) { return SubbandCount(s); }

// The plug-in library the build puts beside the test program.
inline const PluginLibrary& Library() {
  static PluginLibrary library(SubbandMixerLibraryPath());
  return library;
}

// The plug-in, loaded like a host loads it and set up through its properties, fed with
// whole subband streams block by block.
class HostedBank {
 public:
  // `library` (the plug-in library beside the program unless another is given) must
  // outlive the bank.
  HostedBank(const BankSettings& settings, int32_t blockLength,
             const PluginLibrary& library = Library())
      : m_settings(settings),
        m_m(blockLength),
        m_library(library),
        m_host(library, blockLength, 48000) {}

  // False, with the reason, when the instance does not take the settings.
  bool Ready(std::string* why) {
    if (!m_host.created()) {
      *why = "no instance: " + m_library.error();
      return false;
    }
    return ConfigureBank(m_host, m_settings, m_m, why);
  }

  const PlugIn& Fields() const { return *static_cast<const PlugIn*>(m_host.effect()); }
  ReferenceHost& host() { return m_host; }

  // h, the prototype: half the low-branch synthesis taps (exact).
  Stream Prototype() const {
    const PlugIn& p = Fields();
    Stream h(static_cast<size_t>(p.m_numTaps));
    for (size_t i = 0; i < h.size(); ++i) h[i] = p.m_lowTaps[i] / 2;
    return h;
  }

  // Runs `blocks` blocks of the subband streams (subband p holds blocks × its block
  // length) from a fresh Start and returns the output stream.
  Stream Run(const Streams& subbands, int64_t blocks) {
    m_host.Start();
    Stream out;
    out.reserve(static_cast<size_t>(blocks * m_m));
    for (int64_t b = 0; b < blocks; ++b) {
      Feed(subbands, b);
      EXPECT_EQ(m_host.Process(), 1);
      out.insert(out.end(), m_host.Output(), m_host.Output() + m_m);
    }
    m_host.Stop();
    EXPECT_TRUE(m_host.guardsIntact()) << "Process wrote outside the host's blocks";
    return out;
  }

 private:
  // Block b of every subband into the host's pin blocks: one pin per subband, or all on
  // pin 0 one after another, subband 0 first.
  void Feed(const Streams& subbands, int64_t b) {
    int32_t offset = 0;
    for (int32_t p = 0; p < SubbandTotal(m_settings); ++p) {
      const int32_t length = SubbandBlockLength(m_settings, m_m, p);
      const double* source = subbands[static_cast<size_t>(p)].data() + b * length;
      double* pin = m_settings.inputStructure != 0 ? m_host.Input(0) + offset : m_host.Input(p);
      std::copy(source, source + length, pin);
      offset += length;
    }
  }

  BankSettings m_settings;
  int32_t m_m;
  const PluginLibrary& m_library;
  ReferenceHost m_host;
};

// Reconstruction SNR in dB of `output` against `input` delayed by `delay`, over the output
// samples from `delay` on.
inline double ReconstructionSnr(const Stream& input, const Stream& output, int64_t delay) {
  double signal = 0.0;
  double error = 0.0;
  for (size_t n = static_cast<size_t>(delay); n < output.size(); ++n) {
    const double expected = input[n - static_cast<size_t>(delay)];
    signal += expected * expected;
    error += (output[n] - expected) * (output[n] - expected);
  }
  if (error == 0.0) return INFINITY;
  return 10.0 * std::log10(signal / error);
}

}  // namespace banktest
