#include "tools/AudioFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/Paths.h"

namespace {

struct Container {
  const char* name;        // as --format and FormatName spell it
  const char* extensions;  // the file name extensions that ask for it, space-separated
  int32_t major;
  int32_t natural;  // the subtype a missing one becomes
  bool codec;       // the subtype is the codec (ogg, opus, mp3): no other is taken
};
constexpr Container kContainers[] = {
    {"wav", "wav wave", SF_FORMAT_WAV, SF_FORMAT_FLOAT, false},
    {"flac", "flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, false},
    {"ogg", "ogg oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
    {"opus", "opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, true},
    {"mp3", "mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, true},
    {"aiff", "aiff aif", SF_FORMAT_AIFF, SF_FORMAT_FLOAT, false},
    {"caf", "caf", SF_FORMAT_CAF, SF_FORMAT_FLOAT, false},
    {"w64", "w64", SF_FORMAT_W64, SF_FORMAT_FLOAT, false},
    {"au", "au snd", SF_FORMAT_AU, SF_FORMAT_FLOAT, false},
    {"raw", "raw", SF_FORMAT_RAW, SF_FORMAT_FLOAT, false},
};
struct Subtype {
  const char* name;
  int32_t subtype;
  int32_t bytes;  // per sample in the file
};
constexpr Subtype kSubtypes[] = {
    {"pcm8", SF_FORMAT_PCM_S8, 1},  {"pcm16", SF_FORMAT_PCM_16, 2}, {"pcm24", SF_FORMAT_PCM_24, 3},
    {"pcm32", SF_FORMAT_PCM_32, 4}, {"float", SF_FORMAT_FLOAT, 4},  {"double", SF_FORMAT_DOUBLE, 8},
    {"pcmu8", SF_FORMAT_PCM_U8, 1},
};

const Container* ContainerOf(int32_t format) {
  const int32_t major = format & SF_FORMAT_TYPEMASK, sub = format & SF_FORMAT_SUBMASK;
  const Container* found = nullptr;
  for (const Container& c : kContainers)
    if (c.major == major && (found == nullptr || (c.codec && c.natural == sub))) found = &c;
  return found;
}

const Container* ContainerNamed(const std::string& name) {
  for (const Container& c : kContainers)
    if (name == c.name) return &c;
  return nullptr;
}

const Container* ContainerForExtension(const std::string& extension) {
  for (const Container& c : kContainers) {
    const std::string list = std::string(" ") + c.extensions + " ";
    if (!extension.empty() && list.find(" " + extension + " ") != std::string::npos) return &c;
  }
  return nullptr;
}

int32_t SampleBytes(int32_t format) {
  for (const Subtype& s : kSubtypes)
    if ((format & SF_FORMAT_SUBMASK) == s.subtype) return s.bytes;
  return 2;  // the compressed and companded forms: about two bytes a sample
}

bool Valid(int32_t format, int32_t channels = 1) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = 48000;
  return sf_format_check(&info) != 0;
}

// The names of the containers the installed libsndfile writes, for a refusal.
std::string Writable() {
  std::string list;
  for (const Container& c : kContainers)
    if (Valid(c.major | c.natural)) list += (list.empty() ? "" : ", ") + std::string(c.name);
  return list;
}

// Frames per chunk for files of `format` and `channels`: at least 64 KiB of the file.
int64_t ChunkFrames(int32_t format, int32_t channels) {
  const int64_t bytes = static_cast<int64_t>(SampleBytes(format)) * std::max(channels, 1);
  return std::max<int64_t>(1024, (65536 + bytes - 1) / bytes);
}

// A descriptor that cannot seek: a pipe, a FIFO or a socket.
bool Streams(int fd) { return lseek(fd, 0, SEEK_CUR) < 0; }

}  // namespace

SoundReader::SoundReader(const std::string& path) : m_path(path) {
  SF_INFO info{};
  SNDFILE* file = nullptr;
  bool stream = false;
  if (path == "-") {
    m_path = "standard input";
    stream = Streams(STDIN_FILENO);
    file = sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE);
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
    stream = !S_ISREG(st.st_mode);
    file = sf_open(path.c_str(), SFM_READ, &info);
  }
  if (file == nullptr) {
    m_error = m_path + ": not a sound file that libsndfile reads (" + sf_strerror(nullptr) + ")";
    return;
  }
  m_file = file;
  m_rate = info.samplerate;
  m_channels = info.channels;
  // libsndfile names a WAV by the form of its header (extensible, RF64); all are WAV here.
  const int32_t major = info.format & SF_FORMAT_TYPEMASK;
  m_format = major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64
                 ? SF_FORMAT_WAV | (info.format & SF_FORMAT_SUBMASK)
                 : info.format;
  // A stream's header cannot know its length: the end of the data tells.
  m_frames = stream || info.frames == SF_COUNT_MAX || info.frames < 0 ? -1 : info.frames;
  m_promised = m_frames;
  if (m_frames >= 0) {
    // libsndfile trusts the file over its header and logs the difference: "data : 4000
    // (should be 2420)".
    std::vector<char> log(16384);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const char* at = std::strstr(log.data(), "\ndata : ");
    long long said = 0, held = 0;
    if (at != nullptr && std::sscanf(at, "\ndata : %lld (should be %lld)", &said, &held) == 2 &&
        said > held) {
      const int64_t frameBytes = static_cast<int64_t>(SampleBytes(m_format)) * m_channels;
      m_promised = std::max<int64_t>(m_frames, said / frameBytes);
    }
  }
  const char* comment = sf_get_string(file, SF_STR_COMMENT);
  m_comment = comment != nullptr ? comment : "";
  m_chunkFrames = ChunkFrames(m_format, m_channels);
}

SoundReader::~SoundReader() {
  if (m_file != nullptr) sf_close(static_cast<SNDFILE*>(m_file));
}

std::string SoundReader::ShortReport() const {
  if (m_promised <= m_frames) return "";
  return m_path + ": the header announces " + std::to_string(m_promised) +
         " frames, the file holds " + std::to_string(m_frames) + " (cut short?)";
}

bool SoundReader::Fill() {
  const int64_t want =
      m_frames >= 0 ? std::min(m_chunkFrames, m_frames - m_position) : m_chunkFrames;
  m_chunk.resize(static_cast<size_t>(m_chunkFrames) * static_cast<size_t>(m_channels));
  m_chunkAt = m_chunkHeld = 0;
  if (want <= 0) {
    m_ended = true;
    return true;
  }
  const sf_count_t got = sf_readf_double(static_cast<SNDFILE*>(m_file), m_chunk.data(), want);
  if (got < 0 || (m_frames >= 0 && got != want)) {
    m_error = m_path + ": the file ends after " +
              std::to_string(m_position + std::max<sf_count_t>(got, 0)) + " of the " +
              std::to_string(m_frames) + " frames its header announces";
    return false;
  }
  m_chunkHeld = got;
  if (got == 0) {
    m_ended = true;
    if (m_frames < 0) m_frames = m_promised = m_position;
  }
  return true;
}

bool SoundReader::Read(int64_t frames, const std::vector<double*>& channels) {
  const size_t width = static_cast<size_t>(m_channels);
  int64_t done = 0;
  while (done < frames) {
    if (m_chunkAt == m_chunkHeld) {
      if (m_ended || !Fill()) {
        if (!m_error.empty()) return false;
      }
      if (m_ended) break;
    }
    const int64_t n = std::min(frames - done, m_chunkHeld - m_chunkAt);
    const double* from = m_chunk.data() + static_cast<size_t>(m_chunkAt) * width;
    for (size_t c = 0; c < width; ++c) {
      double* out = channels[c] + done;
      for (int64_t i = 0; i < n; ++i) out[i] = from[static_cast<size_t>(i) * width + c];
    }
    m_chunkAt += n;
    m_position += n;
    done += n;
  }
  for (size_t c = 0; c < width; ++c) std::fill(channels[c] + done, channels[c] + frames, 0.0);
  return true;
}

bool ParseFormat(const std::string& text, int32_t* format, std::string* why) {
  const size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  const std::string subtype = colon == std::string::npos ? "" : text.substr(colon + 1);
  const Container* c = ContainerNamed(name);
  if (c == nullptr) {
    *why = "unknown format '" + name + "' (" + Writable() + ")";
    return false;
  }
  int32_t sub = c->natural;
  if (!subtype.empty()) {
    sub = 0;
    for (const Subtype& s : kSubtypes)
      if (subtype == s.name) sub = s.subtype;
    if (sub == 0) {
      *why = "unknown sample type '" + subtype + "' (pcm16, pcm24, pcm32, float or double)";
      return false;
    }
  }
  if (c->codec && sub != c->natural) {
    *why = std::string("a ") + c->name + " file holds its own codec, not " + subtype + " samples";
    return false;
  }
  if (!Valid(c->major | sub)) {
    *why = subtype.empty() ? std::string("the installed libsndfile does not write ") + c->name +
                                 " files (it writes " + Writable() + ")"
                           : "a " + name + " file cannot hold " + subtype + " samples";
    return false;
  }
  *format = c->major | sub;
  return true;
}

std::string FormatName(int32_t format) {
  const Container* c = ContainerOf(format);
  if (c == nullptr) return "";
  if (c->codec) return c->name;
  for (const Subtype& t : kSubtypes)
    if ((format & SF_FORMAT_SUBMASK) == t.subtype) return std::string(c->name) + ":" + t.name;
  return "";
}

bool OutputFormat(const std::string& path, const std::string& requested, int32_t follow,
                  int32_t* format, std::string* why) {
  const std::string extension = path == "-" ? "" : ExtensionOf(path);
  const Container* named = ContainerForExtension(extension);
  if (!requested.empty()) {
    if (!ParseFormat(requested, format, why)) {
      *why = "--format " + requested + ": " + *why;
      return false;
    }
    const Container* chosen = ContainerOf(*format);
    if (named != nullptr && chosen != nullptr && named != chosen &&
        std::string(named->name) != "raw") {
      *why = path + " names a " + named->name + " file, but --format asks for " + chosen->name +
             " (change the name or the option)";
      return false;
    }
    return true;
  }
  if (named == nullptr && !extension.empty()) {
    *why = path + ": kvhost writes no ." + extension + " files (it writes " + Writable() +
           "; --format chooses one)";
    return false;
  }
  const Container* c = named != nullptr ? named : ContainerOf(follow);
  if (path == "-" && named == nullptr) c = ContainerNamed("wav");
  if (c == nullptr) c = ContainerNamed("wav");
  const int32_t same = c->major | (follow & SF_FORMAT_SUBMASK);
  if (!c->codec && Valid(same)) {
    *format = same;
    return true;
  }
  if (!Valid(c->major | c->natural)) {
    *why = path + ": the installed libsndfile does not write " + c->name + " files (it writes " +
           Writable() + ")";
    return false;
  }
  *format = c->major | c->natural;
  return true;
}

int32_t SubbandFormat(int32_t fullBand) {
  const int32_t subtype =
      (fullBand & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
  const int32_t same = (fullBand & SF_FORMAT_TYPEMASK) | subtype;
  return Valid(same) && CarriesComment(same) ? same : SF_FORMAT_WAV | subtype;
}

bool CarriesComment(int32_t format) {
  const int32_t major = format & SF_FORMAT_TYPEMASK;
  return major != SF_FORMAT_W64 && major != SF_FORMAT_AU && major != SF_FORMAT_RAW;
}

const char* Extension(int32_t format) {
  const Container* c = ContainerOf(format);
  return c != nullptr ? c->name : "wav";
}

bool DitheredByDefault(int32_t format) {
  const int32_t sub = format & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8;
}

namespace {

// 2^(bits-1), the scale of an integer format's codes; 0 for floating point and for the
// lossy codecs, which carry no integer codes.
double FullScale(int32_t format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_III:
      return 0.0;
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 128.0;
    case SF_FORMAT_PCM_24:
      return 8388608.0;
    case SF_FORMAT_PCM_32:
      return 2147483648.0;
    default:  // 16-bit PCM, and the companded forms, which clip at ±1 too
      return 32768.0;
  }
}

bool StreamsOut(const std::string& path) {
  if (path == "-") return Streams(STDOUT_FILENO);
  struct stat st {};
  return stat(FollowLinks(path).c_str(), &st) == 0 &&
         (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// A WAV header for a stream, whose length nobody knows while it is written: the data size
// is the one that sox writes to a pipe and reads back as "as long as it goes" (0x7FFFF000),
// which other readers take as a length they read to the end of. Floats get the 18-byte
// format chunk that readers expect of a non-PCM WAV.
std::string StreamedWavHeader(int32_t format, int32_t rate, int32_t channels) {
  const bool real = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
                    (format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
  const uint32_t bytes = static_cast<uint32_t>(SampleBytes(format));
  constexpr uint32_t kUnknownLength = 0x7ffff000u;
  std::string h = "RIFF";
  Put32(&h, kUnknownLength + (real ? 38u : 36u));
  h += "WAVEfmt ";
  Put32(&h, real ? 18 : 16);
  Put16(&h, real ? 3 : 1);
  Put16(&h, static_cast<uint32_t>(channels));
  Put32(&h, static_cast<uint32_t>(rate));
  Put32(&h, static_cast<uint32_t>(rate) * bytes * static_cast<uint32_t>(channels));
  Put16(&h, bytes * static_cast<uint32_t>(channels));
  Put16(&h, bytes * 8);
  if (real) Put16(&h, 0);
  h += "data";
  Put32(&h, kUnknownLength);
  return h;
}

// An RF64 that stayed under 4 GiB is written as a RIFF WAV whose first chunk is the 24
// bytes RF64 would have needed, as JUNK: which libsndfile then reads back as RF64, and whose
// format chunk is the extensible one, with which other readers warn of a float WAV. The
// same bytes are rewritten in place as what every reader takes for a plain WAV: the format
// chunk first (for floats, the 18 bytes of an IEEE float one), then padding for the rest,
// with every later byte where it was.
void PlainWavHeader(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char h[128];
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(h[at]) | static_cast<uint32_t>(h[at + 1]) << 8 |
           static_cast<uint32_t>(h[at + 2]) << 16 | static_cast<uint32_t>(h[at + 3]) << 24;
  };
  const ssize_t got = pread(fd, h, sizeof h, 0);
  const size_t fmt = 12 + 8 + 24;  // after RIFF, size, WAVE and the 24-byte JUNK chunk
  if (got >= static_cast<ssize_t>(fmt + 8 + 40) && std::memcmp(h, "RIFF", 4) == 0 &&
      std::memcmp(h + 8, "WAVEJUNK", 8) == 0 && u32(16) == 24 &&
      std::memcmp(h + fmt, "fmt ", 4) == 0 && u32(fmt + 4) >= 16 && u32(fmt + 4) <= 40) {
    const size_t size = u32(fmt + 4);
    const size_t region = 8 + 24 + 8 + size;  // both chunks, from offset 12
    const unsigned char* f = h + fmt + 8;
    const bool extensible = f[0] == 0xfe && f[1] == 0xff && size == 40;
    const bool real = (f[0] == 3 && f[1] == 0) || (extensible && f[24] == 3 && f[25] == 0);
    unsigned char fixed[128] = {};
    std::memcpy(fixed, "fmt ", 4);
    size_t fmtSize = size;
    // The plain tags: WAVE_FORMAT_IEEE_FLOAT (with cbSize 0) or WAVE_FORMAT_PCM.
    fmtSize = real ? 18 : 16;
    std::memcpy(fixed + 8, f, 16);
    fixed[8] = real ? 3 : 1;
    fixed[9] = 0;
    fixed[4] = static_cast<unsigned char>(fmtSize);
    const size_t junk = 8 + fmtSize;
    // Not JUNK: libsndfile takes a 24-byte JUNK chunk for the mark of an RF64 written small.
    std::memcpy(fixed + junk, "PAD ", 4);
    const size_t pad = region - junk - 8;
    fixed[junk + 4] = static_cast<unsigned char>(pad);
    if (pwrite(fd, fixed, region, 12) != static_cast<ssize_t>(region)) {
      // Left as libsndfile wrote it: a valid file still.
    }
  }
  close(fd);
}

}  // namespace

bool CheckWritable(const std::string& path, int32_t format, int32_t rate, int32_t channels,
                   std::string* why) {
  if (rate < 1) {
    *why = path + ": a sound file cannot be sampled at " + std::to_string(rate) + " Hz";
    return false;
  }
  if (!Valid(format, channels) || [&] {
        SF_INFO info{};
        info.format = format;
        info.channels = channels;
        info.samplerate = rate;
        return sf_format_check(&info) == 0;
      }()) {
    *why = path + ": a " +
           std::string(FormatName(format).empty() ? "file of this format"
                                                  : FormatName(format) + " file") +
           " cannot hold " + std::to_string(channels) + " channels at " + std::to_string(rate) +
           " Hz";
    return false;
  }
  const int32_t major = format & SF_FORMAT_TYPEMASK;
  if (StreamsOut(path) && major != SF_FORMAT_WAV && major != SF_FORMAT_AU &&
      major != SF_FORMAT_RAW) {
    *why = (path == "-" ? std::string("standard output") : path) + " is a stream, which a " +
           Extension(format) +
           " file cannot be written to (its header is completed at the end): choose "
           "--format wav, au or raw";
    return false;
  }
  return true;
}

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
    // libsndfile writes no WAV to a stream: the header is ours, the samples raw after it.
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
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (file == nullptr) {
    m_error = path + ": " + sf_strerror(nullptr);
    return;
  }
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) {
    sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    m_plainWav = true;
  }
  // Samples beyond full scale are clipped rather than wrapped in integer formats.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  if (!comment.empty()) sf_set_string(file, SF_STR_COMMENT, comment.c_str());
  m_file = file;
  m_chunkFrames = ChunkFrames(format, channels);
  m_interleaved.resize(static_cast<size_t>(m_chunkFrames * channels));
  if (m_codes) m_shorts.resize(m_interleaved.size());
}

PendingFile::~PendingFile() {
  if (m_file != nullptr) sf_close(static_cast<SNDFILE*>(m_file));
}

void PendingFile::SetComment(const std::string& comment) {
  if (m_file != nullptr && !comment.empty() && Flush())
    sf_set_string(static_cast<SNDFILE*>(m_file), SF_STR_COMMENT, comment.c_str());
}

bool PendingFile::Write(const std::vector<const double*>& channels, int64_t frames) {
  return Write(channels, 0, frames);
}

bool PendingFile::Write(const std::vector<const double*>& channels, int64_t first, int64_t frames) {
  if (m_file == nullptr) return false;
  const size_t width = static_cast<size_t>(m_channels);
  // Clipped: the nearest code lies outside -2^(b-1) … 2^(b-1)-1.
  const double top = m_fullScale - 0.5, bottom = -m_fullScale - 0.5;
  // Integer codes of 8 bits are written as the top byte of 16-bit ones.
  const int shift = m_fullScale == 128.0 ? 8 : 0;
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  while (frames > 0) {
    const int64_t n = std::min(frames, m_chunkFrames - m_held);
    // One pass over the chunk: interleaved, counted, and (for dithered codes) rounded.
    for (size_t c = 0; c < width; ++c) {
      const double* from = channels[c] + first;
      double* to = m_interleaved.data() + static_cast<size_t>(m_held) * width + c;
      if (m_codes) {
        int16_t* code = m_shorts.data() + static_cast<size_t>(m_held) * width + c;
        for (int64_t i = 0; i < n; ++i) {
          // Two uniform draws make the triangular density on (-1, 1) code.
          const double d = m_dither ? uniform(m_random) + uniform(m_random) - 1.0 : 0.0;
          double v = std::floor(from[i] * m_fullScale + d + 0.5);
          if (v > m_fullScale - 1.0 || v < -m_fullScale) {
            ++m_clipped;
            v = std::clamp(v, -m_fullScale, m_fullScale - 1.0);
          }
          code[static_cast<size_t>(i) * width] =
              static_cast<int16_t>(static_cast<int32_t>(v) << shift);
        }
      } else if (m_fullScale > 0.0) {
        for (int64_t i = 0; i < n; ++i) {
          const double code = from[i] * m_fullScale;
          if (code > top || code < bottom) ++m_clipped;
          to[static_cast<size_t>(i) * width] = from[i];
        }
      } else {
        for (int64_t i = 0; i < n; ++i) to[static_cast<size_t>(i) * width] = from[i];
      }
    }
    m_held += n;
    first += n;
    frames -= n;
    if (m_held == m_chunkFrames && !Flush()) return false;
  }
  return true;
}

bool PendingFile::Flush() {
  if (m_held == 0) return true;
  SNDFILE* file = static_cast<SNDFILE*>(m_file);
  const sf_count_t wrote = m_codes ? sf_writef_short(file, m_shorts.data(), m_held)
                                   : sf_writef_double(file, m_interleaved.data(), m_held);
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
  const int closed = sf_close(static_cast<SNDFILE*>(m_file));
  m_file = nullptr;
  if (!flushed) return false;
  if (closed != 0) {
    m_error = path() + ": " + sf_error_number(closed);
    return false;
  }
  if (m_plainWav && !m_target.direct()) PlainWavHeader(m_target.temporaryPath());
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
