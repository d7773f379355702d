// What the plug-in shares with the host: the audio thread, which must never wait on the
// system, and the process's state (floating-point control, signals, locale, working
// directory, environment, umask, limits), which it must leave as it found it.
#include <functional>

#include "validate/Check.h"
#include "validate/Settings.h"
#include "watch/ProcessState.h"
#include "watch/RealtimeWatch.h"

namespace {

// Blocks after one Start at the default setting, so that a call made every so many blocks
// (a flush every 64th, a log line every 100th) is met; a few at every other setting.
constexpr int kLongRunBlocks = 256;
constexpr int kBlocksPerSetting = 4;
constexpr int kInstancesAtOnce = 8;

}  // namespace

void CheckRealtimeCalls(CheckContext& c) {
  RealtimeWatch watch(c.library);
  if (!watch.available()) {
    c.Fail("the real-time calls cannot be watched: " + watch.why());
    return;
  }
  const std::vector<Setting> settings = LearnSettings(c.library);
  const std::vector<Combination> combinations = CheckedCombinations(c, settings);
  uint64_t seed = c.seed;
  for (size_t k = 0; k < combinations.size() && !c.enough(); ++k) {
    const std::unique_ptr<Session> made = NewSession(c, 1024, 48000);
    if (!made) return;
    Session& session = *made;
    Apply(session, settings, combinations[k]);
    SetBlockLength(session, 1024);
    const std::string state = Describe(settings, combinations[k]);
    c.Step(state);
    session.Watch(&watch);
    session.Start();
    const int blocks = k == 0 ? kLongRunBlocks : kBlocksPerSetting;
    for (int b = 0; b < blocks; ++b) {
      const ProcessOutcome o = session.Process(++seed);
      // The outcome's other faults are the processing check's; here only the watch's.
      for (const std::string& f : o.faults)
        if (f.compare(0, 8, "Process ") == 0) {
          c.Fail(state + ", block " + std::to_string(b + 1) + ": " + f);
          b = blocks;  // one block's report is enough for a setting
        }
    }
    session.Stop();
    for (const std::string& w : session.TakeWatched()) c.Fail(state + ": " + w);
  }
}

void CheckProcessState(CheckContext& c) {
  // A library may keep a thread of its own while it is loaded; a process it starts, and
  // everything else here, it leaves as it found them.
  const ProcessState start = ReadProcessState();
  if (c.beforeLoad != nullptr) {
    ProcessState loaded = start;
    loaded.threads = c.beforeLoad->threads;
    for (const std::string& change : StateChanges(*c.beforeLoad, loaded))
      c.Fail("loading the library and making its first instance: " + change);
  }
  // Each slot call of a plain host's run, the state compared around each. Threads are
  // judged where instances end: an instance may run one while it lives.
  auto around = [&](const std::string& what, const std::function<void()>& call,
                    bool threads = false) {
    const ProcessState before = ReadProcessState();
    call();
    ProcessState after = ReadProcessState();
    if (!threads) after.threads = before.threads;
    for (const std::string& change : StateChanges(before, after)) c.Fail(what + ": " + change);
  };
  std::unique_ptr<Session> session;
  around("LoadEffect", [&] { session = std::make_unique<Session>(c.library, 1024, 48000); });
  if (!session->created()) {
    c.Fail("LoadEffect gave no instance");
    return;
  }
  around("RegisterProperties", [&] { session->RegisterProperties(); });
  // The values the descriptors name, read from the registration itself: a walk of the
  // settings through an instance of its own would make the first changes out of sight.
  const std::vector<Property> properties = session->properties();
  for (const Property& p : properties) {
    const int32_t kind = p.descriptor.valueKind;
    if (p.descriptor.editable == 0 || (kind != VALUE_INT && kind != VALUE_SWITCH)) continue;
    std::vector<int32_t> values = p.choices;
    if (kind == VALUE_SWITCH) values = {1, 0};
    const int32_t first = session->GetInt(p.descriptor.propertyId);
    values.push_back(first);
    for (int32_t v : values)
      around("SetProperty " + LabelOf(p) + " to " + std::to_string(v), [&] {
        if (kind == VALUE_SWITCH)
          session->SetByte(p.descriptor.propertyId, static_cast<uint8_t>(v));
        else
          session->SetInt(p.descriptor.propertyId, v);
      });
  }
  for (const Property& p : properties)
    around("GetProperty " + LabelOf(p), [&] { session->GetProperty(p.descriptor.propertyId); });
  around("OnSampleRateChanged", [&] { session->ChangeSampleRate(44100); });
  around("OnFrameLengthChanged", [&] { session->ChangeFrameLength(512); });
  around("OnPinFormatChange", [&] { SetBlockLength(*session, 512); });
  around("Start", [&] { session->Start(); });
  for (int b = 0; b < kBlocksPerSetting; ++b)
    around("Process", [&] { session->Process(c.seed + static_cast<uint64_t>(b)); });
  around("Stop", [&] { session->Stop(); });
  around(
      "DeleteSelf", [&] { session.reset(); }, true);
  // Several instances at once, each started, then all destroyed: what they leave behind.
  std::vector<std::unique_ptr<Session>> many;
  for (int i = 0; i < kInstancesAtOnce; ++i) {
    many.push_back(std::make_unique<Session>(c.library, 1024, 48000));
    if (!many.back()->created()) return;
    many.back()->RegisterProperties();
    many.back()->Start();
    many.back()->Process(c.seed + static_cast<uint64_t>(i));
  }
  many.clear();
  ProcessState end = ReadProcessState();
  for (const std::string& change : StateChanges(start, end))
    c.Fail(std::to_string(kInstancesAtOnce) +
           " more instances made, started and destroyed: " + change);
}
