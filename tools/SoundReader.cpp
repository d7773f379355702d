#include "tools/SoundReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/Bank.h"
#include "tools/SampleConversion.h"
#include "tools/SoundFormat.h"
#include "tools/WavHeader.h"

namespace {

// What is wrong with the WAV header of `path` that libsndfile refused as an "SF_INFO
// struct incomplete" (a rate or channel count no recording has); "" when it is no WAV or
// its format chunk looks sound.
std::string DamagedWavHeader(const std::string& path) {
  unsigned char h[4096];
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const ssize_t got = pread(fd, h, sizeof h, 0);
  close(fd);
  uint32_t channels = 0, rate = 0;
  if (got <= 0 || !WavChannelsAndRate(h, static_cast<size_t>(got), &channels, &rate)) return "";
  if (channels == 0) return "its header gives 0 channels";
  if (rate == 0 || rate > static_cast<uint32_t>(KVHOST_MAX_RATE))
    return "its header gives a sample rate of " + std::to_string(rate) + " Hz";
  return "";
}

// A stream's header may give no length but "as long as it goes": the data sizes that sox
// (and kvhost) write to a pipe, 0x7FFFF000, and the largest a 32-bit size can say. True
// for those, or for no length at all.
bool UntilTheEnd(int64_t frames, int64_t frameBytes) {
  if (frames <= 0 || frames == SF_COUNT_MAX) return true;
  const int64_t bytes = frames * frameBytes;
  for (const int64_t mark : {int64_t{0x7ffff000}, int64_t{0x7fffffff}, int64_t{0xffffffff}})
    if (mark - bytes >= 0 && mark - bytes < frameBytes) return true;
  return false;
}

}  // namespace

SoundReader::SoundReader(const std::string& path) : m_path(path) {
  SF_INFO info{};
  if (path == "-") {
    m_path = "standard input";
    m_stream = Streams(STDIN_FILENO);
    m_file.reset(sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE));
  } else {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      m_error = path + ": no such file";
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      m_error = path + " is a folder, not a sound file";
      return;
    }
    m_stream = !S_ISREG(st.st_mode);
    m_file.reset(sf_open(path.c_str(), SFM_READ, &info));
  }
  if (m_file == nullptr) {
    const std::string damaged = m_stream ? "" : DamagedWavHeader(path);
    if (!damaged.empty())
      m_error = m_path + ": " + damaged + ", which no recording has (a damaged header?)";
    else if (std::strstr(sf_strerror(nullptr), "SF_INFO") != nullptr)
      m_error = m_path + ": its header is damaged (a rate, channel count or format that no " +
                "recording has)";
    else
      m_error = m_path + ": not a sound file that libsndfile reads (" + sf_strerror(nullptr) + ")";
    return;
  }
  if (info.samplerate > KVHOST_MAX_RATE) {
    m_error = m_path + ": its header gives a sample rate of " + std::to_string(info.samplerate) +
              " Hz, beyond the " + std::to_string(KVHOST_MAX_RATE) +
              " Hz kvhost takes (a damaged header?)";
    m_file.reset();
    return;
  }
  m_rate = info.samplerate;
  m_channels = info.channels;
  // libsndfile names a WAV by the form of its header (extensible, RF64); all are WAV here.
  const int32_t major = info.format & SF_FORMAT_TYPEMASK;
  m_format = major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64
                 ? SF_FORMAT_WAV | (info.format & SF_FORMAT_SUBMASK)
                 : info.format;
  const int64_t frameBytes = static_cast<int64_t>(SampleBytes(m_format)) * m_channels;
  // A stream's header cannot be checked against its length: the end of the data tells, and
  // is then held against what the header announced.
  if (m_stream && !UntilTheEnd(info.frames, frameBytes)) m_announced = info.frames;
  m_frames = m_stream || info.frames == SF_COUNT_MAX || info.frames < 0 ? -1 : info.frames;
  m_promised = m_frames;
  if (m_frames >= 0) {
    // libsndfile trusts the file over its header and logs the difference: "data : 4000
    // (should be 2420)".
    std::vector<char> log(16384);
    sf_command(m_file.get(), SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const char* at = std::strstr(log.data(), "\ndata : ");
    long long said = 0, held = 0;
    if (at != nullptr && std::sscanf(at, "\ndata : %lld (should be %lld)", &said, &held) == 2 &&
        said > held)
      m_promised = std::max<int64_t>(m_frames, said / frameBytes);
  }
  const char* comment = sf_get_string(m_file.get(), SF_STR_COMMENT);
  m_comment = comment != nullptr ? comment : "";
  m_chunkFrames = ChunkFrames(m_format, m_channels);
  m_rawBytes = RawSampleBytes(info.format);
  m_at.resize(static_cast<size_t>(m_channels));
}

std::string SoundReader::ShortReport() const {
  if (m_promised <= m_frames) return "";
  return m_path + ": the header announces " + std::to_string(m_promised) + " frames, the " +
         (m_stream ? "stream held " : "file holds ") + std::to_string(m_frames) + " (cut short?)";
}

bool SoundReader::Fill() {
  const int64_t want =
      m_frames >= 0 ? std::min(m_chunkFrames, m_frames - m_position) : m_chunkFrames;
  m_chunkAt = m_chunkHeld = 0;
  if (want <= 0) {
    m_ended = true;
    return true;
  }
  sf_count_t got = 0;
  if (m_rawBytes > 0) {
    const sf_count_t frameBytes = static_cast<sf_count_t>(m_rawBytes) * m_channels;
    m_bytes.resize(static_cast<size_t>(m_chunkFrames * frameBytes));
    const sf_count_t bytes = sf_read_raw(m_file.get(), m_bytes.data(), want * frameBytes);
    got = bytes < 0 ? bytes : bytes / frameBytes;
  } else {
    m_chunk.resize(static_cast<size_t>(m_chunkFrames) * static_cast<size_t>(m_channels));
    got = sf_readf_double(m_file.get(), m_chunk.data(), want);
  }
  if (got < 0 || (m_frames >= 0 && got != want)) {
    m_error = m_path + ": the file ends after " +
              std::to_string(m_position + std::max<sf_count_t>(got, 0)) + " of the " +
              std::to_string(m_frames) + " frames its header announces";
    return false;
  }
  m_chunkHeld = got;
  if (got == 0) {
    m_ended = true;
    if (m_frames < 0) {
      m_frames = m_position;
      m_promised = std::max(m_announced, m_position);
    }
  }
  return true;
}

bool SoundReader::Read(int64_t frames, const std::vector<double*>& channels) {
  const size_t width = static_cast<size_t>(m_channels);
  const int32_t subtype = m_format & SF_FORMAT_SUBMASK;
  int64_t done = 0;
  while (done < frames) {
    if (m_chunkAt == m_chunkHeld) {
      if (m_ended || !Fill()) {
        if (!m_error.empty()) return false;
      }
      if (m_ended) break;
    }
    const int64_t n = std::min(frames - done, m_chunkHeld - m_chunkAt);
    // One pass: each channel's samples taken out of the frames (and converted, when raw).
    for (size_t c = 0; c < width; ++c) m_at[c] = channels[c] + done;
    if (m_rawBytes > 0)
      DecodeFrames(m_bytes.data() + static_cast<size_t>(m_chunkAt * m_rawBytes) * width, subtype,
                   width, n, m_at.data());
    else
      SplitFrames(m_chunk.data() + static_cast<size_t>(m_chunkAt) * width, width, n, m_at.data());
    m_chunkAt += n;
    m_position += n;
    done += n;
  }
  for (size_t c = 0; c < width; ++c) std::fill(channels[c] + done, channels[c] + frames, 0.0);
  return true;
}
