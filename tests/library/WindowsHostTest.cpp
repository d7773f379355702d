// The DLL as a Windows host meets it: what its image leaves in the host's process, the
// version resource the host's file dialogs show, and a host whose callback pops its own
// arguments. The library comes in through LoadLibrary alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "abi/SubbandMixerIds.h"
#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"
#include "host/RecordingHost.h"
#include "host/ReferenceHost.h"
#include "host/Slots.h"
#include "tests/support/NamedCases.h"

namespace {

// The exception by which Windows programs name their threads for a debugger.
constexpr DWORD kThreadNamingException = 0x406D1388;

// The image headers of a loaded module.
const IMAGE_NT_HEADERS* NtHeaders(HMODULE module) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

// Both plug-in DLLs, built by the same rule: the file's base name and its description.
struct Dll {
  const char* name;
  const char* description;
};
const Dll kDlls[] = {{"SubbandMixer", SUBBANDMIXER_DESCRIPTION},
                     {"SubbandSplitter", SUBBANDSPLITTER_DESCRIPTION}};

class WindowsImage : public ::testing::TestWithParam<Dll> {};

TEST_P(WindowsImage, HasNoTlsDirectory) {
  PluginLibrary library(PluginLibrary::PathBesideProgram(GetParam().name));
  ASSERT_TRUE(library.loaded()) << library.error();
  const IMAGE_NT_HEADERS* headers = NtHeaders(static_cast<HMODULE>(library.nativeHandle()));
  ASSERT_EQ(headers->Signature, IMAGE_NT_SIGNATURE);
  const IMAGE_DATA_DIRECTORY& tls =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
  EXPECT_EQ(tls.VirtualAddress, 0u) << "the loader would run TLS callbacks on every thread";
  EXPECT_EQ(tls.Size, 0u);
}

LONG g_namingSeen = 0;

LONG CALLBACK CountThreadNaming(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode != kThreadNamingException)
    return EXCEPTION_CONTINUE_SEARCH;
  ++g_namingSeen;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// The way a host names a thread: the record a debugger reads, raised as a continuable
// exception.
void NameThisThread(const char* name) {
  const ULONG_PTR info[4] = {0x1000, reinterpret_cast<ULONG_PTR>(name), static_cast<ULONG_PTR>(-1),
                             0};
  RaiseException(kThreadNamingException, 0, 4, info);
}

DWORD WINAPI NameAThread(void*) {
  NameThisThread("worker");
  return 0;
}

// A host installs its vectored handler first of all; the DLL, loaded after it and with an
// instance alive, must not put a handler of its own in front that swallows the exception.
TEST(WindowsThreads, LeaveThreadNamingToTheHostsVectoredHandler) {
  void* handler = AddVectoredExceptionHandler(1, &CountThreadNaming);
  ASSERT_NE(handler, nullptr);
  g_namingSeen = 0;
  NameThisThread("before the DLL");
  EXPECT_EQ(g_namingSeen, 1) << "the host's handler is not in place";

  {
    PluginLibrary library(SubbandMixerLibraryPath());
    ASSERT_TRUE(library.loaded()) << library.error();
    ReferenceHost host(library, 1024, 48000);
    ASSERT_TRUE(host.created());
    NameThisThread("main");
    // A thread started while the DLL is loaded: its start and end pass the DLL's image too.
    HANDLE thread = CreateThread(nullptr, 0, &NameAThread, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(g_namingSeen, 3) << "a handler in front of the host's swallowed the exception";
  }
  NameThisThread("after the DLL");
  EXPECT_EQ(g_namingSeen, 4);
  EXPECT_NE(RemoveVectoredExceptionHandler(handler), 0u);
}

std::string QueryText(const std::vector<uint8_t>& block, const std::string& path) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), path.c_str(), &value, &length) || value == nullptr)
    return "<missing " + path + ">";
  return std::string(static_cast<const char*>(value));
}

TEST_P(WindowsImage, CarriesTheVersionResource) {
  const Dll& dll = GetParam();
  PluginLibrary library(PluginLibrary::PathBesideProgram(dll.name));
  ASSERT_TRUE(library.loaded()) << library.error();
  char path[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameA(static_cast<HMODULE>(library.nativeHandle()), path, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_NE(size, 0u) << "no version resource, error " << GetLastError();
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedLength = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedLength));
  ASSERT_GE(fixedLength, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  unsigned numbers[4] = {};
  ASSERT_EQ(std::sscanf(SUBBANDMIXER_VERSION, "%u.%u.%u.%u", &numbers[0], &numbers[1], &numbers[2],
                        &numbers[3]),
            4);
  const DWORD high = numbers[0] << 16 | numbers[1];
  const DWORD low = numbers[2] << 16 | numbers[3];
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  // The strings, in the language and code page that the translation table names.
  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  UINT translationLength = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &translationLength));
  ASSERT_GE(translationLength, sizeof(Translation));
  char table[32];
  std::snprintf(table, sizeof table, "\\StringFileInfo\\%04X%04X\\", translation->language,
                translation->codePage);
  EXPECT_EQ(QueryText(block, std::string(table) + "ProductName"), dll.name);
  EXPECT_EQ(QueryText(block, std::string(table) + "OriginalFilename"),
            std::string(dll.name) + ".dll");
  EXPECT_EQ(QueryText(block, std::string(table) + "FileVersion"), SUBBANDMIXER_VERSION);
  EXPECT_EQ(QueryText(block, std::string(table) + "ProductVersion"), SUBBANDMIXER_VERSION);
  EXPECT_EQ(QueryText(block, std::string(table) + "FileDescription"), dll.description);
}

INSTANTIATE_TEST_SUITE_P(BothHalves, WindowsImage, ::testing::ValuesIn(kDlls),
                         testsupport::CaseName());

// Where the arguments of each callback lay on the stack: the plug-in's stack pointer at
// each call, as an offset from the first call's. A plug-in that leaves its stack pointer
// where a stdcall callback put it drifts from one message to the next.
std::vector<intptr_t> g_argumentOffsets;

void RecordArguments(const void* firstArgument) {
  static uintptr_t first = 0;
  const auto at = reinterpret_cast<uintptr_t>(firstArgument);
  if (g_argumentOffsets.empty()) first = at;
  g_argumentOffsets.push_back(static_cast<intptr_t>(at - first));
}

int32_t KV_CDECL CdeclCallback(KVEffect* instance, int32_t message, int32_t param1,
                               intptr_t param2) {
  RecordArguments(&instance);
  return RecordingHost::Callback(instance, message, param1, param2);
}

// A host whose callback is stdcall: it pops its four arguments itself.
int32_t __attribute__((__stdcall__))
StdcallCallback(KVEffect* instance, int32_t message, int32_t param1, intptr_t param2) {
  RecordArguments(&instance);
  return RecordingHost::Callback(instance, message, param1, param2);
}

LoadEffectFunction g_loadEffect = nullptr;

// LoadEffect as each host calls it: the same arguments, the host's own callback.
KVEffect* KV_CDECL LoadWithCdeclCallback(HostCallback, uintptr_t hostData, uintptr_t hostContext) {
  return g_loadEffect(&CdeclCallback, hostData, hostContext);
}
KVEffect* KV_CDECL LoadWithStdcallCallback(HostCallback, uintptr_t hostData,
                                           uintptr_t hostContext) {
  return g_loadEffect(reinterpret_cast<HostCallback>(&StdcallCallback), hostData, hostContext);
}

struct Session {
  std::string messages;
  std::vector<double> output;
  std::string info;
};

// Every operation that sends messages, by slot: construction, registration, a rebuilding
// change with its pin announcement, the output handshake, blocks, texts, destruction.
Session Drive(ReferenceHost& host) {
  Session session;
  std::string why;
  EXPECT_TRUE(ConfigureBank(host, BankSettings{0, 3, 2, 0}, 512, &why)) << why;
  host.ChangeSampleRate(44100);
  host.Start();
  for (int block = 0; block < 4; ++block) {
    for (int32_t pin = 0; pin < host.InputPinCount(); ++pin)
      for (int32_t k = 0; k < host.InputBlockLength(pin); ++k)
        host.Input(pin)[k] = std::sin(0.01 * (k + 97 * block) * (pin + 1));
    EXPECT_EQ(host.Process(), 1);
    session.output.insert(session.output.end(), host.Output(),
                          host.Output() + host.OutputBlockLength());
  }
  host.Stop();
  // A result that comes back through the callback and out of the operation (message 129).
  host.recording().pins.pinRequestAnswer = 5;
  EXPECT_EQ(host.handle().Call<slot::OnInputPinCountRequest>(3, 7), 5);
  session.info = host.ReadText(PROP_INFO);
  session.messages = host.recording().Describe();
  return session;
}

TEST(WindowsHost, WhoseCallbackIsStdcallDrivesTheInstanceAsACdeclHostDoes) {
  PluginLibrary library(SubbandMixerLibraryPath());
  ASSERT_TRUE(library.loaded()) << library.error();
  g_loadEffect = library.loadEffect();

  Session cdeclHost, stdcallHost;
  std::vector<intptr_t> cdeclOffsets;
  {
    g_argumentOffsets.clear();
    ReferenceHost host(&LoadWithCdeclCallback, library.defProps(), 1024, 48000);
    ASSERT_TRUE(host.created());
    cdeclHost = Drive(host);
    cdeclOffsets = g_argumentOffsets;
  }
  {
    g_argumentOffsets.clear();
    ReferenceHost host(&LoadWithStdcallCallback, library.defProps(), 1024, 48000);
    ASSERT_TRUE(host.created());
    stdcallHost = Drive(host);
  }
  ASSERT_GT(cdeclOffsets.size(), 20u);
  EXPECT_EQ(g_argumentOffsets, cdeclOffsets) << "the stack pointer moved between messages";
  EXPECT_EQ(stdcallHost.messages, cdeclHost.messages);
  EXPECT_EQ(stdcallHost.info, cdeclHost.info);
  ASSERT_EQ(stdcallHost.output.size(), cdeclHost.output.size());
  ASSERT_FALSE(cdeclHost.output.empty());
  EXPECT_EQ(std::memcmp(stdcallHost.output.data(), cdeclHost.output.data(),
                        cdeclHost.output.size() * sizeof(double)),
            0);
  double energy = 0;
  for (double v : cdeclHost.output) energy += v * v;
  EXPECT_GT(energy, 0.0) << "the blocks carried no signal";
}

}  // namespace
