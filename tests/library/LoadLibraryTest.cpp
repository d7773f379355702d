// The plug-in library loaded the way a host loads it, in a process that has not touched it
// before: found by its file name beside the program, its two entry points resolved by
// name and, in the Windows DLL, by ordinal, and an instance created and destroyed through
// them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "abi/Exports.h"
#include "host/Slots.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace {

int32_t KV_CDECL AnswerSettings(KVEffect*, int32_t message, int32_t param1, intptr_t) {
  if (message == HOST_GET_SETTING) return param1 == 0 ? 1024 : 48000;
  return 0;
}

// Creates an instance through `loadEffect`, reads its name through slot 1 and destroys it
// through slot 0.
void CreateNameAndDestroy(LoadEffectFunction loadEffect, const char* how) {
  KVEffect* effect = loadEffect(&AnswerSettings, 0, 0);
  ASSERT_NE(effect, nullptr) << how;
  char name[13] = {};
  EffectHandle(effect).Call<slot::GetName>(name);
  EXPECT_STREQ(name, "SubbandMixer") << how;
  EXPECT_EQ(EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY),
            static_cast<void*>(effect))
      << how;
}

void ExpectDefaults(DefPropsFunction defProps, const char* how) {
  char name[13] = {};
  int32_t out = 0;
  int32_t record[5] = {0, 0, -1, 0, 0};
  defProps(name, &out, record);
  EXPECT_STREQ(name, "SubbandMixer") << how;
  EXPECT_EQ(out, 75) << how;
  EXPECT_EQ(record[0], 5) << how;
  EXPECT_EQ(record[2], -1) << how;
}

#if defined(_WIN32)

// An address from GetProcAddress as the function type it really has.
template <typename Fn>
Fn As(FARPROC address) {
  Fn function;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

TEST(Library, LoadsByNameAndResolvesItsEntryPointsByNameAndOrdinal) {
  ASSERT_EQ(GetModuleHandleA("SubbandMixer.dll"), nullptr) << "loaded before the test";
  HMODULE module = LoadLibraryA("SubbandMixer.dll");
  ASSERT_NE(module, nullptr) << "LoadLibrary failed, error " << GetLastError();

  FARPROC byName[2] = {GetProcAddress(module, LOAD_EFFECT_EXPORT),
                       GetProcAddress(module, DEF_PROPS_EXPORT)};
  FARPROC byOrdinal[2] = {GetProcAddress(module, MAKEINTRESOURCEA(1)),
                          GetProcAddress(module, MAKEINTRESOURCEA(2))};
  ASSERT_NE(byName[0], nullptr);
  ASSERT_NE(byName[1], nullptr);
  EXPECT_EQ(byOrdinal[0], byName[0]) << "ordinal 1 is not LoadEffect";
  EXPECT_EQ(byOrdinal[1], byName[1]) << "ordinal 2 is not KVDRUXDefProps";
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(3)), nullptr) << "a third ordinal";
  // The names are undecorated: no calling-convention suffix or prefix.
  EXPECT_EQ(GetProcAddress(module, "_LoadEffect"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "LoadEffect@12"), nullptr);

  CreateNameAndDestroy(As<LoadEffectFunction>(byOrdinal[0]), "by ordinal");
  CreateNameAndDestroy(As<LoadEffectFunction>(byName[0]), "by name");
  ExpectDefaults(As<DefPropsFunction>(byOrdinal[1]), "by ordinal");
  EXPECT_NE(FreeLibrary(module), 0);
}

#else

std::string BesideProgram(const char* file) {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string program(path, length > 0 ? static_cast<size_t>(length) : 0);
  return program.substr(0, program.rfind('/') + 1) + file;
}

TEST(Library, LoadsByPathAndResolvesItsEntryPointsByName) {
  const std::string path = BesideProgram("SubbandMixer.so");
  ASSERT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded before the test";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  void* loadEffect = dlsym(handle, LOAD_EFFECT_EXPORT);
  void* defProps = dlsym(handle, DEF_PROPS_EXPORT);
  ASSERT_NE(loadEffect, nullptr);
  ASSERT_NE(defProps, nullptr);
  CreateNameAndDestroy(reinterpret_cast<LoadEffectFunction>(loadEffect), "by name");
  ExpectDefaults(reinterpret_cast<DefPropsFunction>(defProps), "by name");
  EXPECT_EQ(dlclose(handle), 0);
}

#endif

}  // namespace
