/*
 * Carries a split's settings through its subband files and checks them when the files come back.
 * On the way out, SubbandWriter opens one PendingFile per subband (or a single serial one) and
 * stores the metadata as a comment of key=value words in formats that carry one. On the way in,
 * ReadMetadata parses that comment, and the comparison, ordering, length and rate checks tell
 * whether the files belong together. SubbandReader then fills blocks from readers that must
 * already stand in subband order. Failures come back as a false or broken result with a message
 * for the user.
 */
#include "tools/SubbandFiles.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

namespace {

// Marks a comment as kvhost's own. It must open the comment, so files written under another tag
// would read as having no metadata.
constexpr const char* kMetadataTag = "kvhost subbands";

// Accepts a decimal number only if the whole text is one and it lies in [low, high]; `value` is
// untouched otherwise.
bool ParseWhole(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  // strtoll would turn an empty text into 0 with nothing left over, and a missing key would pass
  // wherever 0 is allowed.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an earlier error would otherwise look
  // like one here.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

// The comment's words are split at spaces: a name keeps its own as %20.
std::string EscapedName(const std::string& name) {
  std::string text;
  for (const char c : name) {
    // Unsigned, so that bytes of UTF-8 names compare above 0x7f and pass through unchanged instead
    // of turning negative.
    const auto byte = static_cast<unsigned char>(c);
    // The percent sign is escaped too, so that decoding is unambiguous: "a b%.wav" becomes
    // "a%20b%25.wav".
    if (byte <= ' ' || byte == '%' || byte == 0x7f) {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", byte);
      text += code;
    } else {
      text += c;
    }
  }
  return text;
}

// Reverses EscapedName. A percent sign without two hex digits after it stays as it is. The name is
// checked after decoding, so that a slash written as %2F is caught as well; a rejected name comes
// back as "", the same as none.
std::string UnescapedName(const std::string& text) {
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      name += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      name += text[i];
    }
  }
  // Only a plain file name: a band file never sends an output elsewhere.
  if (name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return "";
  return name;
}

}  // namespace

// Writes the words ReadMetadata looks up, so a key or value changed here must change there too.
// Only the name is escaped: the split id and the format must contain no spaces, or they would be
// cut at the first one.
std::string MetadataComment(const SubbandMetadata& m) {
  const BankSettings& s = m.bank.settings;
  std::string text =
      std::string(kMetadataTag) + " tree=" + (s.IsOctaveTree() ? "octave" : "uniform") +
      " stages=" + std::to_string(s.numStages) + " filter=" + FilterName(s.filterType) +
      " layout=" + (s.inputStructure != 0 ? "serial" : "parallel") +
      " block=" + std::to_string(m.bank.blockLength) +
      " band=" + (m.band < 0 ? std::string("all") : std::to_string(m.band)) +
      " bands=" + std::to_string(m.bands) + " fullrate=" + std::to_string(m.bank.sampleRate) +
      " frames=" + std::to_string(m.frames) + " split=" + m.split;
  // Left out when empty; the reader's lookup of an absent key gives "" again.
  if (!m.format.empty()) text += " format=" + m.format;
  if (!m.name.empty()) text += " name=" + EscapedName(m.name);
  return text;
}

// Returns kNone for a comment that isn't kvhost's, kBroken with `why` set when a required word is
// absent or out of range, and kRead otherwise. `m` is assigned only at the end, so a broken
// comment leaves the caller's settings alone.
MetadataFound ReadMetadata(const std::string& comment, SubbandMetadata* m, std::string* why) {
  if (comment.rfind(kMetadataTag, 0) != 0) return MetadataFound::kNone;
  std::map<std::string, std::string> keys;
  std::istringstream words(comment.substr(std::string(kMetadataTag).size()));
  std::string word;
  while (words >> word) {
    const size_t equals = word.find('=');
    // Split at the first equals sign, since a file name may hold more of them. Unknown keys are
    // stored but ignored, and a repeated key keeps its last value.
    if (equals != std::string::npos) keys[word.substr(0, equals)] = word.substr(equals + 1);
  }
  auto broken = [why](const std::string& what) {
    *why = "its kvhost settings are damaged: " + what;
    return MetadataFound::kBroken;
  };
  auto whole = [&](const char* key, int64_t low, int64_t high, int64_t* value) {
    return ParseWhole(keys[key], low, high, value);
  };
  SubbandMetadata r;
  BankSettings& s = r.bank.settings;
  int64_t v = 0;
  if (keys["tree"] != "octave" && keys["tree"] != "uniform") return broken("no tree");
  s.treeStructure = keys["tree"] == "octave" ? 1 : 0;
  if (!whole("stages", 1, MAX_STAGES, &v)) return broken("no stage count from 1 to 8");
  s.numStages = static_cast<int32_t>(v);
  // Stays -1 unless one of the four filter names matches.
  s.filterType = -1;
  for (int32_t f = 0; f < 4; ++f)
    if (keys["filter"] == FilterName(f)) s.filterType = f;
  if (s.filterType < 0) return broken("no filter");
  if (keys["layout"] != "parallel" && keys["layout"] != "serial") return broken("no layout");
  s.inputStructure = keys["layout"] == "serial" ? 1 : 0;
  if (!whole("block", 1, 1 << 20, &v)) return broken("no block length");
  r.bank.blockLength = static_cast<int32_t>(v);
  // Read before the band, whose index is checked against it: bands=4 admits 0 to 3.
  if (!whole("bands", 1, MAX_SUBBANDS, &v)) return broken("no subband count");
  r.bands = static_cast<int32_t>(v);
  if (keys["band"] == "all") {
    r.band = -1;
  } else {
    if (!whole("band", 0, r.bands - 1, &v)) return broken("no subband index");
    r.band = static_cast<int32_t>(v);
  }
  if (!whole("fullrate", 1, INT32_MAX, &v)) return broken("no full-band rate");
  r.bank.sampleRate = static_cast<int32_t>(v);
  if (!whole("frames", 0, INT64_MAX, &r.frames)) return broken("no full-band length");
  r.split = keys["split"];
  if (r.split.empty()) return broken("no split id");
  r.format = keys["format"];
  // A name that is refused becomes empty without making the other settings unusable.
  r.name = UnescapedName(keys["name"]);
  *m = r;
  return MetadataFound::kRead;
}

// Reports the first difference in words that complete a sentence, such as "with 3 stages" against
// "with 4 stages". Band, subband count and name are not compared; the first and last of these may
// rightly differ between the files of one split. The strings are set only when it returns true.
bool MetadataDiffers(const SubbandMetadata& a, const SubbandMetadata& b, std::string* first,
                     std::string* second) {
  const BankSettings &x = a.bank.settings, &y = b.bank.settings;
  auto tree = [](const BankSettings& s) {
    return std::string(s.IsOctaveTree() ? "the octave tree" : "the uniform tree");
  };
  auto stages = [](const BankSettings& s) {
    return std::to_string(s.numStages) + (s.numStages == 1 ? " stage" : " stages");
  };
  auto layout = [](const BankSettings& s) {
    return std::string(s.inputStructure != 0 ? "the serial layout" : "the parallel layout");
  };
  const std::pair<std::string, std::string> pairs[] = {
      {tree(x), tree(y)},
      {stages(x), stages(y)},
      {std::string("filter ") + FilterName(x.filterType),
       std::string("filter ") + FilterName(y.filterType)},
      {layout(x), layout(y)},
      {std::to_string(a.bank.blockLength) + "-sample blocks",
       std::to_string(b.bank.blockLength) + "-sample blocks"},
      {"a full-band rate of " + std::to_string(a.bank.sampleRate) + " Hz",
       "a full-band rate of " + std::to_string(b.bank.sampleRate) + " Hz"},
      {"a recording of " + std::to_string(a.frames) + " frames",
       "a recording of " + std::to_string(b.frames) + " frames"},
      {"a " + (a.format.empty() ? std::string("?") : a.format) + " recording",
       "a " + (b.format.empty() ? std::string("?") : b.format) + " recording"},
  };
  for (const auto& [p, q] : pairs)
    if (p != q) {
      *first = "with " + p;
      *second = "with " + q;
      return true;
    }
  // Compared last, so that the run ids are shown only when no setting explains the difference.
  if (a.split != b.split) {
    *first = "in the run " + a.split;
    *second = "in the run " + b.split;
    return true;
  }
  return false;
}
// Blocks needed for the recording plus the bank's delay, rounded up: 1000 frames with a delay of
// 30 in blocks of 64 give (1030 + 63) / 64 = 17 blocks, or 1088 samples.
int64_t SplitBlocks(int64_t frames, int32_t delay, int32_t blockLength) {
  return (frames + delay + blockLength - 1) / blockLength;
}

// Finds the full-band length most files agree on and names the first file that departs from it.
// Frames times step puts subbands of different rates on one scale: 512 frames at step 2 and 256 at
// step 4 both span 1024. Needs at least one file, with the three vectors of equal length.
bool CheckSubbandLengths(const std::vector<std::string>& names, const std::vector<int64_t>& frames,
                         const std::vector<int64_t>& step, int64_t* full, std::string* why) {
  std::map<int64_t, size_t> spans;  // full-band length → how many files span it
  for (size_t i = 0; i < names.size(); ++i) ++spans[frames[i] * step[i]];
  *full = 0;
  size_t most = 0;
  for (const auto& [span, count] : spans)
    if (count >= most) {  // ascending: on a tie, the longer wins
      *full = span;
      most = count;
    }
  // The first file with the agreed length, quoted as the example in the message. One exists,
  // because `full` came from these same products.
  size_t mark = 0;
  while (frames[mark] * step[mark] != *full) ++mark;
  for (size_t i = 0; i < names.size(); ++i)
    if (frames[i] * step[i] != *full) {
      *why = names[i] + ": " + std::to_string(frames[i]) + " frames, expected " +
             std::to_string(*full / step[i]) + " to last as long as " +
             (most > 1 ? "the other " + std::to_string(most) + " files (" : std::string()) +
             names[mark] + ": " + std::to_string(frames[mark]) + " frames" + (most > 1 ? ")" : "");
      return false;
    }
  // Reached only when all files agree, so a length of 0 means that none holds a sample.
  if (*full <= 0) {
    *why = names[0] + " holds no samples";
    return false;
  }
  return true;
}

// Compares the files' full-band length with what the split must have written, whole blocks
// covering the delay. With 1088 samples written, files spanning 1024 are reported and files
// spanning 1088 or more give "". This is a notice only; nothing is refused here.
std::string TrimmedReport(const std::vector<std::string>& names, const SubbandMetadata& m,
                          int64_t full, int32_t delay) {
  const int32_t block = m.bank.blockLength;
  const int64_t written = SplitBlocks(m.frames, delay, block) * block;
  if (full >= written) return "";
  return names[0] + (names.size() > 1 ? " and the others" : "") + ": " + std::to_string(full) +
         " full-band samples of the " + std::to_string(written) +
         " their split wrote (a recording of " + std::to_string(m.frames) +
         " frames and the bank's tail): trimmed? rebuilt as far as they go";
}

// The full-band rates whose subband rates, rounded to whole Hz as a file stores them, are
// the files' own: [*low, *high]; empty (low > high) when none is.
void AdmittedRates(const BankConfig& o, const std::vector<int32_t>& rates, int64_t* low,
                   int64_t* high) {
  *low = 1;
  *high = INT64_MAX;
  // A serial file runs at the full-band rate, so length equals M and the scale is 1: a stored
  // 44100 admits 44100 alone.
  const bool serial = o.settings.inputStructure != 0;
  for (size_t i = 0; i < rates.size(); ++i) {
    const int64_t length =
        serial ? o.blockLength
               : SubbandBlockLength(o.settings, o.blockLength, static_cast<int32_t>(i));
    // Each file narrows the range. At an eighth of the rate, a stored 5513 admits 44100 to 44107;
    // a file at half the rate storing 22050 admits 44099 to 44100, and together they leave 44100.
    // The upper bound is exclusive, hence the ceiling less one.
    const double r = rates[i];
    // lround(F·length/M) == r  ⇔  (r − ½)·M/length ≤ F < (r + ½)·M/length
    const double scale = static_cast<double>(o.blockLength) / static_cast<double>(length);
    *low = std::max<int64_t>(*low, static_cast<int64_t>(std::ceil((r - 0.5) * scale)));
    *high = std::min<int64_t>(*high, static_cast<int64_t>(std::ceil((r + 0.5) * scale)) - 1);
  }
}

// The order of `files` by the subband each records (all from one split): false with the
// subband given twice, or those missing.
bool SubbandOrder(const std::vector<std::string>& files,
                  const std::vector<SubbandMetadata>& recorded, std::vector<size_t>* order,
                  std::string* why) {
  // Taken from the first file, as all come from one split. `files` and `recorded` run in parallel
  // and hold at least one entry.
  const int32_t bands = recorded[0].bands;
  if (recorded[0].band < 0) {  // the single-pin layout: one file holds every subband
    if (files.size() == 1) return (*order = {0}, true);
    *why = files[0] + " and " + files[1] + " both hold all subbands of one split: give it once";
    return false;
  }
  order->resize(files.size());
  for (size_t i = 0; i < order->size(); ++i) (*order)[i] = i;
  // Sorting makes duplicates neighbours, so comparing each entry with the one before finds them.
  // Being stable, it names them in the order they were given.
  std::stable_sort(order->begin(), order->end(),
                   [&](size_t a, size_t b) { return recorded[a].band < recorded[b].band; });
  std::string held, missing;
  // `next` is the lowest subband not yet accounted for.
  int32_t next = 0, absent = 0;
  for (size_t k = 0; k < order->size(); ++k) {
    const SubbandMetadata& m = recorded[(*order)[k]];
    if (k > 0 && m.band == recorded[(*order)[k - 1]].band) {
      if (files[(*order)[k - 1]] == files[(*order)[k]]) {
        *why = files[(*order)[k]] + " is given twice: give each subband once";
        return false;
      }
      *why = files[(*order)[k - 1]] + " and " + files[(*order)[k]] + " both hold subband " +
             std::to_string(m.band) + " of " + std::to_string(bands) + ": give each subband once";
      return false;
    }
    // Subbands skipped before this one are missing. With 0 and 2 held out of 4, this adds 1, and
    // the loop after the files adds 3.
    for (; next < m.band; ++next, ++absent)
      missing += (missing.empty() ? "" : ", ") + std::to_string(next);
    held += (held.empty() ? "" : ", ") + std::to_string(m.band);
    next = m.band + 1;
  }
  for (; next < bands; ++next, ++absent)
    missing += (missing.empty() ? "" : ", ") + std::to_string(next);
  if (absent == 0) return true;
  *why = (absent == 1 ? "subband " + missing + " of " + std::to_string(bands) + " is missing"
                      : "subbands " + missing + " of " + std::to_string(bands) + " are missing") +
         ": " + files[(*order)[0]] + (files.size() > 1 ? " and the others hold " : " holds ") +
         held;
  return false;
}

// Picks a rate from the range AdmittedRates leaves: the only one in it, or else the only common
// one, so 44100 to 44107 gives 44100. Returns 0 when no common rate fits, as with an empty range,
// or when several do.
int64_t ImpliedRate(int64_t low, int64_t high) {
  if (low == high) return low;
  constexpr int64_t kCommon[] = {8000,  11025, 16000, 22050,  32000, 44100,
                                 48000, 88200, 96000, 176400, 192000};
  int64_t found = 0;
  for (const int64_t rate : kCommon)
    if (rate >= low && rate <= high) {
      // A second match makes the choice ambiguous.
      if (found != 0) return 0;
      found = rate;
    }
  return found;
}

// Sixteen hex digits from two 32-bit draws, plus the terminator. Without spaces, the id survives
// as one word of the comment.
std::string NewSplitId() {
  std::random_device random;
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", random(), random());
  return text;
}

// One name per subband in subband order, or a single name for the serial layout. SubbandWriter
// takes the position in this list as the subband index.
std::vector<std::string> SubbandFileNames(const BankConfig& o, const std::string& prefix,
                                          int32_t format) {
  const std::string extension = Extension(format);
  if (o.settings.inputStructure != 0) return {prefix + ".serial." + extension};
  const int32_t count = SubbandCount(o.settings);
  // Wide enough for the highest index, count - 1, so that names sort in subband order: 10 subbands
  // need one digit (0 to 9), 16 need two (band03).
  const int digits = count > 100 ? 3 : count > 10 ? 2 : 1;
  std::vector<std::string> names;
  for (int32_t p = 0; p < count; ++p) {
    char number[16];
    std::snprintf(number, sizeof number, "%0*d", digits, p);
    names.push_back(prefix + ".band" + number + "." + extension);
  }
  return names;
}

// Opens the files in turn and stops at the first that fails, leaving its message in m_error. When
// the recording's length is still unknown (negative frames), the comment is left empty for
// SetFrames to supply.
SubbandWriter::SubbandWriter(const SubbandMetadata& common, const std::vector<std::string>& names,
                             int32_t format, int32_t channels, Dither dither)
    : m_bank(common.bank),
      m_common(common),
      m_format(format),
      m_scratch(static_cast<size_t>(channels)) {
  const bool serial = m_bank.settings.inputStructure != 0;
  for (size_t i = 0; i < names.size(); ++i) {
    SubbandMetadata m = common;
    m.band = serial ? -1 : static_cast<int32_t>(i);
    const int32_t rate = serial ? m_bank.sampleRate : SubbandFileRate(m_bank, m.band);
    m_files.push_back(std::make_unique<PendingFile>(
        names[i], format, rate, channels,
        CarriesComment(format) && m.frames >= 0 ? MetadataComment(m) : "",
        // Each file its own stream of dither, from the run's seed.
        Dither{dither.on, dither.seed + i}));
    if (!m_files.back()->ok()) {
      m_error = m_files.back()->error();
      return;
    }
  }
}

// Appends the first `blocks` blocks of the run to every file. In the serial layout they are first
// gathered into block order, and the one file takes whole blocks. After a failure the earlier
// files already hold this run, so the same call can't simply be repeated.
bool SubbandWriter::Write(SubbandBlock& block, int32_t blocks) {
  const bool serial = m_bank.settings.inputStructure != 0;
  if (serial) block.Gather(blocks);
  std::vector<const double*> channels(static_cast<size_t>(block.channels()));
  for (size_t i = 0; i < m_files.size(); ++i) {
    const int32_t p = static_cast<int32_t>(i);
    for (int32_t c = 0; c < block.channels(); ++c)
      channels[static_cast<size_t>(c)] = serial ? block.serial(c) : block.band(c, p);
    const int64_t frames =
        static_cast<int64_t>(blocks) * (serial ? block.blockLength() : block.length(p));
    if (!m_files[i]->Write(channels, frames)) {
      m_error = m_files[i]->error();
      return false;
    }
  }
  return true;
}

// Supplies the comment once the length is known. Call it before the files are finished:
// PendingFile ignores a comment after its sound file is closed.
void SubbandWriter::SetFrames(int64_t frames) {
  m_common.frames = frames;
  if (m_files.empty() || !CarriesComment(m_format)) return;
  const bool serial = m_bank.settings.inputStructure != 0;
  for (size_t i = 0; i < m_files.size(); ++i) {
    SubbandMetadata m = m_common;
    m.band = serial ? -1 : static_cast<int32_t>(i);
    m_files[i]->SetComment(MetadataComment(m));
  }
}

// The pointers stay owned by the writer, which must outlive their use, for instance in CommitAll.
std::vector<PendingFile*> SubbandWriter::files() {
  std::vector<PendingFile*> files;
  for (auto& f : m_files) files.push_back(f.get());
  return files;
}

// Keeps only a pointer to the readers, so the caller's vector must outlive this object.
SubbandReader::SubbandReader(const BankConfig& o,
                             std::vector<std::unique_ptr<SoundReader>>* readers)
    : m_serial(o.settings.inputStructure != 0), m_readers(readers) {}

// Reads the next `blocks` blocks from every file, reader i supplying subband i, so the readers
// must be in the order SubbandOrder gives. Past a file's end the samples are zeros. On failure the
// block may be partly filled.
bool SubbandReader::Read(SubbandBlock* block, std::string* why, int32_t blocks) {
  m_pointers.resize(static_cast<size_t>(block->channels()));
  for (size_t i = 0; i < m_readers->size(); ++i) {
    const int32_t p = static_cast<int32_t>(i);
    for (int32_t c = 0; c < block->channels(); ++c)
      m_pointers[static_cast<size_t>(c)] = m_serial ? block->serial(c) : block->band(c, p);
    SoundReader& r = *(*m_readers)[i];
    const int64_t frames =
        static_cast<int64_t>(blocks) * (m_serial ? block->blockLength() : block->length(p));
    if (!r.Read(frames, m_pointers)) {
      *why = r.error();
      return false;
    }
  }
  // Only now does the serial buffer hold every channel's blocks, ready to be spread over the
  // bands.
  if (m_serial) block->Scatter(blocks);
  return true;
}
