// The sound formats kvhost reads and writes: one table of containers and sample types
// (libsndfile's format codes), how a --format or a file name chooses among them, and what
// a file of each can hold.
#pragma once

#include <cstdint>
#include <string>

// "wav", "flac", "ogg", "opus", "mp3", "aiff", "caf", "w64", "au" or "raw", optionally with
// ":pcm16", ":pcm24", ":pcm32", ":float" or ":double"; a missing subtype takes the
// container's natural one (float for wav, aiff, caf, w64, au and raw; pcm24 for flac; the
// codec of ogg, opus and mp3). False with the reason for anything else, and for one that
// the installed libsndfile does not write.
bool ParseFormat(const std::string& text, int32_t* format, std::string* why);

// The text ParseFormat reads back for `format` ("wav:pcm16"); "" for one it does not know.
std::string FormatName(int32_t format);

// Whether `extension` ("flac", "aif", without the dot) names a container kvhost writes.
bool NamesContainer(const std::string& extension);

// The format of an output file at `path`: its container from --format (`requested`) when
// given, else from the file name's extension, else that of `follow`; the sample type from
// `requested` when it names one, else that of `follow` when the container holds it, else
// the container's natural one. So a --format that names only a container keeps the sample
// type the user has, as the file name's extension does. A name whose extension disagrees
// with --format, or that nothing here writes, is refused. False with the reason.
bool OutputFormat(const std::string& path, const std::string& requested, int32_t follow,
                  int32_t* format, std::string* why);

// The format of subband files split from a full-band file in `fullBand`: floating point
// (double when the full-band file holds doubles), so that no subband clips however loud,
// in the same container when that holds floats and a comment, else WAV.
int32_t SubbandFormat(int32_t fullBand);

// Whether files of `format` keep a comment (W64, AU and raw do not).
bool CarriesComment(int32_t format);
// The file name extension of a libsndfile format: "wav", "flac", …
const char* Extension(int32_t format);
// Whether `format` is written with dither by default: integers of 16 bits or fewer.
bool DitheredByDefault(int32_t format);

// Checks, before anything is written, that a file of `format`, `rate` Hz and `channels`
// can be written at all (to standard output for "-"); false with the reason (naming `path`).
bool CheckWritable(const std::string& path, int32_t format, int32_t rate, int32_t channels,
                   std::string* why);

// What the reader and the writer share of the table.

// Bytes per sample in a file of `format` (about 2 for the compressed and companded forms).
int32_t SampleBytes(int32_t format);
// Frames per chunk for files of `format` and `channels`: at least 64 KiB of the file.
int64_t ChunkFrames(int32_t format, int32_t channels);
// The sample types kvhost converts itself, in the same pass that splits the channels apart
// or weaves them together: little-endian PCM and IEEE floats in the RIFF family, whose
// bytes libsndfile hands over raw. Their bytes per sample; 0 for anything else (libsndfile
// converts those).
int32_t RawSampleBytes(int32_t format);
// 2^(bits-1), the scale of an integer format's codes; 0 for floating point and for the
// lossy codecs, which carry no integer codes.
double FullScale(int32_t format);
// Whether the descriptor cannot seek: a pipe, a FIFO or a socket.
bool Streams(int fd);
