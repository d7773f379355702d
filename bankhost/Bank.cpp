#include "bankhost/Bank.h"

namespace {

bool StagesInRange(int32_t stages) { return stages >= 1 && stages <= 8; }

}  // namespace

int32_t SubbandCount(const BankSettings& settings) {
  if (!StagesInRange(settings.numStages)) return 0;
  return settings.IsOctaveTree() ? settings.numStages + 1 : 1 << settings.numStages;
}

int32_t SubbandBlockLength(const BankSettings& settings, int32_t blockLength, int32_t subband) {
  const int32_t s = settings.numStages;
  if (!settings.IsOctaveTree() || subband == 0) return blockLength >> s;
  return blockLength >> (s - subband + 1);
}

int32_t SubbandOffset(const BankSettings& settings, int32_t blockLength, int32_t subband) {
  int32_t offset = 0;
  for (int32_t q = 0; q < subband; ++q) offset += SubbandBlockLength(settings, blockLength, q);
  return offset;
}

int32_t BankDelay(const BankSettings& settings) {
  if (!StagesInRange(settings.numStages)) return 0;
  return (PrototypeTapCount(settings.filterType) - 1) * ((1 << settings.numStages) - 1);
}

bool ConfigureBank(ReferenceHost& host, const BankSettings& settings, int32_t blockLength,
                   std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  if (!host.created()) return fail("the plug-in gave no instance");
  if (host.properties().empty()) host.RegisterProperties();
  // A host that runs the bank at this block length runs its streams at it too.
  if (host.recording().frameLength != blockLength) host.ChangeFrameLength(blockLength);
  host.SetInt(PROP_TREE_STRUCTURE, settings.treeStructure);
  host.SetInt(PROP_NUM_STAGE, settings.numStages);
  host.SetInt(PROP_QMF_FILTER, settings.filterType);
  host.SetByte(PROP_INPUT_STRUCTURE, settings.inputStructure);
  host.OfferOutputFormat(blockLength, PIN_TYPE_OUTPUT);

  const int32_t stages = host.ReadInt(PROP_NUM_STAGE);
  if (stages != settings.numStages)
    return fail("the plug-in took " + std::to_string(stages) + " stages for " +
                std::to_string(settings.numStages));
  const int32_t outputLength = host.recording().outputPinFormat.blockLength;
  if (outputLength != blockLength)
    return fail("the output pin has " + std::to_string(outputLength) +
                " samples per block instead of " + std::to_string(blockLength) + ": " +
                host.ReadText(PROP_INFO));
  const int32_t pins = settings.inputStructure != 0 ? 1 : SubbandCount(settings);
  if (host.InputPinCount() != pins)
    return fail("the plug-in announced " + std::to_string(host.InputPinCount()) +
                " input pins for " + std::to_string(pins) + ": " + host.ReadText(PROP_INFO));
  int32_t total = 0;
  for (int32_t p = 0; p < host.InputPinCount(); ++p) total += host.InputBlockLength(p);
  if (total != blockLength)
    return fail("the input pins carry " + std::to_string(total) + " samples per block, not " +
                std::to_string(blockLength) + ": " + host.ReadText(PROP_INFO));
  return true;
}
