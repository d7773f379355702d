// The three information texts the host shows: the bank delay (or why the output length
// cannot be processed), the sampling rate of every subband and the frequency range of every
// subband.
//
// Each text is written from the start of `destination` and never runs past `capacity`
// bytes, terminating NUL included (with a capacity of 0 nothing is written); a text that
// does not fit is cut short. The longest text, for 8 stages and any 32-bit sampling rate,
// stays below 200 bytes. Numbers are printed by the C library's formatting, so halfway
// values round as it rounds.
#pragma once

#include <cstddef>
#include <cstdint>

// "A/S Bank delay: %d samples" with `bankDelay`; when `badLength` is set, the warning that
// the output length must be a multiple of 2^`numStages` instead.
void FormatInfoText(char* destination, size_t capacity, bool badLength, int32_t numStages,
                    int32_t bankDelay);

// The subband sampling rates, in Hz. With `octave` the S+1 rates from the lowest band to
// the highest (the two lowest bands share fs/2^S); otherwise the one rate fs/2^S shared by
// `numSubbands` bands.
void FormatSubbandRateText(char* destination, size_t capacity, bool octave, int32_t numStages,
                           int32_t sampleRate, int32_t numSubbands);

// The subband frequency ranges. With `octave` the S+1 bands from 0 up to fs/2 in kHz;
// otherwise the common bandwidth fs/2^(S+1) in Hz.
void FormatSubbandRangeText(char* destination, size_t capacity, bool octave, int32_t numStages,
                            int32_t sampleRate);
