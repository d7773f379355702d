// The Windows DLL driven from this native host through the bridge under Wine, beside the
// native library: the same messages, names, property texts, pins and blocks (the blocks to
// rounding), a round trip through the analysis bank, a bridge that cannot start, and a
// plug-in that fails in Process (its process killed, a crash, a hang) or loses its host.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bankhost/AnalysisBank.h"
#include "bankhost/Bank.h"
#include "bankhost/Prototype.h"
#include "bankhost/Reconstruction.h"
#include "bankhost/SynthesisBank.h"
#include "host/PluginLibrary.h"
#include "host/RecordingHost.h"
#include "host/ReferenceHost.h"
#include "host/Slots.h"
#include "tests/support/BankNames.h"
#include "tests/support/NamedCases.h"
#include "tests/support/Noise.h"

namespace {

// The DLLs through the bridge, each loaded once for the whole program.
const PluginLibrary& Bridged() { return PluginLibrary::Shared(SUBBANDMIXER_WIN32_DLL); }
const PluginLibrary& BridgedSplitter() {
  return PluginLibrary::Shared(std::string(SUBBANDMIXER_WIN32_BIN) + "/SubbandSplitter.dll");
}

// Each half of the bank, natively and through the bridge.
struct Half {
  const char* name;
  const PluginLibrary& (*native)();
  const PluginLibrary& (*bridged)();
};
const Half kHalves[] = {{"SubbandMixer", &SubbandMixerLibrary, &Bridged},
                        {"SubbandSplitter", &SubbandSplitterLibrary, &BridgedSplitter}};
class BridgedHalves : public ::testing::TestWithParam<Half> {};
INSTANTIATE_TEST_SUITE_P(Halves, BridgedHalves, ::testing::ValuesIn(kHalves),
                         testsupport::CaseName());

// One instance made with a RecordingHost that reads the info text whenever it is told to
// refresh it; `then` runs on the instance before it is destroyed. The host's messages.
template <typename Then>
std::vector<RecordedMessage> WithInstance(const PluginLibrary& library, Then then) {
  RecordingHost host;
  host.textsToRead = {PROP_INFO};
  KVEffect* effect = library.loadEffect()(&RecordingHost::Callback, host.hostData(), 0);
  EXPECT_NE(effect, nullptr) << library.error();
  if (effect == nullptr) return {};
  then(EffectHandle(effect));
  EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
  return host.messages;
}

// SetProperty of the output pin's format: the plug-in marks the host's own record valid, as
// it does for an offer, so the record the host passed comes back as the plug-in left it.
TEST_P(BridgedHalves, SetPropertyLeavesTheHostTheRecordThePluginWrote) {
  auto setFormat = [](const PluginLibrary& library) {
    PinFormat format{};
    format.type = PIN_TYPE_OUTPUT;
    format.blockLength = 2048;
    format.bufferLength = 2048;
    WithInstance(library, [&format](EffectHandle instance) {
      instance.Call<slot::RegisterProperties>();
      instance.Call<slot::SetProperty>(PROP_OUTPUT_PIN_TYPE, &format, 0);
    });
    return format;
  };
  ASSERT_TRUE(GetParam().bridged().loaded()) << GetParam().bridged().error();
  const PinFormat native = setFormat(GetParam().native());
  const PinFormat bridged = setFormat(GetParam().bridged());
  EXPECT_EQ(native.valid, 1) << "the plug-in did not mark the host's record";
  EXPECT_EQ(bridged.valid, native.valid) << "the mark did not come back through the bridge";
  EXPECT_EQ(std::memcmp(&bridged, &native, sizeof native), 0);
}

// Construction tells the host to refresh the info text; a host that reads it at once, inside
// the callback, reads the delay of the bank the instance is being built with, natively and
// through the bridge.
TEST_P(BridgedHalves, ConstructionNoticeGivesTheDelayOfTheBank) {
  for (const PluginLibrary* library : {&GetParam().native(), &GetParam().bridged()}) {
    ASSERT_TRUE(library->loaded()) << library->error();
    const std::vector<RecordedMessage> messages = WithInstance(*library, [](EffectHandle) {});
    auto notice = std::find_if(messages.begin(), messages.end(),
                               [](const RecordedMessage& m) { return m.hasText; });
    ASSERT_NE(notice, messages.end()) << library->path() << ": no refresh of the info text";
    EXPECT_EQ(notice->text, "A/S Bank delay: 465 samples") << library->path();
  }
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
  const Session native = Drive(SubbandMixerLibrary(), GetParam());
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
INSTANTIATE_TEST_SUITE_P(Banks, BridgedBanks, ::testing::ValuesIn(kBanks), testsupport::CaseName());

// Blocks queued ahead: ProcessBlocks on runs of 1, 3, 40 and 100 blocks (the last needs
// larger shared blocks than the first ones) gives, bit for bit, what Process gives block by
// block, through the bridge and natively; the DLL's blocks equal the native ones to rounding.
std::vector<double> Rebuilt(const PluginLibrary& library, const BankCase& c, bool queued,
                            const std::vector<std::vector<double>>& subbands, int32_t blocks) {
  SynthesisBank bank(library, c.settings, c.blockLength);
  EXPECT_TRUE(bank.ready()) << bank.error();
  if (!bank.ready()) return {};
  std::vector<double> output(static_cast<size_t>(blocks) * static_cast<size_t>(c.blockLength));
  std::vector<const double*> at(subbands.size());
  int32_t done = 0;
  for (int32_t run : {1, 3, 40, 100}) {
    if (done + run > blocks) break;
    for (size_t p = 0; p < subbands.size(); ++p)
      at[p] = subbands[p].data() +
              static_cast<ptrdiff_t>(done) * bank.SubbandLength(static_cast<int32_t>(p));
    double* out = output.data() + static_cast<ptrdiff_t>(done) * c.blockLength;
    if (queued) {
      EXPECT_EQ(bank.ProcessBlocks(run, at.data(), out), run);
    } else {
      for (int32_t b = 0; b < run; ++b) {
        EXPECT_EQ(bank.Process(at.data(), out + static_cast<ptrdiff_t>(b) * c.blockLength), 1);
        for (size_t p = 0; p < subbands.size(); ++p)
          at[p] += bank.SubbandLength(static_cast<int32_t>(p));
      }
    }
    done += run;
  }
  EXPECT_FALSE(bank.failed()) << library.error();
  return output;
}

TEST_P(BridgedBanks, TakeBlocksQueuedAheadAsOneByOne) {
  ASSERT_TRUE(Bridged().loaded()) << Bridged().error();
  const BankCase& c = GetParam();
  constexpr int32_t kBlocks = 144;
  std::vector<std::vector<double>> subbands;
  for (int32_t p = 0; p < SubbandCount(c.settings); ++p)
    subbands.push_back(testsupport::Noise(
        static_cast<size_t>(kBlocks) *
            static_cast<size_t>(SubbandBlockLength(c.settings, c.blockLength, p)),
        100 + static_cast<uint64_t>(p)));
  const std::vector<double> native = Rebuilt(SubbandMixerLibrary(), c, false, subbands, kBlocks);
  const std::vector<double> nativeQueued =
      Rebuilt(SubbandMixerLibrary(), c, true, subbands, kBlocks);
  const std::vector<double> bridged = Rebuilt(Bridged(), c, false, subbands, kBlocks);
  const std::vector<double> bridgedQueued = Rebuilt(Bridged(), c, true, subbands, kBlocks);
  ASSERT_EQ(native.size(), static_cast<size_t>(kBlocks) * static_cast<size_t>(c.blockLength));
  ASSERT_EQ(bridgedQueued.size(), native.size());
  EXPECT_EQ(std::memcmp(nativeQueued.data(), native.data(), native.size() * sizeof(double)), 0)
      << "natively, blocks queued ahead differ from blocks one by one";
  EXPECT_EQ(std::memcmp(bridgedQueued.data(), bridged.data(), native.size() * sizeof(double)), 0)
      << "through the bridge, blocks queued ahead differ from blocks one by one";
  double largest = 0, worst = 0;
  for (size_t k = 0; k < native.size(); ++k) {
    largest = std::max(largest, std::fabs(native[k]));
    worst = std::max(worst, std::fabs(bridgedQueued[k] - native[k]));
  }
  EXPECT_GT(largest, 0.1) << "the blocks carried no signal";
  EXPECT_LE(worst, 1e-12 * largest) << "the DLL's blocks differ beyond rounding";
}

// Libraries opened on threads of their own at once (a tool working on several files) each
// get a bridge of their own, and each gives the blocks the native library gives.
TEST(Bridge, OpensOnSeveralThreadsAtOnce) {
  const BankCase c = kBanks[0];
  constexpr int32_t kBlocks = 8;
  constexpr int kThreads = 4;
  std::vector<std::vector<double>> subbands;
  for (int32_t p = 0; p < SubbandCount(c.settings); ++p)
    subbands.push_back(testsupport::Noise(
        static_cast<size_t>(kBlocks * SubbandBlockLength(c.settings, c.blockLength, p)),
        300 + static_cast<uint64_t>(p)));
  const std::vector<double> native = Rebuilt(SubbandMixerLibrary(), c, true, subbands, kBlocks);
  std::vector<std::vector<double>> rebuilt(kThreads);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  // All open before any works, so that all are open at once.
  std::barrier opened(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      PluginLibrary library(SUBBANDMIXER_WIN32_DLL);
      opened.arrive_and_wait();
      if (!library.loaded()) {
        errors[static_cast<size_t>(t)] = library.error();
        return;
      }
      rebuilt[static_cast<size_t>(t)] = Rebuilt(library, c, true, subbands, kBlocks);
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    const auto& output = rebuilt[static_cast<size_t>(t)];
    ASSERT_EQ(output.size(), native.size())
        << "thread " << t << ": " << errors[static_cast<size_t>(t)];
    double worst = 0;
    for (size_t k = 0; k < native.size(); ++k)
      worst = std::max(worst, std::fabs(output[k] - native[k]));
    EXPECT_LE(worst, 1e-12) << "thread " << t;
  }
}

// The analysis half likewise: a run of blocks split through the bridged splitter in one call
// equals the same blocks split one by one.
TEST(Bridge, SplitsBlocksQueuedAheadAsOneByOne) {
  const PluginLibrary& splitter =
      PluginLibrary::Shared(std::string(SUBBANDMIXER_WIN32_BIN) + "/SubbandSplitter.dll");
  ASSERT_TRUE(splitter.loaded()) << splitter.error();
  const BankSettings s{0, 3, 1, 0};
  constexpr int32_t kBlocks = 50, kLength = 512;
  const std::vector<double> input = testsupport::Noise(kBlocks * kLength, 9);
  std::vector<std::vector<double>> queued, oneByOne;
  std::vector<double*> queuedAt, oneByOneAt;
  for (int32_t p = 0; p < SubbandCount(s); ++p) {
    const auto size = static_cast<size_t>(kBlocks * SubbandBlockLength(s, kLength, p));
    queued.emplace_back(size, 0.0);
    oneByOne.emplace_back(size, 0.0);
    queuedAt.push_back(queued.back().data());
    oneByOneAt.push_back(oneByOne.back().data());
  }
  AnalysisBank first(splitter, s, kLength), second(splitter, s, kLength);
  ASSERT_TRUE(first.ready() && second.ready()) << first.error();
  EXPECT_EQ(first.ProcessBlocks(kBlocks, input.data(), queuedAt.data()), kBlocks);
  for (int32_t b = 0; b < kBlocks; ++b) {
    EXPECT_EQ(second.Process(input.data() + b * kLength, oneByOneAt.data()), 1);
    for (int32_t p = 0; p < SubbandCount(s); ++p)
      oneByOneAt[static_cast<size_t>(p)] += second.SubbandLength(p);
  }
  for (size_t p = 0; p < queued.size(); ++p)
    EXPECT_EQ(std::memcmp(queued[p].data(), oneByOne[p].data(), queued[p].size() * sizeof(double)),
              0)
        << "subband " << p;
}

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
  EXPECT_EQ(describe(Bridged()), describe(SubbandMixerLibrary()));
}

// Analysis here, synthesis in the DLL and in the native library: the same input comes back
// from both, delayed by the bank delay, to rounding.
struct RoundTrip {
  std::string name;
  BankSettings settings;
  int32_t blockLength;
};

// The output of `library` for `input`, split by the native SubbandSplitter; the prototype
// read back through `library` must have the design's taps.
std::vector<double> RoundTripThrough(const PluginLibrary& library, const RoundTrip& c,
                                     const std::vector<double>& input) {
  std::string why;
  const BankSettings& s = c.settings;
  const std::vector<double> prototype = ProbePrototype(library, s.filterType, &why);
  EXPECT_EQ(prototype.size(), static_cast<size_t>(PrototypeTapCount(s.filterType))) << why;
  SynthesisBank synthesis(library, s, c.blockLength);
  EXPECT_TRUE(synthesis.ready()) << synthesis.error();
  if (!synthesis.ready() || prototype.empty()) return {};
  AnalysisBank analysis(SubbandSplitterLibrary(), s, c.blockLength);
  EXPECT_TRUE(analysis.ready()) << analysis.error();
  // The analysis writes each subband straight where the synthesis takes it: its own pin,
  // or its place on the single pin.
  std::vector<double*> destinations;
  for (int32_t p = 0; p < synthesis.SubbandCount(); ++p)
    destinations.push_back(synthesis.Subband(p));
  std::vector<double> output;
  for (size_t at = 0; at + static_cast<size_t>(c.blockLength) <= input.size();
       at += static_cast<size_t>(c.blockLength)) {
    analysis.Process(input.data() + at, destinations.data());
    EXPECT_EQ(synthesis.Process(), 1);
    output.insert(output.end(), synthesis.Output(), synthesis.Output() + c.blockLength);
  }
  return output;
}

class BridgedRoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(BridgedRoundTrips, GiveTheNativeLibrarysOutput) {
  ASSERT_TRUE(Bridged().loaded()) << Bridged().error();
  const RoundTrip& c = GetParam();
  const auto delay = static_cast<size_t>(BankDelay(c.settings));
  const size_t blocks = (delay + 4096) / static_cast<size_t>(c.blockLength) + 1;
  const std::vector<double> input =
      testsupport::Noise(blocks * static_cast<size_t>(c.blockLength), 1234);
  const std::vector<double> native = RoundTripThrough(SubbandMixerLibrary(), c, input);
  const std::vector<double> bridged = RoundTripThrough(Bridged(), c, input);
  ASSERT_EQ(bridged.size(), native.size());
  ASSERT_FALSE(native.empty());
  double worst = 0;
  for (size_t k = 0; k < native.size(); ++k)
    worst = std::max(worst, std::fabs(bridged[k] - native[k]));
  EXPECT_LE(worst, 1e-12) << "the DLL's output differs from the native library's";
  const double snr = ReconstructionSnr(input, bridged, delay);
  std::printf("%s through the DLL: SNR %.1f dB (native %.1f dB) at a delay of %zu samples\n",
              c.name.c_str(), snr, ReconstructionSnr(input, native, delay), delay);
  EXPECT_GT(snr, 25.0);
  // One sample off and the input is not there at all: the delay is exact.
  EXPECT_LT(ReconstructionSnr(input, bridged, delay + 1), 3.0);
}

std::vector<RoundTrip> RoundTripCases() {
  std::vector<RoundTrip> cases;
  for (int32_t filter = 0; filter < 4; ++filter)
    for (int32_t tree : {1, 0})
      for (int32_t stages : {1, 8}) {
        const auto layout = static_cast<uint8_t>(stages == 8);
        const BankSettings s{tree, stages, filter, layout};
        std::string name = std::string(testsupport::DesignName(filter)) + "_" +
                           testsupport::TreeName(tree) + "_S" + std::to_string(stages) +
                           (layout != 0 ? "_one_pin" : "_pin_per_band");
        cases.push_back({name, s, 1024});
      }
  // Blocks of 3 samples at the deepest stage.
  cases.push_back({"32C_octave_S4_M48", BankSettings{1, 4, 0, 0}, 48});
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Banks, BridgedRoundTrips, ::testing::ValuesIn(RoundTripCases()),
                         testsupport::CaseName());

// The processes this one has started.
std::set<pid_t> Children() {
  std::set<pid_t> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    for (pid_t pid; list >> pid;) children.insert(pid);
  }
  return children;
}

// A library through the bridge, and the bridge's process.
struct Opened {
  std::unique_ptr<PluginLibrary> library;
  pid_t bridge = 0;
};
Opened OpenThroughBridge(const std::string& dll) {
  const std::set<pid_t> before = Children();
  Opened opened{std::make_unique<PluginLibrary>(dll)};
  for (pid_t pid : Children())
    if (before.count(pid) == 0) opened.bridge = pid;
  return opened;
}

std::string FaultDll(const char* fault) {
  return std::string(SUBBANDMIXER_WIN32_BIN) + "/SubbandMixerFault_" + fault + ".dll";
}

// Whether `pid` is still a process (a zombie not yet collected counts as gone).
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  for (int i = 0; i < 3 && stat >> field; ++i) {
  }
  return stat.good() && field != "Z";
}

// A plug-in that fails in Process, four ways: its process killed, or sent a signal that
// Wine turns into a failed read while it waits for the next call; a crash inside it; and a
// call that never returns. Each time the host keeps running, the call answers 0, failed()
// turns true with one line saying what happened, the process is gone, and every later call
// answers 0 and writes nothing.
struct Failure {
  const char* name;
  const char* dll;     // null: the real library, sent `signal` between two calls
  const char* expect;  // the whole of error(), as a regular expression
  int signal = 0;
};

class BridgeFailures : public ::testing::TestWithParam<Failure> {};

TEST_P(BridgeFailures, AreToldInOneLineAndLeaveNothingRunning) {
  const Failure& c = GetParam();
  // Whatever the bridge or Wine would print goes to the host, not to this process's
  // standard error, which a user's terminal would show.
  std::FILE* terminal = std::tmpfile();
  ASSERT_NE(terminal, nullptr);
  std::fflush(stderr);
  const int savedError = dup(2);
  dup2(fileno(terminal), 2);
  {
    Opened opened = OpenThroughBridge(c.dll != nullptr ? FaultDll(c.dll) : SUBBANDMIXER_WIN32_DLL);
    PluginLibrary& library = *opened.library;
    ASSERT_TRUE(library.loaded()) << library.error();
    ASSERT_NE(opened.bridge, 0) << "the bridge's process is not to be found";
    library.SetTimeLimit(std::chrono::milliseconds(1500));
    ReferenceHost host(library, 1024, 48000);
    ASSERT_TRUE(host.created());
    std::string why;
    ASSERT_TRUE(ConfigureBank(host, BankSettings{}, 1024, &why)) << why;
    host.Start();
    if (c.dll == nullptr) {
      ASSERT_EQ(host.Process(), 1);
      EXPECT_FALSE(library.failed());
      ASSERT_EQ(kill(opened.bridge, c.signal), 0);
      // Gone before the next call, so that the call finds it so (every thread ended; the
      // status stays for the host to collect).
      siginfo_t ended{};
      ASSERT_EQ(waitid(P_PID, static_cast<id_t>(opened.bridge), &ended, WEXITED | WNOWAIT), 0);
    }
    const std::vector<double> before(host.Output(), host.Output() + 1024);
    EXPECT_EQ(host.Process(), 0) << "a call to a plug-in that failed answers 0";
    EXPECT_TRUE(library.failed());
    EXPECT_TRUE(std::regex_match(library.error(), std::regex(c.expect))) << library.error();
    EXPECT_FALSE(Alive(opened.bridge)) << "the bridge's process is left running";

    // Later calls answer 0 and write nothing, and no new instance comes.
    EXPECT_EQ(host.Process(), 0);
    EXPECT_EQ(std::memcmp(host.Output(), before.data(), 1024 * sizeof(double)), 0)
        << "the output block was written";
    PinFormat format{};
    format.blockLength = -3;
    EXPECT_EQ(host.GetPinFormat(0, PIN_OUTPUT, &format), 0);
    EXPECT_EQ(format.blockLength, -3);
    char name[13] = "............";
    int32_t value = -1;
    library.defProps()(name, &value, nullptr);
    EXPECT_EQ(std::string(name), "............");
    EXPECT_EQ(value, -1);
    ReferenceHost another(library, 1024, 48000);
    EXPECT_FALSE(another.created());
  }
  std::fflush(stderr);
  dup2(savedError, 2);
  close(savedError);
  std::string printed(static_cast<size_t>(std::ftell(terminal)), '\0');
  std::rewind(terminal);
  printed.resize(std::fread(printed.data(), 1, printed.size(), terminal));
  std::fclose(terminal);
  EXPECT_EQ(printed, "") << "the bridge printed on the host's standard error";
}

const Failure kFailures[] = {
    {"killed", nullptr, "the plug-in's process ended \\(signal 9, SIGKILL\\) before Process",
     SIGKILL},
    {"interrupted", nullptr,
     "the plug-in's process ended \\(exit status 3\\) before Process: kvbridge: its pipe to "
     "the host failed with .+: a signal or a fault interrupted the bridge",
     SIGSEGV},
    {"crash_in_process", "crash_in_process",
     "the plug-in crashed in Process: access violation \\(exception 0xc0000005\\) at "
     "SubbandMixerFault_crash_in_process\\.dll\\+0x[0-9a-f]+"},
    {"hang_in_process", "hang_in_process", "the plug-in did not answer Process within 1\\.5 s"},
};
INSTANTIATE_TEST_SUITE_P(Faults, BridgeFailures, ::testing::ValuesIn(kFailures),
                         testsupport::CaseName());

// Both halves of the bank over a bridged library forward the failure, and write nothing
// after it: the host's blocks still hold the last good block, which must not reach the
// caller.
template <typename Bank>
void ExpectTheBankForwardsTheFailure(const char* dll, int32_t inputs, int32_t outputs) {
  Opened opened = OpenThroughBridge(std::string(SUBBANDMIXER_WIN32_BIN) + "/" + dll);
  ASSERT_TRUE(opened.library->loaded()) << opened.library->error();
  Bank bank(*opened.library, BankSettings{}, 1024);
  ASSERT_TRUE(bank.ready()) << bank.error();
  // Subband p, or the one full-band block, on each side.
  auto blocks = [&bank](int32_t count, double fill) {
    std::vector<std::vector<double>> made;
    for (int32_t p = 0; p < count; ++p)
      made.emplace_back(static_cast<size_t>(count > 1 ? bank.SubbandLength(p) : 1024), fill);
    return made;
  };
  std::vector<std::vector<double>> in = blocks(inputs, 0.25), out = blocks(outputs, 0.0);
  std::vector<const double*> from;
  std::vector<double*> to;
  for (const std::vector<double>& block : in) from.push_back(block.data());
  for (std::vector<double>& block : out) to.push_back(block.data());
  auto process = [&] {
    if constexpr (std::is_same_v<Bank, AnalysisBank>)
      return bank.Process(from[0], to.data());
    else
      return bank.Process(from.data(), to[0]);
  };
  EXPECT_EQ(process(), 1);
  EXPECT_FALSE(bank.failed());
  ASSERT_EQ(kill(opened.bridge, SIGKILL), 0);
  for (std::vector<double>& block : out) std::fill(block.begin(), block.end(), -7.0);
  EXPECT_EQ(process(), 0);
  EXPECT_TRUE(bank.failed());
  // Killed at once, it may end before the call or during it.
  EXPECT_TRUE(std::regex_match(
      opened.library->error(),
      std::regex("the plug-in's process ended \\(signal 9, SIGKILL\\) (in|before) Process")))
      << opened.library->error();
  for (const std::vector<double>& block : out)
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](double v) { return v == -7.0; }))
        << "the bank wrote after the plug-in failed";
}

TEST(Bridge, BothBanksForwardTheFailure) {
  const int32_t subbands = SubbandCount(BankSettings{});
  ExpectTheBankForwardsTheFailure<AnalysisBank>("SubbandSplitter.dll", 1, subbands);
  ExpectTheBankForwardsTheFailure<SynthesisBank>("SubbandMixer.dll", subbands, 1);
}

// The time limit grows with the work a call announces: a run of 100 blocks of the defaults
// (2048 samples in and out each) is given 10 us a sample beyond the limit, and a plug-in
// that hangs in it is told after that, with nothing written.
TEST(Bridge, GivesARunOfBlocksTimeInProportion) {
  Opened opened = OpenThroughBridge(FaultDll("hang_in_process"));
  ASSERT_TRUE(opened.library->loaded()) << opened.library->error();
  opened.library->SetTimeLimit(std::chrono::milliseconds(500));
  SynthesisBank bank(*opened.library, BankSettings{}, 1024);
  ASSERT_TRUE(bank.ready()) << bank.error();
  constexpr int32_t kBlocks = 100;
  std::vector<std::vector<double>> subbands;
  std::vector<const double*> runs;
  for (int32_t p = 0; p < bank.SubbandCount(); ++p) {
    subbands.emplace_back(static_cast<size_t>(kBlocks * bank.SubbandLength(p)), 0.5);
    runs.push_back(subbands.back().data());
  }
  std::vector<double> output(static_cast<size_t>(kBlocks * 1024), -7.0);
  EXPECT_EQ(bank.ProcessBlocks(kBlocks, runs.data(), output.data()), 0);
  EXPECT_TRUE(bank.failed());
  // 0.5 s and 100 × 2048 samples at 10 us: 2.548 s.
  EXPECT_EQ(opened.library->error(), "the plug-in did not answer Process within 2.5 s");
  EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](double v) { return v == -7.0; }))
      << "the run was written after the plug-in failed";
  EXPECT_FALSE(Alive(opened.bridge)) << "the hung bridge is left running";
}

// A child forked from the host holds the same pipes; when it lets go of the library, the
// bridge stays the host's.
TEST(Bridge, StaysWithTheHostWhenAForkedChildLetsGo) {
  auto library = std::make_unique<PluginLibrary>(SUBBANDMIXER_WIN32_DLL);
  ASSERT_TRUE(library->loaded()) << library->error();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    library.reset();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ReferenceHost host(*library, 1024, 48000);
  ASSERT_TRUE(host.created()) << library->error();
  std::string why;
  ASSERT_TRUE(ConfigureBank(host, BankSettings{}, 1024, &why)) << why;
  host.Start();
  EXPECT_EQ(host.Process(), 1);
  EXPECT_FALSE(library->failed()) << library->error();
}

// CPU time the process `pid` has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream after(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long user = 0, system = 0;
  for (int i = 3; i <= 13; ++i) after >> field;  // state … cmajflt
  after >> user >> system;
  return user + system;
}

// A host killed while the plug-in spins in Process takes its bridge with it: the bridge
// cannot read the end of its input then, so it watches its parent.
TEST(Bridge, EndsWithItsHostEvenWhileThePluginHangs) {
  // The orphaned bridge becomes this process's child, so that its end can be seen here.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    close(report[0]);
    Opened opened = OpenThroughBridge(FaultDll("hang_in_process"));
    ReferenceHost bankHost(*opened.library, 1024, 48000);
    std::string why;
    if (opened.bridge == 0 || !bankHost.created() ||
        !ConfigureBank(bankHost, BankSettings{}, 1024, &why))
      _exit(1);
    bankHost.Start();
    if (write(report[1], &opened.bridge, sizeof opened.bridge) != sizeof opened.bridge) _exit(1);
    bankHost.Process();  // never answered within the test's time
    _exit(0);
  }
  close(report[1]);
  pid_t bridge = 0;
  const bool reported = read(report[0], &bridge, sizeof bridge) == sizeof bridge;
  close(report[0]);
  const auto spinning = [bridge] {
    // An idle bridge uses no CPU: a tenth of a second of it is the plug-in's loop.
    const long start = CpuTicks(bridge);
    for (int i = 0; i < 100; ++i) {
      usleep(100000);
      if (CpuTicks(bridge) - start >= sysconf(_SC_CLK_TCK) / 10) return true;
    }
    return false;
  };
  const bool inTheLoop = reported && spinning();
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
  bool ended = false;
  for (int i = 0; reported && i < 100 && !ended; ++i) {
    ended = waitpid(bridge, nullptr, WNOHANG) == bridge;
    if (!ended) usleep(100000);
  }
  if (reported && !ended) {
    kill(bridge, SIGKILL);
    waitpid(bridge, nullptr, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(reported) << "the host could not start the hanging plug-in";
  EXPECT_TRUE(inTheLoop) << "the plug-in never reached its loop";
  EXPECT_TRUE(ended) << "the bridge was still running 10 s after its host was killed";
}

// SubbandSplitter's DLL through the bridge: every output pin it announces comes back with
// the native library's samples, in both layouts.
TEST(Bridge, CarriesEveryOutputPinOfTheSplitter) {
  const PluginLibrary& bridged =
      PluginLibrary::Shared(std::string(SUBBANDMIXER_WIN32_BIN) + "/SubbandSplitter.dll");
  ASSERT_TRUE(bridged.loaded()) << bridged.error();
  for (uint8_t layout : {0, 1}) {
    const BankSettings s{1, 4, 3, layout};
    ReferenceHost remote(bridged, 1024, 48000);
    ReferenceHost native(SubbandSplitterLibrary(), 1024, 48000);
    std::string why;
    ASSERT_TRUE(ConfigureSplitter(remote, s, 1024, &why)) << why;
    ASSERT_TRUE(ConfigureSplitter(native, s, 1024, &why)) << why;
    ASSERT_EQ(remote.OutputPinCount(), layout != 0 ? 1 : 5);
    // Asking for a pin past the announced ones adds none: Process still gets one block per
    // announced pin.
    PinFormat past{};
    remote.GetPinFormat(7, PIN_OUTPUT, &past);
    remote.Start();
    native.Start();
    double worst = 0.0;
    for (uint64_t b = 0; b < 3; ++b) {
      const std::vector<double> block = testsupport::Noise(1024, 40 + b);
      std::copy(block.begin(), block.end(), remote.Input(0));
      std::copy(block.begin(), block.end(), native.Input(0));
      ASSERT_EQ(remote.Process(), 1);
      ASSERT_EQ(native.Process(), 1);
      for (int32_t p = 0; p < native.OutputPinCount(); ++p) {
        ASSERT_EQ(remote.OutputBlockLength(p), native.OutputBlockLength(p)) << "pin " << p;
        for (int32_t i = 0; i < native.OutputBlockLength(p); ++i)
          worst = std::max(worst, std::fabs(remote.Output(p)[i] - native.Output(p)[i]));
      }
    }
    remote.Stop();
    native.Stop();
    EXPECT_LE(worst, 1e-12) << "layout " << int{layout};
    EXPECT_TRUE(remote.guardsIntact());
  }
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

// Wine without HOME, as a user with no entry in the password file, ends without a word
// before the bridge runs; the host names what is missing. Run in a child that takes such a
// user's id, which needs root.
TEST(Bridge, SaysThatWineNeedsHome) {
  if (geteuid() != 0) GTEST_SKIP() << "taking another user's id needs root";
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(result[0]);
    constexpr uid_t kNobodyKnown = 54321;  // no entry in the password file
    std::string error = "could not take the user's id";
    if (setgroups(0, nullptr) == 0 && setgid(kNobodyKnown) == 0 && setuid(kNobodyKnown) == 0) {
      unsetenv("HOME");
      unsetenv("WINEPREFIX");
      PluginLibrary library(SUBBANDMIXER_WIN32_DLL);
      error = library.loaded() ? "loaded" : library.error();
    }
    if (write(result[1], error.data(), error.size()) < 0) _exit(2);
    _exit(0);
  }
  close(result[1]);
  std::string error;
  char chunk[256];
  for (ssize_t got; (got = read(result[0], chunk, sizeof chunk)) > 0;)
    error.append(chunk, static_cast<size_t>(got));
  close(result[0]);
  waitpid(child, nullptr, 0);
  EXPECT_NE(error.find("HOME is not set, and Wine needs it"), std::string::npos) << error;
}

}  // namespace
