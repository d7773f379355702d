// The forms of the two-channel nodes: the same node computed by different code.
//
// The generic form is the reference. Its synthesis node upsamples by zero insertion and
// filters each branch with FirFilterInPlace; its analysis node takes both branch sums in
// full at every kept output. The fused forms skip what the rate change makes useless and
// share the two branches (see engine/Synthesis.h and engine/Analysis.h for the formulas);
// they differ from each other only in the instructions they run, and from the generic form
// only by rounding. Each fused form gives every output the same operations in the same
// order wherever it falls in a block, so its stream does not depend on the block length.
//
// The block step runs the form chosen once while the library loads (ChooseNodeForm): the
// fastest form this processor has, but for AVX-512 on cores that lower their clock for it. Tests
// and benchmarks reach every form through GetNodeForm, by id from 0 to NODE_FORM_COUNT-1, and
// instantiate over that range; the build makes one library per form from SUBBANDMIXER_NODE_FORMS
// (cmake/PluginVariants.cmake), the same names in the same order. A new form is one row here and
// one name there.
#pragma once

#include <cstdint>

// Numbered slowest first: the choice at load takes the highest id the processor runs.
enum NodeFormId : int32_t {
  NODE_FORM_GENERIC = 0,   // the reference, any processor
  NODE_FORM_SSE2 = 1,      // fused, two doubles per instruction: the floor of the 32-bit build
  NODE_FORM_AVX2_FMA = 2,  // fused, four doubles per instruction, fused multiply-adds
  NODE_FORM_AVX512 = 3,    // fused, eight doubles per instruction, fused multiply-adds
  NODE_FORM_COUNT          // the number of forms, not a form
};

// The filter that every fused form runs for both nodes, over pairs of taps:
//   z[j] = Σ_{p=0}^{Q-1} taps[2p + (j mod 2)] · v[j - 2p],   j = 0 … count-1
// summed from p = Q-1 down to p = 0; or, with R = NodeForm::pairSums > 1, in R sums, sum r
// over the p with p mod R = r, each from its highest p down, added last in the order
// ((sum_0 + sum_1) + sum_2) + sum_3. `count` is even; v is read from v[-(2Q-2)] to
// v[count-1]; z does not overlap it. No form needs an alignment; each runs fastest with v on
// NodeForm::streamAlignment.
using PairFilter = void (*)(const double* taps, int32_t pairCount, const double* v, int32_t count,
                            double* z);

// One row of the table of forms.
struct NodeForm {
  NodeFormId id;
  const char* name;       // "generic", "sse2", "avx2_fma", "avx512": its test library's suffix
  PairFilter filter;      // null for the generic form
  bool fusedMultiplyAdd;  // the pair filter adds each product unrounded (one rounding per tap)
  int32_t pairSums;       // R: the pair filter's sums per output, by pair residue (PairFilter)
  // The boundary, in bytes, on which the pair filter reads v fastest: 16, 32 or 64 (its
  // vector's width: the node's own rooms keep each block on it).
  int32_t streamAlignment;
  bool (*available)();  // whether this processor and its operating system run the form
};

// Form `id` (0 … NODE_FORM_COUNT-1); any other id gives the generic form.
const NodeForm& GetNodeForm(int32_t id);  // any state

// Whether this processor (and its operating system) runs form `id`.
bool IsNodeFormAvailable(int32_t id);  // any state

// Whether this processor lowers its clock while 512-bit instructions run: the Intel cores of
// family 6 before Sapphire Rapids (model 0x8F), Skylake-SP to Ice Lake and Tiger Lake. The
// slower clock holds the whole core for a while after, so it would slow the host's other
// plug-ins as well as ours. AMD's cores (Zen 4 on) and Intel's later ones keep their clock.
bool LowersClockFor512BitCode();  // any state

// The form the library runs: `requested` by name where it is given and this processor runs
// it (a user's choice, SUBBANDMIXER_NODE_FORM in the environment); otherwise the fastest
// form this processor runs, AVX-512 only where it does not lower the clock
// (LowersClockFor512BitCode). An unknown or unavailable name is the same as none.
const NodeForm& ChooseNodeForm(const char* requested);  // any state

// The form the block step runs, fixed while the library loads (ChooseNodeForm with the
// environment's SUBBANDMIXER_NODE_FORM). A build made for tests may pin it to one form (see
// engine/NodeChoice.cpp); it is then that form whatever the processor has.
const NodeForm& ActiveNodeForm();  // audio thread
