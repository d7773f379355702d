// The DLL's image has no TLS directory, so the loader runs none of the library's code when
// the host's threads start and end, and no thread library installs handlers of its own.
//
// The C runtime's DLL start-up calls this hook, when it is not null, to initialise
// per-thread data. The runtime's own definition sits beside its TLS directory and
// callbacks, which the linker would otherwise bring in for this one symbol. The library
// keeps no per-thread data: nothing in it allocates through the C++ runtime, whose
// exception machinery keeps per-thread state through a thread library.
#include <windows.h>

extern "C" const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = nullptr;
