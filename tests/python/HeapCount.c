/* Counts the process's heap calls while switched on, for the test that the streams' process
 * makes none: loaded with LD_PRELOAD into a Python interpreter, it stands in front of the C
 * heap functions (the C++ operators reach them too) and forwards to glibc's own. Test use only. */
#include <stddef.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void __libc_free(void* block);
extern void* __libc_memalign(size_t alignment, size_t size);

static long calls;
static int counting;

static void Count(void) {
  if (__atomic_load_n(&counting, __ATOMIC_RELAXED)) __atomic_add_fetch(&calls, 1, __ATOMIC_RELAXED);
}

void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  Count();
  return __libc_realloc(block, size);
}
void free(void* block) {
  if (block != NULL) Count();
  __libc_free(block);
}
void* memalign(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
  Count();
  *block = __libc_memalign(alignment, size);
  return *block == NULL ? 12 /* ENOMEM */ : 0;
}

/* Switches counting on from zero, and off again giving the count. */
void heap_count_start(void) {
  __atomic_store_n(&calls, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&counting, 1, __ATOMIC_RELAXED);
}
long heap_count_stop(void) {
  __atomic_store_n(&counting, 0, __ATOMIC_RELAXED);
  return __atomic_load_n(&calls, __ATOMIC_RELAXED);
}
