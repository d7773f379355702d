#include "settings/InfoTexts.h"

#include <cstdio>
#include <cstring>

namespace {

// A text built piece by piece in the host's buffer, cut short at its capacity.
class BoundedText {
 public:
  BoundedText(char* destination, size_t capacity) : m_text(destination), m_capacity(capacity) {
    if (m_capacity > 0) m_text[0] = '\0';
  }

  void Append(const char* piece) {
    if (m_capacity == 0) return;
    size_t room = m_capacity - 1 - m_length;
    size_t size = std::strlen(piece);
    if (size > room) size = room;
    std::memcpy(m_text + m_length, piece, size);
    m_length += size;
    m_text[m_length] = '\0';
  }

 private:
  char* m_text;
  size_t m_capacity;
  size_t m_length = 0;
};

// Every piece is far shorter: the widest number a 32-bit rate gives has 14 characters.
using Piece = char[64];

// 2^n, exact for the small n used here.
double PowerOfTwo(int32_t n) { return static_cast<double>(int64_t{1} << n); }

}  // namespace

void FormatInfoText(char* destination, size_t capacity, bool badLength, int32_t numStages,
                    int32_t bankDelay) {
  BoundedText text(destination, capacity);
  Piece piece;
  if (badLength) {
    // The misspellings are the text users know; keep them.
    std::snprintf(piece, sizeof piece,
                  "Bad Length of Ouput Signal!! (lenght must be multiple of %d)",
                  static_cast<int>(int32_t{1} << numStages));
  } else {
    std::snprintf(piece, sizeof piece, "A/S Bank delay: %d samples", static_cast<int>(bankDelay));
  }
  text.Append(piece);
}

void FormatSubbandRateText(char* destination, size_t capacity, bool octave, int32_t numStages,
                           int32_t sampleRate, int32_t numSubbands) {
  BoundedText text(destination, capacity);
  const double fs = sampleRate;
  Piece piece;
  if (!octave) {
    std::snprintf(piece, sizeof piece, " %.1f [Hz] for all %d bands", fs / PowerOfTwo(numStages),
                  static_cast<int>(numSubbands));
    text.Append(piece);
    return;
  }
  // The two lowest bands come out of the deepest node and share its rate.
  std::snprintf(piece, sizeof piece, "  %5.1f  |", fs / PowerOfTwo(numStages));
  text.Append(piece);
  for (int32_t n = numStages - 1; n >= 1; --n) {
    std::snprintf(piece, sizeof piece, "  %5.1f  |", fs / PowerOfTwo(n + 1));
    text.Append(piece);
  }
  std::snprintf(piece, sizeof piece, "  %5.1f  [Hz]", fs * 0.5);
  text.Append(piece);
}

void FormatSubbandRangeText(char* destination, size_t capacity, bool octave, int32_t numStages,
                            int32_t sampleRate) {
  BoundedText text(destination, capacity);
  const double fs = sampleRate;
  Piece piece;
  if (!octave) {
    std::snprintf(piece, sizeof piece, " %5.1f [Hz] bandwidth for all bands",
                  fs / PowerOfTwo(numStages + 1));
    text.Append(piece);
    return;
  }
  std::snprintf(piece, sizeof piece, "  0-%3.2f |", fs / (PowerOfTwo(numStages + 1) * 1000.0));
  text.Append(piece);
  for (int32_t n = numStages - 1; n >= 1; --n) {
    std::snprintf(piece, sizeof piece, " %3.2f-%3.2f |", fs / (PowerOfTwo(n + 2) * 1000.0),
                  fs / (PowerOfTwo(n + 1) * 1000.0));
    text.Append(piece);
  }
  // The highest band is printed with one decimal only.
  std::snprintf(piece, sizeof piece, " %3.1f-%3.1f  [kHz]", fs / 4000.0, fs / 2000.0);
  text.Append(piece);
}
