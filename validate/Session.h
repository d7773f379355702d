// The validator's hold on one instance: a host of its own on top of the generic host's
// library loading, slot table, picture of the pins and guarded blocks (host/PinPicture.h,
// host/GuardedBlock.h). What is its own: it judges the messages as they arrive (descriptor
// records, the breaches the picture meets), can answer nothing or junk, and judges what
// Process did with its blocks: every output sample starts as a NaN with a payload of its
// own, every block is framed by guard samples, and the inputs are compared with a copy
// afterwards.
//
// It knows no plug-in in particular: properties, pins and their lengths are what the
// instance announces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/KVEffect.h"
#include "host/HeapCalls.h"
#include "host/PinPicture.h"
#include "host/PluginLibrary.h"
#include "host/Slots.h"
#include "watch/ProcessState.h"

class RealtimeWatch;

// How the host answers the instance's messages.
enum class HostAnswers {
  AS_A_HOST,  // settings, pin requests and pin formats answered and followed
  NOTHING,    // every message answered with 0, no record filled in
  JUNK,       // random results, records filled with random bytes
};

// A property as the instance registered it, copied during the call.
struct Property {
  PropertyDescriptor descriptor{};
  std::vector<int32_t> choices;       // the values a ChoiceList names, in order
  std::vector<const int32_t*> cells;  // where they are held: the instance's, until slot 0
  std::vector<std::string> names;     // the choices' labels, in the same order
  std::string offLabel, onLabel;      // a switch's labels for 0 and 1
};

// What one Process call did with its blocks.
struct ProcessOutcome {
  bool called = false;              // false when the announced blocks were too large to give
  std::vector<std::string> faults;  // every breach seen, one sentence each
  int64_t outputSamples = 0;        // announced output samples, over every output pin
  int64_t writtenSamples = 0;       // of them, those that no longer hold the sentinel
  HeapCalls heapCalls;              // with a counter
  std::vector<std::vector<double>> outputs;  // per output pin, what the block held after
};

class Session {
 public:
  // Creates an instance with `frameLength` and `sampleRate` as the host's settings.
  Session(const PluginLibrary& library, int32_t frameLength, int32_t sampleRate,
          HostAnswers answers = HostAnswers::AS_A_HOST, uint64_t junkSeed = 0);
  ~Session();  // Stop when started, then slot 0
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool created() const { return static_cast<bool>(m_effect); }
  const EffectHandle& effect() const { return m_effect; }

  // --- operations by slot, with the host's side kept in step ---
  void RegisterProperties();
  void SetProperty(int32_t id, void* value);
  void SetInt(int32_t id, int32_t value) { SetProperty(id, &value); }
  void SetByte(int32_t id, uint8_t value) { SetProperty(id, &value); }
  // GetProperty into a buffer of the descriptor's size with guard bytes after it; a write
  // into the guards is reported in `overrun` (bytes past the size that changed).
  std::vector<uint8_t> GetProperty(int32_t id, int32_t* overrun = nullptr);
  int32_t GetInt(int32_t id);
  void ChangeSampleRate(int32_t rate);
  void ChangeFrameLength(int32_t length);
  // Offers output pin `pin` a stream of the host's type and `blockLength` samples.
  void OfferOutput(int32_t pin, int32_t blockLength, int32_t type = PinPicture::kStreamType);
  void Start();
  void Stop();
  bool started() const { return m_started; }
  // Gives Process the announced blocks, inputs filled with the noise of `seed` (the same
  // seed gives the same blocks), outputs with the sentinel, and judges what it did with
  // them. Announced blocks beyond `maxSamples` in total, or of a negative length, are more
  // than a host can give: then the call is not made. With `counter`, the heap calls made
  // during the call are counted.
  ProcessOutcome Process(uint64_t seed, HeapCallCounter* counter = nullptr,
                         int64_t maxSamples = kMaxProcessSamples);
  // The same with the input blocks given, one per announced pin, of its announced length;
  // not called when they do not match the pins.
  ProcessOutcome Process(const std::vector<std::vector<double>>& inputs);

  // Watches from now on what a real-time thread must not call during Process and Stop, and
  // the floating-point control state around every slot call: a breach of Process in its
  // outcome's faults ("Process called nanosleep"), of the others in TakeWatched ("Start
  // changed MXCSR …").
  void Watch(RealtimeWatch* watch) { m_realtime = watch; }
  std::vector<std::string> TakeWatched() { return std::move(m_watched); }

  // --- the host's picture ---
  const PinPicture& pins() const { return m_pins; }
  int32_t frameLength() const { return m_pins.frameLength(); }
  int32_t sampleRate() const { return m_pins.sampleRate(); }
  const std::vector<Property>& properties() const { return m_properties; }
  const Property* Find(int32_t id) const;
  // Announced pins: lengths per pin, as the instance set them.
  std::vector<int32_t> inputLengths() const { return m_pins.BlockLengths(PIN_INPUT); }
  std::vector<int32_t> outputLengths() const { return m_pins.BlockLengths(PIN_OUTPUT); }
  // Breaches of the protocol noticed inside the callback (a malformed descriptor, a pin
  // index outside the announced count), in order; cleared by TakeProblems.
  std::vector<std::string> TakeProblems();
  int64_t messageCount() const { return m_messageCount; }
  HostAnswers answers = HostAnswers::AS_A_HOST;

  static constexpr int32_t kGuardBytes = 64;
  static constexpr int64_t kMaxProcessSamples = int64_t{1} << 21;

  static int32_t KV_CDECL Callback(KVEffect* instance, int32_t message, int32_t param1,
                                   intptr_t param2);

 private:
  ProcessOutcome ProcessBlocks(const std::vector<std::vector<double>>& inputs,
                               HeapCallCounter* counter);
  int32_t Answer(int32_t message, int32_t param1, intptr_t param2);
  int32_t AnswerJunk(int32_t message, intptr_t param2);
  void Register(const PropertyDescriptor* descriptor);
  uint64_t NextJunk();
  // Calls slot S, by its name in what the watch reports.
  template <typename S, typename... Args>
  auto Call(Args... args);
  void Judge(const char* name, const FloatControl& before, std::vector<std::string>* into);

  EffectHandle m_effect;
  bool m_started = false;
  bool m_registering = false;
  PinPicture m_pins;
  uint64_t m_junk;
  std::vector<Property> m_properties;
  std::vector<std::string> m_problems;
  int64_t m_messageCount = 0;
  RealtimeWatch* m_realtime = nullptr;
  std::vector<std::string> m_watched;
};

// Deterministic noise in [-1, 1) for input `pin`, block `seed`.
std::vector<double> Noise(uint64_t seed, int32_t pin, int32_t length);
uint64_t SplitMix(uint64_t& state);
// `text`, at most `capacity` bytes of it, in double quotes.
std::string Quoted(const char* text, size_t capacity);
