// Reading a signature without moving the position.
#include "SignaturePeek.h"

namespace imaging {

bool PeekSignature(TIOHandle handle, void* buffer, int32_t count) {
  if (handle == nullptr || count < 0) return false;
  TIORoutines io;
  FetchIORoutines(io);
  const int32_t read = io.Read(handle, buffer, count);
  // A failed read (a negative count) moved nothing.
  if (read > 0) io.Seek(handle, -read, FromCurrent);
  return read == count;
}

}  // namespace imaging
