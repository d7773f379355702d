#include "engine/Prototype.h"

#include <cstring>

#include "dsp/Vector.h"

namespace {

// The four prototypes, and where their numbers come from.
//
// Published in J. D. Johnston, "A filter family designed for use in quadrature mirror filter
// banks", Proc. IEEE ICASSP 1980 (Denver), pp. 291-294, which names each design by its tap
// count and a letter for its transition band; the same tables are reprinted in
// R. E. Crochiere and L. R. Rabiner, "Multirate Digital Signal Processing", Prentice-Hall,
// 1983. All four designs here (32C, 32D, 32E, 64E) are in both.
//
// The designs are linear-phase, so the tables print one half of each symmetric impulse
// response. That half is copied below as the decimal figures are printed, centre tap first;
// each constant is the double nearest to its figure, with nothing computed or rounded
// again. BuildSynthesisTaps writes the half to h[N/2] … h[N-1] and mirrors it onto
// h[0] … h[N/2-1] (h[i] = h[N-1-i]), then doubles every tap.
static const double kJohnston32C[16] = {
    0.4664053,   0.1285579,    -0.09980243,  -0.03934878,   0.05294745,   0.01456844,
    -0.03123862, -0.004187483, 0.01798145,   -0.0001303859, -0.009458318, 0.001414246,
    0.004234195, -0.001268303, -0.001403793, 0.0006910579,
};

static const double kJohnston32D[16] = {
    0.4636741,   0.1329725,    -0.09933859,  -0.04452423, 0.05481213,  0.01947218,
    -0.0349644,  -0.007961731, 0.02270415,   0.00206947,  -0.01422899, 0.0008426833,
    0.008181941, -0.001969672, -0.003971552, 0.002255139,
};

static const double kJohnston32E[16] = {
    0.4596455,   0.1387642,     -0.09768379, -0.05138257, 0.05570721,  0.02662431,
    -0.03830613, -0.014569,     0.02812259,  0.007379886, -0.02103823, -0.002612041,
    0.01568082,  -0.0009624592, -0.01127565, 0.005123228,
};

static const double kJohnston64E[32] = {
    0.4572579,    0.142022,      -0.09608954,  -0.05544315,    0.05497444,   0.03133146,
    -0.03844987,  -0.01983016,   0.02912872,   0.01306204,     -0.02292564,  -0.008630004,
    0.01835077,   0.005559824,   -0.01477212,  -0.003382441,   0.0118655,    0.001816576,
    -0.009445686, -0.0007081612, 0.007416155,  -0.00005760834, -0.005704768, 0.0005511253,
    0.004262906,  -0.0008447482, -0.003064472, 0.0009834275,   0.002074592,  -0.001019671,
    -0.001257778, 0.001079806,
};

struct Design {
  const double* upperHalf;
  int32_t count;
};

template <int32_t Count>
constexpr Design DesignOf(const double (&table)[Count]) {
  return Design{table, Count};
}

const Design kDesigns[PROTOTYPE_DESIGN_COUNT] = {
    DesignOf(kJohnston32C),
    DesignOf(kJohnston32D),
    DesignOf(kJohnston32E),
    DesignOf(kJohnston64E),
};

}  // namespace

const double* StoredCoefficients(int32_t filterType, int32_t* count) {
  if (filterType < 0 || filterType >= PROTOTYPE_DESIGN_COUNT) {
    *count = 0;
    return nullptr;
  }
  *count = kDesigns[filterType].count;
  return kDesigns[filterType].upperHalf;
}

void BuildSynthesisTaps(int32_t filterType, int32_t numTaps, double* low, double* high) {
  if (low == nullptr || high == nullptr || numTaps <= 0) return;
  const size_t bytes = static_cast<size_t>(numTaps) * sizeof(double);
  std::memset(low, 0, bytes);

  int32_t count = 0;
  const double* upperHalf = StoredCoefficients(filterType, &count);
  // A design is only written into arrays of its own length; anything else stays silent
  // rather than writing past the arrays or mixing two designs.
  if (upperHalf != nullptr && 2 * count == numTaps) {
    const int32_t half = numTaps / 2;
    for (int32_t i = 0; i < count; ++i) low[half + i] = upperHalf[i];
    for (int32_t i = 0; i < half; ++i) low[i] = low[numTaps - 1 - i];
    ScaleInPlace(2.0, low, numTaps);
  }
  for (int32_t n = 0; n < numTaps; ++n) high[n] = (n % 2 == 0) ? -low[n] : low[n];
}
