// The information texts composed here from their printf formats, piece by piece, to judge
// the ones the plug-in writes.
#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

// One printf-formatted piece.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char piece[128];
  std::snprintf(piece, sizeof piece, format, args...);
  return piece;
}

inline double Pow2(int n) {
  double p = 1.0;
  for (int i = 0; i < n; ++i) p *= 2.0;
  return p;
}

// The subband rates, band by band from the lowest: the two lowest bands share fs/2^S, band
// b >= 1 runs at fs/2^(S-b+1).
inline std::string ExpectedRates(bool octave, int stages, int rate) {
  const double fs = rate;
  if (!octave) return Format(" %.1f [Hz] for all %d bands", fs / Pow2(stages), 1 << stages);
  std::string text = Format("  %5.1f  |", fs / Pow2(stages));
  for (int band = 1; band < stages; ++band)
    text += Format("  %5.1f  |", fs / Pow2(stages - band + 1));
  return text + Format("  %5.1f  [Hz]", fs * 0.5);
}

// The subband ranges in kHz, band by band: band 0 from 0 to fs/2^(S+1), band b >= 1 from
// fs/2^(S-b+2) to fs/2^(S-b+1); the highest band with one decimal.
inline std::string ExpectedRanges(bool octave, int stages, int rate) {
  const double fs = rate;
  if (!octave) return Format(" %5.1f [Hz] bandwidth for all bands", fs / Pow2(stages + 1));
  std::string text = Format("  0-%3.2f |", fs / (Pow2(stages + 1) * 1000));
  for (int band = 1; band < stages; ++band)
    text += Format(" %3.2f-%3.2f |", fs / (Pow2(stages - band + 2) * 1000),
                   fs / (Pow2(stages - band + 1) * 1000));
  return text + Format(" %3.1f-%3.1f  [kHz]", fs / 4000, fs / 2000);
}

}  // namespace testsupport
