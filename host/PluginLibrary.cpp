/*
 * Loads a plug-in library into this process or, for a DLL on a native host, opens it through the
 * bridge; the later methods depend on which of m_handle and m_bridge was set. The constructor
 * stores the two exports, and instances made through them must be gone before the destructor
 * unloads their code. ProcessBlocks runs many blocks by either route.
 */
#include "host/PluginLibrary.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "host/ProgramPath.h"
#include "host/Slots.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include "host/bridge/BridgedLibrary.h"
#endif

PluginLibrary::PluginLibrary(const std::string& path) : m_path(path) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    m_error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return;
  }
  m_handle = module;
  // FARPROC goes through the generic function type before taking the export's own.
  using Generic = void (*)();
  m_loadEffect = reinterpret_cast<LoadEffectFunction>(
      reinterpret_cast<Generic>(GetProcAddress(module, LOAD_EFFECT_EXPORT)));
  m_defProps = reinterpret_cast<DefPropsFunction>(
      reinterpret_cast<Generic>(GetProcAddress(module, DEF_PROPS_EXPORT)));
#else
  if (BridgedLibrary::IsDllPath(path)) {
    std::unique_ptr<BridgedLibrary> bridge = BridgedLibrary::Open(path, &m_error);
    if (bridge == nullptr) return;
    m_loadEffect = bridge->loadEffect();
    m_defProps = bridge->defProps();
    m_bridge = bridge.release();
    return;
  }
  // RTLD_NOW makes an unresolved function fail here instead of in the middle of a call; RTLD_LOCAL
  // keeps the library's symbols from being used to resolve those of libraries loaded later.
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) {
    const char* why = dlerror();
    m_error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
    return;
  }
  m_loadEffect = reinterpret_cast<LoadEffectFunction>(dlsym(m_handle, LOAD_EFFECT_EXPORT));
  m_defProps = reinterpret_cast<DefPropsFunction>(dlsym(m_handle, DEF_PROPS_EXPORT));
#endif
  // A library that lacks an export stays open with loaded() false, and the destructor still closes
  // it.
  if (!loaded())
    m_error = path + " does not export " + LOAD_EFFECT_EXPORT + " and " + DEF_PROPS_EXPORT;
}

PluginLibrary::~PluginLibrary() {
#if !defined(_WIN32)
  delete m_bridge;
#endif
  if (m_handle == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(m_handle));
#else
  dlclose(m_handle);
#endif
}

bool PluginLibrary::failed() const {
#if defined(_WIN32)
  return false;
#else
  return m_bridge != nullptr && m_bridge->failed();
#endif
}

void PluginLibrary::SetTimeLimit(std::chrono::milliseconds limit) {
#if defined(_WIN32)
  (void)limit;
#else
  if (m_bridge != nullptr) m_bridge->SetTimeLimit(limit);
#endif
}

int32_t PluginLibrary::ProcessBlocks(KVEffect* instance, int32_t blocks,
                                     BlockRun<const double> inputs, BlockRun<double> outputs,
                                     int32_t reserved) const {
  if (instance == nullptr || blocks <= 0) return 0;
#if !defined(_WIN32)
  if (m_bridge != nullptr)
    return BridgedLibrary::ProcessBlocks(instance, blocks, inputs, outputs, reserved);
#endif
  const EffectHandle effect(instance);
  std::vector<PinBuffer> inputRecords(static_cast<size_t>(std::max(inputs.pins, 0)));
  std::vector<PinBuffer> outputRecords(static_cast<size_t>(std::max(outputs.pins, 0)));
  // One entry more than there are pins: each list ends in a null pointer, and data() is not null
  // even for zero pins.
  std::vector<PinBuffer*> inputPointers(inputRecords.size() + 1, nullptr);
  std::vector<PinBuffer*> outputPointers(outputRecords.size() + 1, nullptr);
  // One buffer serves all inputs without samples, as long as the longest of them: lengths 256 and
  // 1024 need 1024 zeros. Its address is taken only in the block loop, since resize may move it.
  std::vector<double> silence;
  for (size_t p = 0; p < inputRecords.size(); ++p) {
    if (inputs.samples[p] == nullptr)
      silence.resize(std::max(silence.size(), static_cast<size_t>(inputs.lengths[p])), 0.0);
    inputPointers[p] = &inputRecords[p];
  }
  std::vector<double> dropped;
  for (size_t p = 0; p < outputRecords.size(); ++p) {
    if (outputs.samples[p] == nullptr)
      dropped.resize(std::max(dropped.size(), static_cast<size_t>(outputs.lengths[p])));
    outputPointers[p] = &outputRecords[p];
  }
  int32_t done = 0;
  // Only the sample pointers move from block to block: at length 256, block 3 starts 768 samples
  // in. The product is taken in ptrdiff_t, as block 3000000 at length 1024 would overflow int32_t.
  for (int32_t b = 0; b < blocks; ++b) {
    // The framework's records are writable; a plug-in only reads its inputs through them.
    for (size_t p = 0; p < inputRecords.size(); ++p)
      inputRecords[p].samples = inputs.samples[p] != nullptr
                                    ? const_cast<double*>(inputs.samples[p]) +
                                          static_cast<ptrdiff_t>(b) * inputs.lengths[p]
                                    : silence.data();
    for (size_t p = 0; p < outputRecords.size(); ++p)
      outputRecords[p].samples =
          outputs.samples[p] != nullptr
              ? outputs.samples[p] + static_cast<ptrdiff_t>(b) * outputs.lengths[p]
              : dropped.data();
    // The comparison adds 1 for any non-zero answer, and a block answered with 0 does not stop the
    // ones after it.
    done += effect.Call<slot::Process>(inputPointers.data(), outputPointers.data(), reserved) != 0;
  }
  return done;
}

std::string PluginLibrary::PathBesideProgram(const std::string& baseName) {
#if defined(_WIN32)
  // The loader searches the program's own folder first.
  return baseName + ".dll";
#else
  return ProgramFolder() + baseName + ".so";
#endif
}

const PluginLibrary& PluginLibrary::Shared(const std::string& path) {
  static std::map<std::string, std::unique_ptr<PluginLibrary>> loaded;
  // The lookup inserts a null pointer for a new path. The key is the text of the path, so two
  // spellings of one file give two entries.
  std::unique_ptr<PluginLibrary>& library = loaded[path];
  if (!library) library = std::make_unique<PluginLibrary>(path);
  return *library;
}

std::string DefaultsName(const PluginLibrary& library) {
  if (library.defProps() == nullptr) return "";
  // Room to spare past the name and the record: a plug-in that writes beyond them (which
  // kvvalidate's name-bounds check judges) does not reach the caller's stack.
  char name[EFFECT_NAME_BYTES + 4] = {};
  int32_t value = 0;
  int32_t record[DEF_PROPS_RECORD_BYTES / 4 + 3] = {};
  library.defProps()(name, &value, record);
  // A name that fills all EFFECT_NAME_BYTES may have no terminator within them, so the length is
  // bounded here and the spare bytes stay out of the result.
  return std::string(name, strnlen(name, EFFECT_NAME_BYTES));
}
