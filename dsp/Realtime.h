// Marks a function that must not block, for the whole extent of a call: no heap work, no
// lock, no system call. Under Clang's RealtimeSanitizer every such call is watched at run
// time and any of these ends the program with a report; compilers without the attribute
// see nothing.
#pragma once

#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define SUBBANDMIXER_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#if !defined(SUBBANDMIXER_NONBLOCKING)
#define SUBBANDMIXER_NONBLOCKING
#endif
