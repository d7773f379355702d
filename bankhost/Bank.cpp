/*
 * Holds the arithmetic of the subband tree and the setup that checks a plug-in instance against
 * it. Stage count, tree shape and block length decide how many subbands there are, how long their
 * blocks are and which frequencies they cover. ConfigureBank and ConfigureSplitter push the
 * settings into an instance through ApplySettings, then compare the pins it announced with that
 * arithmetic through SubbandPinsMatch. A mismatch comes back as false with a readable reason.
 */
#include "bankhost/Bank.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Guards the shifts by the stage count in SubbandCount and BankDelay, which answer 0 outside the
// range. The other calculations shift by the count as given, so their callers must pass one in
// range.
bool StagesInRange(int32_t stages) { return stages >= 1 && stages <= MAX_STAGES; }

// `baseName` with the extension of the library at `path`, in its folder.
std::string LibraryBeside(const std::string& path, const std::string& baseName) {
  const size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string file = path.substr(folder.size());
  // The dot is looked for in the file name alone, so a dot in a folder name is not taken for an
  // extension: "v1.2/mixer" has none, while "v1.2/mixer.so" gives ".so".
  const size_t dot = file.find_last_of('.');
  const std::string extension = dot == std::string::npos ? "" : file.substr(dot);
  return folder + baseName + extension;
}

}  // namespace

std::string SplitterBeside(const std::string& mixerPath) {
  return LibraryBeside(mixerPath, "SubbandSplitter");
}

std::string MixerBeside(const std::string& splitterPath) {
  return LibraryBeside(splitterPath, "SubbandMixer");
}

int32_t SubbandCount(const BankSettings& settings) {
  if (!StagesInRange(settings.numStages)) return 0;
  // With 4 stages the octave tree has 5 subbands and the uniform tree 16.
  return settings.IsOctaveTree() ? settings.numStages + 1 : 1 << settings.numStages;
}

// In the octave tree subbands 0 and 1 are equally long and each later one doubles. With 4 stages
// and 64-sample blocks the lengths are 4, 4, 8, 16 and 32, which add up to 64; the uniform tree
// gives 16 blocks of 4.
int32_t SubbandBlockLength(const BankSettings& settings, int32_t blockLength, int32_t subband) {
  const int32_t s = settings.numStages;
  if (!settings.IsOctaveTree() || subband == 0) return blockLength >> s;
  return blockLength >> (s - subband + 1);
}

// Sums the blocks before `subband`, as if all were laid end to end: 0, 4, 8, 16 and 32 for a
// 4-stage octave tree with 64-sample blocks.
int32_t SubbandOffset(const BankSettings& settings, int32_t blockLength, int32_t subband) {
  int32_t offset = 0;
  for (int32_t q = 0; q < subband; ++q) offset += SubbandBlockLength(settings, blockLength, q);
  return offset;
}

int32_t BankDelay(const BankSettings& settings) {
  if (!StagesInRange(settings.numStages)) return 0;
  // The second factor is the sum 1 + 2 + 4 + ... with one term per stage, so 4 stages multiply the
  // tap count less one by 15.
  return (PrototypeTapCount(settings.filterType) - 1) * ((1 << settings.numStages) - 1);
}

int32_t FilterFromName(const std::string& text) {
  std::string upper = text;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int32_t f = 0; f < 4; ++f)
    if (upper == FilterName(f) || text == std::to_string(f)) return f;
  // Names match in either letter case and the plain index works too: "32d" and "1" both give 1.
  // Other text ends here.
  return -1;
}

const char* FilterName(int32_t filterType) {
  static const char* const names[] = {"32C", "32D", "32E", "64E"};
  return filterType >= 0 && filterType < 4 ? names[filterType] : "?";
}

std::string BlockLengthProblem(const BankSettings& settings, int32_t blockLength) {
  const int32_t s = settings.numStages;
  const int32_t unit = 1 << s;
  // An empty string means the length fits. Zero is refused although it divides evenly; with 4
  // stages 96 passes, while 100 leaves a remainder of 4.
  if (blockLength > 0 && blockLength % unit == 0) return "";
  return "the block length " + std::to_string(blockLength) + " is not a multiple of 2^" +
         std::to_string(s) + " = " + std::to_string(unit) + ", so the " + std::to_string(s) +
         "-stage tree cannot split it into whole subband blocks";
}

std::string NoSuchSubband(const std::string& subband, int32_t count) {
  return "there is no subband " + subband + " (this bank has " + std::to_string(count) + ", 0 to " +
         std::to_string(count - 1) + ")";
}

double SubbandRate(const BankSettings& settings, int32_t blockLength, int32_t sampleRate,
                   int32_t subband) {
  // The conversion to double comes first, so neither the product nor the quotient is cut to an
  // integer: 48000 × 4 / 64 gives 3000 Hz. `blockLength` must not be zero.
  return static_cast<double>(sampleRate) * SubbandBlockLength(settings, blockLength, subband) /
         blockLength;
}

void SubbandEdges(const BankSettings& settings, int32_t sampleRate, int32_t p, double* low,
                  double* high) {
  // At 48000 Hz with 4 stages, uniform subbands are 1500 Hz wide, so subband 3 spans 4500 to 6000.
  // In the octave tree subband 0 spans 0 to 1500, subband 1 spans 1500 to 3000, and subband 4
  // spans 12000 to 24000.
  const double fs = sampleRate;
  const int32_t s = settings.numStages;
  if (!settings.IsOctaveTree()) {
    const double width = fs / std::ldexp(1.0, s + 1);
    *low = width * p;
    *high = width * (p + 1);
  } else if (p == 0) {
    *low = 0.0;
    *high = fs / std::ldexp(1.0, s + 1);
  } else {
    *low = fs / std::ldexp(1.0, s - p + 2);
    *high = fs / std::ldexp(1.0, s - p + 1);
  }
}

std::string DescribeSettings(const BankSettings& s) {
  return std::string(s.IsOctaveTree() ? "octave" : "uniform") + " tree, " +
         std::to_string(s.numStages) + (s.numStages == 1 ? " stage" : " stages") + ", filter " +
         FilterName(s.filterType) + ", " +
         (s.inputStructure != 0 ? "all subbands on one pin" : "one pin per subband");
}

std::string DescribeBank(const BankSettings& s, int32_t blockLength, int32_t sampleRate) {
  return DescribeSettings(s) + ", " + std::to_string(blockLength) + "-sample blocks at " +
         std::to_string(sampleRate) + " Hz";
}

std::string ConfigurationRefused(const BankSettings& settings, int32_t blockLength,
                                 int32_t sampleRate, const std::string& why) {
  return "the plug-in would not take the configuration (" +
         DescribeBank(settings, blockLength, sampleRate) + "): " + why;
}

std::string LibraryPathAsGiven(const std::string& path) {
  // dlopen searches the system's library path for a bare name.
  return path.find('/') == std::string::npos ? "./" + path : path;
}

namespace {

// Always returns false, so a caller can record the reason and give up in one statement; a null
// `why` discards the reason.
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
  if (host.pins().frameLength() != blockLength) host.ChangeFrameLength(blockLength);
  host.SetInt(PROP_TREE_STRUCTURE, settings.treeStructure);
  host.SetInt(PROP_NUM_STAGE, settings.numStages);
  host.SetInt(PROP_QMF_FILTER, settings.filterType);
  host.SetByte(PROP_INPUT_STRUCTURE, settings.inputStructure);
  // The block length is offered last, once the stage count that decides which lengths divide
  // evenly has been set.
  host.OfferOutputFormat(blockLength, PIN_TYPE_OUTPUT);

  // The property clamps stage counts to 1 to 8, so a request for 9 shows up here as 8. Passing
  // this test also keeps the shifts in the later pin checks in range.
  const int32_t stages = host.ReadInt(PROP_NUM_STAGE);
  if (stages != settings.numStages)
    return Fail(why, "the plug-in took " + std::to_string(stages) + " stages for " +
                         std::to_string(settings.numStages));
  return true;
}

// The pins that carry the subbands (the inputs of SubbandMixer, the outputs of
// SubbandSplitter), `lengths` as the instance announced them: as many as the layout calls
// for, adding up to the block length, and in the one-pin-per-subband layout pin p exactly
// subband p's block, which is what a caller fills it with.
bool SubbandPinsMatch(ReferenceHost& host, const std::vector<int32_t>& lengths,
                      const char* direction, const BankSettings& settings, int32_t blockLength,
                      std::string* why) {
  auto fail = [&](const std::string& reason) {
    // The instance's info text is read only on failure, where it can add the plug-in's own warning
    // to the reason.
    return Fail(why, reason + ": " + host.ReadText(PROP_INFO));
  };
  const bool onePin = settings.inputStructure != 0;
  const int32_t pins = onePin ? 1 : SubbandCount(settings);
  const auto count = static_cast<int32_t>(lengths.size());
  if (count != pins)
    return fail("the plug-in announced " + std::to_string(count) + " " + direction + " pins for " +
                std::to_string(pins));
  // In the one-pin layout this total is the only check on the length, because the loop below is
  // skipped.
  int32_t total = 0;
  for (int32_t length : lengths) total += length;
  if (total != blockLength)
    return fail("the " + std::string(direction) + " pins carry " + std::to_string(total) +
                " samples per block, not " + std::to_string(blockLength));
  for (int32_t p = 0; p < pins && !onePin; ++p) {
    // A correct total does not prove the order: lengths 4, 8, 4, 16, 32 also add up to 64, but
    // pins 1 and 2 would carry the wrong subbands.
    const int32_t expected = SubbandBlockLength(settings, blockLength, p);
    if (lengths[static_cast<size_t>(p)] != expected)
      return fail(std::string(direction) + " pin " + std::to_string(p) + " carries " +
                  std::to_string(lengths[static_cast<size_t>(p)]) + " samples per block, subband " +
                  std::to_string(p) + " has " + std::to_string(expected));
  }
  return true;
}

}  // namespace

int32_t ReportedDelay(ReferenceHost& host) {
  const std::string text = host.ReadText(PROP_INFO);
  int delay = -1;
  char tail[16] = {};
  // sscanf's count does not reveal a mismatch in literal text after the last conversion, so the
  // unit is read as a word and compared. The width of 15 leaves room for the NUL in `tail`. Any
  // other info text, such as a warning, gives -1.
  if (std::sscanf(text.c_str(), "A/S Bank delay: %d %15s", &delay, tail) != 2 ||
      std::strcmp(tail, "samples") != 0)
    return -1;
  return delay;
}

bool ConfigureBank(ReferenceHost& host, const BankSettings& settings, int32_t blockLength,
                   std::string* why) {
  auto fail = [&](const std::string& reason) { return Fail(why, reason); };
  if (!ApplySettings(host, settings, blockLength, why)) return false;
  // The full-band side is checked before the subband pins, so a refused block length is reported
  // as such and not as a pin mismatch.
  const int32_t outputLength = host.pins().BlockLength(PIN_OUTPUT, 0);
  if (outputLength != blockLength)
    return fail("the output pin has " + std::to_string(outputLength) +
                " samples per block instead of " + std::to_string(blockLength) + ": " +
                host.ReadText(PROP_INFO));
  std::vector<int32_t> lengths;
  for (int32_t p = 0; p < host.InputPinCount(); ++p) lengths.push_back(host.InputBlockLength(p));
  return SubbandPinsMatch(host, lengths, "input", settings, blockLength, why);
}

bool ConfigureSplitter(ReferenceHost& host, const BankSettings& settings, int32_t blockLength,
                       std::string* why) {
  auto fail = [&](const std::string& reason) { return Fail(why, reason); };
  if (!ApplySettings(host, settings, blockLength, why)) return false;
  // Mirrors ConfigureBank with the directions swapped: the full-band signal enters on one input
  // pin and the subbands are the outputs. The length of pin 0 is asked for only when exactly one
  // input pin exists.
  if (host.InputPinCount() != 1 || host.InputBlockLength(0) != blockLength)
    return fail("the splitter's input pins are not one pin of " + std::to_string(blockLength) +
                " samples: " + host.ReadText(PROP_INFO));
  std::vector<int32_t> lengths;
  for (int32_t p = 0; p < host.OutputPinCount(); ++p) lengths.push_back(host.OutputBlockLength(p));
  return SubbandPinsMatch(host, lengths, "output", settings, blockLength, why);
}
