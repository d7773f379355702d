// Sound files for kvhost, through libsndfile: whole files read into memory as doubles,
// and files written through an AtomicFile, so that an error never leaves a half-written
// file behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/AtomicFile.h"

struct Audio {
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t format = 0;                        // libsndfile's major format and subtype
  std::string comment;                       // the file's comment, if any
  std::vector<std::vector<double>> samples;  // [channel][frame]
  int64_t frames() const { return samples.empty() ? 0 : static_cast<int64_t>(samples[0].size()); }
};

// Reads the whole file at `path`; false with the reason in `why`.
bool ReadAudio(const std::string& path, Audio* audio, std::string* why);

// "wav", "flac", "aiff", "caf", "w64", optionally with ":pcm16", ":pcm24", ":pcm32",
// ":float" or ":double"; a missing subtype takes the container's natural one (float for
// wav, aiff, caf and w64; pcm24 for flac). False with the reason for anything else.
bool ParseFormat(const std::string& text, int32_t* format, std::string* why);

// The format of an output file: `requested` (from --format) when given, else `follow`.
// A subtype the container cannot hold becomes the container's natural one.
int32_t OutputFormat(const std::string& requested, int32_t follow, std::string* why, bool* ok);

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
  // Completes the file under its temporary name (its real name waits for target().Commit()).
  bool Finish();
  // Finish, then the real name.
  bool Commit();

 private:
  AtomicFile m_target;
  std::string m_error;
  void* m_file = nullptr;  // SNDFILE*
  int32_t m_channels = 0;
  std::vector<double> m_interleaved;
};

// Finishes every file, then gives them their names: all of them or none.
bool CommitAll(const std::vector<PendingFile*>& files, std::string* why);
