// The effect base class: what the host holds of every instance.
//
// The host calls the 26 virtual operations by their position in the table and reads the
// base members by offset, so neither the order of the operations nor the members may
// change. Rules that keep the table the host's:
//  - exactly these 26 virtual operations, nothing else virtual;
//  - no two operations share a name (the host's compiler groups overloads in the table);
//  - slot 0 is one entry, the host compiler's scalar deleting destructor: one unsigned
//    flags argument (bit 0: release the memory), result the object. GCC's own virtual
//    destructor would take two slots, so the class has none and DeleteSelf plays its part.
// Member operations are `thiscall` in the 32-bit build (see CallingConventions.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/HostMessages.h"
#include "abi/Records.h"

// The plug-in's name as GetName and KVDRUXDefProps write it: exactly these many characters,
// no terminating NUL; the host's buffer holds at least as many.
inline constexpr int32_t EFFECT_NAME_BYTES = 12;

// Bit of DeleteSelf's flags that releases the object's memory after destroying it.
inline constexpr uint32_t DELETE_RELEASE_MEMORY = 1;

// Each operation ends with a tag saying when the host may call it, the same three words
// wherever an operation of the plug-in is declared (abi/, plugin/, engine/):
//   // any state     stopped or started, from LoadEffect until slot 0;
//   // stopped only  before Start, or after Stop;
//   // audio thread  while started, on the thread that processes blocks: Process, and Stop,
//                    which ends the started state. No heap work, lock or I/O in Process:
//                    what it calls is tagged audio thread, or any state and free of them.
// The host never calls two operations of one instance at once. Every buffer passed by
// address belongs to the host and is valid only during the call, unless a comment says
// otherwise.
class KVEffect {
 public:
  // slot 0: destroys the object and, when bit 0 of `flags` is set (DELETE_RELEASE_MEMORY),
  // releases its memory. Returns the object's address. The base releases nothing of its
  // own; the instance releases everything it owns.
  virtual void* DeleteSelf(uint32_t flags);  // any state
  // slot 1: writes the plug-in's name into `name` (the host's, at least EFFECT_NAME_BYTES).
  // Default: nothing.
  virtual void GetName(char* name);  // any state
  // slot 2: prepares block processing; the instance allocates here what Process needs.
  // Default: nothing.
  virtual void Start();  // stopped only
  // slot 3: processes one block. `inputs` and `outputs` hold one PinBuffer address per pin,
  // indexed by pin number; each block holds the pin's announced blockLength doubles, input
  // blocks to be read, output blocks to be written; `reserved` is ignored. No heap work,
  // lock or I/O. Default: 1, touches nothing.
  virtual int32_t Process(PinBuffer** inputs, PinBuffer** outputs,
                          int32_t reserved);  // audio thread
  // slot 4: ends block processing and releases what Start made. Default: nothing.
  virtual void Stop();  // audio thread
  // slot 5: writes the NUL-terminated name of pin `index` in `direction` (PinDirection)
  // into the host's `name`, at most LABEL_BYTES. Default: false, writes nothing.
  virtual bool GetPinName(int32_t index, int32_t direction, char* name);  // any state
  // slot 6: asks the host to keep the input pins as they are (HOST_KEEP_INPUT_PINS) and
  // returns its answer.
  virtual int32_t KeepInputPins();  // any state
  // slot 7: the same for the output pins (HOST_KEEP_OUTPUT_PINS).
  virtual int32_t KeepOutputPins();  // any state
  // slot 8: the host asks for `count` input pins. Default: passes both values on as
  // HOST_SET_INPUT_PIN_COUNT and returns the host's answer.
  virtual int32_t OnInputPinCountRequest(int32_t count, int32_t param);  // any state
  // slot 9: the same for output pins, as HOST_SET_OUTPUT_PIN_COUNT.
  virtual int32_t OnOutputPinCountRequest(int32_t count, int32_t param);  // any state
  // slot 10: sets property `propertyId` from the host's value at `value`, of the
  // descriptor's valueSize; `reserved` is ignored. A plug-in may drop changes that would
  // rebuild its processing while started. The value is the host's and the plug-in may write
  // it: a pin format it takes comes back marked valid (`valid` = 1), as an offer through
  // slot 22 does, so a host reads its record again after the call. Default: nothing.
  virtual void SetProperty(int32_t propertyId, void* value, int32_t reserved);  // any state
  // slot 11: writes property `propertyId` to the host's `destination`, at most the
  // descriptor's valueSize bytes. Default: 0, writes nothing.
  virtual int32_t GetProperty(int32_t propertyId, void* destination);  // any state
  // slot 12: fills the host's `format` with the format of pin `index` in `direction`.
  // Default: 0, writes nothing.
  virtual int32_t GetPinFormat(int32_t index, int32_t direction, PinFormat* format);  // any state
  // slots 13 to 18: held for the host, without meaning here. Defaults: 0, 0, 1, 1, -, -.
  virtual int32_t Reserved13();           // any state
  virtual int32_t Reserved14(int32_t a);  // any state
  virtual int32_t Reserved15(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                             int32_t g);             // any state
  virtual int32_t Reserved16(int32_t a, int32_t b);  // any state
  virtual void Reserved17();                         // any state
  virtual void Reserved18();                         // any state
  // slot 19: the host's sampling rate is now `rate` Hz; acted on only when `kind` is 1.
  virtual void OnSampleRateChanged(int32_t rate, int32_t kind);  // any state
  // slot 20: the host's frame length is now `length` samples; acted on only when `kind` is
  // 1.
  virtual void OnFrameLengthChanged(int32_t length, int32_t kind);  // any state
  // slot 21: held for the host. Default: nothing.
  virtual void Reserved21(int32_t a, int32_t b, int32_t c);  // any state
  // slot 22: the host offers `format` (its record) for pin `index` in `direction`; the
  // plug-in confirms what it takes with HOST_SET_OUTPUT_PIN_FORMAT. Default: 0.
  virtual int32_t OnPinFormatChange(int32_t direction, int32_t index,
                                    PinFormat* format);  // any state
  // slots 23 and 24: held for the host. Defaults: 0.
  virtual int32_t Reserved23(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                             int32_t g, int32_t h, int32_t i, int32_t j, int32_t k);  // any state
  virtual int32_t Reserved24(int32_t a, int32_t b, int32_t c, int32_t d);             // any state
  // slot 25: registers the properties with HOST_ADD_PROPERTY, one message per property; the
  // host copies each descriptor during its message. The value cells a choice list points to
  // stay the instance's, valid until slot 0. Default: nothing.
  virtual void RegisterProperties();  // any state

  HostCallback m_hostCallback;  // +4, every message goes through it
  uint8_t m_hostBytes[12];      // +8 … +19, the host's own: never written or read here
  uint8_t m_baseFlag;           // +20, 0
  uint8_t m_basePad[3];         // +21, alignment
  uintptr_t m_hostData;         // +24, LoadEffect's second argument, kept for the host
  int32_t m_baseReserved1;      // +28, 0
  int32_t m_baseReserved2;      // +32, 0
  uintptr_t m_hostContext;      // +36, LoadEffect's third argument, kept for the host
  int32_t m_baseKind;           // +40, 2

 protected:
  // Writes no member: the derived class's construction sets them in the order the host can
  // observe, and the host's own bytes are never written at all.
  KVEffect() = default;
  // Not virtual: destruction goes through DeleteSelf, the one slot-0 entry.
  ~KVEffect() = default;
  // Sends one message to the host and returns its answer.
  int32_t SendToHost(int32_t message, int32_t param1, intptr_t param2);  // any state
};

// The host reads the base members by offset: never reorder them.
#if defined(__i386__) || defined(_M_IX86)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(KVEffect, m_hostCallback) == 4, "the host reads the callback at 4");
static_assert(offsetof(KVEffect, m_hostBytes) == 8, "the host owns the bytes at 8 to 19");
static_assert(offsetof(KVEffect, m_baseFlag) == 20, "the host reads m_baseFlag at 20");
static_assert(offsetof(KVEffect, m_hostData) == 24, "the host reads m_hostData at 24");
static_assert(offsetof(KVEffect, m_baseReserved1) == 28, "the host reads offset 28");
static_assert(offsetof(KVEffect, m_baseReserved2) == 32, "the host reads offset 32");
static_assert(offsetof(KVEffect, m_hostContext) == 36, "the host reads m_hostContext at 36");
static_assert(offsetof(KVEffect, m_baseKind) == 40, "the host reads m_baseKind at 40");
static_assert(sizeof(KVEffect) == 44, "the base part of an effect is 44 bytes");
#pragma GCC diagnostic pop
#endif

// The number of virtual operations the host expects in the table.
inline constexpr int KV_EFFECT_SLOT_COUNT = 26;
