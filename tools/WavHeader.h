// The two WAV headers kvhost writes itself rather than take libsndfile's, each for a
// reader that would otherwise stumble.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Needed when a WAV goes to a stream (a pipe, a FIFO, a socket): libsndfile writes no WAV
// there, since it completes the header at the end, so the header is this one and the
// samples follow it raw. Nobody knows the length while it is written: the data size is the
// one sox writes to a pipe and reads back as "as long as it goes" (0x7FFFF000), which other
// readers take as a length they read to the end of. Floats get the 18-byte format chunk
// that readers expect of a non-PCM WAV. `format` is libsndfile's (its subtype counts).
std::string StreamedWavHeader(int32_t format, int32_t rate, int32_t channels);

// Needed once a WAV written to a file is finished. kvhost writes every such WAV through
// libsndfile's RF64 writer, so that one passing 4 GiB becomes RF64 instead of failing;
// that writer gives every file the extensible format chunk (40 bytes), for which sox warns
// "wave header missing extended part of fmt chunk" on floats and other readers warn of a
// float WAV. A file that stayed under 4 GiB is plain RIFF, its first chunk the 24 bytes
// RF64 would have needed, as JUNK (which libsndfile then takes for the mark of an RF64).
// Both are made what every reader takes for a plain WAV: the format chunk's bytes become
// the plain one (WAVE_FORMAT_PCM, or for floats WAVE_FORMAT_IEEE_FLOAT with cbSize 0)
// followed by a padding chunk, in place (a small RIFF's JUNK chunk too), every later byte
// where it was. A PEAK chunk, which that writer adds when it is asked for one or for none
// (and another libsndfile may add unasked), stamped with the second it was written and
// saying 0 of samples written raw, becomes a JUNK chunk of its length: the same command
// writes the same bytes, and no reader takes a wrong peak.
//
// This on the file at `path`, finished and closed; a file it cannot rewrite stays as
// libsndfile wrote it, valid still.
void RewriteFinishedWavHeader(const std::string& path);

// The channel count and sample rate that the format chunk of a WAV (RIFF or RF64) gives,
// read from the first `size` bytes of the file, `header`; false when it is no WAV or its
// format chunk is not among them. For naming what is wrong with a header that libsndfile
// refuses as an "SF_INFO struct incomplete".
bool WavChannelsAndRate(const unsigned char* header, size_t size, uint32_t* channels,
                        uint32_t* rate);
