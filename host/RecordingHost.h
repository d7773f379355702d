// A host callback that records every message an instance sends and answers like a host:
// the settings, the pin count requests and the pin formats from its PinPicture, the
// property descriptors copied while they are valid. Tests and tools share it.
//
// The host finds itself from the instance: it passes its own address as LoadEffect's
// hostData, which the instance keeps in the base member m_hostData for the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/KVEffect.h"
#include "host/PinPicture.h"

// What a HOST_ADD_PROPERTY message carried, copied while its records were valid.
struct RecordedProperty {
  PropertyDescriptor descriptor{};  // `choices` keeps the address the instance sent
  struct Choice {
    std::string label;
    const int32_t* cell;  // the instance's value cell, valid for the instance's life
    int32_t value;        // what the cell held during the call
  };
  int32_t choiceRecordKind = 0;  // 0 when the descriptor had no choices
  int32_t choiceRecordSize = 0;
  std::vector<Choice> choices;    // a ChoiceList's entries, in order
  std::string onLabel, offLabel;  // a SwitchLabels' states
};

struct RecordedMessage {
  int32_t message;
  int32_t param1;
  intptr_t param2;
  bool hasPinFormat = false;  // messages 6 and 7: the record as sent; 8 and 9: as answered
  PinFormat pinFormat{};
  bool hasProperty = false;  // message 27
  RecordedProperty property;
  bool hasText = false;  // a refresh of one of RecordingHost::textsToRead
  std::string text;      // the property as GetProperty wrote it during the notice
};

class RecordingHost {
 public:
  explicit RecordingHost(int32_t frameLength = 1024, int32_t sampleRate = 48000)
      : pins(frameLength, sampleRate) {}

  // The callback to hand to LoadEffect together with hostData().
  static int32_t KV_CDECL Callback(KVEffect* instance, int32_t message, int32_t param1,
                                   intptr_t param2);
  uintptr_t hostData() { return reinterpret_cast<uintptr_t>(this); }

  // The host's settings and its picture of the pins, which answer the settings, the pin
  // count requests and the pin formats, and follow what the instance announces.
  PinPicture pins;

  // Properties that this host reads as text (GetProperty into a buffer of 1024 bytes) as soon
  // as the instance tells it to refresh them, inside the callback, as hosts do: the text
  // goes into the notice's record. None by default.
  std::vector<int32_t> textsToRead;

  std::vector<RecordedMessage> messages;
  void ClearMessages() { messages.clear(); }
  // "code (p1, p2)" per message, joined by "; ". Messages 6 and 7 show the record's block
  // length instead of its address, 8 and 9 "record", 27 the descriptor's label: "6 (1, 64)".
  std::string Describe() const;
  static std::string Describe(const std::vector<RecordedMessage>& messages);

 private:
  int32_t Answer(RecordedMessage& record, intptr_t param2);
};
