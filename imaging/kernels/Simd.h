// What the vector code of the library may use: the instruction sets the build can emit
// and the level chosen at run time. Kernels come in a plain form and vector forms; the
// forms of one instruction set are compiled in their own namespace between
// "#pragma GCC push_options / target(...)" and "pop_options", placed after every include
// (never with a flag for a whole file, which would let shared inline code be emitted with
// instructions an older processor lacks), and are reached only through the kernel table
// (KernelTable.h), which holds the forms the level in force allows.
#pragma once

#include <imaging/Imaging.h>

// VELORN_X86_SIMD: the build may contain x86 vector code. Off on other processors and in the
// plain scalar build (VELORN_NO_SIMD), where only the plain forms are compiled.
#if !defined(VELORN_NO_SIMD) && (defined(__x86_64__) || defined(_M_X64)) && defined(__SSE2__)
#define VELORN_X86_SIMD 1
#else
#define VELORN_X86_SIMD 0
#endif
