// The corpus sizes. The full set is what users feed the tool in one run: mostly 1024 x 1024
// textures, a few 2048 x 2048 ones and four that are not powers of two or far from square
// (1000 x 300, 333 x 777, 1536 x 96, 4096 x 64), 51,299,989 pixels in all.
#include "CorpusPlan.h"

#include <cstdio>

namespace corpus {

namespace {

struct TSizeRun {
  int32_t Count;
  int32_t Width;
  int32_t Height;
};

constexpr TSizeRun FullCorpus[] = {
    {32, 1024, 1024}, {4, 2048, 2048}, {1, 1000, 300}, {1, 333, 777}, {1, 1536, 96}, {1, 4096, 64},
};

// A smoke-test set: one square power of two, one odd size, one strip and one small square.
constexpr TSizeRun QuickCorpus[] = {
    {1, 1024, 1024}, {1, 333, 777}, {1, 1536, 96}, {1, 256, 256},
};

}  // namespace

std::vector<TCorpusTexture> CorpusPlan(bool quick) {
  std::vector<TCorpusTexture> plan;
  const auto addRuns = [&plan](const auto& runs) {
    for (const TSizeRun& run : runs) {
      for (int32_t i = 0; i < run.Count; ++i) {
        const auto index = static_cast<uint32_t>(plan.size());
        char name[16];
        std::snprintf(name, sizeof name, "tex%02u", index);
        // Index and size both feed the seed, so no two textures of a corpus look alike.
        const uint32_t seed = 0x5EED0000u + index * 7919u + uint32_t(run.Width) * 31u + uint32_t(run.Height);
        plan.push_back({name, run.Width, run.Height, seed});
      }
    }
  };
  if (quick)
    addRuns(QuickCorpus);
  else
    addRuns(FullCorpus);
  return plan;
}

}  // namespace corpus
