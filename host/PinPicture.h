// The host's picture of one instance's pins, and the answers that depend on it: how many
// pins each direction has and the latest format of each, kept in step with what the
// instance tells the host (HOST_SET_INPUT/OUTPUT_PIN_COUNT and _FORMAT) and with the host's
// own stream settings (frame length, sampling rate), which HOST_GET_SETTING and
// HOST_GET_INPUT/OUTPUT_PIN_FORMAT answer from. Every host of the host side keeps its pins
// this one way (the reference host, kvvalidate's Session, a bridged instance's stand-in),
// so that all of them give Process blocks of the same lengths.
//
// The rules, where the framework leaves them to the host:
// - Before any announcement there is no input pin and one output pin, which carries the
//   host's stream: type 2, valid, the frame length. Describe() replaces that by what the
//   library describes.
// - A pin count keeps the formats of the pins below it and drops the pins past it; a new
//   input pin has no samples until its format comes, a new output pin carries the host's
//   stream. A count outside 0 … HOST_MAX_PINS changes nothing.
// - A format for pin p within the count becomes pin p's, as sent; outside it, or without a
//   record, it changes nothing.
// - A new frame length is the new length of the host's stream: output pin 0 and the record
//   that HOST_GET_INPUT_PIN_FORMAT reports take it; every other pin keeps its format until
//   the instance announces it again. The current length changes nothing.
// A count or a format the picture cannot keep is a breach of the protocol: the call that
// met it says so in one sentence, and a host judges it or not.
//
// One thread at a time, like the instance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/Exports.h"
#include "abi/KVEffect.h"
#include "host/Slots.h"

class PinPicture {
 public:
  // The type of the host's own full-band streams, which its pin formats start with.
  static constexpr int32_t kStreamType = 2;

  // A host whose streams run at `frameLength` samples per block and `sampleRate` Hz,
  // before the instance has told it anything.
  explicit PinPicture(int32_t frameLength = 1024, int32_t sampleRate = 48000);

  // --- the host's settings, its answers to HOST_GET_SETTING ---
  int32_t frameLength() const { return m_frameLength; }
  int32_t sampleRate() const { return m_sampleRate; }
  // The host's own changes, before it tells the instance (see the rules above).
  void ChangeFrameLength(int32_t length);
  void ChangeSampleRate(int32_t rate) { m_sampleRate = rate; }
  // The host's stream as a pin format: kStreamType, valid, `blockLength` samples.
  static PinFormat StreamFormat(int32_t blockLength);

  // --- the pins; `direction` is PIN_INPUT or PIN_OUTPUT ---
  int32_t Count(int32_t direction) const;
  // Pin `pin`'s format; an empty record for a pin that is not there.
  PinFormat Format(int32_t direction, int32_t pin) const;
  // Its block length as the format gives it (negative when the instance sent that); 0 for
  // a pin that is not there.
  int32_t BlockLength(int32_t direction, int32_t pin) const;
  std::vector<int32_t> BlockLengths(int32_t direction) const;

  // The pins the library describes before its instance has announced any: the counts its
  // KVDRUXDefProps reports (clamped to 0 … HOST_MAX_PINS), each pin's format as the
  // instance's GetPinFormat writes it over the default (an empty input, the host's stream
  // on an output).
  void Describe(const EffectHandle& effect, DefPropsFunction defProps);

  // --- what the instance tells the host; each returns the breach, or "" ---
  std::string SetCount(int32_t direction, int32_t count);
  std::string SetFormat(int32_t direction, int32_t pin, const PinFormat* format);
  // Whether `message` tells the host about its pins (2, 3, 6, 7): a host keeps what they
  // say whatever it answers.
  static bool Tells(int32_t message);
  // Keeps what a telling message says (nothing for any other message).
  std::string Keep(int32_t message, int32_t param1, intptr_t param2);

  // --- the host's answers ---
  // Whether the picture answers `message`: the telling ones, HOST_GET_SETTING, the two
  // pin format requests and the two keep-the-pins requests. Properties and refresh notices
  // are each host's own.
  static bool Answers(int32_t message);
  struct Answer {
    int32_t result = 0;   // what the callback returns
    std::string problem;  // the breach the message was, or ""
  };
  // Keeps what the message tells, fills the records the instance asks the host to fill
  // (HOST_GET_INPUT_PIN_FORMAT: inputStream; HOST_GET_OUTPUT_PIN_FORMAT: output pin
  // param1's format, the host's stream for a pin that is not there) and gives the result.
  Answer Follow(int32_t message, int32_t param1, intptr_t param2);

  // --- how this host answers, for a test to turn ---
  // The result of the pin count messages and of HOST_KEEP_INPUT/OUTPUT_PINS.
  int32_t pinRequestAnswer = 1;
  // What HOST_GET_INPUT_PIN_FORMAT fills in: the host's stream unless set.
  PinFormat inputStream;
  // When >= 0, HOST_GET_OUTPUT_PIN_FORMAT reports this block length instead (a host that
  // gives the output pin another length than it confirmed).
  int32_t reportedOutputLength = -1;

 private:
  std::vector<PinFormat>& Pins(int32_t direction);
  const std::vector<PinFormat>& Pins(int32_t direction) const;

  int32_t m_frameLength;
  int32_t m_sampleRate;
  std::vector<PinFormat> m_inputs;
  std::vector<PinFormat> m_outputs;
};
