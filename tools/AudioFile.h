// Sound files for kvhost, through libsndfile, read and written in chunks of at least
// 64 KiB per file (a few system calls per second of audio, whatever the block length), so
// that a command holds a few chunks in memory however long the recording. Files are
// written through an AtomicFile: an error never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/AtomicFile.h"

// A sound file read from the start, a chunk at a time; "-" reads standard input.
class SoundReader {
 public:
  // Opens `path`; ok() tells whether that worked, error() why not (naming the file).
  explicit SoundReader(const std::string& path);
  ~SoundReader();
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;

  bool ok() const { return m_file != nullptr; }
  const std::string& error() const { return m_error; }
  const std::string& path() const { return m_path; }
  int32_t rate() const { return m_rate; }
  int32_t channels() const { return m_channels; }
  int32_t format() const { return m_format; }  // libsndfile's major format and subtype
  // The frames the file holds; -1 while a stream (a pipe) has not reached its end.
  int64_t frames() const { return m_frames; }
  bool lengthKnown() const { return m_frames >= 0; }
  // The frames the header announces, when that is more than the file holds (a file cut
  // short), else frames().
  int64_t promised() const { return m_promised; }
  // "FILE: the header announces N frames, the file holds M" for a file cut short, else "".
  std::string ShortReport() const;
  const std::string& comment() const { return m_comment; }  // "" when the file has none
  // Frames read so far; at the end of a stream, its length.
  int64_t position() const { return m_position; }
  // True once every frame has been read.
  bool finished() const { return m_ended; }

  // Reads the next `frames` frames: channels[c] receives channel c's samples, zeros past
  // the end of the file. False, with error() set, when the file cannot be read.
  bool Read(int64_t frames, const std::vector<double*>& channels);

 private:
  bool Fill();

  std::string m_path, m_error, m_comment;
  void* m_file = nullptr;  // SNDFILE*
  int32_t m_rate = 0, m_channels = 0, m_format = 0;
  int64_t m_frames = 0, m_promised = 0, m_position = 0;
  bool m_ended = false;
  std::vector<double> m_chunk;         // interleaved, as libsndfile gives them
  std::vector<unsigned char> m_bytes;  // …or the file's own bytes, which kvhost converts
  int32_t m_rawBytes = 0;              // bytes per sample read raw; 0: libsndfile converts
  int64_t m_chunkFrames = 0, m_chunkAt = 0, m_chunkHeld = 0;
};

// "wav", "flac", "ogg", "opus", "mp3", "aiff", "caf", "w64", "au" or "raw", optionally with
// ":pcm16", ":pcm24", ":pcm32", ":float" or ":double"; a missing subtype takes the
// container's natural one (float for wav, aiff, caf, w64, au and raw; pcm24 for flac; the
// codec of ogg, opus and mp3). False with the reason for anything else, and for one that
// the installed libsndfile does not write.
bool ParseFormat(const std::string& text, int32_t* format, std::string* why);

// The text ParseFormat reads back for `format` ("wav:pcm16"); "" for one it does not know.
std::string FormatName(int32_t format);

// The format of an output file at `path`: its container from --format (`requested`) when
// given, else from the file name's extension, else that of `follow`; the sample type from
// `requested`, else that of `follow` when the container holds it, else the container's
// natural one. A name whose extension disagrees with --format, or that nothing here
// writes, is refused. False with the reason.
bool OutputFormat(const std::string& path, const std::string& requested, int32_t follow,
                  int32_t* format, std::string* why);

// The format of subband files split from a full-band file in `fullBand`: floating point
// (double when the full-band file holds doubles), so that no subband clips however loud,
// in the same container when that holds floats and a comment, else WAV.
int32_t SubbandFormat(int32_t fullBand);

// Whether files of `format` keep a comment (W64, AU and raw do not).
bool CarriesComment(int32_t format);
// The file name extension of a libsndfile format: "wav", "flac", …
const char* Extension(int32_t format);
// Whether `format` is written with dither by default: integers of 16 bits or fewer.
bool DitheredByDefault(int32_t format);

// Checks, before anything is written, that a file of `format`, `rate` Hz and `channels`
// can be written at all (to standard output for "-"); false with the reason (naming `path`).
bool CheckWritable(const std::string& path, int32_t format, int32_t rate, int32_t channels,
                   std::string* why);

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
  ~PendingFile();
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

  AtomicFile m_target;
  std::string m_error;
  void* m_file = nullptr;  // SNDFILE*
  int32_t m_channels = 0, m_format = 0;
  double m_fullScale = 0.0;  // 2^(bits-1) for integer formats, 0 for floating point
  // Integers of 16 bits or fewer are rounded to their codes here, to the nearest (libsndfile
  // rounds its conversion down), with dither when asked.
  bool m_codes = false;
  bool m_dither = false;
  bool m_plainWav = false;  // an RF64 that may fall back to WAV: its header made plain
  int64_t m_clipped = 0;
  uint64_t m_random;  // the dither's generator state
  std::vector<double> m_interleaved;
  std::vector<int16_t> m_shorts;
  std::vector<float> m_floats;
  int32_t m_rawBytes = 0;  // bytes per sample written raw; 0: libsndfile converts
  int64_t m_held = 0, m_chunkFrames = 0;
};

// Finishes every file, then gives them their names: all of them or none.
bool CommitAll(const std::vector<PendingFile*>& files, std::string* why);
