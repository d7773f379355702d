// A loaded plug-in library and its two exports, found by name (dlopen or LoadLibrary).
// Natively, a path ending in .dll opens the Windows DLL under Wine through the bridge
// (host/bridge/BridgedLibrary.h): the exports and instances then stand for the DLL's own.
#pragma once

#include <chrono>
#include <string>

#include "abi/Exports.h"

// The most pins of one direction the host side takes from any plug-in, in its defaults
// record or its announcements: far above any real plug-in's, a guard against a junk count.
inline constexpr int32_t HOST_MAX_PINS = 4096;

class BridgedLibrary;

// Consecutive blocks on the pins of one side of Process: pin p's block b starts at
// samples[p] + b × lengths[p] (the pin's block length). A null samples[p] is a pin the
// caller gives no blocks (an input then reads zeros; an output's samples are dropped).
template <typename Sample>
struct BlockRun {
  int32_t pins = 0;
  const int32_t* lengths = nullptr;
  Sample* const* samples = nullptr;
};

class PluginLibrary {
 public:
  // Loads the library at `path`; on failure loaded() is false and error() says why.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool loaded() const { return m_loadEffect != nullptr && m_defProps != nullptr; }
  // Why the library did not load, or, once failed(), what happened to it.
  const std::string& error() const { return m_error; }
  // True once a DLL run through the bridge has failed: its process ended, it crashed, or it
  // did not answer within its time limit. error() then holds one line saying which ("the
  // plug-in's process ended (signal 9, SIGKILL) in Process", "the plug-in crashed in Process:
  // access violation ...", "the plug-in did not answer Process within 30 s"), and every later call
  // to the library or its instances answers 0 and writes nothing. A library loaded into
  // this process never fails this way: a crash there ends the host too.
  bool failed() const;
  // Calls Process (slot 3) on `instance`, one of this library's, for each of `blocks`
  // consecutive blocks in order, block b of each pin where `inputs` and `outputs` place it,
  // and returns for how many Process answered non-zero. For callers that have many blocks
  // ready (offline work): a DLL through the bridge does them all in one round trip, the
  // samples in memory that both processes map, where Process by slot costs a round trip per
  // block; a library in this process is called once per block. The pins' lengths must be
  // the instance's. Writes nothing and returns 0 once the library has failed.
  int32_t ProcessBlocks(KVEffect* instance, int32_t blocks, BlockRun<const double> inputs,
                        BlockRun<double> outputs, int32_t reserved = 0) const;
  // For a DLL run through the bridge, the time limit of its calls (BridgedLibrary::
  // SetTimeLimit); nothing for a library loaded into this process.
  void SetTimeLimit(std::chrono::milliseconds limit);
  // The path the library was loaded from, as given.
  const std::string& path() const { return m_path; }
  LoadEffectFunction loadEffect() const { return m_loadEffect; }
  DefPropsFunction defProps() const { return m_defProps; }
  // The dlopen handle or the HMODULE, for what needs the loaded image itself; null for a
  // DLL run through the bridge, whose image lives in the bridge's process.
  void* nativeHandle() const { return m_handle; }
  bool bridged() const { return m_bridge != nullptr; }

  // The path of the library `baseName` (no extension: ".dll" or ".so" is added for this
  // platform) beside the running program, where the build puts plug-ins and test programs.
  static std::string PathBesideProgram(const std::string& baseName);
  // The library at `path`, loaded on the first call for that path and kept for the
  // program's life: what tests and benchmarks that share one library ask for (its failure,
  // if it does not load, is kept as well). One thread at a time.
  static const PluginLibrary& Shared(const std::string& path);

 private:
  void* m_handle = nullptr;
  BridgedLibrary* m_bridge = nullptr;
  LoadEffectFunction m_loadEffect = nullptr;
  DefPropsFunction m_defProps = nullptr;
  std::string m_path;
  std::string m_error;
};

// The plug-in's name as KVDRUXDefProps writes it (EFFECT_NAME_BYTES characters at most, no
// NUL of its own), read without an instance; empty when the library is not loaded.
std::string DefaultsName(const PluginLibrary& library);
