// The properties: registering them with the host, applying the host's changes with the
// notices that tell it what to read again, and answering its reads.
#include <cstring>

#include "engine/Prototype.h"
#include "engine/Tree.h"
#include "plugin/PlugIn.h"
#include "settings/InfoTexts.h"
#include "settings/PropertyTable.h"

namespace {

int32_t ReadInt(const void* value) {
  int32_t v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

void WriteInt(void* destination, int32_t v) { std::memcpy(destination, &v, sizeof v); }

}  // namespace

void PlugIn::RegisterProperties() {
  // The host copies what it keeps; only the value cells of the choices must outlive this.
  PropertyRecords records;
  for (const PropertyRow& row : PROPERTY_TABLE) {
    const PropertyDescriptor* descriptor = BuildPropertyRecords(row, m_choiceValues, records);
    SendToHost(HOST_ADD_PROPERTY, row.settingFlag, reinterpret_cast<intptr_t>(descriptor));
  }
}

// The equality tests come before clamping: a value that clamps to the current one still
// rebuilds the bank and sends every notice, which a host may rely on to refresh its panel.
void PlugIn::SetProperty(int32_t propertyId, const void* value, int32_t) {
  switch (propertyId) {
    case PROP_TREE_STRUCTURE: {
      const int32_t v = ReadInt(value);
      if (v == m_treeStructure || m_running) return;
      // The records are walked by the shape they were built with: free before the store.
      FreeStages();
      m_treeStructure = ClampTreeStructure(v);
      BuildStages();
      AnnounceInputPins();
      SendToHost(HOST_REFRESH_PROPERTY, PROP_TREE_STRUCTURE, 0);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_SAMPLE_RATE, 0);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_SUBBAND_RANGE, 0);
      return;
    }
    case PROP_NUM_STAGE: {
      const int32_t v = ReadInt(value);
      if (v == m_numStages || m_running) return;
      FreeStages();
      m_numStages = ClampNumStages(v);
      BuildStages();
      m_badLength = IsBadOutputLength(m_outputLength);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);
      AnnounceInputPins();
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
      ReleaseTaps();
      FreeStages();
      m_numTaps = DesignTapCount(m_filterType);
      SendToHost(HOST_REFRESH_PROPERTY, PROP_QMF_FILTER, 0);
      AllocateTaps();
      BuildFilterTaps();
      BuildStages();
      m_bankDelay = ComputeBankDelay();
      SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);
      return;
    }
    case PROP_OUTPUT_PIN_TYPE:
      // The handshake marks the host's own record valid, as it does for an offer.
      AcceptOutputFormat(static_cast<PinFormat*>(const_cast<void*>(value)));
      return;
    case PROP_INPUT_STRUCTURE: {
      // Any byte is kept as given; every nonzero byte is the single-pin layout. Allowed
      // while started: the working buffers do not depend on the layout.
      const uint8_t b = *static_cast<const uint8_t*>(value);
      if (b == m_inputStructure) return;
      m_inputStructure = b;
      SendToHost(HOST_REFRESH_PROPERTY, PROP_INPUT_STRUCTURE, 0);
      AnnounceInputPins();
      return;
    }
    default:
      return;  // the texts are not editable; unknown ids are ignored
  }
}

int32_t PlugIn::GetProperty(int32_t propertyId, void* destination) {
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
      *static_cast<uint8_t*>(destination) = m_inputStructure;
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
