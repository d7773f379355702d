// The operations both halves of the bank share: construction, destruction, Start, Stop and
// Process, the properties (registration, changes with the notices that tell the host what to
// read again, reads), the sampling rate and the pin format offers.
#include "plugin/BankEffect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/FloatControl.h"
#include "engine/Prototype.h"
#include "plugin/PlugIn.h"
#include "plugin/Splitter.h"
#include "settings/InfoTexts.h"

namespace {

int32_t ReadInt(const void* value) {
  int32_t v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

void WriteInt(void* destination, int32_t v) { std::memcpy(destination, &v, sizeof v); }

}  // namespace

void WriteSubbandPinName(bool singlePin, int32_t index, char* name) {
  if (singlePin) {
    std::strcpy(name, "All Branch");
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "Branch[%d]", static_cast<int>(index));
    std::strcpy(name, text);
  }
}

void WriteFullBandPinName(int32_t index, char* name) {
  if (index == 0) std::strcpy(name, "Input");
}

void FillSubbandPinFormat(PinFormat& format, bool singlePin, const BankShape& shape,
                          int32_t index) {
  format.type = PIN_TYPE_SUBBAND;
  format.valid = 1;
  if (singlePin)
    SetBlockLength(format, index == 0 ? shape.outputLength : 0);
  else
    SetBlockLength(format, SubbandBlockLength(shape, index));
}

// The three host messages go in this order, which hosts may rely on: keep it. The base
// members are set in the order the host can observe them.
template <class Half>
void BankEffect<Half>::Construct(HostCallback callback, uintptr_t hostData, uintptr_t hostContext) {
  m_hostData = hostData;
  m_baseFlag = 0;
  m_hostCallback = callback;
  m_baseReserved1 = 0;
  m_baseKind = 2;
  m_baseReserved2 = 0;
  m_hostContext = hostContext;
  for (int32_t i = 0; i < kChoiceCells; ++i) m_choiceValues[i] = i;

  m_frameLength = SendToHost(HOST_GET_SETTING, SETTING_FRAME_LENGTH, 1);
  m_sampleRate = SendToHost(HOST_GET_SETTING, SETTING_SAMPLE_RATE, 1);

  m_outputLength = m_frameLength;
  m_treeStructure = 1;
  m_numStages = 4;
  m_running = false;
  m_numTaps = 32;
  m_badLength = IsBadOutputLength(m_outputLength);
  // Everything a property reads is set before the first notice: a host reads the info text
  // inside the callback, and the instance's memory is not cleared (the delay read before it
  // was computed came out as whatever the heap held there).
  m_filterType = 0;
  self().Layout() = 0;
  m_bankDelay = ComputeBankDelay();

  // The host may read the info text at once; the filter's taps and the stages come after.
  SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);

  self().AllocateTaps();
  self().BuildFilterTaps();
  self().BuildStages();
}

template <class Half>
void* BankEffect<Half>::operator new(size_t size) noexcept {
  return std::malloc(size);
}

template <class Half>
void BankEffect<Half>::operator delete(void* memory) noexcept {
  std::free(memory);
}

template <class Half>
void* BankEffect<Half>::DeleteSelf(uint32_t flags) {
  Half* instance = &self();
  instance->FreeStages();
  instance->ReleaseTaps();
  instance->ReleaseWorkingBuffers();
  if (flags & DELETE_RELEASE_MEMORY) {
    delete instance;
  } else {
    instance->~Half();
  }
  return instance;
}

template <class Half>
void BankEffect<Half>::Start() {
  m_numSubbands = CountSubbands();
  self().AllocateWorkingBuffers();
  m_running = true;
}

template <class Half>
int32_t BankEffect<Half>::Process(PinBuffer** inputs, PinBuffer** outputs, int32_t) {
  if (!m_running || m_badLength || !self().HasWorkingMemory()) return 1;
  const BlockFloatControl floatControl;
  self().ProcessBlock(inputs, outputs);
  return 1;
}

template <class Half>
void BankEffect<Half>::Stop() {
  self().ReleaseWorkingBuffers();
  m_running = false;
}

template <class Half>
int32_t BankEffect<Half>::OnPinFormatChange(int32_t direction, int32_t, PinFormat* format) {
  if (direction == PIN_OUTPUT) self().AcceptOutputFormat(format);
  return 0;
}

template <class Half>
int32_t BankEffect<Half>::OnInputPinCountRequest(int32_t, int32_t) {
  return KeepInputPins();
}

template <class Half>
int32_t BankEffect<Half>::OnOutputPinCountRequest(int32_t, int32_t) {
  return KeepOutputPins();
}

template <class Half>
BankShape BankEffect<Half>::Shape() const {
  return BankShape{m_treeStructure, m_numStages, m_numTaps, m_outputLength};
}

template <class Half>
int32_t BankEffect<Half>::CountSubbands() const {
  return ::CountSubbands(m_treeStructure, m_numStages);
}

template <class Half>
int32_t BankEffect<Half>::ComputeBankDelay() const {
  return ::ComputeBankDelay(m_numTaps, m_numStages);
}

template <class Half>
bool BankEffect<Half>::IsBadOutputLength(int32_t length) const {
  return ::IsBadOutputLength(length, m_numStages);
}

template <class Half>
void BankEffect<Half>::RebuildStagesIfLengthChanged(int32_t lengthOnEntry) {
  if (m_outputLength == lengthOnEntry) return;
  self().FreeStages();
  self().BuildStages();
  if (m_running) {
    self().ReleaseWorkingBuffers();
    self().AllocateWorkingBuffers();
  }
}

template <class Half>
void BankEffect<Half>::AnnounceSubbandPins(int32_t countMessage, int32_t formatMessage) {
  m_numSubbands = CountSubbands();
  const bool singlePin = self().Layout() != 0;
  const int32_t pins = singlePin ? 1 : m_numSubbands;
  PinFormat format;
  std::memset(&format, 0, sizeof format);
  SendToHost(countMessage, pins, 0);
  for (int32_t p = 0; p < pins; ++p) {
    FillSubbandPinFormat(format, singlePin, Shape(), p);
    SendToHost(formatMessage, p, reinterpret_cast<intptr_t>(&format));
  }
}

template <class Half>
void BankEffect<Half>::RegisterProperties() {
  // The host copies what it keeps; only the value cells of the choices must outlive this.
  PropertyRecords records;
  for (const PropertyRow& row : PROPERTY_TABLE) {
    const PropertyDescriptor* descriptor =
        BuildPropertyRecords(row, m_choiceValues, records, Half::kHalf);
    SendToHost(HOST_ADD_PROPERTY, row.settingFlag, reinterpret_cast<intptr_t>(descriptor));
  }
}

// The equality tests come before clamping: a value that clamps to the current one still
// rebuilds the bank and sends every notice, which a host may rely on to refresh its panel.
template <class Half>
void BankEffect<Half>::SetProperty(int32_t propertyId, void* value, int32_t) {
  switch (propertyId) {
    case PROP_TREE_STRUCTURE: {
      const int32_t v = ReadInt(value);
      if (v == m_treeStructure || m_running) return;
      // The records are walked by the shape they were built with: free before the store.
      self().FreeStages();
      m_treeStructure = ClampTreeStructure(v);
      self().BuildStages();
      self().AnnouncePins();
      SendToHost(HOST_REFRESH_PROPERTY, PROP_TREE_STRUCTURE, 0);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_SAMPLE_RATE, 0);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_RANGE, 0);
      return;
    }
    case PROP_NUM_STAGE: {
      const int32_t v = ReadInt(value);
      if (v == m_numStages || m_running) return;
      self().FreeStages();
      m_numStages = ClampNumStages(v);
      self().BuildStages();
      m_badLength = IsBadOutputLength(m_outputLength);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);
      self().AnnouncePins();
      SendToHost(HOST_REFRESH_PROPERTY, PROP_NUM_STAGE, 0);
      m_bankDelay = ComputeBankDelay();
      // The info text again: only now does it carry the new delay.
      SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_SAMPLE_RATE, 0);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_RANGE, 0);
      return;
    }
    case PROP_QMF_FILTER: {
      const int32_t v = ReadInt(value);
      if (v == m_filterType || m_running) return;
      // Any number is kept as given; one outside 0 to 3 runs with 32 taps.
      m_filterType = v;
      self().ReleaseTaps();
      self().FreeStages();
      m_numTaps = DesignTapCount(m_filterType);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_QMF_FILTER, 0);
      self().AllocateTaps();
      self().BuildFilterTaps();
      self().BuildStages();
      m_bankDelay = ComputeBankDelay();
      SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);
      return;
    }
    case PROP_OUTPUT_PIN_TYPE:
      // The handshake marks the host's own record valid, as it does for an offer.
      self().AcceptOutputFormat(static_cast<PinFormat*>(value));
      return;
    case PROP_INPUT_STRUCTURE: {
      // Any byte is kept as given; every nonzero byte is the single-pin layout. Allowed
      // while started: the working buffers do not depend on the layout.
      const uint8_t b = *static_cast<const uint8_t*>(value);
      if (b == self().Layout()) return;
      self().Layout() = b;
      SendToHost(HOST_REFRESH_PROPERTY, PROP_INPUT_STRUCTURE, 0);
      self().AnnouncePins();
      return;
    }
    default:
      return;  // the texts are not editable; unknown ids are ignored
  }
}

template <class Half>
int32_t BankEffect<Half>::GetProperty(int32_t propertyId, void* destination) {
  char* text = static_cast<char*>(destination);
  switch (propertyId) {
    case PROP_TREE_STRUCTURE:
      WriteInt(destination, m_treeStructure);
      break;
    case PROP_NUM_STAGE:
      WriteInt(destination, m_numStages);
      break;
    case PROP_INFO:
      FormatInfoText(text, TextCapacity(PROP_INFO), m_badLength, m_numStages, m_bankDelay);
      break;
    case PROP_QMF_FILTER:
      WriteInt(destination, m_filterType);
      break;
    case PROP_OUTPUT_PIN_TYPE: {
      // The host holds the output pin's format; ask afresh every time.
      PinFormat format;
      std::memset(&format, 0, sizeof format);
      SendToHost(HOST_GET_OUTPUT_PIN_FORMAT, 0, reinterpret_cast<intptr_t>(&format));
      std::memcpy(destination, &format, sizeof format);
      break;
    }
    case PROP_INPUT_STRUCTURE:
      *static_cast<uint8_t*>(destination) = self().Layout();
      break;
    case PROP_SUBBAND_SAMPLE_RATE:
      FormatSubbandRateText(text, TextCapacity(PROP_SUBBAND_SAMPLE_RATE),
                            IsOctaveTree(m_treeStructure), m_numStages, m_sampleRate,
                            m_numSubbands);
      break;
    case PROP_SUBBAND_RANGE:
      FormatSubbandRangeText(text, TextCapacity(PROP_SUBBAND_RANGE), IsOctaveTree(m_treeStructure),
                             m_numStages, m_sampleRate);
      break;
    default:
      break;
  }
  return 0;
}

template <class Half>
void BankEffect<Half>::OnSampleRateChanged(int32_t rate, int32_t kind) {
  if (kind != 1 || rate == m_sampleRate) return;
  m_sampleRate = rate;
  // Only the subband texts depend on the rate; filters, stages and pins stay.
  SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_SAMPLE_RATE, 0);
  SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_RANGE, 0);
}

template class BankEffect<PlugIn>;
template class BankEffect<Splitter>;
