#include "tools/AudioFile.h"

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Container {
  const char* name;
  int32_t major;
  int32_t natural;
};
constexpr Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT},   {"flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
    {"aiff", SF_FORMAT_AIFF, SF_FORMAT_FLOAT}, {"caf", SF_FORMAT_CAF, SF_FORMAT_FLOAT},
    {"w64", SF_FORMAT_W64, SF_FORMAT_FLOAT},
};
struct Subtype {
  const char* name;
  int32_t subtype;
};
constexpr Subtype kSubtypes[] = {
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},  {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE},
};

int32_t NaturalSubtype(int32_t major) {
  for (const Container& c : kContainers)
    if (c.major == major) return c.natural;
  return SF_FORMAT_FLOAT;
}

bool Valid(int32_t format) {
  SF_INFO info{};
  info.format = format;
  info.channels = 1;
  info.samplerate = 48000;
  return sf_format_check(&info) != 0;
}

}  // namespace

bool ReadAudio(const std::string& path, Audio* audio, std::string* why) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    *why = path + ": " + sf_strerror(nullptr);
    return false;
  }
  audio->rate = info.samplerate;
  audio->channels = info.channels;
  audio->format = info.format;
  const char* comment = sf_get_string(file, SF_STR_COMMENT);
  audio->comment = comment != nullptr ? comment : "";
  std::vector<double> interleaved(static_cast<size_t>(info.frames) *
                                  static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_double(file, interleaved.data(), info.frames);
  sf_close(file);
  if (got != info.frames) {
    *why =
        path + ": read " + std::to_string(got) + " of " + std::to_string(info.frames) + " frames";
    return false;
  }
  audio->samples.assign(static_cast<size_t>(info.channels),
                        std::vector<double>(static_cast<size_t>(info.frames)));
  for (sf_count_t n = 0; n < info.frames; ++n)
    for (int c = 0; c < info.channels; ++c)
      audio->samples[static_cast<size_t>(c)][static_cast<size_t>(n)] =
          interleaved[static_cast<size_t>(n) * static_cast<size_t>(info.channels) +
                      static_cast<size_t>(c)];
  return true;
}

bool ParseFormat(const std::string& text, int32_t* format, std::string* why) {
  const size_t colon = text.find(':');
  const std::string container = text.substr(0, colon);
  const std::string subtype = colon == std::string::npos ? "" : text.substr(colon + 1);
  int32_t major = 0;
  for (const Container& c : kContainers)
    if (container == c.name) major = c.major;
  if (major == 0) {
    *why = "unknown format '" + container + "' (wav, flac, aiff, caf or w64)";
    return false;
  }
  int32_t sub = NaturalSubtype(major);
  if (!subtype.empty()) {
    sub = 0;
    for (const Subtype& s : kSubtypes)
      if (subtype == s.name) sub = s.subtype;
    if (sub == 0) {
      *why = "unknown sample type '" + subtype + "' (pcm16, pcm24, pcm32, float or double)";
      return false;
    }
  }
  if (!Valid(major | sub)) {
    *why = "a " + container + " file cannot hold " + subtype + " samples";
    return false;
  }
  *format = major | sub;
  return true;
}

int32_t OutputFormat(const std::string& requested, int32_t follow, std::string* why, bool* ok) {
  *ok = true;
  if (!requested.empty()) {
    int32_t format = 0;
    *ok = ParseFormat(requested, &format, why);
    return format;
  }
  if (Valid(follow)) return follow;
  const int32_t major = follow & SF_FORMAT_TYPEMASK;
  const int32_t natural = major | NaturalSubtype(major);
  return Valid(natural) ? natural : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

PendingFile::PendingFile(const std::string& path, int32_t format, int32_t rate, int32_t channels,
                         const std::string& comment)
    : m_target(path), m_channels(channels) {
  if (!m_target.ok()) {
    m_error = m_target.error();
    return;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  // libsndfile closes the descriptor with the file.
  SNDFILE* file = sf_open_fd(m_target.TakeDescriptor(), SFM_WRITE, &info, SF_TRUE);
  if (file == nullptr) {
    m_error = path + ": " + sf_strerror(nullptr);
    return;
  }
  // Samples beyond full scale are clipped rather than wrapped in integer formats.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  if (!comment.empty()) sf_set_string(file, SF_STR_COMMENT, comment.c_str());
  m_file = file;
}

PendingFile::~PendingFile() {
  if (m_file != nullptr) sf_close(static_cast<SNDFILE*>(m_file));
}

bool PendingFile::Write(const std::vector<const double*>& channels, int64_t frames) {
  if (m_file == nullptr) return false;
  m_interleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(m_channels));
  for (int64_t n = 0; n < frames; ++n)
    for (int32_t c = 0; c < m_channels; ++c)
      m_interleaved[static_cast<size_t>(n * m_channels + c)] = channels[static_cast<size_t>(c)][n];
  if (sf_writef_double(static_cast<SNDFILE*>(m_file), m_interleaved.data(), frames) != frames) {
    m_error = path() + ": " + sf_strerror(static_cast<SNDFILE*>(m_file));
    return false;
  }
  return true;
}

bool PendingFile::Finish() {
  if (m_file == nullptr) return m_error.empty();
  const int closed = sf_close(static_cast<SNDFILE*>(m_file));
  m_file = nullptr;
  if (closed != 0) {
    m_error = path() + ": " + sf_error_number(closed);
    return false;
  }
  return true;
}

bool PendingFile::Commit() {
  if (!Finish()) return false;
  if (!m_target.Commit()) {
    m_error = m_target.error();
    return false;
  }
  return true;
}

bool CommitAll(const std::vector<PendingFile*>& files, std::string* why) {
  std::vector<AtomicFile*> targets;
  for (PendingFile* f : files) {
    if (!f->Finish()) {
      *why = f->error();
      return false;
    }
    targets.push_back(&f->target());
  }
  return CommitAll(targets, why);
}
