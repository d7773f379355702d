/*
 * Maps names, extensions and libsndfile codes onto each other through two constant tables, and
 * decides what an output file will be. A request or a path passes through OutputFormat, which
 * settles on a container and a sample type, and CheckWritable then tests that choice against the
 * real rate, channel count and destination. The installed libsndfile has the last word on each
 * combination, by way of Valid. The remaining functions derive sizes and scales from a format
 * code; no function here keeps state between calls.
 */
#include "tools/SoundFormat.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tools/Paths.h"

namespace {

struct Container {
  const char* name;        // as --format and FormatName spell it
  const char* extensions;  // the file name extensions that ask for it, space-separated
  int32_t major;
  int32_t natural;  // the subtype a missing one becomes
  bool codec;       // the subtype is the codec (ogg, opus, mp3): no other is taken
};
// The order matters: ogg and opus share one major code, and ContainerOf falls back on the first
// entry of a major. Extensions must be separated by single spaces for ContainerForExtension to
// find them.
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
// The rates the Opus codec is defined at.
constexpr int32_t kOpusRates[] = {8000, 12000, 16000, 24000, 48000};

// The first entry with the major code is kept unless a later codec entry matches the subtype
// exactly. Ogg with Opus thus finds "ogg" first and then replaces it with "opus", while Ogg with
// some other subtype stays "ogg". Null when the major is not in the table.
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
    // The spaces around both strings make only whole words match: "aif" finds the aiff entry, but
    // "ai" finds nothing.
    const std::string list = std::string(" ") + c.extensions + " ";
    if (!extension.empty() && list.find(" " + extension + " ") != std::string::npos) return &c;
  }
  return nullptr;
}

// The rate is fixed at 48000 because Opus accepts it, so the answer depends on container, sample
// type and channels. CheckWritable tests the real rate.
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

// A path that does not exist yet fails stat and counts as an ordinary file. Standard output
// redirected to a seekable file is no stream either.
bool StreamsOut(const std::string& path) {
  if (path == "-") return Streams(STDOUT_FILENO);
  struct stat st {};
  return stat(FollowLinks(path).c_str(), &st) == 0 &&
         (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

}  // namespace

// Sets *format only on success and *why only on failure. A trailing colon with nothing after it
// ("wav:") counts as no subtype.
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
    // Zero marks a name not found, which works because no entry of kSubtypes has the code 0.
    sub = 0;
    for (const Subtype& s : kSubtypes)
      if (subtype == s.name) sub = s.subtype;
    if (sub == 0) {
      *why = "unknown sample type '" + subtype + "' (pcm16, pcm24, pcm32, float or double)";
      return false;
    }
  }
  // None of the names in kSubtypes is a codec, so "ogg:pcm16" or any other explicit type on a
  // codec container ends here.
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

// Codecs are named without a subtype, since ParseFormat refuses one for them. Byte order bits are
// ignored, and a subtype outside kSubtypes, such as a companded one, gives "".
std::string FormatName(int32_t format) {
  const Container* c = ContainerOf(format);
  if (c == nullptr) return "";
  if (c->codec) return c->name;
  for (const Subtype& t : kSubtypes)
    if ((format & SF_FORMAT_SUBMASK) == t.subtype) return std::string(c->name) + ":" + t.name;
  return "";
}

bool NamesContainer(const std::string& extension) {
  return ContainerForExtension(extension) != nullptr;
}

bool OutputFormat(const std::string& path, const std::string& requested, int32_t follow,
                  int32_t* format, std::string* why) {
  const std::string extension = path == "-" ? "" : ExtensionOf(path);
  const Container* named = ContainerForExtension(extension);
  const Container* c = nullptr;
  if (!requested.empty()) {
    if (!ParseFormat(requested, format, why)) {
      *why = "--format " + requested + ": " + *why;
      return false;
    }
    c = ContainerOf(*format);
    // Comparing pointers is enough, as both point into kContainers: "wave" and "wav" reach the
    // same entry, while ogg and opus are different ones. A .raw name is let through with any
    // --format.
    if (named != nullptr && c != nullptr && named != c && std::string(named->name) != "raw") {
      *why = path + " names a " + named->name + " file, but --format asks for " + c->name +
             " (change the name or the option)";
      return false;
    }
    // A colon means the sample type was settled by ParseFormat. Without one, the *format it set is
    // provisional and is replaced below.
    if (requested.find(':') != std::string::npos || c == nullptr) return true;
  } else {
    // Only an extension that is present but unknown is refused; a name without one takes the
    // container of `follow`.
    if (named == nullptr && !extension.empty()) {
      *why = path + ": kvhost writes no ." + extension + " files (it writes " + Writable() +
             "; --format chooses one)";
      return false;
    }
    c = named != nullptr ? named : ContainerOf(follow);
    // Standard output does not take the container of `follow`: a FLAC input would otherwise lead
    // to a format that CheckWritable refuses on a pipe.
    if (path == "-" && named == nullptr) c = ContainerNamed("wav");
    if (c == nullptr) c = ContainerNamed("wav");
  }
  // Only the subtype of `follow` is carried over, not its byte order. A 24-bit FLAC going to
  // out.wav gives 24-bit WAV; a float WAV going to out.flac fails Valid, as FLAC holds no floats,
  // and falls through to the natural pcm24.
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

// A 16-bit AIFF gives float AIFF, whereas FLAC, which holds no floats, gives float WAV. W64
// holding doubles becomes double WAV, because W64 fails CarriesComment.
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

// Goes through ContainerOf, so Opus in Ogg gives "opus" rather than "ogg". A container outside the
// table gives "wav".
const char* Extension(int32_t format) {
  const Container* c = ContainerOf(format);
  return c != nullptr ? c->name : "wav";
}

bool DitheredByDefault(int32_t format) {
  const int32_t sub = format & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8;
}

// The checks run from the specific to the general, so that a bad rate or an Opus rate gets its own
// reason before the broad refusal from libsndfile. Nothing is opened or created here.
bool CheckWritable(const std::string& path, int32_t format, int32_t rate, int32_t channels,
                   std::string* why) {
  if (rate < 1) {
    *why = path + ": a sound file cannot be sampled at " + std::to_string(rate) + " Hz";
    return false;
  }
  // libsndfile's own refusal names neither the file nor a way out.
  if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS &&
      std::find(std::begin(kOpusRates), std::end(kOpusRates), rate) == std::end(kOpusRates)) {
    *why = path + ": Opus takes 8, 12, 16, 24 or 48 kHz, not " + std::to_string(rate) +
           " Hz: choose another format (flac, ogg, …) or resample first";
    return false;
  }
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  if (!Valid(format, channels) || sf_format_check(&info) == 0) {
    *why = path + ": a " +
           std::string(FormatName(format).empty() ? "file of this format"
                                                  : FormatName(format) + " file") +
           " cannot hold " + std::to_string(channels) + " channels at " + std::to_string(rate) +
           " Hz";
    return false;
  }
  const int32_t major = format & SF_FORMAT_TYPEMASK;
  // The other containers need to seek back to finish their headers, so a pipe is refused for them
  // even when the format itself is valid.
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

// The result is never 0, and ChunkFrames and SoundReader rely on that when they divide by a
// frame's size.
int32_t SampleBytes(int32_t format) {
  for (const Subtype& s : kSubtypes)
    if ((format & SF_FORMAT_SUBMASK) == s.subtype) return s.bytes;
  return 2;  // the compressed and companded forms: about two bytes a sample
}

// The division rounds up to reach 64 KiB: 24-bit stereo has 6 bytes a frame, so 65541 / 6 gives
// 10923 frames, or 65538 bytes. Wide frames get at least 1024 frames: 32 channels of doubles would
// need only 256. The inner max keeps a channel count of 0 from dividing by zero.
int64_t ChunkFrames(int32_t format, int32_t channels) {
  const int64_t bytes = static_cast<int64_t>(SampleBytes(format)) * std::max(channels, 1);
  return std::max<int64_t>(1024, (65536 + bytes - 1) / bytes);
}

// A result above 0 makes SoundReader read raw bytes and pass them to DecodeFrames, so the subtypes
// here must stay within those DecodeFrames takes. The reader passes libsndfile's own format code,
// which is why WAVEX and RF64 are listed beside WAV.
int32_t RawSampleBytes(int32_t format) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const int32_t major = format & SF_FORMAT_TYPEMASK, endian = format & SF_FORMAT_ENDMASK;
  const bool riff = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
                    major == SF_FORMAT_W64 || major == SF_FORMAT_RAW;
  // SF_ENDIAN_FILE is the container's default order; an explicit big-endian or CPU order leaves
  // the conversion to libsndfile.
  if (!riff || (endian != SF_ENDIAN_FILE && endian != SF_ENDIAN_LITTLE)) return 0;
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 0;
  }
#else
  (void)format;
  return 0;
#endif
}

// Unsigned 8-bit shares the signed scale of 128, because its codes are the signed ones with an
// offset. A caller must test for 0 before dividing by the result.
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

// Seeking by 0 from the current position moves nothing and fails on a pipe. A closed descriptor
// fails too and so counts as a stream.
bool Streams(int fd) { return lseek(fd, 0, SEEK_CUR) < 0; }
