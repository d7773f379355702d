// Calling conventions at the binary boundary with the host.
//
// The host is a 32-bit Windows program built with Microsoft's compiler. Its member
// operations are `thiscall` (this in ECX, arguments on the stack, callee pops), which
// is also GCC's default for member functions when targeting 32-bit Windows. The two
// exports and the host callback are plain C functions; no convention is named for them,
// so they take `cdecl`, the C default. On 64-bit builds there is one convention and both
// macros are empty.
#pragma once

// The attributes are spelled with underscores: <windows.h> defines `cdecl` as a macro, which
// would otherwise turn the attribute into one that the compiler drops.
#if defined(__i386__) || defined(_M_IX86)
#define KV_CDECL __attribute__((__cdecl__))
#define KV_THISCALL __attribute__((__thiscall__))
#else
#define KV_CDECL
#define KV_THISCALL
#endif
