// The whole-bank checks' helpers: the built library run as the host side's synthesis bank,
// fed with whole subband streams block by block (the reconstruction measure is
// bankhost/Reconstruction.h).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "bankhost/Reconstruction.h"
#include "bankhost/SynthesisBank.h"
#include "host/PluginLibrary.h"
#include "plugin/PlugIn.h"
#include "tests/support/Noise.h"

namespace banktest {

using Stream = std::vector<double>;
using Streams = std::vector<Stream>;

using testsupport::Noise;

// A bank at the sampling rate the hosted banks run at, as kvhost words it.
inline std::string Describe(const BankSettings& s, int32_t m) { return DescribeBank(s, m, 48000); }

inline int32_t SubbandTotal(const BankSettings& s) { return SubbandCount(s); }

// The plug-in as the host side's synthesis bank runs it, fed with whole subband streams
// block by block.
class HostedBank {
 public:
  // `library` (the plug-in library beside the program unless another is given) must
  // outlive the bank.
  HostedBank(const BankSettings& settings, int32_t blockLength,
             const PluginLibrary& library = SubbandMixerLibrary())
      : m_bank(library, settings, blockLength) {}

  // False, with the reason, when the instance does not take the settings.
  bool Ready(std::string* why) {
    if (!m_bank.ready()) *why = m_bank.error();
    return m_bank.ready();
  }

  const PlugIn& Fields() const { return *static_cast<const PlugIn*>(m_bank.host().effect()); }

  // Runs `blocks` blocks of the subband streams (subband p holds blocks × its block
  // length) from silence and returns the output stream.
  Stream Run(const Streams& subbands, int64_t blocks) {
    const int32_t m = m_bank.blockLength();
    m_bank.Reset();
    Stream out(static_cast<size_t>(blocks * m));
    std::vector<const double*> block(subbands.size());
    for (int64_t b = 0; b < blocks; ++b) {
      for (int32_t p = 0; p < m_bank.SubbandCount(); ++p)
        block[static_cast<size_t>(p)] =
            subbands[static_cast<size_t>(p)].data() + b * m_bank.SubbandLength(p);
      EXPECT_EQ(m_bank.Process(block.data(), out.data() + b * m), 1);
    }
    EXPECT_TRUE(m_bank.guardsIntact()) << "Process wrote outside the host's blocks";
    return out;
  }

 private:
  SynthesisBank m_bank;
};

}  // namespace banktest
