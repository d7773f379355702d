// The Windows DLL driven from this native host through the bridge under Wine, beside the
// native library: the same messages, names, property texts, pins and blocks (the blocks to
// rounding), a round trip through the analysis bank, and a bridge that cannot start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bankhost/AnalysisBank.h"
#include "bankhost/Bank.h"
#include "bankhost/Prototype.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"

namespace {

const PluginLibrary& Native() {
  static PluginLibrary library(SubbandMixerLibraryPath());
  return library;
}

const PluginLibrary& Bridged() {
  static PluginLibrary library(SUBBANDMIXER_WIN32_DLL);
  return library;
}

// Everything a host sees of one session with an instance.
struct Session {
  std::string name;
  std::string messages;
  std::vector<std::string> shown;     // every property as the panel shows it
  std::vector<std::string> pinNames;  // inputs, then the output
  std::vector<int32_t> pinLengths;
  std::vector<double> output;
};

struct BankCase {
  const char* name;
  BankSettings settings;
  int32_t blockLength;
};

void PrintTo(const BankCase& c, std::ostream* os) { *os << c.name; }

Session Drive(const PluginLibrary& library, const BankCase& c) {
  Session session;
  ReferenceHost host(library, 1024, 48000);
  EXPECT_TRUE(host.created()) << library.error();
  if (!host.created()) return session;
  session.name = host.Name();
  std::string why;
  EXPECT_TRUE(ConfigureBank(host, c.settings, c.blockLength, &why)) << why;
  host.ChangeSampleRate(44100);
  for (int32_t id = 0; id < 8; ++id) session.shown.push_back(host.Show(id));
  for (int32_t p = 0; p < host.InputPinCount(); ++p) {
    std::string pin;
    host.PinName(p, PIN_INPUT, &pin);
    session.pinNames.push_back(pin);
    session.pinLengths.push_back(host.InputBlockLength(p));
  }
  std::string output;
  host.PinName(0, PIN_OUTPUT, &output);
  session.pinNames.push_back(output);
  session.pinLengths.push_back(host.OutputBlockLength());

  std::mt19937 random(7);
  std::uniform_real_distribution<double> sample(-1.0, 1.0);
  host.Start();
  for (int block = 0; block < 6; ++block) {
    for (int32_t p = 0; p < host.InputPinCount(); ++p)
      for (int32_t k = 0; k < host.InputBlockLength(p); ++k) host.Input(p)[k] = sample(random);
    EXPECT_EQ(host.Process(), 1);
    session.output.insert(session.output.end(), host.Output(),
                          host.Output() + host.OutputBlockLength());
  }
  host.Stop();
  EXPECT_TRUE(host.guardsIntact());
  session.messages = host.recording().Describe();
  return session;
}

class BridgedBanks : public ::testing::TestWithParam<BankCase> {};

TEST_P(BridgedBanks, AnswerAsTheNativeLibraryDoes) {
  ASSERT_TRUE(Bridged().loaded()) << Bridged().error();
  const Session native = Drive(Native(), GetParam());
  const Session bridged = Drive(Bridged(), GetParam());
  EXPECT_EQ(bridged.name, native.name);
  EXPECT_EQ(bridged.messages, native.messages);
  EXPECT_EQ(bridged.shown, native.shown);
  EXPECT_EQ(bridged.pinNames, native.pinNames);
  EXPECT_EQ(bridged.pinLengths, native.pinLengths);
  ASSERT_EQ(bridged.output.size(), native.output.size());
  double largest = 0, worst = 0;
  for (size_t k = 0; k < native.output.size(); ++k) {
    largest = std::max(largest, std::fabs(native.output[k]));
    worst = std::max(worst, std::fabs(bridged.output[k] - native.output[k]));
  }
  EXPECT_GT(largest, 0.1) << "the blocks carried no signal";
  EXPECT_LE(worst, 1e-12 * largest) << "the DLL's blocks differ beyond rounding";
}

const BankCase kBanks[] = {
    {"defaults", {1, 4, 0, 0}, 1024},
    {"uniform_three_stages_one_pin", {0, 3, 1, 1}, 512},
    {"octave_eight_stages_64_taps", {1, 8, 3, 0}, 2048},
};
INSTANTIATE_TEST_SUITE_P(Banks, BridgedBanks, ::testing::ValuesIn(kBanks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Bridge, DescribesThePluginAsTheNativeLibraryDoes) {
  ASSERT_TRUE(Bridged().loaded()) << Bridged().error();
  auto describe = [](const PluginLibrary& library) {
    char name[13] = "............";
    int32_t value = -1;
    int32_t record[5] = {-1, -1, -1, -1, -1};
    library.defProps()(name, &value, record);
    return std::string(name) + " " + std::to_string(value) + " " + std::to_string(record[0]) + " " +
           std::to_string(record[1]) + " " + std::to_string(record[2]) + " " +
           std::to_string(record[3]) + " " + std::to_string(record[4]);
  };
  EXPECT_EQ(describe(Bridged()), describe(Native()));
}

// Analysis here, synthesis in the DLL: the input comes back delayed by the bank delay.
TEST(Bridge, RoundTripGivesTheInputBackDelayedByTheBankDelay) {
  ASSERT_TRUE(Bridged().loaded()) << Bridged().error();
  const BankSettings settings{1, 3, 0, 0};
  const int32_t m = 512;
  std::string why;
  const std::vector<double> prototype = ProbePrototype(Bridged(), settings.filterType, &why);
  ASSERT_EQ(prototype.size(), 32u) << why;
  ReferenceHost host(Bridged(), m, 48000);
  ASSERT_TRUE(host.created());
  ASSERT_TRUE(ConfigureBank(host, settings, m, &why)) << why;
  AnalysisBank analysis(prototype, settings.treeStructure, settings.numStages, m);

  const int32_t blocks = 24;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> sample(-1.0, 1.0);
  std::vector<double> input(static_cast<size_t>(blocks * m)), output;
  for (double& x : input) x = sample(random);
  host.Start();
  for (int32_t b = 0; b < blocks; ++b) {
    std::vector<double*> destinations;
    for (int32_t p = 0; p < host.InputPinCount(); ++p) destinations.push_back(host.Input(p));
    analysis.Process(input.data() + static_cast<size_t>(b * m), destinations.data());
    ASSERT_EQ(host.Process(), 1);
    output.insert(output.end(), host.Output(), host.Output() + m);
  }
  host.Stop();

  const auto delay = static_cast<size_t>(BankDelay(settings));
  double signal = 0, error = 0;
  for (size_t k = delay; k < output.size(); ++k) {
    signal += input[k - delay] * input[k - delay];
    error += (output[k] - input[k - delay]) * (output[k] - input[k - delay]);
  }
  const double snr = 10 * std::log10(signal / error);
  std::printf("round trip through the DLL: SNR %.1f dB at a delay of %zu samples\n", snr, delay);
  EXPECT_GE(snr, 54.0);
}

TEST(Bridge, SaysWhyALibraryCannotBeOpened) {
  const std::string missing = "/nonexistent/SubbandMixer.dll";
  PluginLibrary none(missing);
  EXPECT_FALSE(none.loaded());
  EXPECT_NE(none.error().find("no such file"), std::string::npos) << none.error();

  // A file named like a DLL beside the bridge, that is none.
  const std::string fake = std::string(SUBBANDMIXER_WIN32_BIN) + "/NotADll.dll";
  std::ofstream(fake) << "not a library\n";
  PluginLibrary notADll(fake);
  std::remove(fake.c_str());
  EXPECT_FALSE(notADll.loaded());
  EXPECT_NE(notADll.error().find("under Wine: cannot load"), std::string::npos) << notADll.error();
}

}  // namespace
