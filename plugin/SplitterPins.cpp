// SubbandSplitter's pins: their names and formats, their announcement, the handshake that
// sets the block length, and following the host's frame length.
#include <cstring>

#include "plugin/Splitter.h"

bool Splitter::GetPinName(int32_t index, int32_t direction, char* name) {
  if (direction == PIN_INPUT)
    WriteFullBandPinName(index, name);
  else if (direction == PIN_OUTPUT)
    WriteSubbandPinName(IsSinglePinLayout(), index, name);
  // True also when nothing was written: the host takes it as "answered".
  return true;
}

int32_t Splitter::GetPinFormat(int32_t index, int32_t direction, PinFormat* format) {
  if (direction == PIN_INPUT) {
    format->type = PIN_TYPE_OUTPUT;
    format->valid = 1;
    SetBlockLength(*format, index == 0 ? m_outputLength : 0);
    return 0;
  }
  if (direction == PIN_OUTPUT) {
    FillSubbandPinFormat(*format, IsSinglePinLayout(), Shape(), index);
    return 1;
  }
  return -1;
}

void Splitter::AnnouncePins() {
  PinFormat format;
  std::memset(&format, 0, sizeof format);
  format.type = PIN_TYPE_OUTPUT;
  format.valid = 1;
  SendToHost(HOST_SET_INPUT_PIN_COUNT, 1, 0);
  SetBlockLength(format, m_outputLength);
  SendToHost(HOST_SET_INPUT_PIN_FORMAT, 0, reinterpret_cast<intptr_t>(&format));
  AnnounceSubbandPins(HOST_SET_OUTPUT_PIN_COUNT, HOST_SET_OUTPUT_PIN_FORMAT);
}

// The offered length is the bank's block M, the sum of the output pins' lengths (in the
// single-pin layout the output pin's own). The splitter tells the host every pin it then
// has, so there is nothing to read back: a length the tree cannot split is kept, flagged and
// announced nowhere, as in SubbandMixer.
void Splitter::AcceptOutputFormat(PinFormat* format) {
  if (!IsAcceptableOutputType(format->type)) return;
  const int32_t lengthOnEntry = m_outputLength;
  m_outputLength = format->blockLength;
  format->valid = 1;
  m_badLength = IsBadOutputLength(m_outputLength);
  m_numSubbands = CountSubbands();
  RebuildStagesIfLengthChanged(lengthOnEntry);
  if (!m_badLength) AnnouncePins();
  SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);
  SendToHost(HOST_REFRESH_PROPERTY, PROP_OUTPUT_PIN_TYPE, 0);
}

// The input pin takes the host's full-band stream, so the block follows the frame length.
void Splitter::OnFrameLengthChanged(int32_t length, int32_t kind) {
  if (kind != 1 || length == m_frameLength) return;
  const int32_t lengthOnEntry = m_outputLength;
  m_frameLength = length;
  m_outputLength = length;
  m_badLength = IsBadOutputLength(m_outputLength);
  RebuildStagesIfLengthChanged(lengthOnEntry);
  if (!m_badLength) AnnouncePins();
  SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);
}
