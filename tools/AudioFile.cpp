#include "tools/AudioFile.h"

#include <sndfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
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

SoundReader::SoundReader(const std::string& path) : m_path(path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    m_error = path + ": no such file";
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    m_error = path + " is a folder, not a sound file";
    return;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    m_error = path + ": not a sound file that libsndfile reads (" + sf_strerror(nullptr) + ")";
    return;
  }
  if (info.frames == SF_COUNT_MAX || info.frames < 0) {
    sf_close(file);
    m_error = path + ": the file does not say how long it is";
    return;
  }
  m_file = file;
  m_rate = info.samplerate;
  m_channels = info.channels;
  m_format = info.format;
  m_frames = info.frames;
  const char* comment = sf_get_string(file, SF_STR_COMMENT);
  m_comment = comment != nullptr ? comment : "";
}

SoundReader::~SoundReader() {
  if (m_file != nullptr) sf_close(static_cast<SNDFILE*>(m_file));
}

bool SoundReader::Read(int64_t frames, const std::vector<double*>& channels) {
  const int64_t available = std::clamp<int64_t>(m_frames - m_position, 0, frames);
  const size_t width = static_cast<size_t>(m_channels);
  m_interleaved.resize(static_cast<size_t>(available) * width);
  if (available > 0) {
    const sf_count_t got =
        sf_readf_double(static_cast<SNDFILE*>(m_file), m_interleaved.data(), available);
    if (got != available) {
      m_error = m_path + ": the file ends after " + std::to_string(m_position + got) + " of the " +
                std::to_string(m_frames) + " frames its header announces";
      return false;
    }
    m_position += available;
  }
  for (size_t c = 0; c < width; ++c) {
    double* out = channels[c];
    for (int64_t n = 0; n < available; ++n)
      out[n] = m_interleaved[static_cast<size_t>(n) * width + c];
    std::fill(out + available, out + frames, 0.0);
  }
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

std::string FormatName(int32_t format) {
  std::string container, subtype;
  for (const Container& c : kContainers)
    if ((format & SF_FORMAT_TYPEMASK) == c.major) container = c.name;
  for (const Subtype& t : kSubtypes)
    if ((format & SF_FORMAT_SUBMASK) == t.subtype) subtype = t.name;
  return container.empty() || subtype.empty() ? "" : container + ":" + subtype;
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

int32_t SubbandFormat(int32_t fullBand) {
  const int32_t subtype =
      (fullBand & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
  const int32_t same = (fullBand & SF_FORMAT_TYPEMASK) | subtype;
  return Valid(same) && CarriesComment(same) ? same : SF_FORMAT_WAV | subtype;
}

bool CarriesComment(int32_t format) { return (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_W64; }

namespace {

// 2^(bits-1), the scale of an integer format's codes; 0 for floating point.
double FullScale(int32_t format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return 0.0;
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 128.0;
    case SF_FORMAT_PCM_24:
      return 8388608.0;
    case SF_FORMAT_PCM_32:
      return 2147483648.0;
    default:  // 16-bit PCM, and the companded and compressed forms, which clip at ±1 too
      return 32768.0;
  }
}

}  // namespace

bool CheckWritable(const std::string& path, int32_t format, int32_t rate, int32_t channels,
                   std::string* why) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  if (rate < 1) {
    *why = path + ": a sound file cannot be sampled at " + std::to_string(rate) + " Hz";
    return false;
  }
  if (sf_format_check(&info) == 0) {
    *why = path + ": a " +
           std::string(FormatName(format).empty() ? "file of this format"
                                                  : FormatName(format) + " file") +
           " cannot hold " + std::to_string(channels) + " channels at " + std::to_string(rate) +
           " Hz";
    return false;
  }
  return true;
}

PendingFile::PendingFile(const std::string& path, int32_t format, int32_t rate, int32_t channels,
                         const std::string& comment)
    : m_target(path), m_channels(channels), m_fullScale(FullScale(format)) {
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
  return Write(channels, 0, frames);
}

bool PendingFile::Write(const std::vector<const double*>& channels, int64_t first, int64_t frames) {
  if (m_file == nullptr) return false;
  if (frames <= 0) return true;
  m_interleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(m_channels));
  for (int64_t n = 0; n < frames; ++n)
    for (int32_t c = 0; c < m_channels; ++c)
      m_interleaved[static_cast<size_t>(n * m_channels + c)] =
          channels[static_cast<size_t>(c)][first + n];
  if (m_fullScale > 0.0) {
    // Clipped: the nearest code lies outside -2^(b-1) … 2^(b-1)-1.
    const double top = m_fullScale - 0.5, bottom = -m_fullScale - 0.5;
    for (double v : m_interleaved) {
      const double code = v * m_fullScale;
      if (code > top || code < bottom) ++m_clipped;
    }
  }
  if (sf_writef_double(static_cast<SNDFILE*>(m_file), m_interleaved.data(), frames) != frames) {
    m_error = path() + ": " + sf_strerror(static_cast<SNDFILE*>(m_file));
    return false;
  }
  return true;
}

std::string PendingFile::ClipReport() const {
  if (m_clipped == 0) return "";
  return path() + ": " + std::to_string(m_clipped) + (m_clipped == 1 ? " sample" : " samples") +
         " beyond full scale, clipped (a floating-point format keeps them: --format wav:float)";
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
