#include "tools/SoundWriter.h"

#include <unistd.h>

#include <algorithm>

#include "tools/SoundFormat.h"
#include "tools/WavHeader.h"

PendingFile::PendingFile(const std::string& path, int32_t format, int32_t rate, int32_t channels,
                         const std::string& comment, Dither dither)
    : m_target(path, std::string(".") + Extension(format)),
      m_channels(channels),
      m_format(format),
      m_fullScale(FullScale(format)),
      m_codes(DitheredByDefault(format)),
      m_dither(dither.on),
      m_random(dither.seed) {
  if (!m_target.ok()) {
    m_error = m_target.error();
    return;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  const int fd = m_target.TakeDescriptor();
  const int32_t major = format & SF_FORMAT_TYPEMASK;
  const bool stream = Streams(fd);
  if (stream && major == SF_FORMAT_WAV) {
    const std::string header = StreamedWavHeader(format, rate, channels);
    if (write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) {
      close(fd);
      m_error = path + ": cannot write to it";
      return;
    }
    info.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | (format & SF_FORMAT_SUBMASK);
  } else if (!stream && major == SF_FORMAT_WAV) {
    // RF64 that falls back to plain WAV when it is finished under 4 GiB.
    info.format = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
  }
  // libsndfile closes the descriptor with the file.
  m_file.reset(sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE));
  if (m_file == nullptr) {
    m_error = path + ": " + sf_strerror(nullptr);
    return;
  }
  SNDFILE* file = m_file.get();
  // No peak chunk in any format: libsndfile stamps one with the second it was written, so
  // that two runs of one command would write different files, and says 0 of samples
  // written raw, which it never sees. Its RF64 writer adds none unless asked, and takes a
  // request to add none for one to add it (the request makes a chunk wherever there is
  // none to drop), so that writer is not asked.
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) {
    sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    m_wavHeader = true;
  } else {
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  }
  // Samples beyond full scale are clipped rather than wrapped in integer formats.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // Floats, doubles and 16-bit codes go out as the file's own bytes, made in the pass that
  // weaves the channels together.
  const int32_t raw = RawSampleBytes(info.format);
  const int32_t subtype = format & SF_FORMAT_SUBMASK;
  m_rawBytes = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE ||
                       (subtype == SF_FORMAT_PCM_16 && m_codes)
                   ? raw
                   : 0;
  if (!comment.empty()) sf_set_string(file, SF_STR_COMMENT, comment.c_str());
  m_chunkFrames = ChunkFrames(format, channels);
  m_interleaved.resize(static_cast<size_t>(m_chunkFrames * channels));
  if (m_codes) m_shorts.resize(m_interleaved.size());
  if (m_codes && m_dither) m_draws.resize(m_interleaved.size());
  if (m_rawBytes == 4) m_floats.resize(m_interleaved.size());
  m_from.resize(static_cast<size_t>(channels));
}

void PendingFile::SetComment(const std::string& comment) {
  if (m_file != nullptr && !comment.empty() && Flush())
    sf_set_string(m_file.get(), SF_STR_COMMENT, comment.c_str());
}

bool PendingFile::Write(const std::vector<const double*>& channels, int64_t frames) {
  return Write(channels, 0, frames);
}

bool PendingFile::Write(const std::vector<const double*>& channels, int64_t first, int64_t frames) {
  if (m_file == nullptr) return false;
  const size_t width = static_cast<size_t>(m_channels);
  for (size_t c = 0; c < width; ++c) m_from[c] = channels[c] + first;
  while (frames > 0) {
    const int64_t n = std::min(frames, m_chunkFrames - m_held);
    // One pass over the chunk: interleaved, counted, and (for dithered codes) rounded.
    const size_t at = static_cast<size_t>(m_held) * width;
    if (m_codes && m_dither) m_random.Fill(m_draws.data(), n * m_channels);
    if (m_codes)
      // Integer codes of 8 bits are written as the top byte of 16-bit ones.
      m_clipped += RoundToCodes(m_from.data(), width, n, m_fullScale, m_fullScale == 128.0 ? 8 : 0,
                                m_dither ? m_draws.data() : nullptr, m_shorts.data() + at);
    else if (m_rawBytes == 4)
      WeaveFloats(m_from.data(), width, n, m_floats.data() + at);
    else
      WeaveFrames(m_from.data(), width, n, m_interleaved.data() + at);
    if (!m_codes && m_fullScale > 0.0)
      m_clipped += CountBeyondCodes(m_from.data(), width, n, m_fullScale);
    for (size_t c = 0; c < width; ++c) m_from[c] += n;
    m_held += n;
    frames -= n;
    if (m_held == m_chunkFrames && !Flush()) return false;
  }
  return true;
}

bool PendingFile::Flush() {
  if (m_held == 0) return true;
  SNDFILE* file = m_file.get();
  const sf_count_t samples = m_held * m_channels;
  sf_count_t wrote = 0;
  switch (m_rawBytes) {
    case 2:
      wrote = sf_write_raw(file, m_shorts.data(), samples * 2) / (2 * m_channels);
      break;
    case 4:
      wrote = sf_write_raw(file, m_floats.data(), samples * 4) / (4 * m_channels);
      break;
    case 8:
      wrote = sf_write_raw(file, m_interleaved.data(), samples * 8) / (8 * m_channels);
      break;
    default:
      wrote = m_codes ? sf_writef_short(file, m_shorts.data(), m_held)
                      : sf_writef_double(file, m_interleaved.data(), m_held);
  }
  if (wrote != m_held) {
    m_error = path() + ": " + sf_strerror(file);
    return false;
  }
  m_held = 0;
  return true;
}

std::string PendingFile::ClipReport() const {
  if (m_clipped == 0) return "";
  return path() + ": " + std::to_string(m_clipped) + (m_clipped == 1 ? " sample" : " samples") +
         " beyond full scale, clipped (a floating-point format keeps them: --format wav:float)";
}

bool PendingFile::Finish() {
  if (m_file == nullptr) return m_error.empty();
  const bool flushed = Flush();
  // The last samples and the header are written by the close: its status counts.
  const int closed = sf_close(m_file.release());
  if (!flushed) return false;
  if (closed != 0) {
    m_error = path() + ": " + sf_error_number(closed);
    return false;
  }
  // Standard output redirected to a file is reopened by its name to be rewritten.
  if (m_wavHeader)
    RewriteFinishedWavHeader(m_target.temporaryPath() == "-" ? "/dev/stdout"
                                                             : m_target.temporaryPath());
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
