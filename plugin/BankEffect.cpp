// The operations both halves of the bank share: construction of the base members,
// destruction, the properties (registration, changes with the notices that tell the host
// what to read again, reads) and the sampling rate.
#include "plugin/BankEffect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

template <class Derived>
void BankEffect<Derived>::InitializeBase(HostCallback callback, uintptr_t hostData,
                                         uintptr_t hostContext) {
  m_hostData = hostData;
  m_baseFlag = 0;
  m_hostCallback = callback;
  m_baseReserved1 = 0;
  m_baseKind = 2;
  m_baseReserved2 = 0;
  m_hostContext = hostContext;
  for (int32_t i = 0; i < 6; ++i) self().m_choiceValues[i] = i;
}

template <class Derived>
void* BankEffect<Derived>::operator new(size_t size) noexcept {
  return std::malloc(size);
}

template <class Derived>
void BankEffect<Derived>::operator delete(void* memory) noexcept {
  std::free(memory);
}

template <class Derived>
void* BankEffect<Derived>::DeleteSelf(uint32_t flags) {
  Derived* instance = &self();
  if (flags & DELETE_RELEASE_MEMORY) {
    delete instance;
  } else {
    instance->~Derived();
  }
  return instance;
}

template <class Derived>
int32_t BankEffect<Derived>::OnInputPinCountRequest(int32_t, int32_t) {
  return KeepInputPins();
}

template <class Derived>
int32_t BankEffect<Derived>::OnOutputPinCountRequest(int32_t, int32_t) {
  return KeepOutputPins();
}

template <class Derived>
BankShape BankEffect<Derived>::Shape() const {
  const Derived& d = self();
  return BankShape{d.m_treeStructure, d.m_numStages, d.m_numTaps, d.BlockLength()};
}

template <class Derived>
int32_t BankEffect<Derived>::CountSubbands() const {
  return ::CountSubbands(self().m_treeStructure, self().m_numStages);
}

template <class Derived>
int32_t BankEffect<Derived>::ComputeBankDelay() const {
  return ::ComputeBankDelay(self().m_numTaps, self().m_numStages);
}

template <class Derived>
bool BankEffect<Derived>::IsBadOutputLength(int32_t length) const {
  return ::IsBadOutputLength(length, self().m_numStages);
}

template <class Derived>
void BankEffect<Derived>::RebuildStagesIfLengthChanged(int32_t lengthOnEntry) {
  Derived& d = self();
  if (d.BlockLength() == lengthOnEntry) return;
  d.FreeStages();
  d.BuildStages();
  if (d.m_running) {
    d.ReleaseWorkingBuffers();
    d.AllocateWorkingBuffers();
  }
}

template <class Derived>
void BankEffect<Derived>::RegisterProperties() {
  // The host copies what it keeps; only the value cells of the choices must outlive this.
  PropertyRecords records;
  for (const PropertyRow& row : PROPERTY_TABLE) {
    const PropertyDescriptor* descriptor =
        BuildPropertyRecords(row, self().m_choiceValues, records, Derived::kHalf);
    SendToHost(HOST_ADD_PROPERTY, row.settingFlag, reinterpret_cast<intptr_t>(descriptor));
  }
}

// The equality tests come before clamping: a value that clamps to the current one still
// rebuilds the bank and sends every notice, which a host may rely on to refresh its panel.
template <class Derived>
void BankEffect<Derived>::SetProperty(int32_t propertyId, const void* value, int32_t) {
  Derived& d = self();
  switch (propertyId) {
    case PROP_TREE_STRUCTURE: {
      const int32_t v = ReadInt(value);
      if (v == d.m_treeStructure || d.m_running) return;
      // The records are walked by the shape they were built with: free before the store.
      d.FreeStages();
      d.m_treeStructure = ClampTreeStructure(v);
      d.BuildStages();
      d.AnnouncePins();
      SendToHost(HOST_REFRESH_PROPERTY, PROP_TREE_STRUCTURE, 0);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_SAMPLE_RATE, 0);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_RANGE, 0);
      return;
    }
    case PROP_NUM_STAGE: {
      const int32_t v = ReadInt(value);
      if (v == d.m_numStages || d.m_running) return;
      d.FreeStages();
      d.m_numStages = ClampNumStages(v);
      d.BuildStages();
      d.m_badLength = IsBadOutputLength(d.BlockLength());
      SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);
      d.AnnouncePins();
      SendToHost(HOST_REFRESH_PROPERTY, PROP_NUM_STAGE, 0);
      d.m_bankDelay = ComputeBankDelay();
      // The info text again: only now does it carry the new delay.
      SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_SAMPLE_RATE, 0);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_RANGE, 0);
      return;
    }
    case PROP_QMF_FILTER: {
      const int32_t v = ReadInt(value);
      if (v == d.m_filterType || d.m_running) return;
      // Any number is kept as given; one outside 0 to 3 runs with 32 taps.
      d.m_filterType = v;
      d.ReleaseTaps();
      d.FreeStages();
      d.m_numTaps = DesignTapCount(d.m_filterType);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_QMF_FILTER, 0);
      d.AllocateTaps();
      d.BuildFilterTaps();
      d.BuildStages();
      d.m_bankDelay = ComputeBankDelay();
      SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);
      return;
    }
    case PROP_OUTPUT_PIN_TYPE:
      // The handshake marks the host's own record valid, as it does for an offer.
      d.AcceptOutputFormat(static_cast<PinFormat*>(const_cast<void*>(value)));
      return;
    case PROP_INPUT_STRUCTURE: {
      // Any byte is kept as given; every nonzero byte is the single-pin layout. Allowed
      // while started: the working buffers do not depend on the layout.
      const uint8_t b = *static_cast<const uint8_t*>(value);
      if (b == d.Layout()) return;
      d.Layout() = b;
      SendToHost(HOST_REFRESH_PROPERTY, PROP_INPUT_STRUCTURE, 0);
      d.AnnouncePins();
      return;
    }
    default:
      return;  // the texts are not editable; unknown ids are ignored
  }
}

template <class Derived>
int32_t BankEffect<Derived>::GetProperty(int32_t propertyId, void* destination) {
  const Derived& d = self();
  char* text = static_cast<char*>(destination);
  switch (propertyId) {
    case PROP_TREE_STRUCTURE:
      WriteInt(destination, d.m_treeStructure);
      break;
    case PROP_NUM_STAGE:
      WriteInt(destination, d.m_numStages);
      break;
    case PROP_INFO:
      FormatInfoText(text, TextCapacity(PROP_INFO), d.m_badLength, d.m_numStages, d.m_bankDelay);
      break;
    case PROP_QMF_FILTER:
      WriteInt(destination, d.m_filterType);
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
      *static_cast<uint8_t*>(destination) = d.Layout();
      break;
    case PROP_SUBBAND_SAMPLE_RATE:
      FormatSubbandRateText(text, TextCapacity(PROP_SUBBAND_SAMPLE_RATE),
                            IsOctaveTree(d.m_treeStructure), d.m_numStages, d.m_sampleRate,
                            d.m_numSubbands);
      break;
    case PROP_SUBBAND_RANGE:
      FormatSubbandRangeText(text, TextCapacity(PROP_SUBBAND_RANGE),
                             IsOctaveTree(d.m_treeStructure), d.m_numStages, d.m_sampleRate);
      break;
    default:
      break;
  }
  return 0;
}

template <class Derived>
void BankEffect<Derived>::OnSampleRateChanged(int32_t rate, int32_t kind) {
  Derived& d = self();
  if (kind != 1 || rate == d.m_sampleRate) return;
  d.m_sampleRate = rate;
  // Only the subband texts depend on the rate; filters, stages and pins stay.
  SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_SAMPLE_RATE, 0);
  SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_RANGE, 0);
}

template class BankEffect<PlugIn>;
template class BankEffect<Splitter>;
