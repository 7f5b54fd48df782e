// The look at a file's first bytes that every format's detection starts with.
#pragma once

#include <cstdint>

#include <imaging/ImagingIO.h>

namespace imaging {

/// Reads count bytes at the handle's position into buffer through the current I/O routines
/// and moves the position back by what was read, so the next detection or the reader starts
/// where this one did. True only when all count bytes came: a file shorter than the
/// signature, a failed read or a null handle is "not this format".
[[nodiscard]] bool PeekSignature(TIOHandle handle, void* buffer, int32_t count);

}  // namespace imaging
