#include "engine/NodeForms.h"

#include <cpuid.h>

#include <cstring>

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

// Whether the operating system saves every register the AVX-512 forms use across a switch:
// XCR0 (read by XGETBV, which CPUID says it allows) has the SSE and AVX state (bits 1, 2),
// the mask registers (5) and both halves of the 512-bit registers (6, 7).
bool OsSaves512BitState() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned kState = 0x2u | 0x4u | 0x20u | 0x40u | 0x80u;
  return (low & kState) == kState;
}

bool HasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512vl") && HasAvx2Fma() && OsSaves512BitState();
}

#if defined(SUBBANDMIXER_BUILD)
// What built the engine (build type, flags, compiler), kept in every library that links it,
// where a benchmark finds it in the file: which build it timed.
[[gnu::used]] const char kBuildMark[] = "subbandmixer-build: " SUBBANDMIXER_BUILD;
#endif

// Every form, indexed by its id.
constexpr NodeForm kForms[NODE_FORM_COUNT] = {
    {NODE_FORM_GENERIC, "generic", nullptr, false, 1, 16, &Always},
    {NODE_FORM_SSE2, "sse2", &PairFilterSse2, false, 1, 16, &HasSse2},
    {NODE_FORM_AVX2_FMA, "avx2_fma", &PairFilterAvx2Fma, true, AVX2_PAIR_SUMS, 32, &HasAvx2Fma},
    {NODE_FORM_AVX512, "avx512", &PairFilterAvx512, true, AVX512_PAIR_SUMS, 64, &HasAvx512},
};

constexpr bool NoFormNeedsMoreThanTheStreamBoundary() {
  for (const NodeForm& form : kForms)
    if (STREAM_BOUNDARY_BYTES % static_cast<uintptr_t>(form.streamAlignment) != 0) return false;
  return true;
}
static_assert(
    NoFormNeedsMoreThanTheStreamBoundary(),
    "the nodes keep their streams on STREAM_BOUNDARY_BYTES: every form's boundary divides it");

}  // namespace

const NodeForm& GetNodeForm(int32_t id) {
  return id >= 0 && id < NODE_FORM_COUNT ? kForms[id] : kForms[NODE_FORM_GENERIC];
}

bool IsNodeFormAvailable(int32_t id) {
  return id >= 0 && id < NODE_FORM_COUNT && kForms[id].available();
}

bool LowersClockFor512BitCode() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return false;
  // "GenuineIntel", as CPUID spells it across EBX, EDX, ECX.
  const bool intel = ebx == 0x756e6547u && edx == 0x49656e69u && ecx == 0x6c65746eu;
  if (!intel || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned family = (eax >> 8) & 0xFu;
  const unsigned model = ((eax >> 4) & 0xFu) | ((eax >> 12) & 0xF0u);
  // Sapphire Rapids (0x8F) and the server cores after it keep their clock; so does every
  // later family. The AVX-512 cores before it are all of family 6 with lower models.
  return family == 6 && model < 0x8F;
}

const NodeForm& ChooseNodeForm(const char* requested) {
  if (requested != nullptr) {
    for (const NodeForm& form : kForms)
      if (std::strcmp(form.name, requested) == 0 && form.available()) return form;
  }
  // Forms are numbered slowest first.
  for (int32_t id = NODE_FORM_COUNT - 1; id > NODE_FORM_GENERIC; --id) {
    if (id == NODE_FORM_AVX512 && LowersClockFor512BitCode()) continue;
    if (IsNodeFormAvailable(id)) return GetNodeForm(id);
  }
  return GetNodeForm(NODE_FORM_GENERIC);
}

const FormMoves& MovesOf(const NodeForm& form) {
  static const FormMoves kSse2 = {&MergeBranches, &CopyDoubles, &SplitSums};
  static const FormMoves kAvx2 = {&MergeBranchesAvx2, &CopyDoublesAvx2, &SplitSumsAvx2};
  static const FormMoves kAvx512 = {&MergeBranchesAvx512, &CopyDoublesAvx2, &SplitSumsAvx512};
  if (form.id == NODE_FORM_AVX512) return kAvx512;
  return form.id == NODE_FORM_AVX2_FMA ? kAvx2 : kSse2;
}
