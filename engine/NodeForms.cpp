#include "engine/NodeForms.h"

#include "engine/NodeKernels.h"

namespace {

const NodeForm kForms[NODE_FORM_COUNT] = {
    {NODE_FORM_GENERIC, "generic", nullptr},
    {NODE_FORM_SSE2, "sse2", &PairFilterSse2},
    {NODE_FORM_AVX2_FMA, "avx2_fma", &PairFilterAvx2Fma},
};

}  // namespace

const NodeForm& GetNodeForm(int32_t id) {
  return id >= 0 && id < NODE_FORM_COUNT ? kForms[id] : kForms[NODE_FORM_GENERIC];
}

bool IsNodeFormAvailable(int32_t id) {
  // Also called from static initialisers, before the library's own constructors may have
  // set up the processor model the checks read.
  __builtin_cpu_init();
  switch (id) {
    case NODE_FORM_GENERIC:
      return true;
    case NODE_FORM_SSE2:
      return __builtin_cpu_supports("sse2");
    case NODE_FORM_AVX2_FMA:
      // The checks include the operating system's saving of the wide registers.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    default:
      return false;
  }
}
