// Loading an alpha mask file.
#include "AlphaMask.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "FileSystem.h"

namespace velorn {

bool LoadAlphaMask(const std::string& maskName, uint64_t bytesNeeded, std::vector<uint8_t>& loaded) {
  if (!FileExists(maskName)) return false;

  std::vector<uint8_t> data;
  {
    TFileReader mask(maskName);
    // The bytes past those the image uses are never read: a mask file of any length costs
    // what its image needs.
    const uint64_t size = std::min(mask.Size(), bytesNeeded);
    // A host with a narrower size_t cannot hold a file that large; the size must not wrap.
    if constexpr (sizeof(size_t) < sizeof(uint64_t)) {
      if (size > std::numeric_limits<size_t>::max()) throw std::bad_alloc();
    }
    data.resize(static_cast<size_t>(size));
    mask.ReadExact(data.data(), data.size());
  }
  loaded = std::move(data);
  return true;
}

}  // namespace velorn
