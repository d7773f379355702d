// The subband files: how they are named and the settings they carry in their metadata.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/AudioFile.h"
#include "tools/BankRun.h"

// The key=value pairs that analyze leaves in a subband file's comment.
std::string SubbandComment(const BankOptions& o, int64_t frames);
// The text after "key=" up to the next space, or "" when the comment has no such key.
std::string CommentText(const std::string& comment, const char* key);
// The number after "key=", or -1 when the comment has no such key.
int64_t CommentValue(const std::string& comment, const char* key);

// The file name extension of a libsndfile format: "wav", "flac", …
const char* Extension(int32_t format);
// PREFIX.bandP.EXT, with P padded to the digits of `count` so that the names sort.
std::string SubbandFileName(const std::string& prefix, int32_t subband, int32_t count,
                            const char* extension);
// PREFIX.serial.EXT, the one file of the single-pin layout.
std::string SerialFileName(const std::string& prefix, const char* extension);

// The subband files of `subbands` ([channel][subband]), not yet in place.
struct SubbandFiles {
  std::vector<std::unique_ptr<PendingFile>> files;
  std::vector<std::string> names;
};
bool PrepareSubbandFiles(const BankOptions& o, const SubbandSignals& subbands, int64_t blocks,
                         const std::string& prefix, int32_t format, int64_t originalFrames,
                         SubbandFiles* out, std::string* why);
// A full-band file of `frames` frames of `data` from `first` on, not yet in place.
bool WriteChannels(const std::string& path, int32_t format, int32_t rate, const Channels& data,
                   int64_t first, int64_t frames, std::unique_ptr<PendingFile>* out,
                   std::string* why);
