// kvbridge: loads one plug-in DLL and serves the generic host's operations on it over its
// standard input and output (see host/bridge/BridgeWire.h), so that a host in another process, a
// Linux one under Wine included, drives the real DLL:
//   wine kvbridge.exe Z:\path\to\Plugin.dll [<the host's Unix process id>]
// It knows no plug-in in particular: instances are called by slot, records cross as the
// framework defines them.
//
// It ends with its host. The end of its input says so when it waits for frames, but not
// while a plug-in's call never returns; so, given the host's Unix process id, a watcher
// thread ends the process once that host is gone, whatever the plug-in does. A crash in the
// plug-in is reported to the host as one frame, and the process ends at once: no debugger
// is started and no crash dump written.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "host/PluginLibrary.h"
#include "host/Slots.h"
#include "host/bridge/BridgeWire.h"

namespace {

using bridge::Channel;
using bridge::FrameKind;
using bridge::Reader;
using bridge::Writer;

// Bytes that an operation writing into a buffer of unknown size has not touched keep this.
constexpr uint8_t kUntouched = 0xA5;

// An instance and what its Process gets, kept from one call to the next.
struct Instance {
  EffectHandle handle;
  std::vector<uint32_t> inputLengths, outputLengths;
  std::vector<PinBuffer> inputRecords, outputRecords;
  std::vector<PinBuffer*> inputPointers, outputPointers;
};

Channel* g_channel = nullptr;
HANDLE g_output = nullptr;
const PluginLibrary* g_library = nullptr;
std::map<uint32_t, Instance> g_instances;

uint32_t IdOf(KVEffect* effect) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(effect));
}

std::vector<uint8_t> ServeUntil(FrameKind awaited);

// The plug-in's messages go to the host, and the host's answer comes back into the call.
int32_t KV_CDECL ForwardMessage(KVEffect* instance, int32_t message, int32_t param1,
                                intptr_t param2) {
  // An instance still in LoadEffect is called by its messages' address: the host may call
  // it back while it handles them.
  if (instance != nullptr && g_instances.find(IdOf(instance)) == g_instances.end())
    g_instances[IdOf(instance)].handle = EffectHandle(instance);
  Writer frame(bridge::FRAME_MESSAGE);
  frame.Value(IdOf(instance));
  frame.Value(message);
  frame.Value(param1);
  const bridge::Param2 kind = bridge::Param2Of(message);
  if (kind == bridge::Param2::VALUE) {
    frame.Value(static_cast<int64_t>(param2));
  } else {
    frame.Value(static_cast<uint8_t>(param2 != 0));
    if (param2 != 0 && kind == bridge::Param2::PIN_FORMAT)
      frame.Put(reinterpret_cast<const PinFormat*>(param2), sizeof(PinFormat));
    if (param2 != 0 && kind == bridge::Param2::PROPERTY_DESCRIPTOR)
      bridge::PutDescriptor(frame, *reinterpret_cast<const PropertyDescriptor*>(param2));
  }
  if (!g_channel->Send(frame)) return 0;
  const std::vector<uint8_t> answer = ServeUntil(bridge::FRAME_ANSWER);
  Reader in(answer);
  const int32_t result = in.Value<int32_t>();
  if (param2 != 0 && kind == bridge::Param2::PIN_FORMAT) {
    PinFormat format;
    in.Get(&format, sizeof format);
    if (in.ok()) *reinterpret_cast<PinFormat*>(param2) = format;
  }
  return result;
}

// The prefix of `buffer` that the operation wrote.
void PutWritten(Writer& out, const std::vector<uint8_t>& buffer) {
  size_t written = buffer.size();
  while (written > 0 && buffer[written - 1] == kUntouched) --written;
  out.Value(static_cast<uint32_t>(written));
  out.Put(buffer.data(), written);
}

// The shared blocks: the file the host made, mapped here.
uint8_t* g_blocks = nullptr;
uint64_t g_blocksSize = 0;

// What Windows says of `error`, in one line: "the system cannot find the path specified
// (Windows error 3)".
const char* ExceptionName(DWORD code);

std::string ErrorText(DWORD error) {
  // Wine leaves the status of a call that a signal interrupted as the error: an exception code.
  if ((error & 0xC0000000u) == 0xC0000000u) {
    char text[96];
    std::snprintf(text, sizeof text, "%s (exception 0x%08lx)", ExceptionName(error),
                  static_cast<unsigned long>(error));
    return text;
  }
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 text, sizeof text, nullptr);
  std::string said = text;
  while (!said.empty() &&
         (said.back() == '\n' || said.back() == '\r' || said.back() == '.' || said.back() == ' '))
    said.pop_back();
  if (!said.empty()) said[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(said[0])));
  return said + (said.empty() ? "" : " ") + "(Windows error " + std::to_string(error) + ")";
}

// Maps the file named in `in` as the shared blocks, in place of the one before; false, with
// what failed in *why, when it cannot.
bool MapBlocks(Reader& in, std::string* why) {
  const std::string path = in.Text();
  const uint64_t size = in.Value<uint64_t>();
  if (!in.ok() || size == 0 || size > SIZE_MAX) {
    *why = "the host's request is malformed";
    return false;
  }
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = "cannot open " + path + ": " + ErrorText(GetLastError());
    return false;
  }
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                      static_cast<DWORD>(size), nullptr);
  void* view =
      mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size) : nullptr;
  if (view == nullptr) *why = "cannot map " + path + ": " + ErrorText(GetLastError());
  // The view keeps the mapping, and the mapping the file.
  if (mapping != nullptr) CloseHandle(mapping);
  CloseHandle(file);
  if (view == nullptr) return false;
  if (g_blocks != nullptr) UnmapViewOfFile(g_blocks);
  g_blocks = static_cast<uint8_t*>(view);
  g_blocksSize = size;
  return true;
}

// One side's pins of a PROCESS_BLOCKS frame: each pin's length and first block, pointing
// into the shared blocks. False when a pin's blocks would reach past them.
bool ReadPins(Reader& in, uint32_t blocks, std::vector<uint32_t>* lengths,
              std::vector<PinBuffer>* records, std::vector<PinBuffer*>* pointers) {
  const uint32_t count = in.Value<uint32_t>();
  if (!in.ok() || count > static_cast<uint32_t>(HOST_MAX_PINS)) return false;
  lengths->resize(count);
  records->resize(count);
  pointers->assign(count > 0 ? count : 1, nullptr);
  for (uint32_t p = 0; p < count; ++p) {
    const uint32_t length = in.Value<uint32_t>();
    const uint64_t offset = in.Value<uint64_t>();
    const uint64_t bytes = uint64_t{length} * blocks * sizeof(double);
    if (!in.ok() || offset > g_blocksSize || bytes > g_blocksSize - offset) return false;
    (*lengths)[p] = length;
    (*records)[p].samples = reinterpret_cast<double*>(g_blocks + offset);
    (*pointers)[p] = &(*records)[p];
  }
  return true;
}

// Process on each of the blocks the frame names, in order, the pins moving on by their
// lengths from one block to the next.
int64_t ProcessBlocks(Instance& instance, Reader& in) {
  const int32_t reserved = in.Value<int32_t>();
  const uint32_t blocks = in.Value<uint32_t>();
  if (!in.ok() || g_blocks == nullptr ||
      !ReadPins(in, blocks, &instance.inputLengths, &instance.inputRecords,
                &instance.inputPointers) ||
      !ReadPins(in, blocks, &instance.outputLengths, &instance.outputRecords,
                &instance.outputPointers))
    return 0;
  int64_t done = 0;
  for (uint32_t b = 0; b < blocks; ++b) {
    if (b > 0) {
      for (size_t p = 0; p < instance.inputRecords.size(); ++p)
        instance.inputRecords[p].samples += instance.inputLengths[p];
      for (size_t p = 0; p < instance.outputRecords.size(); ++p)
        instance.outputRecords[p].samples += instance.outputLengths[p];
    }
    done += instance.handle.Call<slot::Process>(instance.inputPointers.data(),
                                                instance.outputPointers.data(), reserved) != 0;
  }
  return done;
}

// Calls slot S, whose arguments are integers, with those in `in`; its result.
template <typename S, typename... Ints>
int64_t CallWithInts(const EffectHandle& h, Reader& in, std::tuple<Ints...>*) {
  // Braced, so that the arguments are read in order.
  const std::tuple<Ints...> args{in.Value<Ints>()...};
  if constexpr (std::is_void_v<typename S::Result>) {
    std::apply([&h](Ints... values) { h.Call<S>(values...); }, args);
    return 0;
  } else {
    return std::apply([&h](Ints... values) { return static_cast<int64_t>(h.Call<S>(values...)); },
                      args);
  }
}

// Calls slot `index` of `instance` with the arguments in `in`; what it wrote goes to `out`.
// The slots that move records or buffers are written out here; every other one is made
// from the slot table.
int64_t CallSlot(uint32_t id, Instance& instance, int32_t index, Reader& in, Writer& out) {
  const EffectHandle& h = instance.handle;
  auto arg = [&in] { return in.Value<int32_t>(); };
  switch (index) {
    case slot::DeleteSelf::index: {
      const uint32_t flags = in.Value<uint32_t>();
      void* result = h.Call<slot::DeleteSelf>(flags);
      g_instances.erase(id);
      return result != nullptr;
    }
    case slot::GetName::index: {
      char name[EFFECT_NAME_BYTES];
      in.Get(name, sizeof name);
      h.Call<slot::GetName>(name);
      out.Put(name, sizeof name);
      return 0;
    }
    case slot::GetPinName::index: {
      const int32_t pin = arg(), direction = arg();
      std::vector<uint8_t> name(bridge::UNSIZED_BUFFER_BYTES, kUntouched);
      const bool result =
          h.Call<slot::GetPinName>(pin, direction, reinterpret_cast<char*>(name.data()));
      PutWritten(out, name);
      return result;
    }
    case slot::SetProperty::index: {
      // The host's value, in a buffer no smaller than an unsized one, so that a plug-in
      // reading more than the descriptor names reads zeros; what it left there goes back.
      const int32_t property = arg(), reserved = arg();
      const uint32_t size = in.Value<uint32_t>();
      std::vector<uint8_t> value(std::max<size_t>(size, bridge::UNSIZED_BUFFER_BYTES), 0);
      in.Get(value.data(), size);
      h.Call<slot::SetProperty>(property, static_cast<void*>(value.data()), reserved);
      out.Value(size);
      out.Put(value.data(), size);
      return 0;
    }
    case slot::GetProperty::index: {
      const int32_t property = arg();
      const uint32_t size = in.Value<uint32_t>();
      std::vector<uint8_t> value(size > 0 ? size : bridge::UNSIZED_BUFFER_BYTES, kUntouched);
      if (size > 0) in.Get(value.data(), size);
      const int32_t result = h.Call<slot::GetProperty>(property, static_cast<void*>(value.data()));
      if (size > 0) {
        out.Value(size);
        out.Put(value.data(), size);
      } else {
        PutWritten(out, value);
      }
      return result;
    }
    case slot::GetPinFormat::index: {
      const int32_t pin = arg(), direction = arg();
      PinFormat format;
      in.Get(&format, sizeof format);
      const int32_t result = h.Call<slot::GetPinFormat>(pin, direction, &format);
      out.Put(&format, sizeof format);
      return result;
    }
    case slot::OnPinFormatChange::index: {
      const int32_t direction = arg(), pin = arg();
      PinFormat format;
      in.Get(&format, sizeof format);
      const int32_t result = h.Call<slot::OnPinFormatChange>(direction, pin, &format);
      out.Put(&format, sizeof format);
      return result;
    }
    default: {
      int64_t result = 0;
      slot::ForEach([&]<typename S>() {
        if constexpr (S::integersOnly)
          if (S::index == index)
            result = CallWithInts<S>(h, in, static_cast<typename S::Arguments*>(nullptr));
      });
      return result;
    }
  }
}

void Serve(FrameKind kind, Reader& in) {
  switch (kind) {
    case bridge::FRAME_LOAD_EFFECT: {
      KVEffect* effect = g_library->loadEffect()(&ForwardMessage, 0, 0);
      Writer out(bridge::FRAME_RETURN);
      out.Value<int64_t>(0);
      out.Value(IdOf(effect));
      if (effect != nullptr) {
        g_instances[IdOf(effect)].handle = EffectHandle(effect);
        out.Value(effect->m_baseFlag);
        out.Value(effect->m_baseReserved1);
        out.Value(effect->m_baseReserved2);
        out.Value(effect->m_baseKind);
      }
      g_channel->Send(out);
      return;
    }
    case bridge::FRAME_DEF_PROPS: {
      char name[EFFECT_NAME_BYTES];
      in.Get(name, sizeof name);
      int32_t value = in.Value<int32_t>();
      const bool hasRecord = in.Value<uint8_t>() != 0;
      uint8_t record[DEF_PROPS_RECORD_BYTES];
      in.Get(record, sizeof record);
      g_library->defProps()(name, &value, hasRecord ? record : nullptr);
      Writer out(bridge::FRAME_RETURN);
      out.Value<int64_t>(0);
      out.Put(name, sizeof name);
      out.Value(value);
      out.Put(record, sizeof record);
      g_channel->Send(out);
      return;
    }
    case bridge::FRAME_MAP_BLOCKS: {
      Writer out(bridge::FRAME_RETURN);
      std::string why;
      const bool mapped = MapBlocks(in, &why);
      out.Value<int64_t>(mapped ? 1 : 0);
      if (!mapped) out.Text(why);
      g_channel->Send(out);
      return;
    }
    case bridge::FRAME_PROCESS_BLOCKS: {
      const uint32_t id = in.Value<uint32_t>();
      Writer out(bridge::FRAME_RETURN);
      auto found = g_instances.find(id);
      out.Value<int64_t>(found != g_instances.end() ? ProcessBlocks(found->second, in) : 0);
      g_channel->Send(out);
      return;
    }
    case bridge::FRAME_CALL: {
      const uint32_t id = in.Value<uint32_t>();
      const int32_t index = in.Value<int32_t>();
      Writer out(bridge::FRAME_RETURN);
      out.Value<int64_t>(0);  // the result, once known
      auto found = g_instances.find(id);
      if (found != g_instances.end())
        out.Patch<int64_t>(0, CallSlot(id, found->second, index, in, out));
      g_channel->Send(out);
      return;
    }
    default:
      return;
  }
}

// Serves the host's requests until the frame `awaited` arrives; returns its payload.
std::vector<uint8_t> ServeUntil(FrameKind awaited) {
  std::vector<uint8_t> payload;
  FrameKind kind;
  while (g_channel->Receive(&kind, &payload)) {
    if (kind == awaited) return payload;
    if (kind == bridge::FRAME_QUIT) break;
    Reader in(payload);
    Serve(kind, in);
  }
  if (g_channel->failure() != 0) {
    // Not the host's end: said on the error stream, which the host keeps, with a status of
    // its own, so that the host can tell what ended the bridge.
    std::fprintf(stderr,
                 "kvbridge: its pipe to the host failed with %s: a signal or a fault "
                 "interrupted the bridge\n",
                 ErrorText(g_channel->failure()).c_str());
    std::fflush(stderr);
    std::exit(bridge::BRIDGE_EXIT_INTERRUPTED);
  }
  // The host is gone: nothing more will be asked.
  std::exit(0);
}

// What a Windows exception code means, for the exceptions a plug-in is likely to raise.
const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "access violation";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW:
      return "integer overflow";
    case EXCEPTION_STACK_OVERFLOW:
      return "stack overflow";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
      return "floating-point exception";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return "misaligned access";
    case EXCEPTION_IN_PAGE_ERROR:
      return "page not readable";
    default:
      return "unhandled exception";
  }
}

// Tells the host that the plug-in crashed, and how, then ends the process. Built on the
// stack and written directly: after a crash the heap may be what broke.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  const auto address = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
  char path[MAX_PATH] = "";
  char where[MAX_PATH + 16];
  HMODULE module = nullptr;
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(record.ExceptionAddress), &module) &&
      GetModuleFileNameA(module, path, sizeof path) > 0) {
    const char* name = std::strrchr(path, '\\');
    std::snprintf(where, sizeof where, "%s+0x%lx", name != nullptr ? name + 1 : path,
                  static_cast<unsigned long>(address - reinterpret_cast<uintptr_t>(module)));
  } else {
    std::snprintf(where, sizeof where, "0x%lx", static_cast<unsigned long>(address));
  }
  char text[512];
  const int length = std::snprintf(text, sizeof text, "%s (exception 0x%08lx) at %s",
                                   ExceptionName(record.ExceptionCode),
                                   static_cast<unsigned long>(record.ExceptionCode), where);
  const uint32_t textSize = length > 0 ? static_cast<uint32_t>(length) : 0;
  uint8_t frame[12 + sizeof text];
  const uint32_t header[3] = {bridge::FRAME_CRASHED, 4 + textSize, textSize};
  std::memcpy(frame, header, sizeof header);
  std::memcpy(frame + sizeof header, text, textSize);
  DWORD written = 0;
  WriteFile(g_output, frame, static_cast<DWORD>(sizeof header + textSize), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), record.ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// The start time of the Unix process `pid` (in clock ticks after boot), from Wine's view
// of the Unix file system (drive Z: is its root); 0 when it has ended or cannot be read.
// The start time tells a process from a later one that was given the same id.
unsigned long long UnixProcessStart(unsigned long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "Z:\\proc\\%lu\\stat", pid);
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  char stat[1024];
  DWORD got = 0;
  const bool read = ReadFile(file, stat, sizeof stat - 1, &got, nullptr);
  CloseHandle(file);
  if (!read) return 0;
  stat[got] = '\0';
  // "pid (name) state ppid …", the start time 22nd; the name may hold spaces and
  // parentheses, so the fields are counted after the last parenthesis.
  const char* close = std::strrchr(stat, ')');
  char state = 0;
  unsigned long long start = 0;
  if (close == nullptr ||
      std::sscanf(close + 1,
                  " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s "
                  "%*s %*s %*s %llu",
                  &state, &start) != 2)
    return 0;
  // A host that has ended but not been collected yet is gone all the same.
  return state == 'Z' || state == 'X' ? 0 : start;
}

unsigned long g_host = 0;

// Ends this process once the host that started it is gone.
DWORD WINAPI WatchHost(void*) {
  const unsigned long long start = UnixProcessStart(g_host);
  if (start == 0) return 0;
  for (;;) {
    Sleep(250);
    if (UnixProcessStart(g_host) != start) TerminateProcess(GetCurrentProcess(), 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(&ReportCrash);
  // The frames keep standard output's handle to themselves: whatever is printed from here
  // on goes to the error stream, never between the frames.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                  &output, 0, FALSE, DUPLICATE_SAME_ACCESS);
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  _dup2(_fileno(stderr), _fileno(stdout));
  Channel channel(reinterpret_cast<intptr_t>(input), reinterpret_cast<intptr_t>(output));
  g_channel = &channel;
  g_output = output;

  Writer ready(bridge::FRAME_READY);
  if (argc != 2 && argc != 3) {
    ready.Value<int32_t>(0);
    ready.Text("usage: kvbridge <plug-in DLL> [<the host's Unix process id>]");
    channel.Send(ready);
    return 2;
  }
  if (argc == 3) {
    g_host = std::strtoul(argv[2], nullptr, 10);
    CloseHandle(CreateThread(nullptr, 0, &WatchHost, nullptr, 0, nullptr));
  }
  PluginLibrary library(argv[1]);
  ready.Value<int32_t>(library.loaded() ? 1 : 0);
  ready.Text(library.error());
  channel.Send(ready);
  if (!library.loaded()) return 1;
  g_library = &library;
  ServeUntil(bridge::FRAME_QUIT);
  return 0;
}
