// The reference host's hold on one effect instance: it creates the instance through the
// library's LoadEffect, plays the host's side of every message (through RecordingHost,
// whose log and PinPicture stay readable), calls the instance only by slot, keeps the
// registered property descriptors, re-reads every property that the instance names in a
// refresh notice, owns the guarded pin blocks handed to Process (GuardedPins, following
// the picture) and, given a heap counter, counts the heap calls made while Process runs.
// It knows no plug-in in particular.
//
// Refresh notices are answered as a host's panel would answer them: after the operation
// that sent them has returned (never from inside the callback, where the instance may be
// half-way through a change), each named property is read once with GetProperty.
//
// One thread at a time, like the instance itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "abi/KVEffect.h"
#include "host/GuardedBlock.h"
#include "host/HeapCalls.h"
#include "host/PluginLibrary.h"
#include "host/RecordingHost.h"
#include "host/Slots.h"

class ReferenceHost {
 public:
  // Creates an instance with the host's `frameLength` and `sampleRate` as its settings.
  // created() tells whether LoadEffect gave one. The host's picture of the pins starts
  // from what KVDRUXDefProps reports (input and output pin counts) and GetPinFormat
  // answers (formats); the instance's announcements replace it. The library (and
  // `heapCounter`, when given) must outlive the host; with a counter, every Process is
  // bracketed by its Begin and End.
  ReferenceHost(const PluginLibrary& library, int32_t frameLength, int32_t sampleRate,
                HeapCallCounter* heapCounter = nullptr);
  // The same with the two entry points given directly (an effect linked into the program).
  ReferenceHost(LoadEffectFunction loadEffect, DefPropsFunction defProps, int32_t frameLength,
                int32_t sampleRate, HeapCallCounter* heapCounter = nullptr);
  // Stops a started instance, then destroys it through slot 0.
  ~ReferenceHost();
  ReferenceHost(const ReferenceHost&) = delete;
  ReferenceHost& operator=(const ReferenceHost&) = delete;

  bool created() const { return static_cast<bool>(m_effect); }
  KVEffect* effect() const { return m_effect.get(); }
  const EffectHandle& handle() const { return m_effect; }
  // The callback's side: every message, the settings it answers, the pins as announced.
  RecordingHost& recording() { return m_recording; }
  const RecordingHost& recording() const { return m_recording; }

  // --- the instance's operations, by slot ---
  std::string Name();  // slot 1
  void Start();        // slot 2
  int32_t Process();   // slot 3, with the host's blocks
  void Stop();         // slot 4
  bool PinName(int32_t index, int32_t direction, std::string* name);  // slot 5
  void SetProperty(int32_t propertyId, void* value);                  // slot 10
  void SetInt(int32_t propertyId, int32_t value) { SetProperty(propertyId, &value); }
  void SetByte(int32_t propertyId, uint8_t value) { SetProperty(propertyId, &value); }
  // slot 11 into a zeroed buffer of `size` bytes; the result goes to `result` when given.
  std::vector<uint8_t> GetProperty(int32_t propertyId, size_t size, int32_t* result = nullptr);
  int32_t GetPinFormat(int32_t index, int32_t direction, PinFormat* format);  // slot 12
  // The host's own changes: its answers follow, then the instance is told (slots 19 and 20,
  // kind 1). A new frame length is also the new length of the host's standard streams,
  // so the output pin's format follows it.
  void ChangeSampleRate(int32_t rate);
  void ChangeFrameLength(int32_t length);
  // The output format handshake: offers the output pin `blockLength` (slot 22). The host
  // gives the pin what the instance confirms with HOST_SET_OUTPUT_PIN_FORMAT.
  void OfferOutputFormat(int32_t blockLength, int32_t type);
  // slot 25; the descriptors it sends replace the ones kept.
  void RegisterProperties();

  // --- properties as the host keeps them ---
  // The descriptors of the last RegisterProperties, in the order received.
  const std::vector<RecordedProperty>& properties() const { return m_properties; }
  // The descriptor of `propertyId`, or null.
  const RecordedProperty* Property(int32_t propertyId) const;
  // Ids named by refresh notices, in the order received.
  const std::vector<int32_t>& refreshNotices() const { return m_refreshNotices; }
  // The bytes last read for each property (by a refresh or a Read call).
  const std::map<int32_t, std::vector<uint8_t>>& values() const { return m_values; }
  // Reads a property afresh, with the descriptor's valueSize (1024 bytes without one).
  std::vector<uint8_t> Read(int32_t propertyId);
  int32_t ReadInt(int32_t propertyId);
  std::string ReadText(int32_t propertyId);
  // The value as a host's panel shows it: the choice's label, the switch state's label,
  // the number, the text, or the pin format's block length.
  std::string Show(int32_t propertyId);
  // When false, refresh notices are recorded but nothing is read back.
  bool rereadOnRefresh = true;

  // --- pins and their blocks ---
  // The host's picture of the pins, which the blocks follow.
  const PinPicture& pins() const { return m_recording.pins; }
  int32_t InputPinCount() const { return m_inputPins.count(); }
  int32_t InputBlockLength(int32_t pin) const { return m_inputPins.block(pin).length(); }
  // At least one output pin, the one every effect has, so that Output() always has a block.
  int32_t OutputPinCount() const { return m_outputPins.count(); }
  int32_t OutputBlockLength(int32_t pin = 0) const { return m_outputPins.block(pin).length(); }
  // The host's blocks, sized from its picture of the pins; fill the inputs, read the
  // outputs after Process. Valid until the picture changes.
  double* Input(int32_t pin) { return m_inputPins.block(pin).samples(); }
  const double* Output(int32_t pin = 0) const { return m_outputPins.block(pin).samples(); }
  // False once any Process has written outside its blocks (their guards keep their value).
  bool guardsIntact() const { return m_guardsIntact; }

  // --- heap calls during Process, with a counter ---
  bool heapCountable() const { return m_heapCounter != nullptr; }
  // Summed over every Process call since construction.
  const HeapCalls& heapCallsDuringProcess() const { return m_heapCalls; }

 private:
  void Create(LoadEffectFunction loadEffect, DefPropsFunction defProps);
  // Runs after every operation: re-reads the refreshed properties and keeps the blocks
  // in step with the pin picture.
  void AfterOperation(size_t firstMessage);
  void FollowPins();
  void RecordValue(int32_t propertyId, std::vector<uint8_t> bytes);

  RecordingHost m_recording;
  EffectHandle m_effect;
  bool m_started = false;
  std::vector<RecordedProperty> m_properties;
  std::vector<int32_t> m_refreshNotices;
  std::map<int32_t, std::vector<uint8_t>> m_values;

  GuardedPins m_inputPins;
  GuardedPins m_outputPins;
  bool m_guardsIntact = true;

  HeapCallCounter* m_heapCounter;
  HeapCalls m_heapCalls;
};
