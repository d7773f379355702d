// The subband files: how they are named, the settings each carries in its comment, and
// the set of them that a run writes or reads block by block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/AudioFile.h"
#include "tools/Bank.h"
#include "tools/SubbandBlock.h"

// What a subband file says of itself: the whole configuration that split it, so that
// synth needs no options to rebuild it and refuses what does not fit together.
struct SubbandMetadata {
  BankConfig bank;     // tree, stages, filter, layout, block length and full-band rate
  int32_t band = -1;   // the subband this file holds; -1: all of them (single-pin layout)
  int32_t bands = 0;   // the bank's subband count
  int64_t frames = 0;  // the full-band recording's length
  std::string format;  // the full-band recording's format ("wav:pcm16"), "" when unknown
  std::string split;   // drawn afresh for every split: files of two splits never pass as one
  std::string name;    // the recording's name among its subband files ("song"), "" if unknown
};

// A fresh value for SubbandMetadata::split.
std::string NewSplitId();

// The comment that carries `m`:
// "kvhost subbands tree=octave stages=4 filter=32C layout=parallel block=1024 band=2
//  bands=5 fullrate=48000 frames=192000 split=5f0c1e2a9b3d4c77 format=wav:pcm16 name=song"
// (one line; in the name a space, '%' and control bytes are written %XX). A name that is no
// plain file name ("..", one with a slash) reads back as "".
std::string MetadataComment(const SubbandMetadata& m);

enum class MetadataFound {
  kNone,    // the comment is not kvhost's: a file made elsewhere
  kRead,    // *m holds the settings
  kBroken,  // kvhost's, but a setting is missing or out of range; *why says which
};
MetadataFound ReadMetadata(const std::string& comment, SubbandMetadata* m, std::string* why);

// The first setting in which `a` and `b` (the band aside) differ, as "with 4 stages"
// against "with 3 stages" (or "in the run …" when only the split differs) in *first and
// *second; false when they agree.
bool MetadataDiffers(const SubbandMetadata& a, const SubbandMetadata& b, std::string* first,
                     std::string* second);

// The blocks a split of a recording of `frames` frames writes: the recording and the bank
// delay's tail (`delay` samples), in whole blocks of `blockLength`.
int64_t SplitBlocks(int64_t frames, int32_t delay, int32_t blockLength);

// The subband files' lengths held against each other. File i holds `frames[i]` frames, one
// for every `step[i]` full-band samples, so that all must span the same full-band length.
// The length that most of them span is taken for the split's (the longest on a tie), so
// that the file named is the one that differs, whether it is short or long. That length in
// *full; false with the reason, naming the file.
bool CheckSubbandLengths(const std::vector<std::string>& names, const std::vector<int64_t>& frames,
                         const std::vector<int64_t>& step, int64_t* full, std::string* why);

// The files' (`names`) length against the one their settings record: `full` full-band
// samples held, where the split of `m.frames` frames wrote SplitBlocks(…) blocks. "" when
// they hold all of it, else the one-line note that says what was expected (every file
// trimmed alike, which CheckSubbandLengths cannot see).
std::string TrimmedReport(const std::vector<std::string>& names, const SubbandMetadata& m,
                          int64_t full, int32_t delay);

// The full-band rates whose subband rates, rounded to whole Hz as a file stores them, are
// `rates` (one per file, lowest subband first, or the serial file's) for the bank `o`:
// [*low, *high]; empty (low > high) when none is.
void AdmittedRates(const BankConfig& o, const std::vector<int32_t>& rates, int64_t* low,
                   int64_t* high);

// The order of `files` by the subband each records (all from one split): false with the
// subband given twice, or those missing.
bool SubbandOrder(const std::vector<std::string>& files,
                  const std::vector<SubbandMetadata>& recorded, std::vector<size_t>* order,
                  std::string* why);

// The full-band rate that subband files without settings imply: every rate in [low, high]
// gives their whole-Hz rates. One rate there: that one. Several: the one common rate
// (8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400 or 192000 Hz) among
// them when there is exactly one, else 0 (the user must give --rate).
int64_t ImpliedRate(int64_t low, int64_t high);

// The files a split writes: PREFIX.bandP.EXT for each subband, P padded to the digits of
// the count so that the names sort, or PREFIX.serial.EXT in the single-pin layout.
std::vector<std::string> SubbandFileNames(const BankConfig& o, const std::string& prefix,
                                          int32_t format);

// The subband files of one split, written block by block and put in place together.
class SubbandWriter {
 public:
  // Opens a pending file for each of `names` (from SubbandFileNames), each with its
  // metadata; ok() tells whether all opened, error() why not.
  SubbandWriter(const SubbandMetadata& common, const std::vector<std::string>& names,
                int32_t format, int32_t channels, Dither dither = {});
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  // Appends the first `blocks` blocks of the run to every file.
  bool Write(SubbandBlock& block, int32_t blocks = 1);
  // The full-band recording's length, when it is only known at the end (a stream).
  void SetFrames(int64_t frames);
  std::vector<PendingFile*> files();

 private:
  BankConfig m_bank;
  SubbandMetadata m_common;
  int32_t m_format;
  std::vector<std::unique_ptr<PendingFile>> m_files;
  std::vector<std::vector<double>> m_scratch;
  std::string m_error;
};

// Reads the subband files of `readers` (one per subband lowest first, or the single
// file of the serial layout) block by block.
class SubbandReader {
 public:
  SubbandReader(const BankConfig& o, std::vector<std::unique_ptr<SoundReader>>* readers);
  // Reads the next `blocks` blocks of every file, zeros past their ends; false with the
  // reason.
  bool Read(SubbandBlock* block, std::string* why, int32_t blocks = 1);

 private:
  bool m_serial;
  std::vector<std::unique_ptr<SoundReader>>* m_readers;
  std::vector<double*> m_pointers;
};
