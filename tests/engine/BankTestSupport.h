// Helpers shared by the engine tests: test signals, subband streams fed to a hosted bank
// block by block, the reconstruction measure, and an instance linked into the test for
// white-box checks of its fields.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"
#include "host/RecordingHost.h"
#include "host/ReferenceHost.h"
#include "host/Slots.h"
#include "plugin/PlugIn.h"

namespace banktest {

using Stream = std::vector<double>;
using Streams = std::vector<Stream>;

inline Stream Noise(size_t count, uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  Stream values(count);
  for (double& v : values) v = uniform(engine);
  return values;
}

inline const char* TreeName(int32_t tree) { return tree != 0 ? "octave" : "uniform"; }
inline const char* DesignName(int32_t filter) {
  static const char* const names[] = {"32C", "32D", "32E", "64E"};
  return filter >= 0 && filter < 4 ? names[filter] : "unknown";
}
inline const char* LayoutName(uint8_t layout) { return layout != 0 ? "one pin" : "pin per band"; }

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

// An instance linked into the test, created as LoadEffect creates it, for white-box checks
// of its fields. Processing still goes through the table by slot.
class LinkedInstance {
 public:
  explicit LinkedInstance(int32_t frameLength = 1024) : host(frameLength, 48000) {
    plugIn = new PlugIn(&RecordingHost::Callback, host.hostData(), 0);
  }
  ~LinkedInstance() { Destroy(); }
  LinkedInstance(const LinkedInstance&) = delete;
  LinkedInstance& operator=(const LinkedInstance&) = delete;

  void Destroy() {
    if (plugIn != nullptr) EffectHandle(effect()).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
    plugIn = nullptr;
  }
  KVEffect* effect() { return plugIn; }

  // Rebuilds the bank for new settings, the way a change of them does: stages freed under
  // the old shape, taps and stages built for the new one.
  void Rebuild(int32_t tree, int32_t stages, int32_t filter, int32_t outputLength) {
    plugIn->FreeStages();
    plugIn->m_treeStructure = tree;
    plugIn->m_numStages = stages;
    plugIn->m_filterType = filter;
    plugIn->m_numTaps = filter == 3 ? 64 : 32;
    plugIn->m_outputLength = outputLength;
    plugIn->AllocateTaps();
    plugIn->BuildFilterTaps();
    plugIn->BuildStages();
    plugIn->m_bankDelay = plugIn->ComputeBankDelay();
    plugIn->m_badLength = plugIn->IsBadOutputLength(outputLength);
  }

  void Start() { EffectHandle(effect()).Call<slot::Start>(); }
  void Stop() { EffectHandle(effect()).Call<slot::Stop>(); }
  int32_t Process(PinBuffer** inputs, PinBuffer** outputs) {
    return EffectHandle(effect()).Call<slot::Process>(inputs, outputs, 0);
  }

  RecordingHost host;
  PlugIn* plugIn = nullptr;
};

// Pin blocks for a linked instance: one pin per subband with the tree's block lengths,
// and an output block of M.
class PinBlocks {
 public:
  PinBlocks(const BankSettings& s, int32_t m) {
    for (int32_t p = 0; p < SubbandTotal(s); ++p)
      m_inputs.emplace_back(static_cast<size_t>(SubbandBlockLength(s, m, p)), 0.0);
    m_output.assign(static_cast<size_t>(m), 0.0);
    for (Stream& in : m_inputs) m_inputRecords.push_back(PinBuffer{in.data()});
    for (PinBuffer& r : m_inputRecords) m_inputPointers.push_back(&r);
    m_outputRecord.samples = m_output.data();
    m_outputPointer = &m_outputRecord;
  }
  PinBlocks(const PinBlocks&) = delete;
  PinBlocks& operator=(const PinBlocks&) = delete;

  Stream& input(size_t p) { return m_inputs[p]; }
  size_t inputCount() const { return m_inputs.size(); }
  // The output block; its storage stays where the output record points.
  const Stream& output() const { return m_output; }
  void FillOutput(double value) { std::fill(m_output.begin(), m_output.end(), value); }
  PinBuffer** inputs() { return m_inputPointers.data(); }
  PinBuffer** outputs() { return &m_outputPointer; }
  // Every input block filled with fresh noise.
  void FillInputs(uint64_t seed) {
    for (size_t p = 0; p < m_inputs.size(); ++p) m_inputs[p] = Noise(m_inputs[p].size(), seed + p);
    for (size_t p = 0; p < m_inputs.size(); ++p) m_inputRecords[p].samples = m_inputs[p].data();
  }

 private:
  std::vector<Stream> m_inputs;
  Stream m_output;
  std::vector<PinBuffer> m_inputRecords;
  std::vector<PinBuffer*> m_inputPointers;
  PinBuffer m_outputRecord{};
  PinBuffer* m_outputPointer = nullptr;
};

}  // namespace banktest
