#include "engine/NodeForms.h"

#include "engine/NodeKernels.h"

namespace {

// Also called from static initialisers, before the library's own constructors may have set
// up the processor model the checks read: each check initialises it first.
bool Always() { return true; }
bool HasSse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}
// The checks include the operating system's saving of the wide registers.
bool HasAvx2Fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Every form, indexed by its id.
constexpr NodeForm kForms[NODE_FORM_COUNT] = {
    {NODE_FORM_GENERIC, "generic", nullptr, false, false, false, 16, &Always},
    {NODE_FORM_SSE2, "sse2", &PairFilterSse2, false, false, false, 16, &HasSse2},
    {NODE_FORM_AVX2_FMA, "avx2_fma", &PairFilterAvx2Fma, true, AVX2_PAIRS_APART, !AVX2_PAIRS_APART,
     32, &HasAvx2Fma},
};

constexpr bool AnyFormReadsCopy() {
  for (const NodeForm& form : kForms)
    if (form.readsCopy) return true;
  return false;
}
// The nodes keep a second copy only where the build says a form reads one.
static_assert(AnyFormReadsCopy() == SOME_FORM_READS_COPY,
              "SOME_FORM_READS_COPY must say whether a form of the table reads a second copy");

}  // namespace

const NodeForm& GetNodeForm(int32_t id) {
  return id >= 0 && id < NODE_FORM_COUNT ? kForms[id] : kForms[NODE_FORM_GENERIC];
}

bool IsNodeFormAvailable(int32_t id) {
  return id >= 0 && id < NODE_FORM_COUNT && kForms[id].available();
}
