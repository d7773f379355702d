#include "tools/WavHeader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "tools/SoundFormat.h"

namespace {

void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

uint32_t Little32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

constexpr size_t kLargestFormatChunk = 40;  // the extensible one

}  // namespace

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

namespace {

// The rewrite of the first `size` bytes of a finished WAV, `h`: the bytes to write at
// *offset; empty when the header is neither layout RewriteFinishedWavHeader mends (then it
// is left as it is).
std::vector<unsigned char> PlainWavHeader(const unsigned char* h, size_t size, size_t* offset) {
  // Where the format chunk lies, and the stretch that the rewrite may fill: a small RIFF's
  // JUNK chunk and its format chunk, or an RF64's format chunk alone (its ds64 chunk holds
  // the sizes).
  size_t fmt = 0, from = 0;
  if (size >= 12 && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVEJUNK", 8) == 0 &&
      Little32(h + 16) == 24) {
    fmt = 12 + 8 + 24;
    from = 12;
  } else if (size >= 12 && std::memcmp(h, "RF64", 4) == 0 &&
             std::memcmp(h + 8, "WAVEds64", 8) == 0 && Little32(h + 16) == 28) {
    fmt = 12 + 8 + 28;
    from = fmt;
  } else {
    return {};
  }
  if (size < fmt + 8 + kLargestFormatChunk || std::memcmp(h + fmt, "fmt ", 4) != 0) return {};
  const size_t chunk = Little32(h + fmt + 4);
  const unsigned char* f = h + fmt + 8;
  const bool extensible = f[0] == 0xfe && f[1] == 0xff && chunk == kLargestFormatChunk;
  // A plain chunk in an RF64 leaves no room for the padding; it is what readers expect.
  if (chunk < 16 || chunk > kLargestFormatChunk || (from == fmt && !extensible)) return {};
  const bool real = (f[0] == 3 && f[1] == 0) || (extensible && f[24] == 3 && f[25] == 0);
  const size_t region = fmt + 8 + chunk - from;
  std::vector<unsigned char> fixed(region, 0);
  const size_t plain = real ? 18 : 16;
  std::memcpy(fixed.data(), "fmt ", 4);
  fixed[4] = static_cast<unsigned char>(plain);
  std::memcpy(fixed.data() + 8, f, 16);
  fixed[8] = real ? 3 : 1;  // WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_PCM (cbSize stays 0)
  fixed[9] = 0;
  // Not JUNK: libsndfile takes a 24-byte JUNK chunk for the mark of an RF64 written small.
  const size_t pad = 8 + plain;
  std::memcpy(fixed.data() + pad, "PAD ", 4);
  fixed[pad + 4] = static_cast<unsigned char>(region - pad - 8);
  *offset = from;
  return fixed;
}

// The PEAK chunk among the chunks before the samples of the WAV open as `fd` becomes a
// padding chunk of its length: JUNK, the one every reader skips without a word (Python's
// scipy warns of PAD). A 24-byte JUNK chunk marks an RF64 written small only where it
// comes first; this one comes after the format chunk. The chunks are walked by their
// headers, since the comment before it may be of any length.
void PadPeakChunk(int fd) {
  unsigned char chunk[8];
  for (off_t at = 12; pread(fd, chunk, sizeof chunk, at) == sizeof chunk;) {
    if (std::memcmp(chunk, "data", 4) == 0) return;
    const uint32_t length = Little32(chunk + 4);
    if (std::memcmp(chunk, "PEAK", 4) == 0) {
      std::vector<unsigned char> pad(8 + length, 0);
      std::memcpy(pad.data(), "JUNK", 4);
      std::memcpy(pad.data() + 4, chunk + 4, 4);
      if (pwrite(fd, pad.data(), pad.size(), at) != static_cast<ssize_t>(pad.size())) {
        // Left as libsndfile wrote it: a valid file still.
      }
      return;
    }
    at += 8 + static_cast<off_t>(length) + (length & 1);
  }
}

}  // namespace

void RewriteFinishedWavHeader(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char h[128];
  const ssize_t got = pread(fd, h, sizeof h, 0);
  size_t offset = 0;
  const std::vector<unsigned char> fixed =
      PlainWavHeader(h, got > 0 ? static_cast<size_t>(got) : 0, &offset);
  if (!fixed.empty()) {
    if (pwrite(fd, fixed.data(), fixed.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(fixed.size())) {
      // Left as libsndfile wrote it: a valid file still.
    }
    PadPeakChunk(fd);
  }
  close(fd);
}

bool WavChannelsAndRate(const unsigned char* h, size_t size, uint32_t* channels, uint32_t* rate) {
  if (size < 12 || (std::memcmp(h, "RIFF", 4) != 0 && std::memcmp(h, "RF64", 4) != 0) ||
      std::memcmp(h + 8, "WAVE", 4) != 0)
    return false;
  for (size_t at = 12; at + 8 + 8 <= size;) {
    const uint32_t chunk = Little32(h + at + 4);
    if (std::memcmp(h + at, "fmt ", 4) == 0) {
      *channels = static_cast<uint32_t>(h[at + 10]) | static_cast<uint32_t>(h[at + 11]) << 8;
      *rate = Little32(h + at + 12);
      return true;
    }
    if (chunk > size) break;
    at += 8 + chunk + (chunk & 1);
  }
  return false;
}
