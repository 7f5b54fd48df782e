// The processor's vector instruction sets, read once at start-up, and the level the kernels
// use, which callers (tests, benchmarks, VELORN_SIMD) may lower.
#include <cstdlib>
#include <string_view>

#include "Simd.h"

namespace imaging {

namespace {

// Process-wide like the rest of the library's state; written at start-up or by a caller
// between operations.
TSimdLevel Active = TSimdLevel::Scalar;

}  // namespace

TSimdLevel DetectedSimdLevel() {
#if VELORN_X86_SIMD
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return TSimdLevel::Avx2;
  if (__builtin_cpu_supports("sse4.1")) return TSimdLevel::Sse41;
  return TSimdLevel::Sse2;
#else
  return TSimdLevel::Scalar;
#endif
}

TSimdLevel ActiveSimdLevel() { return Active; }

TSimdLevel SetSimdLevel(TSimdLevel level) {
  const TSimdLevel detected = DetectedSimdLevel();
  Active = static_cast<int32_t>(level) < static_cast<int32_t>(detected) ? level : detected;
  if (static_cast<int32_t>(Active) < 0) Active = TSimdLevel::Scalar;
  return Active;
}

bool ParseSimdLevel(std::string_view name, TSimdLevel& level) {
  static constexpr struct {
    std::string_view Name;
    TSimdLevel Level;
  } Names[] = {{"scalar", TSimdLevel::Scalar},
               {"sse2", TSimdLevel::Sse2},
               {"sse4.1", TSimdLevel::Sse41},
               {"avx2", TSimdLevel::Avx2}};
  for (const auto& entry : Names)
    if (entry.Name == name) {
      level = entry.Level;
      return true;
    }
  return false;
}

void SelectSimdLevel() {
  TSimdLevel level = TSimdLevel::Avx2;
  // Lowering the level never changes a result, only the speed: every vector form gives
  // the bytes of its plain form.
  if (const char* wanted = std::getenv("VELORN_SIMD"); wanted != nullptr) ParseSimdLevel(wanted, level);
  SetSimdLevel(level);
}

}  // namespace imaging
