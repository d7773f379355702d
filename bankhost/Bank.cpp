#include "bankhost/Bank.h"

namespace {

bool StagesInRange(int32_t stages) { return stages >= 1 && stages <= MAX_STAGES; }

}  // namespace

std::string SplitterBeside(const std::string& mixerPath) {
  const size_t slash = mixerPath.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : mixerPath.substr(0, slash + 1);
  const std::string file = mixerPath.substr(folder.size());
  const size_t dot = file.find_last_of('.');
  const std::string extension = dot == std::string::npos ? "" : file.substr(dot);
  return folder + "SubbandSplitter" + extension;
}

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

namespace {

bool Fail(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
  return false;
}

// Sets the four properties as a user would on the panel and offers the output pin the block
// length; false with a reason when the instance does not keep the stage count.
bool ApplySettings(ReferenceHost& host, const BankSettings& settings, int32_t blockLength,
                   std::string* why) {
  if (!host.created()) return Fail(why, "the plug-in gave no instance");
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
    return Fail(why, "the plug-in took " + std::to_string(stages) + " stages for " +
                         std::to_string(settings.numStages));
  return true;
}

}  // namespace

bool ConfigureBank(ReferenceHost& host, const BankSettings& settings, int32_t blockLength,
                   std::string* why) {
  auto fail = [&](const std::string& reason) { return Fail(why, reason); };
  if (!ApplySettings(host, settings, blockLength, why)) return false;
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

bool ConfigureSplitter(ReferenceHost& host, const BankSettings& settings, int32_t blockLength,
                       std::string* why) {
  auto fail = [&](const std::string& reason) { return Fail(why, reason); };
  if (!ApplySettings(host, settings, blockLength, why)) return false;
  if (host.InputPinCount() != 1 || host.InputBlockLength(0) != blockLength)
    return fail("the splitter's input pins are not one pin of " + std::to_string(blockLength) +
                " samples: " + host.ReadText(PROP_INFO));
  const int32_t pins = settings.inputStructure != 0 ? 1 : SubbandCount(settings);
  if (host.OutputPinCount() != pins)
    return fail("the splitter announced " + std::to_string(host.OutputPinCount()) +
                " output pins for " + std::to_string(pins) + ": " + host.ReadText(PROP_INFO));
  int32_t total = 0;
  for (int32_t p = 0; p < host.OutputPinCount(); ++p) total += host.OutputBlockLength(p);
  if (total != blockLength)
    return fail("the output pins carry " + std::to_string(total) + " samples per block, not " +
                std::to_string(blockLength) + ": " + host.ReadText(PROP_INFO));
  return true;
}
