// Sound files for kvhost, through libsndfile's incremental reads and writes, so that a
// command holds a few blocks in memory however long the recording; files are written
// through an AtomicFile, so that an error never leaves a half-written file behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/AtomicFile.h"

// A sound file read from the start, a few frames at a time: what is in memory is what
// the caller asks for, never the whole file.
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
  int64_t frames() const { return m_frames; }
  const std::string& comment() const { return m_comment; }  // "" when the file has none

  // Reads the next `frames` frames: channels[c] receives channel c's samples, zeros past
  // the end of the file. False, with error() set, when the file cannot be read.
  bool Read(int64_t frames, const std::vector<double*>& channels);

 private:
  std::string m_path, m_error, m_comment;
  void* m_file = nullptr;  // SNDFILE*
  int32_t m_rate = 0, m_channels = 0, m_format = 0;
  int64_t m_frames = 0, m_position = 0;
  std::vector<double> m_interleaved;
};

// "wav", "flac", "aiff", "caf", "w64", optionally with ":pcm16", ":pcm24", ":pcm32",
// ":float" or ":double"; a missing subtype takes the container's natural one (float for
// wav, aiff, caf and w64; pcm24 for flac). False with the reason for anything else.
bool ParseFormat(const std::string& text, int32_t* format, std::string* why);

// The text ParseFormat reads back for `format` ("wav:pcm16"); "" for one it does not know.
std::string FormatName(int32_t format);

// The format of an output file: `requested` (from --format) when given, else `follow`.
// A subtype the container cannot hold becomes the container's natural one.
int32_t OutputFormat(const std::string& requested, int32_t follow, std::string* why, bool* ok);

// The format of subband files split from a full-band file in `fullBand`: floating point
// (double when the full-band file holds doubles), so that no subband clips however loud,
// in the same container when that holds floats and a comment, else WAV.
int32_t SubbandFormat(int32_t fullBand);

// Whether files of `format` keep a comment (W64 does not).
bool CarriesComment(int32_t format);

// Checks, before anything is written, that a file of `format`, `rate` Hz and `channels`
// can be written at all; false with the reason (naming `path`).
bool CheckWritable(const std::string& path, int32_t format, int32_t rate, int32_t channels,
                   std::string* why);

class PendingFile {
 public:
  // Opens a temporary file beside `path`; ok() tells whether that worked.
  PendingFile(const std::string& path, int32_t format, int32_t rate, int32_t channels,
              const std::string& comment);
  // Removes the temporary file unless it was committed.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool ok() const { return m_file != nullptr; }
  const std::string& error() const { return m_error; }
  const std::string& path() const { return m_target.path(); }
  AtomicFile& target() { return m_target; }
  // Appends `frames` frames: `channels[c]` holds channel c's samples.
  bool Write(const std::vector<const double*>& channels, int64_t frames);
  // The same for frames [first, first + frames) of each channel.
  bool Write(const std::vector<const double*>& channels, int64_t first, int64_t frames);
  // The samples written so far whose nearest integer code lies beyond the format's range,
  // so that the file holds full scale instead (always 0 for floating-point formats).
  int64_t clipped() const { return m_clipped; }
  // "FILE: 12 samples clipped at full scale" when some were, else "".
  std::string ClipReport() const;
  // Completes the file under its temporary name (its real name waits for target().Commit()).
  bool Finish();
  // Finish, then the real name.
  bool Commit();

 private:
  AtomicFile m_target;
  std::string m_error;
  void* m_file = nullptr;  // SNDFILE*
  int32_t m_channels = 0;
  double m_fullScale = 0.0;  // 2^(bits-1) for integer formats, 0 for floating point
  int64_t m_clipped = 0;
  std::vector<double> m_interleaved;
};

// Finishes every file, then gives them their names: all of them or none.
bool CommitAll(const std::vector<PendingFile*>& files, std::string* why);
