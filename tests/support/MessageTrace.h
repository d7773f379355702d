// The messages a plug-in sends, written as RecordingHost::Describe prints them
// ("code (param1, param2)", joined by "; ") but spelled with the names abi/ gives the
// codes and ids, so that an expected sequence reads as what the plug-in says.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "abi/HostMessages.h"
#include "abi/SubbandMixerIds.h"

namespace protocol {

inline std::string Message(int32_t code, int32_t param1, const std::string& param2) {
  return std::to_string(code) + " (" + std::to_string(param1) + ", " + param2 + ")";
}

// HOST_REFRESH_PROPERTY: the host may read property `id` again.
inline std::string Refreshed(int32_t id) { return Message(HOST_REFRESH_PROPERTY, id, "0"); }
// HOST_SET_INPUT_PIN_COUNT and HOST_SET_INPUT_PIN_FORMAT, as an announcement sends them;
// `request` is the value of the host's pin-count request the count answers, 0 if none.
inline std::string InputPinCount(size_t count, int32_t request = 0) {
  return Message(HOST_SET_INPUT_PIN_COUNT, static_cast<int32_t>(count), std::to_string(request));
}
inline std::string InputPinFormat(size_t pin, int32_t blockLength) {
  return Message(HOST_SET_INPUT_PIN_FORMAT, static_cast<int32_t>(pin), std::to_string(blockLength));
}
// HOST_SET_OUTPUT_PIN_COUNT and HOST_SET_OUTPUT_PIN_FORMAT, likewise for output pins; the
// format message alone on pin 0 confirms an offer.
inline std::string OutputPinCount(size_t count, int32_t request = 0) {
  return Message(HOST_SET_OUTPUT_PIN_COUNT, static_cast<int32_t>(count), std::to_string(request));
}
inline std::string OutputPinFormat(size_t pin, int32_t blockLength) {
  return Message(HOST_SET_OUTPUT_PIN_FORMAT, static_cast<int32_t>(pin),
                 std::to_string(blockLength));
}
inline std::string OutputPinConfirmed(int32_t blockLength) {
  return OutputPinFormat(0, blockLength);
}
// HOST_GET_INPUT_PIN_FORMAT and HOST_GET_OUTPUT_PIN_FORMAT: the host's formats read back
// (the record's address means nothing from run to run).
inline std::string InputFormatRead() { return Message(HOST_GET_INPUT_PIN_FORMAT, 0, "record"); }
inline std::string OutputFormatRead() { return Message(HOST_GET_OUTPUT_PIN_FORMAT, 0, "record"); }
// HOST_GET_SETTING for SETTING_FRAME_LENGTH or SETTING_SAMPLE_RATE.
inline std::string SettingRead(int32_t setting) { return Message(HOST_GET_SETTING, setting, "1"); }

// The messages in order, as one description; empty parts are left out.
inline std::string Trace(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += "; ";
    out += part;
  }
  return out;
}

// The messages of an announcement of input pins with these block lengths, in order.
inline std::string Announcement(const std::vector<int32_t>& lengths) {
  std::string out = InputPinCount(lengths.size());
  for (size_t p = 0; p < lengths.size(); ++p) out += "; " + InputPinFormat(p, lengths[p]);
  return out;
}
// The same for output pins, as SubbandSplitter announces its subbands.
inline std::string OutputAnnouncement(const std::vector<int32_t>& lengths) {
  std::string out = OutputPinCount(lengths.size());
  for (size_t p = 0; p < lengths.size(); ++p) out += "; " + OutputPinFormat(p, lengths[p]);
  return out;
}

// What either half sends while it is built: the host's frame length and sampling rate
// asked for, then the delay text refreshed.
inline std::string ConstructionMessages() {
  return Trace(
      {SettingRead(SETTING_FRAME_LENGTH), SettingRead(SETTING_SAMPLE_RATE), Refreshed(PROP_INFO)});
}

}  // namespace protocol
