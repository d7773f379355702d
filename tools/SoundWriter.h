// Sound files written through libsndfile in chunks of at least 64 KiB, through an
// AtomicFile: an error never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/AtomicFile.h"
#include "tools/SampleConversion.h"
#include "tools/SndFile.h"

// How an output's samples become its integer codes: rounded (none), or with triangular
// dither of ±1 code added first (tpdf), from `seed` so that a run can be repeated bit for
// bit.
struct Dither {
  bool on = false;
  uint64_t seed = 0;
};

class PendingFile {
 public:
  // Opens a temporary file beside `path` ("-": standard output); ok() tells whether that
  // worked. A WAV that would pass 4 GiB becomes RF64 when it is finished; smaller ones stay
  // plain WAV.
  PendingFile(const std::string& path, int32_t format, int32_t rate, int32_t channels,
              const std::string& comment, Dither dither = {});
  // Removes the temporary file unless it was committed.
  ~PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool ok() const { return m_file != nullptr; }
  const std::string& error() const { return m_error; }
  const std::string& path() const { return m_target.path(); }
  AtomicFile& target() { return m_target; }
  // The comment, when it is only known at the end (a split read from a pipe); before Finish.
  void SetComment(const std::string& comment);
  // Appends `frames` frames: `channels[c]` holds channel c's samples.
  bool Write(const std::vector<const double*>& channels, int64_t frames);
  // The same for frames [first, first + frames) of each channel.
  bool Write(const std::vector<const double*>& channels, int64_t first, int64_t frames);
  // The samples written so far whose integer code lies beyond the format's range, so that
  // the file holds full scale instead (always 0 for floating-point formats).
  int64_t clipped() const { return m_clipped; }
  // "FILE: 12 samples clipped at full scale" when some were, else "".
  std::string ClipReport() const;
  // Completes the file under its temporary name (its real name waits for target().Commit()).
  bool Finish();
  // Finish, then the real name.
  bool Commit();

 private:
  bool Flush();

  // Declared first, so that the sound file is closed before the temporary goes.
  AtomicFile m_target;
  std::string m_error;
  SndFile m_file;
  int32_t m_channels = 0, m_format = 0;
  double m_fullScale = 0.0;  // 2^(bits-1) for integer formats, 0 for floating point
  // Integers of 16 bits or fewer are rounded to their codes here, to the nearest (libsndfile
  // rounds its conversion down), with dither when asked.
  bool m_codes = false;
  bool m_dither = false;
  bool m_wavHeader = false;  // a WAV file whose finished header is made plain
  int64_t m_clipped = 0;
  TpdfDither m_random;
  std::vector<double> m_draws;  // a chunk's dither, channel after channel
  std::vector<double> m_interleaved;
  std::vector<int16_t> m_shorts;
  std::vector<float> m_floats;
  std::vector<const double*> m_from;  // where each channel's next samples are
  int32_t m_rawBytes = 0;             // bytes per sample written raw; 0: libsndfile converts
  int64_t m_held = 0, m_chunkFrames = 0;
};

// Finishes every file, then gives them their names: all of them or none.
bool CommitAll(const std::vector<PendingFile*>& files, std::string* why);
