// The textures of the end-to-end benchmark's corpus: name, size and seed of each, for the
// full corpus and for the quick one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

/// One texture of the corpus; the same seed and size always paint the same pixels.
struct TCorpusTexture {
  std::string Name;  ///< base name of its files, without extension
  int32_t Width = 0;
  int32_t Height = 0;
  uint32_t Seed = 0;
};

/// The full corpus (40 textures, 51.3 megapixels) or, with quick set, four small ones.
[[nodiscard]] std::vector<TCorpusTexture> CorpusPlan(bool quick);

}  // namespace corpus
