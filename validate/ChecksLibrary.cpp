// The library as a host first meets it: its exports, what the two entry points write, the
// table of operations, and instances made and destroyed many times over.
#include <cstring>

#include "validate/Check.h"
#include "validate/Session.h"
#include "watch/HeapWatch.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

constexpr uint8_t kGuard = 0xa5;
constexpr size_t kGuardBytes = 16;

int32_t KV_CDECL AnswerSettings(KVEffect*, int32_t message, int32_t param1, intptr_t) {
  if (message == HOST_GET_SETTING) return param1 == SETTING_FRAME_LENGTH ? 1024 : 48000;
  return 0;
}

// A buffer of `size` bytes with guard bytes before and after it.
struct Guarded {
  explicit Guarded(size_t size) : bytes(size + 2 * kGuardBytes, kGuard), size(size) {}
  uint8_t* data() { return bytes.data() + kGuardBytes; }
  // Bytes written outside the buffer, before (negative) or after it; 0 when none.
  int Stray() const {
    for (size_t i = 0; i < kGuardBytes; ++i) {
      if (bytes[kGuardBytes + size + kGuardBytes - 1 - i] != kGuard)
        return static_cast<int>(kGuardBytes - i);
    }
    for (size_t i = 0; i < kGuardBytes; ++i)
      if (bytes[i] != kGuard) return -static_cast<int>(kGuardBytes - i);
    return 0;
  }
  std::vector<uint8_t> bytes;
  size_t size;
};

std::string Printable(const uint8_t* bytes, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && bytes[i] != 0; ++i)
    out += bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '?';
  return out;
}

}  // namespace

void CheckExports(CheckContext& c) {
  if (!c.library.loaded()) {
    c.Fail(c.library.error());
    return;
  }
#if defined(_WIN32)
  auto module = static_cast<HMODULE>(c.library.nativeHandle());
  using Generic = void (*)();
  const auto byOrdinal1 = reinterpret_cast<Generic>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
  const auto byOrdinal2 = reinterpret_cast<Generic>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
  if (byOrdinal1 != reinterpret_cast<Generic>(c.library.loadEffect()))
    c.Fail(std::string("ordinal 1 is not ") + LOAD_EFFECT_EXPORT);
  if (byOrdinal2 != reinterpret_cast<Generic>(c.library.defProps()))
    c.Fail(std::string("ordinal 2 is not ") + DEF_PROPS_EXPORT);
  if (byOrdinal1 != nullptr) {
    // An instance made through the ordinal is as good as one made through the name.
    KVEffect* effect = reinterpret_cast<LoadEffectFunction>(byOrdinal1)(&AnswerSettings, 0, 0);
    if (effect == nullptr)
      c.Fail("LoadEffect by ordinal gave no instance");
    else
      EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
  }
#endif
  KVEffect* effect = c.library.loadEffect()(&AnswerSettings, 0, 0);
  if (effect == nullptr) {
    c.Fail("LoadEffect by name gave no instance");
    return;
  }
  const EffectHandle handle(effect);
  if (handle.Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY) != static_cast<void*>(effect))
    c.Fail("slot 0 did not return the instance's address");
}

void CheckNameBounds(CheckContext& c) {
  // The defaults export: 12 name bytes, one value, and the 20-byte record.
  Guarded name(EFFECT_NAME_BYTES), out(sizeof(int32_t)), record(DEF_PROPS_RECORD_BYTES);
  c.library.defProps()(reinterpret_cast<char*>(name.data()), reinterpret_cast<int32_t*>(out.data()),
                       record.data());
  if (int stray = name.Stray(); stray != 0)
    c.Fail(std::string(DEF_PROPS_EXPORT) + " wrote " + std::to_string(stray < 0 ? -stray : stray) +
           " byte(s) " + (stray < 0 ? "before" : "past") + " its 12 name bytes");
  if (out.Stray() != 0) c.Fail(std::string(DEF_PROPS_EXPORT) + " wrote around its value");
  if (record.Stray() != 0)
    c.Fail(std::string(DEF_PROPS_EXPORT) + " wrote outside the first 20 bytes of its record");
  if (name.data()[0] == kGuard || name.data()[0] == 0)
    c.Fail(std::string(DEF_PROPS_EXPORT) + " wrote no name");
  const std::string defaultsName = Printable(name.data(), EFFECT_NAME_BYTES);

  // GetName through slot 1 with the same guards.
  KVEffect* effect = c.library.loadEffect()(&AnswerSettings, 0, 0);
  if (effect == nullptr) {
    c.Fail("LoadEffect gave no instance");
    return;
  }
  const EffectHandle handle(effect);
  Guarded slotName(EFFECT_NAME_BYTES);
  handle.Call<slot::GetName>(reinterpret_cast<char*>(slotName.data()));
  if (int stray = slotName.Stray(); stray != 0)
    c.Fail("GetName wrote " + std::to_string(stray < 0 ? -stray : stray) + " byte(s) " +
           (stray < 0 ? "before" : "past") + " its 12 bytes");
  const std::string instanceName = Printable(slotName.data(), EFFECT_NAME_BYTES);
  if (instanceName != defaultsName) {
    c.Fail("GetName gives \"" + instanceName + "\", " + DEF_PROPS_EXPORT + " \"" + defaultsName +
           "\"");
    return;  // the table may not be the framework's: nothing more is called on it
  }
  handle.Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);

  // Pin names: NUL-terminated within their LABEL_BYTES, for every announced pin.
  Session session(c.library, 1024, 48000);
  if (!session.created()) return;
  for (int direction : {PIN_INPUT, PIN_OUTPUT}) {
    const auto& pins = direction == PIN_INPUT ? session.inputLengths() : session.outputLengths();
    for (size_t p = 0; p < pins.size(); ++p) {
      Guarded pinName(LABEL_BYTES);
      session.effect().Call<slot::GetPinName>(static_cast<int32_t>(p), direction,
                                              reinterpret_cast<char*>(pinName.data()));
      const char* which = direction == PIN_INPUT ? "input" : "output";
      if (pinName.Stray() != 0)
        c.Fail(std::string(which) + " pin " + std::to_string(p) + ": its name runs past " +
               std::to_string(LABEL_BYTES) + " bytes");
      else if (std::memchr(pinName.data(), 0, LABEL_BYTES) == nullptr &&
               std::memchr(pinName.data(), kGuard, LABEL_BYTES) == nullptr)
        c.Fail(std::string(which) + " pin " + std::to_string(p) + ": its name has no terminator");
    }
  }
}

// Each slot answered as the framework defines it, called through the table by position:
// a table laid out in another order answers with another slot's behaviour.
void CheckSlots(CheckContext& c) {
  // Slot 1 first, on an instance that nothing else has called: a table laid out in another
  // order would turn every later call into another operation with the wrong arguments.
  const std::string defaultsName = DefaultsName(c.library);
  KVEffect* bare = c.library.loadEffect()(&AnswerSettings, 0, 0);
  if (bare == nullptr) {
    c.Fail("LoadEffect gave no instance");
    return;
  }
  char name[EFFECT_NAME_BYTES + 1] = {};
  EffectHandle(bare).Call<slot::GetName>(name);
  if (std::string(name, strnlen(name, EFFECT_NAME_BYTES)) != defaultsName) {
    c.Fail("slot 1 (GetName) did not write the plug-in's name \"" + defaultsName +
           "\": the table is not in the framework's order");
    return;  // the instance is not destroyed: slot 0 may be anything now
  }
  EffectHandle(bare).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);

  Session session(c.library, 1024, 48000);
  if (!session.created()) {
    c.Fail("LoadEffect gave no instance");
    return;
  }
  const EffectHandle& h = session.effect();

  const int64_t before = session.messageCount();
  session.RegisterProperties();
  for (const std::string& p : session.TakeProblems()) c.Fail("slot 25 (RegisterProperties): " + p);
  if (session.properties().empty() && session.messageCount() != before)
    c.Fail("slot 25 (RegisterProperties) sent messages but registered no property");

  // Slots 6 and 7 ask the host to keep the pins; what the host answers comes back.
  if (h.Call<slot::KeepInputPins>() != 1) c.Fail("slot 6 (KeepInputPins) lost the host's answer");
  if (h.Call<slot::KeepOutputPins>() != 1) c.Fail("slot 7 (KeepOutputPins) lost the host's answer");

  // Slot 12 fills a pin format; slot 5 names a pin with a terminated text.
  if (!session.inputLengths().empty() || !session.outputLengths().empty()) {
    const int32_t direction = session.outputLengths().empty() ? PIN_INPUT : PIN_OUTPUT;
    PinFormat format{};
    format.valid = 0xee;
    h.Call<slot::GetPinFormat>(0, direction, &format);
    if (format.valid != 1) c.Fail("slot 12 (GetPinFormat) did not fill a valid pin format");
    char pinName[LABEL_BYTES];
    std::memset(pinName, 0x7f, sizeof pinName);
    h.Call<slot::GetPinName>(0, direction, pinName);
    if (std::memchr(pinName, 0, sizeof pinName) == nullptr)
      c.Fail("slot 5 (GetPinName) wrote no terminated name for pin 0");
  }

  // A property read through slot 11 comes back as slot 10 set it.
  for (const Property& p : session.properties()) {
    if (p.descriptor.editable == 0 || p.descriptor.valueKind != VALUE_INT || p.choices.size() < 2)
      continue;
    const int32_t current = session.GetInt(p.descriptor.propertyId);
    const int32_t other = p.choices[0] == current ? p.choices[1] : p.choices[0];
    session.SetInt(p.descriptor.propertyId, other);
    if (session.GetInt(p.descriptor.propertyId) != other)
      c.Fail("slot 11 (GetProperty) does not give back what slot 10 (SetProperty) set");
    break;
  }
  // Start, Process and Stop through slots 2, 3 and 4: a block is processed in bounds.
  session.Start();
  const ProcessOutcome o = session.Process(1);
  session.Stop();
  for (const std::string& f : o.faults) c.Fail("slot 3 (Process): " + f);
}

void CheckLifecycle(CheckContext& c) {
  HeapWatch watch(c.library);
  constexpr int kInstances = 1000;
  auto cycle = [&](int count) {
    for (int i = 0; i < count; ++i) {
      KVEffect* effect = c.library.loadEffect()(&AnswerSettings, 0, 0);
      if (effect == nullptr) {
        c.Fail("LoadEffect gave no instance at round " + std::to_string(i));
        return;
      }
      EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
    }
  };
  // A first round settles whatever the library makes once per process.
  cycle(10);
  if (!watch.available()) {
    c.Fail("cannot see the library's heap calls: " + watch.why());
    return;
  }
  watch.Begin();
  cycle(kInstances);
  const HeapCalls calls = watch.End();
  const int64_t kept = calls.allocations - calls.releases;
  if (kept != 0)
    c.Fail(std::to_string(kInstances) + " instances made and destroyed keep " +
           std::to_string(kept) + " heap block(s) (" + std::to_string(calls.allocations) +
           " allocations, " + std::to_string(calls.releases) + " releases)");
}
