// IMAGING_API marks the library's public API. The public headers declare it in a namespace
// carrying the mark, so that a shared build of the library, compiled with hidden visibility,
// exports exactly what these headers declare and nothing of its internals.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define IMAGING_API __attribute__((visibility("default")))
#else
#define IMAGING_API
#endif
