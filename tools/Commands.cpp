/*
 * Carries out the kvhost commands: each Run function checks its options, opens the plug-in
 * library, does its work and returns 0, or 1 through Fail after one line on standard error. Audio
 * is split into subbands by the host's own AnalysisBank, with the prototype probed from the
 * plug-in, and rebuilt by plug-in instances, one per channel. Signals travel as whole blocks in
 * [channel][subband][n] arrays, so the commands that process audio first round the length up to a
 * block count. Sound files are written as PendingFile objects and get their names only on Commit,
 * once everything before that has succeeded. Subband files carry a comment that analyze writes and
 * synth reads back for the rate, the length and the filter.
 */
#include "tools/Commands.h"

#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "bankhost/AnalysisBank.h"
#include "bankhost/Prototype.h"
#include "tools/AudioFile.h"
#include "tools/Signal.h"

// posix_spawnp in RunResponse is handed this, so the Python child gets the same environment as
// this process.
extern char** environ;

namespace {

using Channels = std::vector<std::vector<double>>;                     // [channel][frame]
using SubbandSignals = std::vector<std::vector<std::vector<double>>>;  // [channel][subband][n]

// Returns the exit status itself, so a command can end with `return Fail(...)` at any point.
int Fail(const char* command, const std::string& message) {
  std::fprintf(stderr, "kvhost %s: %s\n", command, message.c_str());
  return 1;
}

// A progress line on a terminal; nothing when standard error is a file or a pipe.
class Progress {
 public:
  // A total of zero or less becomes 1, so Update never divides by zero. The label is kept as a
  // pointer and must outlive the object; the callers here pass literals.
  Progress(const char* label, int64_t total)
      : m_label(label), m_total(total > 0 ? total : 1), m_show(isatty(STDERR_FILENO) != 0) {}
  // Blanks the line with 40 spaces and returns the cursor, so later output starts on a clean line.
  // As a destructor it also runs on early returns; m_last still at -1 means nothing was drawn and
  // nothing needs wiping.
  ~Progress() {
    if (m_show && m_last >= 0) std::fprintf(stderr, "\r%*s\r", 40, "");
  }
  // `done` counts from 1 to the total. The terminal is touched only when the whole percentage
  // changes: with a total of 1000, steps 10 to 19 all give 1 and draw once.
  void Update(int64_t done) {
    if (!m_show) return;
    const int percent = static_cast<int>(100 * done / m_total);
    if (percent == m_last) return;
    m_last = percent;
    std::fprintf(stderr, "\r%s %3d%%", m_label, percent);
    // The text has no newline, so it is flushed explicitly to show at once.
    std::fflush(stderr);
  }

 private:
  const char* m_label;
  int64_t m_total;
  bool m_show;
  // No percentage equals -1, so the first Update draws even at 0%.
  int m_last = -1;
};

// An empty plug-in option means the default from SubbandMixerLibraryPath(). Returns null with the
// reason in *why when the library does not load, so callers test the pointer before anything else.
std::unique_ptr<PluginLibrary> OpenLibrary(const CommonOptions& o, std::string* why) {
  auto library =
      std::make_unique<PluginLibrary>(o.plugin.empty() ? SubbandMixerLibraryPath() : o.plugin);
  if (!library->loaded()) {
    *why = library->error();
    return nullptr;
  }
  return library;
}

// The block length must split into whole subband blocks.
bool CheckBlockLength(const BankOptions& o, std::string* why) {
  // Each stage halves the rate, so S stages need a multiple of 2^S: with 3 stages the unit is 8,
  // and a block of 100 leaves 4 over and is refused. The later divisions by subband block lengths
  // rely on this check.
  const int32_t unit = 1 << o.settings.numStages;
  if (o.blockLength <= 0 || o.blockLength % unit != 0) {
    *why = "the block length " + std::to_string(o.blockLength) + " is not a multiple of 2^" +
           std::to_string(o.settings.numStages) + " = " + std::to_string(unit) + ", so the " +
           std::to_string(o.settings.numStages) +
           "-stage tree cannot split it into whole subband blocks";
    return false;
  }
  return true;
}

// The key=value pairs that analyze leaves in a subband file's comment.
std::string SubbandComment(const BankOptions& o, int64_t frames) {
  // The leading "kvhost " is what CommentText and CommentValue test for, and the keys are the ones
  // RunSynth asks for: change them together. Values end at a space, so a filter name must not
  // contain one.
  return "kvhost fullrate=" + std::to_string(o.sampleRate) + " frames=" + std::to_string(frames) +
         " filter=" + FilterName(o.settings.filterType);
}

// The text after "key=" up to the next space, or "" when the comment has no such key.
std::string CommentText(const std::string& comment, const char* key) {
  // rfind from position 0 can match only at the start, so this is a prefix test. Comments from
  // other programs are ignored even if they happen to hold the key.
  if (comment.rfind("kvhost ", 0) != 0) return "";
  // The space before the key stops "rate" from matching inside "fullrate".
  const std::string needle = std::string(" ") + key + "=";
  const size_t at = comment.find(needle);
  if (at == std::string::npos) return "";
  const size_t from = at + needle.size();
  // For the last key find gives npos, and npos - from is still larger than what is left, so substr
  // takes the rest of the text.
  return comment.substr(from, comment.find(' ', from) - from);
}

// The number after "key=", or -1 when the comment is foreign or lacks the key. strtoll stops at
// the next space and gives 0 for text that is no number; callers therefore accept only values
// above zero.
int64_t CommentValue(const std::string& comment, const char* key) {
  if (comment.rfind("kvhost ", 0) != 0) return -1;
  const std::string needle = std::string(" ") + key + "=";
  const size_t at = comment.find(needle);
  if (at == std::string::npos) return -1;
  return std::strtoll(comment.c_str() + at + needle.size(), nullptr, 10);
}

// The mask drops the sample encoding and keeps the container type. Any type not listed here is
// named "wav".
const char* Extension(int32_t format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
      return "flac";
    case SF_FORMAT_AIFF:
      return "aiff";
    case SF_FORMAT_CAF:
      return "caf";
    case SF_FORMAT_W64:
      return "w64";
    default:
      return "wav";
  }
}

// The width follows the largest index, count - 1: 10 subbands need one digit (0 to 9), 11 need two
// (00 to 10). The zero padding makes sorting by name the same as sorting by subband, which is the
// order synth wants its files in.
std::string SubbandFileName(const std::string& prefix, int32_t subband, int32_t count,
                            const char* extension) {
  const int digits = count > 100 ? 3 : count > 10 ? 2 : 1;
  char number[16];
  std::snprintf(number, sizeof number, "%0*d", digits, subband);
  return prefix + ".band" + number + "." + extension;
}

// Separate from the ".bandN" names, since this one file holds all subbands.
std::string SerialFileName(const std::string& prefix, const char* extension) {
  return prefix + ".serial." + extension;
}

// Splits every channel into subbands with the analysis bank that matches the plug-in's
// prototype `filterType`; `blocks` blocks of every channel (zero-padded) are analysed.
bool Analyze(const PluginLibrary& library, const BankOptions& o, const Channels& input,
             int64_t blocks, SubbandSignals* out, std::string* why) {
  // An empty prototype is the sign of failure, with *why already filled in.
  std::vector<double> h = ProbePrototype(library, o.settings.filterType, why);
  if (h.empty()) return false;
  const BankSettings& s = o.settings;
  const int32_t m = o.blockLength;
  const int32_t count = SubbandCount(s);
  out->assign(input.size(), {});
  // One step per block and channel, so the line runs from 0 to 100% once over all channels.
  Progress progress("analysis", blocks * static_cast<int64_t>(input.size()));
  std::vector<double> block(static_cast<size_t>(m));
  for (size_t c = 0; c < input.size(); ++c) {
    // A new bank for each channel, kept over all its blocks: filter history must run on from block
    // to block but not from one channel into the next.
    AnalysisBank bank(h, s.treeStructure, s.numStages, m);
    auto& subbands = (*out)[c];
    subbands.resize(static_cast<size_t>(count));
    // Sized in full before the loop, since the bank writes through raw pointers into these vectors
    // and a later resize would leave them dangling.
    for (int32_t p = 0; p < count; ++p)
      subbands[static_cast<size_t>(p)].assign(
          static_cast<size_t>(blocks * SubbandBlockLength(s, m, p)), 0.0);
    std::vector<double*> destinations(static_cast<size_t>(count));
    for (int64_t b = 0; b < blocks; ++b) {
      for (int32_t i = 0; i < m; ++i) {
        const size_t at = static_cast<size_t>(b * m + i);
        // Past the end of the input the block is filled with zeros, which pushes the bank's tail
        // out into the last blocks.
        block[static_cast<size_t>(i)] = at < input[c].size() ? input[c][at] : 0.0;
      }
      // Block b of a subband starts at b times that subband's own block length, so the bank writes
      // its output straight into place.
      for (int32_t p = 0; p < count; ++p)
        destinations[static_cast<size_t>(p)] =
            subbands[static_cast<size_t>(p)].data() + b * SubbandBlockLength(s, m, p);
      bank.Process(block.data(), destinations.data());
      progress.Update(static_cast<int64_t>(c) * blocks + b + 1);
    }
  }
  return true;
}

// Rebuilds every channel through its own plug-in instance, block by block.
bool Synthesize(const PluginLibrary& library, const BankOptions& o, const SubbandSignals& in,
                int64_t blocks, Channels* out, double* seconds, std::string* why) {
  // `in` must hold every subband of every channel with at least `blocks` whole blocks; the
  // pointers taken below are not checked against the sizes.
  const BankSettings& s = o.settings;
  const int32_t m = o.blockLength;
  const int32_t count = SubbandCount(s);
  std::vector<std::unique_ptr<SynthesisChannel>> channels;
  for (size_t c = 0; c < in.size(); ++c) {
    // All instances are set up before any audio is processed, so a refused configuration ends the
    // command before the long part.
    channels.push_back(std::make_unique<SynthesisChannel>(library, o));
    if (!channels.back()->ok()) {
      *why = "the plug-in would not take the configuration (" + DescribeBank(o) +
             "): " + channels.back()->error();
      return false;
    }
  }
  out->assign(in.size(), std::vector<double>(static_cast<size_t>(blocks * m)));
  Progress progress("synthesis", blocks);
  std::vector<const double*> subbands(static_cast<size_t>(count));
  for (int64_t b = 0; b < blocks; ++b) {
    // Blocks are the outer loop here, unlike in Analyze: the channels advance together, each in
    // its own instance with its own state.
    for (size_t c = 0; c < in.size(); ++c) {
      for (int32_t p = 0; p < count; ++p)
        subbands[static_cast<size_t>(p)] =
            in[c][static_cast<size_t>(p)].data() + b * SubbandBlockLength(s, m, p);
      // Each instance writes exactly one block, at the block's place in the preallocated output.
      channels[c]->Process(subbands, (*out)[c].data() + b * m);
    }
    progress.Update(b + 1);
  }
  *seconds = 0.0;
  // The guards are looked at once, after the last block. On a failure *out is already filled but
  // must not be used. *seconds adds up the processing time of all channels.
  for (auto& c : channels) {
    if (!c->host().guardsIntact()) {
      *why = "the plug-in wrote outside the blocks the host gave it";
      return false;
    }
    *seconds += c->processSeconds();
  }
  return true;
}

// The single-pin layout's form of the subbands: every block holds subband 0, 1, … in turn.
std::vector<double> ToSerial(const BankOptions& o, const std::vector<std::vector<double>>& subbands,
                             int64_t blocks) {
  // Sample i of subband p in block b goes from b * length + i to b * m + offset + i. With m = 8
  // and two subbands of 4 samples at offsets 0 and 4, block 1 of subband 1 moves from 4..7 to
  // 12..15.
  const int32_t m = o.blockLength;
  std::vector<double> serial(static_cast<size_t>(blocks * m));
  for (int64_t b = 0; b < blocks; ++b)
    for (int32_t p = 0; p < SubbandCount(o.settings); ++p) {
      const int32_t length = SubbandBlockLength(o.settings, m, p);
      std::copy_n(subbands[static_cast<size_t>(p)].begin() + b * length, length,
                  serial.begin() + b * m + SubbandOffset(o.settings, m, p));
    }
  return serial;
}

// The inverse of ToSerial: it must use the same block length and settings, or samples land in the
// wrong subband without any error.
std::vector<std::vector<double>> FromSerial(const BankOptions& o, const std::vector<double>& serial,
                                            int64_t blocks) {
  const int32_t m = o.blockLength;
  std::vector<std::vector<double>> subbands(static_cast<size_t>(SubbandCount(o.settings)));
  for (int32_t p = 0; p < SubbandCount(o.settings); ++p) {
    const int32_t length = SubbandBlockLength(o.settings, m, p);
    auto& band = subbands[static_cast<size_t>(p)];
    band.assign(static_cast<size_t>(blocks * length), 0.0);
    for (int64_t b = 0; b < blocks; ++b)
      for (int32_t i = 0; i < length; ++i) {
        const size_t at = static_cast<size_t>(b * m + SubbandOffset(o.settings, m, p) + i);
        // The last block may be cut short in the file; what is missing stays at the zero from
        // assign.
        if (at < serial.size()) band[static_cast<size_t>(b * length + i)] = serial[at];
      }
  }
  return subbands;
}

// The subband files of `subbands` ([channel][subband]), not yet in place.
struct SubbandFiles {
  // Still uncommitted: the caller hands these to CommitAll once everything else is written.
  std::vector<std::unique_ptr<PendingFile>> files;
  // Kept beside the files, in the same order, so that the names can still be printed after RunDemo
  // has moved the files out.
  std::vector<std::string> names;
};

// Writes one file per subband, or a single one in the single-pin layout. On failure *out may
// already hold earlier files, none of them committed.
bool PrepareSubbandFiles(const BankOptions& o, const SubbandSignals& subbands, int64_t blocks,
                         const std::string& prefix, int32_t format, int64_t originalFrames,
                         SubbandFiles* out, std::string* why) {
  const BankSettings& s = o.settings;
  const int32_t channels = static_cast<int32_t>(subbands.size());
  const std::string comment = SubbandComment(o, originalFrames);
  auto write = [&](const std::string& name, int32_t rate,
                   const std::vector<std::vector<double>>& data) {
    auto file = std::make_unique<PendingFile>(name, format, rate, channels, comment);
    std::vector<const double*> pointers;
    for (const auto& channel : data) pointers.push_back(channel.data());
    // The length is taken from the first channel, so there must be at least one and all must be
    // equally long. Analyze gives that, since it sizes every channel from the same `blocks`.
    if (!file->ok() || !file->Write(pointers, static_cast<int64_t>(data[0].size()))) {
      *why = file->error();
      return false;
    }
    out->names.push_back(name);
    out->files.push_back(std::move(file));
    return true;
  };
  // In the single-pin layout a serial block has as many samples as a full-band block, hence the
  // full rate for this file.
  if (s.inputStructure != 0) {
    std::vector<std::vector<double>> serial;
    for (const auto& channel : subbands) serial.push_back(ToSerial(o, channel, blocks));
    return write(SerialFileName(prefix, Extension(format)), o.sampleRate, serial);
  }
  for (int32_t p = 0; p < SubbandCount(s); ++p) {
    std::vector<std::vector<double>> band;
    // Turns [channel][subband] into the [channel] list of one subband, as a file holds all
    // channels of a single subband.
    for (const auto& channel : subbands) band.push_back(channel[static_cast<size_t>(p)]);
    if (!write(SubbandFileName(prefix, p, SubbandCount(s), Extension(format)),
               SubbandFileRate(o, p), band))
      return false;
  }
  return true;
}

// Gives every prepared file its name; on a failure the ones already in place go again.
bool CommitAll(std::vector<std::unique_ptr<PendingFile>>& files, std::string* why) {
  // Names are given only after all files are fully written, which leaves little that can fail
  // here. The clean-up stops before i, because file i did not get its name.
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->Commit()) {
      *why = files[i]->error();
      for (size_t j = 0; j < i; ++j) std::remove(files[j]->path().c_str());
      return false;
    }
  }
  return true;
}

// Writes `frames` samples of each channel from index `first` on; first + frames must not go past
// the end, which is not checked. The file is handed over uncommitted, and *out is left untouched
// on failure.
bool WriteChannels(const std::string& path, int32_t format, int32_t rate, const Channels& data,
                   int64_t first, int64_t frames, std::unique_ptr<PendingFile>* out,
                   std::string* why) {
  auto file =
      std::make_unique<PendingFile>(path, format, rate, static_cast<int32_t>(data.size()), "");
  std::vector<const double*> pointers;
  for (const auto& channel : data) pointers.push_back(channel.data() + first);
  if (!file->ok() || !file->Write(pointers, frames)) {
    *why = file->error();
    return false;
  }
  *out = std::move(file);
  return true;
}

// Pads to `width`, so "delay" in a width of 22 gets 17 spaces. A label that fills the width still
// gets one space, so label and value never run together. Lengths are in bytes.
std::string Indent(const std::string& label, size_t width) {
  return label.size() >= width ? label + " " : label + std::string(width - label.size(), ' ');
}

// Gives, say, "A 32, B 32 samples per block": each pin's name and block length, with the unit once
// at the end.
std::string PinList(ReferenceHost& host) {
  std::string list;
  for (int32_t p = 0; p < host.InputPinCount(); ++p) {
    std::string name;
    host.PinName(p, PIN_INPUT, &name);
    if (!list.empty()) list += ", ";
    list += name + " " + std::to_string(host.InputBlockLength(p));
  }
  return list + " samples per block";
}

// The text is cut at 63 characters rather than overrunning the buffer.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// "DIR: input.wav, subbands.band0.wav … subbands.band4.wav, output.wav": the names in
// `names` (all in DIR), with a long run of subband files shortened.
std::string FilesSummary(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> shown;
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  for (const std::string& n : names) shown.push_back(n.substr(n.find_last_of('/') + 1));
  std::string all;
  for (size_t i = 0; i < shown.size(); ++i) {
    // Over five names, only the first two and last two are shown. For the input, five subbands and
    // the output (7 names), indexes 2 to 4 are skipped and the ellipsis is written once, at 2.
    if (shown.size() > 5 && i > 1 && i + 2 < shown.size()) {
      if (i == 2) all += " …";
      continue;
    }
    // The first name after the ellipsis, at size - 2, is joined with a space alone; the others get
    // a comma.
    all += (all.empty() ? "" : i == shown.size() - 2 && shown.size() > 5 ? " " : ", ") + shown[i];
  }
  return dir + ": " + all;
}

// Makes each level in turn: "a/b/c" tries "a/", "a/b/" and "a/b/c/". Levels already there answer
// EEXIST, which is fine, and empty parts from doubled slashes are skipped. Folders made before a
// failure stay.
bool MakeDirectories(const std::string& path, std::string* why) {
  std::string partial;
  std::stringstream parts(path);
  std::string part;
  if (!path.empty() && path[0] == '/') partial = "/";
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    partial += part + "/";
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      *why = "cannot create the folder " + partial;
      return false;
    }
  }
  return true;
}

// Creates the folder that `path` (a file or a name prefix) lies in, when it has one.
bool MakeParentDirectories(const std::string& path, std::string* why) {
  const size_t slash = path.find_last_of('/');
  // No slash means the current folder and a slash at 0 the root; neither needs making. For the
  // prefix "bands/song" only "bands" is made, as the last part is the start of a file name.
  return slash == std::string::npos || slash == 0 || MakeDirectories(path.substr(0, slash), why);
}

// The folder of the running program with its trailing slash, from Linux's /proc, or "" when that
// cannot be read. readlink adds no terminating null, so the string is built from the length it
// returns.
std::string SelfDirectory() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string dir(self, static_cast<size_t>(n));
  return dir.substr(0, dir.find_last_of('/') + 1);
}

}  // namespace

// Makes a test signal, splits it, rebuilds it through the plug-in and compares the result with the
// input. Block length, format and library are checked before the output folder is made, so a
// mistake in those leaves nothing behind.
int RunDemo(const DemoOptions& options) {
  const char* cmd = "demo";
  BankOptions o = options.common.bank;
  std::string why;
  if (!CheckBlockLength(o, &why)) return Fail(cmd, why);
  int32_t format = 0;
  if (!ParseFormat(options.format, &format, &why)) return Fail(cmd, why);
  auto library = OpenLibrary(options.common, &why);
  if (!library) return Fail(cmd, why);
  if (!MakeDirectories(options.outputDir, &why)) return Fail(cmd, why);

  // The panel and the delay as the plug-in reports them for this configuration.
  ReferenceHost panel(*library, o.blockLength, o.sampleRate);
  // ConfigurePanel fills this with the bank delay the plug-in reports. The block count, the SNR
  // and the final verdict all depend on it.
  int32_t reported = -1;
  if (!ConfigurePanel(panel, o, &reported, &why)) return Fail(cmd, why);

  // Rounded to the nearest sample: 0.00001 s at 48000 Hz is 0.48 samples, becomes 0 and is refused
  // on the next line.
  const int64_t frames = static_cast<int64_t>(std::llround(options.seconds * o.sampleRate));
  if (frames <= 0) return Fail(cmd, "the signal must last longer than one sample");
  // Just under half the sample rate, so the sweep stays below the Nyquist frequency: 21600 Hz at
  // 48000 Hz.
  const double top = 0.45 * o.sampleRate;
  // One channel only, which is why the measurements below look at index 0. The 20 Hz start is
  // written out again in the printed signal line; keep the two in step.
  Channels input{SweepPlusNoise(frames, o.sampleRate, 20.0, top, 0.5, 0.05, 1)};
  // Enough blocks that the whole signal comes out of the bank, delay included.
  const int64_t blocks = (frames + reported + o.blockLength - 1) / o.blockLength;

  SubbandSignals subbands;
  if (!Analyze(*library, o, input, blocks, &subbands, &why)) return Fail(cmd, why);
  Channels output;
  double seconds = 0.0;
  if (!Synthesize(*library, o, subbands, blocks, &output, &seconds, &why)) return Fail(cmd, why);

  const std::string dir = options.outputDir + "/";
  std::vector<std::unique_ptr<PendingFile>> files;
  std::unique_ptr<PendingFile> inputFile, outputFile;
  SubbandFiles bandFiles;
  // Nothing gets its name until the input, the subbands and the output have all been written; the
  // || stops at the first failure. The output is written with all its blocks, so it is longer than
  // the input by the delay and the padding.
  if (!WriteChannels(dir + "input." + Extension(format), format, o.sampleRate, input, 0, frames,
                     &inputFile, &why) ||
      !PrepareSubbandFiles(o, subbands, blocks, dir + "subbands", format, frames, &bandFiles,
                           &why) ||
      !WriteChannels(dir + "output." + Extension(format), format, o.sampleRate, output, 0,
                     blocks * o.blockLength, &outputFile, &why))
    return Fail(cmd, why);
  // The paths are collected before the files are moved from, as the pointers are null afterwards.
  // The order, with input first and output last, is the one FilesSummary shortens.
  std::vector<std::string> names{inputFile->path()};
  names.insert(names.end(), bandFiles.names.begin(), bandFiles.names.end());
  names.push_back(outputFile->path());
  files.push_back(std::move(inputFile));
  for (auto& f : bandFiles.files) files.push_back(std::move(f));
  files.push_back(std::move(outputFile));
  if (!CommitAll(files, &why)) return Fail(cmd, why);

  // `measured` comes from the signals and is compared with `reported` at the end. The SNR lines
  // the signals up by the reported delay, so a wrong report spoils it as well.
  const int64_t measured = CrossCorrelationDelay(input[0], output[0], 2 * reported + 4096);
  const double snr = ReconstructionSnrDb(input[0], output[0], reported);
  // Counts whole blocks, padding included, because that is the audio the plug-in's processing time
  // was spent on.
  const double audioSeconds = static_cast<double>(blocks * o.blockLength) / o.sampleRate;

  const size_t w = 22;
  std::printf("kvhost demo: %s\n\n", DescribeBank(o).c_str());
  std::printf(
      "%s%s (%s)\n", Indent("plug-in", w).c_str(), panel.Name().c_str(),
      (options.common.plugin.empty() ? SubbandMixerLibraryPath() : options.common.plugin).c_str());
  for (int32_t id : {PROP_INFO, PROP_SUBBAND_SAMPLE_RATE, PROP_SUBBAND_RANGE}) {
    // The plug-in may not have registered the property; the label then shows as "?".
    const RecordedProperty* p = panel.Property(id);
    std::printf("%s%s\n", Indent(p != nullptr ? p->descriptor.label : "?", w).c_str(),
                panel.Show(id).c_str());
  }
  std::printf("%s%s\n", Indent("input pins", w).c_str(), PinList(panel).c_str());
  std::string outName;
  panel.PinName(0, PIN_OUTPUT, &outName);
  std::printf("%s%s %d samples per block\n", Indent("output pin", w).c_str(), outName.c_str(),
              panel.OutputBlockLength());
  std::printf("%s%s s log sweep 20 Hz to %s Hz plus white noise, %lld samples\n",
              Indent("signal", w).c_str(), Fixed(options.seconds, 1).c_str(), Fixed(top, 0).c_str(),
              static_cast<long long>(frames));
  std::printf("%smeasured %lld samples (cross-correlation peak), reported %d samples: %s\n",
              Indent("delay", w).c_str(), static_cast<long long>(measured), reported,
              measured == reported ? "equal" : "DIFFERENT");
  std::printf("%s%s dB (output against the input delayed by %d samples)\n",
              Indent("reconstruction SNR", w).c_str(), Fixed(snr, 1).c_str(), reported);
  // Guards the division when the clock measured no time at all; the speed then prints as 0.
  std::printf("%s%s x real time (%s s of audio rebuilt in %s s)\n", Indent("speed", w).c_str(),
              Fixed(seconds > 0 ? audioSeconds / seconds : 0.0, 0).c_str(),
              Fixed(audioSeconds, 2).c_str(), Fixed(seconds, 4).c_str());
  std::printf("%s%s\n", Indent("files", w).c_str(), FilesSummary(options.outputDir, names).c_str());
  // Checked last, so the report is printed and the files stay in place for inspection even when
  // the command fails.
  if (measured != reported)
    return Fail(cmd, "the measured delay differs from the one the plug-in reports");
  return 0;
}

// Splits one recording into subband files. The input is read first because its sample rate and
// format settle what follows.
int RunAnalyze(const AnalyzeOptions& options) {
  const char* cmd = "analyze";
  std::string why;
  Audio input;
  if (!ReadAudio(options.input, &input, &why)) return Fail(cmd, why);
  BankOptions o = options.common.bank;
  // A rate on the command line is only compared with the file's; nothing is resampled.
  if (options.common.rateGiven && o.sampleRate != input.rate)
    return Fail(cmd, options.input + " is sampled at " + std::to_string(input.rate) +
                         " Hz, not at the " + std::to_string(o.sampleRate) + " Hz given");
  // From here on the file's rate is the full-band rate. It must be set before the panel, the
  // subband rates and the comment make use of it.
  o.sampleRate = input.rate;
  if (!CheckBlockLength(o, &why)) return Fail(cmd, why);
  bool formatOk = true;
  // The return value is a format, so failure comes back through formatOk.
  const int32_t format = OutputFormat(options.format, input.format, &why, &formatOk);
  if (!formatOk) return Fail(cmd, why);
  auto library = OpenLibrary(options.common, &why);
  if (!library) return Fail(cmd, why);

  ReferenceHost panel(*library, o.blockLength, o.sampleRate);
  int32_t delay = -1;
  if (!ConfigurePanel(panel, o, &delay, &why)) return Fail(cmd, why);

  // The subbands also carry the bank's tail, so that synth gives back the whole signal.
  const int64_t blocks = (input.frames() + delay + o.blockLength - 1) / o.blockLength;
  SubbandSignals subbands;
  // The block count is rounded up: 1000 frames and a delay of 60 with blocks of 256 give (1060 +
  // 255) / 256 = 5 blocks, or 1280 samples. Analyze fills the 280 past the input with zeros.
  if (!Analyze(*library, o, input.samples, blocks, &subbands, &why)) return Fail(cmd, why);

  std::string prefix = options.prefix;
  if (prefix.empty()) {
    prefix = options.input;
    const size_t dot = prefix.find_last_of('.');
    const size_t slash = prefix.find_last_of('/');
    // A dot counts as the start of an extension only after the last slash: "a/song.wav" becomes
    // "a/song", while "a.b/song" stays whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) prefix.erase(dot);
  }
  SubbandFiles files;
  if (!MakeParentDirectories(prefix, &why)) return Fail(cmd, why);
  // The true frame count goes into the comment; synth --align needs it to cut off the padding
  // again.
  if (!PrepareSubbandFiles(o, subbands, blocks, prefix, format, input.frames(), &files, &why) ||
      !CommitAll(files.files, &why))
    return Fail(cmd, why);
  std::printf("kvhost analyze: %s\n", DescribeBank(o).c_str());
  for (size_t i = 0; i < files.names.size(); ++i) {
    // PrepareSubbandFiles writes the subbands in order, so the file's index is also the subband's.
    const int32_t p = static_cast<int32_t>(i);
    if (o.settings.inputStructure != 0) {
      std::printf("  %s: all %d subbands, %d samples per block, %d Hz\n", files.names[i].c_str(),
                  SubbandCount(o.settings), o.blockLength, o.sampleRate);
    } else {
      double low, high;
      SubbandEdges(o, p, &low, &high);
      // A subband's rate can be fractional, such as 44100 / 8 = 5512.5 Hz, but a file's header
      // holds whole numbers; the note appears when the two differ.
      std::printf(
          "  %s: subband %d, %s to %s Hz, sampled at %s Hz%s\n", files.names[i].c_str(), p,
          Fixed(low, 1).c_str(), Fixed(high, 1).c_str(), Fixed(SubbandRate(o, p), 2).c_str(),
          SubbandRate(o, p) != SubbandFileRate(o, p) ? " (the file says the nearest whole Hz)"
                                                     : "");
    }
  }
  std::printf("%lld blocks of %d samples: the input and the bank delay of %d samples\n",
              static_cast<long long>(blocks), o.blockLength, delay);
  return 0;
}

// Rebuilds a signal from subband files. The files are checked against the tree, each other and the
// full-band rate before the plug-in is loaded, because a wrong set would otherwise give a wrong
// signal without an error.
int RunSynth(const SynthOptions& options) {
  const char* cmd = "synth";
  std::string why;
  BankOptions o = options.common.bank;
  const BankSettings& s = o.settings;
  const bool serial = s.inputStructure != 0;
  const int32_t count = SubbandCount(s);
  const size_t expected = serial ? 1 : static_cast<size_t>(count);
  const std::string tree = std::string(s.treeStructure != 0 ? "octave" : "uniform") + " tree, " +
                           std::to_string(s.numStages) + (s.numStages == 1 ? " stage" : " stages");
  // Checked before anything is read. It also guarantees at least one input, which the uses of
  // inputs[0] below rely on.
  if (options.inputs.size() != expected)
    return Fail(cmd, serial ? "expected 1 file in the single-pin layout, got " +
                                  std::to_string(options.inputs.size())
                            : "expected " + std::to_string(expected) + " subband files for the " +
                                  tree + " (one per subband, lowest first), got " +
                                  std::to_string(options.inputs.size()));
  if (!CheckBlockLength(o, &why)) return Fail(cmd, why);

  std::vector<Audio> inputs(options.inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i)
    if (!ReadAudio(options.inputs[i], &inputs[i], &why)) return Fail(cmd, why);
  // The same channel index is later read from every file, so the counts must agree; the first file
  // serves as the reference.
  for (size_t i = 1; i < inputs.size(); ++i)
    if (inputs[i].channels != inputs[0].channels)
      return Fail(cmd, options.inputs[i] + ": " + std::to_string(inputs[i].channels) +
                           " channels, expected " + std::to_string(inputs[0].channels) + " like " +
                           options.inputs[0]);

  // A filter other than the one that split the files is allowed, but hardly ever meant.
  const std::string splitWith = CommentText(inputs[0].comment, "filter");
  // Only the first file's comment is consulted. Files without the filter key give no warning.
  if (!splitWith.empty() && splitWith != FilterName(s.filterType))
    std::fprintf(stderr,
                 "kvhost synth: warning: %s was split with filter %s; rebuilding with %s "
                 "(--filter %s matches it)\n",
                 options.inputs[0].c_str(), splitWith.c_str(), FilterName(s.filterType),
                 splitWith.c_str());
  // The full-band rate: given, or left by analyze in the files, or the one the files imply.
  if (!options.common.rateGiven) {
    const int64_t recorded = CommentValue(inputs[0].comment, "fullrate");
    // The range is tested while the value is still 64 bits wide; -1 for a missing key fails it too
    // and leads to the estimate.
    if (recorded > 0 && recorded <= INT32_MAX) {
      o.sampleRate = static_cast<int32_t>(recorded);
    } else {
      // The highest band has the highest rate, rounded the least.
      const size_t top = inputs.size() - 1;
      // Scales the file's rate by full-band over subband block length: 24000 Hz with 32 of 64
      // samples gives 48000. In the single-pin layout both lengths are equal, so the file's rate
      // is taken as it is.
      const int32_t length =
          serial ? o.blockLength : SubbandBlockLength(s, o.blockLength, static_cast<int32_t>(top));
      o.sampleRate = static_cast<int32_t>(
          std::llround(static_cast<double>(inputs[top].rate) * o.blockLength / length));
    }
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    const int32_t p = static_cast<int32_t>(i);
    // SubbandFileRate works from o.sampleRate, so this has to follow the choice above. It also
    // tests an estimated rate, since every file must fit it.
    const int32_t want = serial ? o.sampleRate : SubbandFileRate(o, p);
    if (inputs[i].rate != want)
      return Fail(cmd,
                  options.inputs[i] + ": sampled at " + std::to_string(inputs[i].rate) +
                      " Hz, expected " + std::to_string(want) + " Hz for " +
                      (serial ? std::string("the single-pin layout")
                              : "subband " + std::to_string(p) + " of " + std::to_string(count)) +
                      " at a full-band rate of " + std::to_string(o.sampleRate) + " Hz");
  }
  // Every file must cover the same stretch of time: file i holds one sample for every
  // `factor(i)` full-band samples.
  auto factor = [&](size_t i) -> int64_t {
    return serial ? 1
                  : o.blockLength / SubbandBlockLength(s, o.blockLength, static_cast<int32_t>(i));
  };
  // The common length in full-band samples. The comparison multiplies instead of dividing, so no
  // remainder is lost: 100 frames at factor 8 and 400 at factor 2 both make 800.
  const int64_t full = inputs[0].frames() * factor(0);
  for (size_t i = 1; i < inputs.size(); ++i)
    if (inputs[i].frames() * factor(i) != full)
      return Fail(cmd, options.inputs[i] + ": " + std::to_string(inputs[i].frames()) +
                           " frames, expected " + std::to_string(full / factor(i)) +
                           " to last as long as " + options.inputs[0] + " (" +
                           std::to_string(inputs[0].frames()) + " frames)");
  // The lengths were just found equal, so a look at the first file covers them all.
  if (full <= 0) return Fail(cmd, options.inputs[0] + " holds no samples");

  bool formatOk = true;
  const int32_t format = OutputFormat(options.format, inputs[0].format, &why, &formatOk);
  if (!formatOk) return Fail(cmd, why);
  auto library = OpenLibrary(options.common, &why);
  if (!library) return Fail(cmd, why);

  // Rounded up, so a last partial block is processed as well: 1000 samples in blocks of 256 make 4
  // blocks.
  const int64_t blocks = (full + o.blockLength - 1) / o.blockLength;
  // Turns the files' [subband][channel] order into the [channel][subband] order Synthesize takes.
  SubbandSignals subbands(static_cast<size_t>(inputs[0].channels));
  for (size_t c = 0; c < subbands.size(); ++c) {
    if (serial) {
      subbands[c] = FromSerial(o, inputs[0].samples[c], blocks);
      continue;
    }
    for (int32_t p = 0; p < count; ++p) {
      std::vector<double> band = inputs[static_cast<size_t>(p)].samples[c];
      // Only ever lengthens: whole blocks cover at least `full` samples, so the padding is zeros
      // at the end and no sample is dropped.
      band.resize(static_cast<size_t>(blocks * SubbandBlockLength(s, o.blockLength, p)), 0.0);
      subbands[c].push_back(std::move(band));
    }
  }
  Channels output;
  double seconds = 0.0;
  if (!Synthesize(*library, o, subbands, blocks, &output, &seconds, &why)) return Fail(cmd, why);

  // Without --align the output is as long as the subbands cover, still delayed; the padding of the
  // last block is left out.
  int64_t first = 0, frames = full;
  int32_t delay = -1;
  if (options.align) {
    // This host only supplies the delay; the audio has already gone through the instances in
    // Synthesize.
    ReferenceHost panel(*library, o.blockLength, o.sampleRate);
    if (!ConfigurePanel(panel, o, &delay, &why)) return Fail(cmd, why);
    first = delay;
    frames = full - delay;
    // Skips the delay, then cuts to the recorded length: with full = 1280, delay = 60 and 1000
    // recorded, 1220 frames are left and 1000 written. A missing or longer record leaves 1220.
    // first + frames never goes past `full`, so WriteChannels stays inside the output.
    const int64_t original = CommentValue(inputs[0].comment, "frames");
    if (original > 0 && original < frames) frames = original;
    if (frames <= 0) return Fail(cmd, "the subbands are shorter than the bank delay");
  }
  std::unique_ptr<PendingFile> file;
  if (!MakeParentDirectories(options.output, &why)) return Fail(cmd, why);
  // `file` is still null when writing failed, and the reason is in `why`; when Commit failed, the
  // file itself holds it. The message below picks by that.
  if (!WriteChannels(options.output, format, o.sampleRate, output, first, frames, &file, &why) ||
      !file->Commit())
    return Fail(cmd, file ? file->error() : why);
  // The string built for the --align text is a temporary, and its c_str() is valid until this
  // printf call ends, so the expression must stay inside the call.
  std::printf("kvhost synth: %s\n  %s: %lld frames at %d Hz, %d channel%s%s\n",
              DescribeBank(o).c_str(), options.output.c_str(), static_cast<long long>(frames),
              o.sampleRate, inputs[0].channels, inputs[0].channels == 1 ? "" : "s",
              options.align
                  ? (", the bank delay of " + std::to_string(delay) + " samples removed").c_str()
                  : ", delayed by the bank delay (--align removes it)");
  return 0;
}

// Shows the plug-in as it describes itself. Unlike the other commands it goes on when the plug-in
// refuses the configuration, ending with a warning and status 0, so that the properties can still
// be looked at.
int RunInfo(const InfoOptions& options) {
  const char* cmd = "info";
  std::string why;
  const BankOptions& o = options.common.bank;
  auto library = OpenLibrary(options.common, &why);
  if (!library) return Fail(cmd, why);
  ReferenceHost host(*library, o.blockLength, o.sampleRate);
  if (!host.created()) return Fail(cmd, "the plug-in gave no instance");
  // Kept instead of returned on: it decides whether subband ranges are printed and whether `why`
  // is shown at the end.
  const bool configured = ConfigureBank(host, o.settings, o.blockLength, &why);

  char name[13] = {};
  int32_t value = 0;
  int32_t record[5] = {};
  // Called through the library, not the host, so it answers without an instance. The buffers start
  // as zeros, and only the first two record entries are printed.
  library->defProps()(name, &value, record);
  std::printf(
      "%s (%s)\n", host.Name().c_str(),
      (options.common.plugin.empty() ? SubbandMixerLibraryPath() : options.common.plugin).c_str());
  std::printf("  without an instance it reports %d input pins and %d output pin\n", record[0],
              record[1]);
  // These are the settings asked for, which the plug-in has not taken if the warning at the end
  // appears.
  std::printf("  settings: %s\n\nProperties, in the order the plug-in registers them:\n",
              DescribeBank(o).c_str());
  for (const RecordedProperty& p : host.properties()) {
    const PropertyDescriptor& d = p.descriptor;
    std::string notes = d.editable ? "setting" : "read-only";
    if (!p.choices.empty()) {
      notes += "; choices:";
      for (size_t i = 0; i < p.choices.size(); ++i)
        notes += (i == 0 ? " " : ", ") + p.choices[i].label;
    }
    // A switch shows its two labels with the values they stand for, 1 and 0.
    if (p.choiceRecordKind == CHOICE_SWITCH)
      notes += "; states: " + p.onLabel + " (1), " + p.offLabel + " (0)";
    // The second line starts with 22 spaces, the width of the label column, so the notes stand
    // under the value.
    std::printf("  %s%s\n  %s[id %d, %s]\n", Indent(d.label, 22).c_str(),
                host.Show(d.propertyId).c_str(), std::string(22, ' ').c_str(), d.propertyId,
                notes.c_str());
  }
  std::printf("\nInput pins:\n");
  for (int32_t p = 0; p < host.InputPinCount(); ++p) {
    std::string pin;
    host.PinName(p, PIN_INPUT, &pin);
    std::printf("  %3d  %s%5d samples per block", p, Indent(pin, 12).c_str(),
                host.InputBlockLength(p));
    // A pin stands for one subband only in the layout with separate pins, and the numbering can be
    // trusted only if the configuration was taken.
    if (o.settings.inputStructure == 0 && configured) {
      double low, high;
      SubbandEdges(o, p, &low, &high);
      std::printf("  subband %d: %s to %s Hz at %s Hz", p, Fixed(low, 1).c_str(),
                  Fixed(high, 1).c_str(), Fixed(SubbandRate(o, p), 2).c_str());
    }
    std::printf("\n");
  }
  std::string out;
  host.PinName(0, PIN_OUTPUT, &out);
  std::printf("Output pin:\n    0  %s%5d samples per block\n", Indent(out, 12).c_str(),
              host.OutputBlockLength());
  if (!configured) std::printf("\nwarning: %s\n", why.c_str());
  return 0;
}

// Measures the whole analysis and synthesis chain with impulses, writes the table, then draws the
// plot if asked. The table is in place before the plot starts, so a failed plot does not lose it.
int RunResponse(const ResponseOptions& options) {
  const char* cmd = "response";
  std::string why;
  const BankOptions& o = options.common.bank;
  if (!CheckBlockLength(o, &why)) return Fail(cmd, why);
  auto library = OpenLibrary(options.common, &why);
  if (!library) return Fail(cmd, why);
  ReferenceHost panel(*library, o.blockLength, o.sampleRate);
  int32_t delay = -1;
  if (!ConfigurePanel(panel, o, &delay, &why)) return Fail(cmd, why);

  // The bank repeats itself every 2^S samples; averaging the responses to an impulse at
  // each of those positions keeps the time-invariant part, and what is left over is the
  // aliasing that the bank does not cancel.
  const int32_t period = 1 << o.settings.numStages;
  // Room for the latest impulse and its delayed response. A delay of 100, 3 stages (period 8) and
  // blocks of 64 give 200 + 8 + 128 = 336, so 6 blocks or 384 samples.
  const int64_t span = 2 * static_cast<int64_t>(delay) + period + 2 * o.blockLength;
  const int64_t blocks = (span + o.blockLength - 1) / o.blockLength;
  const int64_t length = blocks * o.blockLength;
  // At least `length`, so a whole response fits, and a power of two for Fft. The floor of 8192
  // keeps the frequency grid fine for short responses.
  const size_t n = std::max<size_t>(NextPowerOfTwo(static_cast<size_t>(length)), 8192);
  std::vector<std::complex<double>> sum(n), spectrum(n);
  // The output is real, so bins above n / 2 only mirror the lower ones and are not kept.
  std::vector<double> power(n / 2 + 1, 0.0);
  std::vector<double> prototype = ProbePrototype(*library, o.settings.filterType, &why);
  if (prototype.empty()) return Fail(cmd, why);
  SynthesisChannel synthesis(*library, o);
  if (!synthesis.ok()) return Fail(cmd, synthesis.error());
  const int32_t count = SubbandCount(o.settings);
  std::vector<std::vector<double>> bands(static_cast<size_t>(count));
  std::vector<double*> bandPointers(static_cast<size_t>(count));
  std::vector<const double*> constPointers(static_cast<size_t>(count));
  std::vector<double> in(static_cast<size_t>(o.blockLength)), out(static_cast<size_t>(length));
  Progress progress("response", period);
  for (int32_t offset = 0; offset < period; ++offset) {
    // Every impulse has to meet a bank at rest, or the tail of the one before would count as
    // aliasing. The analysis bank is made anew; the one plug-in instance is stopped and started
    // again.
    AnalysisBank analysis(prototype, o.settings.treeStructure, o.settings.numStages, o.blockLength);
    synthesis.host().Stop();
    synthesis.host().Start();
    for (int32_t p = 0; p < count; ++p) {
      bands[static_cast<size_t>(p)].assign(
          static_cast<size_t>(SubbandBlockLength(o.settings, o.blockLength, p)), 0.0);
      // Both pointer lists aim at the same one-block buffers: analysis writes them and synthesis
      // reads them straight after. There are two lists because a vector of double* does not
      // convert to one of const double*.
      bandPointers[static_cast<size_t>(p)] = bands[static_cast<size_t>(p)].data();
      constPointers[static_cast<size_t>(p)] = bands[static_cast<size_t>(p)].data();
    }
    for (int64_t b = 0; b < blocks; ++b) {
      std::fill(in.begin(), in.end(), 0.0);
      // `offset` is below 2^S, and CheckBlockLength made the block at least that long, so the
      // impulse always falls inside the first block.
      if (b == 0) in[static_cast<size_t>(offset)] = 1.0;
      analysis.Process(in.data(), bandPointers.data());
      synthesis.Process(constPointers, out.data() + b * o.blockLength);
    }
    // Cleared first, as Fft works in place and the previous spectrum is still there. The copy then
    // starts at `offset`, so every response is timed from its own impulse; unshifted, the phases
    // would differ and the average would cancel.
    std::fill(spectrum.begin(), spectrum.end(), 0.0);
    for (int64_t i = 0; i + offset < length; ++i)
      spectrum[static_cast<size_t>(i)] = out[static_cast<size_t>(i + offset)];
    Fft(spectrum, false);
    // Two sums per bin: the complex values for the mean response and the squared magnitudes for
    // the mean power. The aliasing is worked out from their difference.
    for (size_t k = 0; k < n; ++k) sum[k] += spectrum[k];
    for (size_t k = 0; k <= n / 2; ++k) power[k] += std::norm(spectrum[k]);
    progress.Update(offset + 1);
  }

  // The four designs' prototypes on the same grid.
  std::vector<std::vector<double>> designs;
  for (int32_t f = 0; f < 4; ++f) {
    std::vector<double> h = ProbePrototype(*library, f, &why);
    if (h.empty()) return Fail(cmd, why);
    // Padded with zeros to n, so bin k means the same frequency here as in the measured response.
    // The prototype must not be longer than n.
    std::vector<std::complex<double>> hs(n);
    std::copy(h.begin(), h.end(), hs.begin());
    Fft(hs, false);
    std::vector<double> db(n / 2 + 1);
    // The floor of 1e-12 turns a zero into -240 dB instead of minus infinity.
    for (size_t k = 0; k <= n / 2; ++k) db[k] = 20.0 * std::log10(std::max(std::abs(hs[k]), 1e-12));
    designs.push_back(std::move(db));
  }

  std::ostringstream csv;
  // The columns must stay in the order of the snprintf below, and the four prototypes in the order
  // of the filter numbers 0 to 3.
  csv << "frequency_hz,roundtrip_db,aliasing_db,prototype_32C_db,prototype_32D_db,"
         "prototype_32E_db,prototype_64E_db\n";
  double lowest = 1e9, highest = -1e9, aliasPeak = -1e9;
  char line[256];
  for (size_t k = 0; k <= n / 2; ++k) {
    const std::complex<double> mean = sum[k] / static_cast<double>(period);
    const double magnitude = 20.0 * std::log10(std::max(std::abs(mean), 1e-12));
    // Mean power less the power of the mean is the part that varies with the impulse's position.
    // For responses of 1.1 and 0.9 that is 1.01 - 1 = 0.01, or -20 dB. Rounding can push the
    // difference to zero or below, so it is held at 1e-24, again -240 dB.
    const double residual = std::max(power[k] / period - std::norm(mean), 1e-24);
    const double alias = 10.0 * std::log10(residual);
    lowest = std::min(lowest, magnitude);
    highest = std::max(highest, magnitude);
    aliasPeak = std::max(aliasPeak, alias);
    // Bin k lies at k * rate / n: 5.859375 Hz for k = 1 at 48000 Hz and n = 8192, and half the
    // rate for the last.
    std::snprintf(line, sizeof line, "%.6f,%.8f,%.4f,%.4f,%.4f,%.4f,%.4f\n",
                  static_cast<double>(k) * o.sampleRate / static_cast<double>(n), magnitude, alias,
                  designs[0][k], designs[1][k], designs[2][k], designs[3][k]);
    csv << line;
  }

  if (!MakeParentDirectories(options.prefix, &why)) return Fail(cmd, why);
  const std::string csvPath = options.prefix + ".csv";
  const std::string pngPath = options.prefix + ".png";
  {
    // The text goes through a pending file too: no half-written table on an error.
    const size_t slash = csvPath.find_last_of('/');
    // A hidden name in the target's own folder: "out/r.csv" gives "out/.r.csv.kvhost-XXXXXX".
    // Staying in that folder keeps the rename within one file system, where it replaces the target
    // in a single step.
    std::string pattern =
        (slash == std::string::npos ? std::string() : csvPath.substr(0, slash + 1)) + "." +
        csvPath.substr(slash == std::string::npos ? 0 : slash + 1) + ".kvhost-XXXXXX";
    // mkstemp overwrites the X's, so it needs a writable buffer that ends in a null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return Fail(cmd, csvPath + ": cannot create the file");
    // The mask can only be read by setting it, hence the second call to put it back. mkstemp
    // creates files for the owner alone; with a mask of 022 this one gets the usual 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const std::string text = csv.str();
    // A short write counts as a failure too. The result of close is kept because some write errors
    // show up only there.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = close(fd) == 0;
    // The || reaches the rename only after a full write and a good close; on any failure the
    // temporary file is removed and an existing table stays as it was.
    if (!written || !closed || std::rename(name.data(), csvPath.c_str()) != 0) {
      std::remove(name.data());
      return Fail(cmd, csvPath + ": cannot write the file");
    }
  }
  std::printf("kvhost response: %s\n", DescribeBank(o).c_str());
  std::printf("  round trip: %s to %s dB (ripple %s dB peak to peak), aliasing at most %s dB\n",
              Fixed(lowest, 4).c_str(), Fixed(highest, 4).c_str(),
              Fixed(highest - lowest, 4).c_str(), Fixed(aliasPeak, 1).c_str());
  std::printf("  %s: %zu frequencies from 0 to %d Hz\n", csvPath.c_str(), n / 2 + 1,
              o.sampleRate / 2);
  if (!options.plot) return 0;

  // The plot: matplotlib through python3, with fixed arguments and no shell.
  const std::string script = SelfDirectory() + "plot_response.py";
  // The script is looked for beside the program, and its absence is reported by name instead of as
  // a Python failure.
  if (access(script.c_str(), R_OK) != 0)
    return Fail(cmd, "cannot find the plotting script " + script);
  std::string edges;
  // Starts at 1, because subband 0 has no border below it: the list holds the count - 1 inner
  // borders, such as "3000.000,6000.000,12000.000".
  for (int32_t p = 1; p < count; ++p) {
    double low, high;
    SubbandEdges(o, p, &low, &high);
    edges += (edges.empty() ? "" : ",") + Fixed(low, 3);
  }
  const size_t slash = pngPath.find_last_of('/');
  std::string pattern =
      (slash == std::string::npos ? std::string() : pngPath.substr(0, slash + 1)) + "." +
      pngPath.substr(slash == std::string::npos ? 0 : slash + 1) + ".kvhost-XXXXXX.png";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  // The 4 is the length of ".png": the X's must stand right before the suffix, which stays on so
  // that the script gets a path with the image's extension.
  const int fd = mkstemps(temporary.data(), 4);
  if (fd < 0) return Fail(cmd, pngPath + ": cannot create the file");
  // Only the name is needed from here on; the child opens the file by its path.
  close(fd);
  const std::string title = DescribeBank(o);
  const std::string filter = FilterName(o.settings.filterType);
  const std::string rate = std::to_string(o.sampleRate);
  // Debian's own interpreter first: that is where python3-matplotlib installs.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // The octave tree's bands are even on a log axis.
  const std::string scale = o.settings.treeStructure != 0 ? "log" : "linear";
  std::vector<std::string> args{python, script, csvPath, temporary.data(), title, filter,
                                rate,   edges,  scale};
  // The pointers reach into the strings of `args`, which must not change until the child has been
  // started. The list ends with the null that posix_spawnp requires.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int status = 0;
  // The order matters: `status` means something only after waitpid returned this child, and the
  // exit code only if it exited by itself. A child ended by a signal counts as a failure.
  if (posix_spawnp(&child, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::remove(temporary.data());
    return Fail(cmd, "python3 with matplotlib could not draw " + pngPath + " (the table is in " +
                         csvPath + ")");
  }
  const mode_t mask = umask(0);
  umask(mask);
  // By path this time, since the descriptor is closed; it gives the picture the same permissions
  // as the table.
  chmod(temporary.data(), 0666 & ~mask);
  // As with the table, an older picture is replaced only by a finished one.
  if (std::rename(temporary.data(), pngPath.c_str()) != 0) {
    std::remove(temporary.data());
    return Fail(cmd, pngPath + ": cannot rename the finished file into place");
  }
  std::printf("  %s: the plot\n", pngPath.c_str());
  return 0;
}
