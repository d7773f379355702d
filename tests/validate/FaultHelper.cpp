// A helper library that a seeded-fault build of the plug-in links: it allocates through its
// own imports, so a heap watch on the plug-in's imports alone never sees its blocks.
#include <cstdlib>

#if defined(_WIN32)
#define KV_HELPER_EXPORT __declspec(dllexport)
#else
#define KV_HELPER_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KV_HELPER_EXPORT void* FaultHelperKeep(size_t bytes) { return std::malloc(bytes); }
