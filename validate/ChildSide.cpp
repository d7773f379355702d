// The child's side of a run: one check, the first load, or a golden-file run, each told to
// the parent on lines marked with the token.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "host/Slots.h"
#include "validate/Check.h"
#include "validate/ChildProcess.h"
#include "validate/Golden.h"
#include "validate/Runner.h"
#include "watch/ProcessState.h"

namespace {

using Clock = std::chrono::steady_clock;

// At most this many breaches of one check are told; the count says the rest.
constexpr size_t kShownFailures = 8;

int32_t KV_CDECL AnswerSettings(KVEffect*, int32_t message, int32_t param1, intptr_t) {
  if (message == HOST_GET_SETTING) return param1 == SETTING_FRAME_LENGTH ? 1024 : 48000;
  return 0;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Tell(const Options& o, const std::string& what) {
  std::printf("%s %s\n", o.token.c_str(), what.c_str());
  std::fflush(stdout);
}

// The library, its name and one instance, timed: load, make, destroy.
int ProbeLoad(const Options& o) {
  EndOnCrash();
  // The threads and processes before the library came, against those after it went.
  const ProcessState before = ReadProcessState();
  const auto start = Clock::now();
  auto owned = std::make_unique<PluginLibrary>(o.library);
  const double loadSeconds = SecondsSince(start);
  PluginLibrary& library = *owned;
  if (!library.loaded()) {
    Tell(o, "error " + library.error());
    return kChildFailed;
  }
  const std::string name = DefaultsName(library);
  Tell(o, "stage making");
  const auto made = Clock::now();
  KVEffect* effect = library.loadEffect()(&AnswerSettings, 0, 0);
  const double makeSeconds = SecondsSince(made);
  // A crash from here on is in destroying the instance, not in loading or making it.
  if (effect != nullptr) {
    Tell(o, "stage destroying");
    EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
  }
  Tell(o, "stage unloading");
  const auto unloading = Clock::now();
  owned.reset();
  const double unloadSeconds = SecondsSince(unloading);
  const ProcessState after = ReadProcessState();
  Tell(o, "left " + std::to_string(after.threads - before.threads) + " " +
              std::to_string(after.children - before.children));
  char figures[128];
  std::snprintf(figures, sizeof figures, "loaded %.6f %.6f %.6f %s ", loadSeconds, makeSeconds,
                unloadSeconds, effect != nullptr ? "instance" : "none");
  Tell(o, figures + name);
  return kChildPassed;
}

int RunOneCheck(const Options& o) {
  EndOnCrash();
  const Check* check = FindCheck(o.runCheck);
  if (check == nullptr) return kExitUnusable;
  auto verdict = [&](const char* word, int code) {
    Tell(o, std::string("verdict ") + word);
    return code;
  };
  auto breach = [&](const std::string& what) { Tell(o, "breach " + what); };
  // Before anything of the plug-in's runs in this process: what loading it may change.
  const ProcessState beforeLoad = ReadProcessState();
  PluginLibrary library(o.library);
  if (!library.loaded()) {
    breach(library.error());
    return verdict("failed", kChildFailed);
  }
  if (!InScope(check->scope, DefaultsName(library))) {
    breach(std::string("for ") + ScopeName(check->scope) + " only, not " + DefaultsName(library));
    return verdict("skipped", kChildSkipped);
  }
  // A library that makes no instance fails every check that needs one, with that reason,
  // instead of each finding out by a call through a null table.
  if (KVEffect* effect = library.loadEffect()(&AnswerSettings, 0, 0); effect == nullptr) {
    breach("LoadEffect gave no instance");
    return verdict("failed", kChildFailed);
  } else {
    EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
  }
  CheckContext context{library, o.seed, o.strictness, {}, o.budget, o.token, &beforeLoad};
  if (check->run != nullptr) check->run(context);
  for (size_t i = 0; i < context.failures.size() && i < kShownFailures; ++i)
    breach(context.failures[i]);
  if (context.failures.size() > kShownFailures)
    breach("... and " + std::to_string(context.failures.size() - kShownFailures) + " more");
  return context.failures.empty() ? verdict("passed", kChildPassed)
                                  : verdict("failed", kChildFailed);
}

int RunGolden(const Options& o) {
  EndOnCrash();
  PluginLibrary library(o.library);
  std::string summary, why;
  GoldenResult result = GoldenResult::CANNOT;
  if (library.loaded()) {
    CheckContext context{library, o.seed, o.strictness, {}, 0, o.token};
    if (o.runGolden == "record")
      result = RecordGolden(context, o.record, &summary, &why) ? GoldenResult::SAME
                                                               : GoldenResult::CANNOT;
    else
      result = CompareGolden(context, o.against, &summary, &why);
  } else {
    why = library.error();
  }
  const bool done = result == GoldenResult::SAME;
  const char* word = done ? "ok" : result == GoldenResult::DIFFERS ? "differs" : "error";
  Tell(o, std::string("golden ") + word + " " + (done ? summary : why));
  return done ? kChildPassed : kChildFailed;
}

}  // namespace

bool IsChild(const Options& o) {
  return o.probeLoad || !o.runGolden.empty() || !o.runCheck.empty();
}

int RunAsChild(const Options& o) {
  if (o.probeLoad) return ProbeLoad(o);
  if (!o.runGolden.empty()) return RunGolden(o);
  return RunOneCheck(o);
}
