// A sound file read from the start through libsndfile, a chunk of at least 64 KiB at a
// time, so that a command holds a few chunks in memory however long the recording.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/SndFile.h"

class SoundReader {
 public:
  // Opens `path` ("-": standard input); ok() tells whether that worked, error() why not
  // (naming the file).
  explicit SoundReader(const std::string& path);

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
  // short, or a stream that ended before the length its header gave), else frames().
  int64_t promised() const { return m_promised; }
  // "FILE: the header announces N frames, the file holds M (cut short?)" for a file cut
  // short (for a stream, once it has ended), else "".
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
  SndFile m_file;
  bool m_stream = false;
  int32_t m_rate = 0, m_channels = 0, m_format = 0;
  int64_t m_frames = 0, m_promised = 0, m_position = 0;
  int64_t m_announced = -1;  // a stream's length as its header gives it; -1: "until it ends"
  bool m_ended = false;
  std::vector<double> m_chunk;         // interleaved, as libsndfile gives them
  std::vector<unsigned char> m_bytes;  // …or the file's own bytes, which kvhost converts
  int32_t m_rawBytes = 0;              // bytes per sample read raw; 0: libsndfile converts
  int64_t m_chunkFrames = 0, m_chunkAt = 0, m_chunkHeld = 0;
  std::vector<double*> m_at;  // where each channel's next samples go
};
