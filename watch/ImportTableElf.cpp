// The ELF half of the import patcher: the global offset tables of every loaded object.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "watch/ImportTable.h"

namespace {

// Which loaded objects are the system's own: the loader, the C library (whose own calls are
// what the hooks forward to) and the sanitizers' runtimes, which replace parts of it.
bool IsSystemObject(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  static const char* const kSystem[] = {
      "ld-linux", "linux-vdso", "linux-gate", "libc.so", "libm.so", "libpthread.so", "libdl.so",
      "librt.so", "libasan",    "libubsan",   "liblsan", "libtsan", "libclang_rt"};
  for (const char* s : kSystem)
    if (std::strncmp(name, s, std::strlen(s)) == 0) return true;
  return false;
}

#if defined(__x86_64__)

// Walks one object's relocations that fill its offset table with a function address (jump
// slots and global data entries) and points those `choose` picks at their hooks. The
// dynamic section's addresses are already relocated by the loader.
int PatchImports(ElfW(Addr) base, const ElfW(Dyn) * dynamic, HookChooser choose) {
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const ElfW(Rela)* plt = nullptr;
  size_t pltBytes = 0;
  const ElfW(Rela)* data = nullptr;
  size_t dataBytes = 0;
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB:
        symbols = reinterpret_cast<const ElfW(Sym)*>(d->d_un.d_ptr);
        break;
      case DT_STRTAB:
        strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
        break;
      case DT_JMPREL:
        plt = reinterpret_cast<const ElfW(Rela)*>(d->d_un.d_ptr);
        break;
      case DT_PLTRELSZ:
        pltBytes = d->d_un.d_val;
        break;
      case DT_RELA:
        data = reinterpret_cast<const ElfW(Rela)*>(d->d_un.d_ptr);
        break;
      case DT_RELASZ:
        dataBytes = d->d_un.d_val;
        break;
      default:
        break;
    }
  }
  if (symbols == nullptr || strings == nullptr) return -1;
  const long page = sysconf(_SC_PAGESIZE);
  int patched = 0;
  auto patch = [&](const ElfW(Rela) * relocations, size_t bytes) {
    if (relocations == nullptr) return;
    for (size_t i = 0; i < bytes / sizeof(ElfW(Rela)); ++i) {
      const ElfW(Rela)& r = relocations[i];
      const auto type = ELF64_R_TYPE(r.r_info);
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
      void* hook = choose(nullptr, strings + symbols[ELF64_R_SYM(r.r_info)].st_name);
      if (hook == nullptr) continue;
      auto* entry = reinterpret_cast<void**>(base + r.r_offset);
      if (*entry != hook) {
        // Entries made read-only after relocation stay writable from here on: the validator
        // trades that hardening of the watched tables for seeing their calls.
        auto start = reinterpret_cast<uintptr_t>(entry) & ~static_cast<uintptr_t>(page - 1);
        if (mprotect(reinterpret_cast<void*>(start), static_cast<size_t>(page),
                     PROT_READ | PROT_WRITE) != 0)
          continue;
        *entry = hook;
      }
      ++patched;
    }
  };
  patch(plt, pltBytes);
  patch(data, dataBytes);
  return patched;
}

#else

// Relocation types differ by processor; this build reads only those of x86-64.
int PatchImports(ElfW(Addr), const ElfW(Dyn) *, HookChooser) { return -1; }

#endif

struct Walk {
  ElfW(Addr) required;  // the library that must be readable, by its load address
  HookChooser choose;
  bool first = true;  // the first object is the program
  bool sawRequired = false;
  bool failed = false;
  int patched = 0;
};

}  // namespace

// The loader's count of objects added and removed, which changes when one comes or goes.
unsigned long long ModulesGeneration() {
  unsigned long long generation = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t size, void* out) {
        if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
          *static_cast<unsigned long long*>(out) = info->dlpi_adds + info->dlpi_subs;
        return 1;
      },
      &generation);
  return generation;
}

int PatchEveryModule(const void* required, HookChooser choose) {
  ElfW(Addr) requiredBase = 0;
  if (required != nullptr) {
    link_map* map = nullptr;
    if (dlinfo(const_cast<void*>(required), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
      return -1;
    requiredBase = map->l_addr;
  }
  Walk walk{requiredBase, choose};
  walk.sawRequired = required == nullptr;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& w = *static_cast<Walk*>(data);
        const bool program = w.first;
        w.first = false;
        if (program || IsSystemObject(info->dlpi_name != nullptr ? info->dlpi_name : "")) return 0;
        const ElfW(Dyn)* dynamic = nullptr;
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic =
                reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        const int n = dynamic != nullptr ? PatchImports(info->dlpi_addr, dynamic, w.choose) : -1;
        if (w.required != 0 && info->dlpi_addr == w.required) {
          w.sawRequired = true;
          w.failed = n < 0;
        }
        if (n > 0) w.patched += n;
        return 0;
      },
      &walk);
  return walk.sawRequired && !walk.failed ? walk.patched : -1;
}

int PatchProgramImage(HookChooser) { return -1; }
