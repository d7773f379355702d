// Concurrency within the framework's rules: instances are independent, and calls on one
// instance never overlap but may come from different threads. A plug-in that keeps no
// writable global state gives every instance the output it gives alone, bit for bit,
// whatever runs beside it and whichever thread calls. Overlapping calls on one instance are
// outside the contract and never made.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "validate/Check.h"
#include "validate/Settings.h"

namespace {

constexpr int kThreads = 4;
constexpr int32_t kBlockLength = 1024;
constexpr int kBlocks = 32;

using Blocks = std::vector<std::vector<std::vector<double>>>;  // per block, per output pin

// What one instance in `combination` gives for `kBlocks` blocks of the seed's inputs, made,
// configured, started, run and destroyed on the calling thread. `faults` gets the breaches.
Blocks RunInstance(const PluginLibrary& library, const std::vector<Setting>& settings,
                   const Combination& combination, uint64_t seed,
                   std::vector<std::string>* faults) {
  Blocks out;
  Session session(library, kBlockLength, 48000);
  if (!session.created()) {
    faults->push_back("LoadEffect gave no instance");
    return out;
  }
  session.RegisterProperties();
  Apply(session, settings, combination);
  SetBlockLength(session, kBlockLength);
  session.Start();
  for (int b = 0; b < kBlocks; ++b) {
    ProcessOutcome o = session.Process(seed + static_cast<uint64_t>(b));
    std::string why;
    if (!Clean(o, &why)) faults->push_back(why);
    out.push_back(std::move(o.outputs));
  }
  session.Stop();
  return out;
}

bool Same(const Blocks& a, const Blocks& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t p = 0; p < a[i].size(); ++p)
      if (a[i][p].size() != b[i][p].size() ||
          (!a[i][p].empty() &&
           std::memcmp(a[i][p].data(), b[i][p].data(), a[i][p].size() * sizeof(double)) != 0))
        return false;
  }
  return true;
}

// Hands the calls on one instance from thread to thread: each step waits for its turn, so
// no two calls overlap and each sees what the one before it did.
class Baton {
 public:
  void Await(int turn) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_turn == turn; });
  }
  void Pass(int turn) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_turn = turn;
    }
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_turn = 0;
};

// Several instances processing at once, each on its own thread, while another thread makes
// and destroys instances: each output equals the same instance's run alone.
void RunSideBySide(CheckContext& c, const std::vector<Setting>& settings,
                   const std::vector<Combination>& picked, int round) {
  std::vector<Blocks> alone(picked.size());
  std::vector<std::string> faults;
  const uint64_t seed = c.seed + 1000 * static_cast<uint64_t>(round);
  for (size_t t = 0; t < picked.size(); ++t)
    alone[t] = RunInstance(c.library, settings, picked[t], seed + t, &faults);

  std::vector<Blocks> together(picked.size());
  std::vector<std::vector<std::string>> threadFaults(picked.size() + 1);
  std::atomic<int> running{static_cast<int>(picked.size())};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < picked.size(); ++t)
    threads.emplace_back([&, t] {
      together[t] = RunInstance(c.library, settings, picked[t], seed + t, &threadFaults[t]);
      --running;
    });
  // Instances made and destroyed (and run a little) while the others process.
  threads.emplace_back([&] {
    const Combination& churn = picked[static_cast<size_t>(round) % picked.size()];
    while (running.load() > 0) {
      Session session(c.library, kBlockLength, 48000);
      if (!session.created()) continue;
      session.RegisterProperties();
      Apply(session, settings, churn);
      session.Start();
      session.Process(7);
      session.Stop();
    }
  });
  for (std::thread& t : threads) t.join();

  for (const std::string& f : faults) c.Fail("run alone: " + f);
  for (size_t t = 0; t < picked.size(); ++t) {
    for (const std::string& f : threadFaults[t]) c.Fail("thread " + std::to_string(t) + ": " + f);
    if (!Same(alone[t], together[t]))
      c.Fail("round " + std::to_string(round + 1) + ", thread " + std::to_string(t) + " (" +
             Describe(settings, picked[t]) + "): the output of " + std::to_string(picked.size()) +
             " instances processing at once differs from the same instance run alone");
  }
}

// One instance whose settings calls come from a panel thread and whose blocks come from an
// audio thread, handed over without overlap, against the same calls on one thread.
void RunHandedOver(CheckContext& c, const std::vector<Setting>& settings,
                   const std::vector<Combination>& picked) {
  struct Step {
    int thread;  // 0 the panel, 1 the audio thread
    std::function<void(Session&, Blocks&)> run;
  };
  std::vector<Step> script;
  for (size_t r = 0; r < picked.size(); ++r) {
    const Combination combination = picked[r];
    const uint64_t seed = c.seed + 100 * r;
    script.push_back({0, [&settings, combination](Session& s, Blocks&) {
                        Apply(s, settings, combination);
                        SetBlockLength(s, kBlockLength);
                        for (const Property& p : s.properties())
                          s.GetProperty(p.descriptor.propertyId);
                      }});
    script.push_back({1, [seed](Session& s, Blocks& out) {
                        s.Start();
                        for (int b = 0; b < kBlocks / 2; ++b)
                          out.push_back(s.Process(seed + b).outputs);
                      }});
    // The panel changes settings while the audio thread holds the instance started.
    script.push_back({0, [&settings, &picked, r](Session& s, Blocks&) {
                        Apply(s, settings, picked[(r + 1) % picked.size()]);
                      }});
    script.push_back({1, [seed](Session& s, Blocks& out) {
                        for (int b = kBlocks / 2; b < kBlocks; ++b)
                          out.push_back(s.Process(seed + b).outputs);
                        s.Stop();
                      }});
  }

  Blocks oneThread, twoThreads;
  {
    Session session(c.library, kBlockLength, 48000);
    if (!session.created()) return;
    session.RegisterProperties();
    for (const Step& step : script) step.run(session, oneThread);
  }
  {
    Session session(c.library, kBlockLength, 48000);
    if (!session.created()) return;
    session.RegisterProperties();
    Baton baton;
    auto worker = [&](int me) {
      for (size_t i = 0; i < script.size(); ++i) {
        if (script[i].thread != me) continue;
        baton.Await(static_cast<int>(i));
        script[i].run(session, twoThreads);
        baton.Pass(static_cast<int>(i + 1));
      }
    };
    std::thread panel(worker, 0), audio(worker, 1);
    panel.join();
    audio.join();
  }
  if (!Same(oneThread, twoThreads))
    c.Fail(
        "settings from one thread and blocks from another, handed over without overlap, "
        "give another output than the same calls on one thread");
}

}  // namespace

void CheckConcurrency(CheckContext& c) {
  const std::vector<Setting> settings = LearnSettings(c.library);
  const std::vector<Combination> all = Combinations(settings, false, 4096, c.seed);
  if (all.empty()) return;
  // A seeded pick of settings for the threads, each round another.
  uint64_t state = c.seed;
  const int rounds = 1 + c.strictness;
  for (int round = 0; round < rounds && !c.enough(); ++round) {
    std::vector<Combination> picked;
    for (int t = 0; t < kThreads; ++t) picked.push_back(all[SplitMix(state) % all.size()]);
    c.Step("round " + std::to_string(round + 1) + ": " + std::to_string(kThreads) +
           " instances processing at once, one more made and destroyed beside them");
    RunSideBySide(c, settings, picked, round);
  }
  std::vector<Combination> picked;
  for (int t = 0; t < kThreads; ++t) picked.push_back(all[SplitMix(state) % all.size()]);
  c.Step("one instance, settings from a panel thread and blocks from an audio thread");
  RunHandedOver(c, settings, picked);
}
