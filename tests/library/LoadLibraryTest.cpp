// Each plug-in library (SubbandMixer and SubbandSplitter) loaded the way a host loads it,
// in a process that has not touched it before: found by its file name beside the program,
// its two entry points resolved by name and, in the Windows DLL, by ordinal, and an
// instance created and destroyed through them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "abi/Exports.h"
#include "host/ProgramPath.h"
#include "host/Slots.h"
#include "tests/support/NamedCases.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace {

// One library: its file name without extension, the 12 name characters it reports and
// the pin counts of its defaults.
struct LibraryCase {
  const char* name;
  const char* reportedName;
  int32_t inputPins;
  int32_t outputPins;
};

class Library : public ::testing::TestWithParam<LibraryCase> {};

int32_t KV_CDECL AnswerSettings(KVEffect*, int32_t message, int32_t param1, intptr_t) {
  if (message == HOST_GET_SETTING) return param1 == 0 ? 1024 : 48000;
  return 0;
}

// Creates an instance through `loadEffect`, reads its name through slot 1 and destroys it
// through slot 0.
void CreateNameAndDestroy(const LibraryCase& c, LoadEffectFunction loadEffect, const char* how) {
  KVEffect* effect = loadEffect(&AnswerSettings, 0, 0);
  ASSERT_NE(effect, nullptr) << how;
  char name[13] = {};
  EffectHandle(effect).Call<slot::GetName>(name);
  EXPECT_STREQ(name, c.reportedName) << how;
  EXPECT_EQ(EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY),
            static_cast<void*>(effect))
      << how;
}

void ExpectDefaults(const LibraryCase& c, DefPropsFunction defProps, const char* how) {
  char name[13] = {};
  int32_t out = 0;
  // The record by 32-bit word.
  constexpr int32_t kLeftAsItWas = 8;  // the one offset of the record the plug-in skips
  int32_t record[DEF_PROPS_RECORD_BYTES / 4] = {0, 0, -1, 0, 0};
  const auto at = [&](int32_t offset) { return record[offset / 4]; };
  defProps(name, &out, record);
  EXPECT_STREQ(name, c.reportedName) << how;
  EXPECT_EQ(out, 75) << how;
  EXPECT_EQ(at(DEF_PROPS_INPUT_PINS), c.inputPins) << how;
  EXPECT_EQ(at(DEF_PROPS_OUTPUT_PINS), c.outputPins) << how;
  EXPECT_EQ(at(kLeftAsItWas), -1) << how;
  EXPECT_EQ(at(DEF_PROPS_FIELD_12), 7) << how;
  EXPECT_EQ(at(DEF_PROPS_FIELD_16), 1) << how;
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

TEST_P(Library, LoadsByNameAndResolvesItsEntryPointsByNameAndOrdinal) {
  const LibraryCase& c = GetParam();
  const std::string file = std::string(c.name) + ".dll";
  ASSERT_EQ(GetModuleHandleA(file.c_str()), nullptr) << "loaded before the test";
  HMODULE module = LoadLibraryA(file.c_str());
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

  CreateNameAndDestroy(c, As<LoadEffectFunction>(byOrdinal[0]), "by ordinal");
  CreateNameAndDestroy(c, As<LoadEffectFunction>(byName[0]), "by name");
  ExpectDefaults(c, As<DefPropsFunction>(byOrdinal[1]), "by ordinal");
  EXPECT_NE(FreeLibrary(module), 0);
}

#else

std::string BesideProgram(const char* file) { return ProgramFolder() + file; }

TEST_P(Library, LoadsByPathAndResolvesItsEntryPointsByName) {
  const LibraryCase& c = GetParam();
  const std::string path = BesideProgram((std::string(c.name) + ".so").c_str());
  ASSERT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "loaded before the test";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  void* loadEffect = dlsym(handle, LOAD_EFFECT_EXPORT);
  void* defProps = dlsym(handle, DEF_PROPS_EXPORT);
  ASSERT_NE(loadEffect, nullptr);
  ASSERT_NE(defProps, nullptr);
  CreateNameAndDestroy(c, reinterpret_cast<LoadEffectFunction>(loadEffect), "by name");
  ExpectDefaults(c, reinterpret_cast<DefPropsFunction>(defProps), "by name");
  EXPECT_EQ(dlclose(handle), 0);
}

#endif

// The splitter's name is its library's cut to the 12 characters every name has.
INSTANTIATE_TEST_SUITE_P(BothHalves, Library,
                         ::testing::Values(LibraryCase{"SubbandMixer", "SubbandMixer", 5, 1},
                                           LibraryCase{"SubbandSplitter", "SubbandSplit", 1, 5}),
                         testsupport::CaseName());

}  // namespace
