// The pins: their names and formats, the announcement of the input pins, the output format
// handshake, and following the host's sampling rate and frame length.
#include <cstring>

#include "plugin/PlugIn.h"

bool PlugIn::GetPinName(int32_t index, int32_t direction, char* name) {
  if (direction == PIN_OUTPUT)
    WriteFullBandPinName(index, name);
  else if (direction == PIN_INPUT)
    WriteSubbandPinName(IsSinglePinLayout(), index, name);
  // True also when nothing was written: the host takes it as "answered".
  return true;
}

int32_t PlugIn::GetPinFormat(int32_t index, int32_t direction, PinFormat* format) {
  if (direction == PIN_INPUT) {
    // Consistent with the announcement: the single pin carries the whole block of M.
    FillSubbandPinFormat(*format, IsSinglePinLayout(), Shape(), index);
    return 0;
  }
  if (direction == PIN_OUTPUT) {
    // The output pin's own format follows the host's frame length, whatever length a
    // handshake has set.
    format->type = PIN_TYPE_OUTPUT;
    format->valid = 1;
    SetBlockLength(*format, m_frameLength);
    return 1;
  }
  return -1;
}

void PlugIn::OnFrameLengthChanged(int32_t length, int32_t kind) {
  if (kind != 1 || length == m_frameLength) return;
  const int32_t lengthOnEntry = m_outputLength;
  m_frameLength = length;

  // The host fills the record; it is cleared so that a host filling only `type` leaves
  // no stale bytes behind.
  PinFormat inputFormat;
  std::memset(&inputFormat, 0, sizeof inputFormat);
  SendToHost(HOST_GET_INPUT_PIN_FORMAT, 0, reinterpret_cast<intptr_t>(&inputFormat));
  if ((static_cast<uint32_t>(inputFormat.type) & 0x02u) != 0) m_outputLength = m_frameLength;

  m_badLength = IsBadOutputLength(m_outputLength);
  FollowOutputLength(lengthOnEntry);
  SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);
}

void PlugIn::FollowOutputLength(int32_t lengthOnEntry) {
  if (m_badLength) {
    // The host's input pins keep the lengths of the last announcement.
    RebuildStagesIfLengthChanged(lengthOnEntry);
    return;
  }
  // Take the length the host actually gave the output pin, and judge that one: it may
  // not suit the tree.
  PinFormat confirmed;
  std::memset(&confirmed, 0, sizeof confirmed);
  SendToHost(HOST_GET_OUTPUT_PIN_FORMAT, 0, reinterpret_cast<intptr_t>(&confirmed));
  m_outputLength = confirmed.blockLength;
  m_badLength = IsBadOutputLength(m_outputLength);
  RebuildStagesIfLengthChanged(lengthOnEntry);
  AnnounceInputPins();
}

void PlugIn::AnnounceInputPins() {
  AnnounceSubbandPins(HOST_SET_INPUT_PIN_COUNT, HOST_SET_INPUT_PIN_FORMAT);
}

void PlugIn::AcceptOutputFormat(PinFormat* format) {
  if (!IsAcceptableOutputType(format->type)) return;
  const int32_t lengthOnEntry = m_outputLength;
  m_outputLength = format->blockLength;
  format->valid = 1;
  SendToHost(HOST_SET_OUTPUT_PIN_FORMAT, 0, reinterpret_cast<intptr_t>(format));
  m_badLength = IsBadOutputLength(m_outputLength);
  m_numSubbands = CountSubbands();
  FollowOutputLength(lengthOnEntry);
  SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);
  SendToHost(HOST_REFRESH_PROPERTY, PROP_OUTPUT_PIN_TYPE, 0);
}
