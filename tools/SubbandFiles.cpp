#include "tools/SubbandFiles.h"

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>

std::string SubbandComment(const BankOptions& o, int64_t frames) {
  return "kvhost fullrate=" + std::to_string(o.sampleRate) + " frames=" + std::to_string(frames) +
         " filter=" + FilterName(o.settings.filterType);
}

std::string CommentText(const std::string& comment, const char* key) {
  if (comment.rfind("kvhost ", 0) != 0) return "";
  const std::string needle = std::string(" ") + key + "=";
  const size_t at = comment.find(needle);
  if (at == std::string::npos) return "";
  const size_t from = at + needle.size();
  return comment.substr(from, comment.find(' ', from) - from);
}

int64_t CommentValue(const std::string& comment, const char* key) {
  if (comment.rfind("kvhost ", 0) != 0) return -1;
  const std::string needle = std::string(" ") + key + "=";
  const size_t at = comment.find(needle);
  if (at == std::string::npos) return -1;
  return std::strtoll(comment.c_str() + at + needle.size(), nullptr, 10);
}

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

std::string SubbandFileName(const std::string& prefix, int32_t subband, int32_t count,
                            const char* extension) {
  const int digits = count > 100 ? 3 : count > 10 ? 2 : 1;
  char number[16];
  std::snprintf(number, sizeof number, "%0*d", digits, subband);
  return prefix + ".band" + number + "." + extension;
}

std::string SerialFileName(const std::string& prefix, const char* extension) {
  return prefix + ".serial." + extension;
}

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
    if (!file->ok() || !file->Write(pointers, static_cast<int64_t>(data[0].size()))) {
      *why = file->error();
      return false;
    }
    out->names.push_back(name);
    out->files.push_back(std::move(file));
    return true;
  };
  if (s.inputStructure != 0) {
    std::vector<std::vector<double>> serial;
    for (const auto& channel : subbands) serial.push_back(ToSerial(o, channel, blocks));
    return write(SerialFileName(prefix, Extension(format)), o.sampleRate, serial);
  }
  for (int32_t p = 0; p < SubbandCount(s); ++p) {
    std::vector<std::vector<double>> band;
    for (const auto& channel : subbands) band.push_back(channel[static_cast<size_t>(p)]);
    if (!write(SubbandFileName(prefix, p, SubbandCount(s), Extension(format)),
               SubbandFileRate(o, p), band))
      return false;
  }
  return true;
}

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
