// Runs code at every vector level this machine supports, so that the vector forms of the
// kernels can be held against their plain forms.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <imaging/Imaging.h>

namespace imaging::test {

/// The name of a level, for failure messages.
inline std::string SimdLevelName(TSimdLevel level) {
  switch (level) {
    case TSimdLevel::Scalar: return "scalar";
    case TSimdLevel::Sse2: return "sse2";
    case TSimdLevel::Sse41: return "sse4.1";
    case TSimdLevel::Avx2: return "avx2";
  }
  return "unknown";
}

/// Sets a level for its lifetime and restores the one before.
class TSimdLevelScope {
 public:
  explicit TSimdLevelScope(TSimdLevel level) : Saved(ActiveSimdLevel()) { SetSimdLevel(level); }
  ~TSimdLevelScope() { SetSimdLevel(Saved); }
  TSimdLevelScope(const TSimdLevelScope&) = delete;
  TSimdLevelScope& operator=(const TSimdLevelScope&) = delete;

 private:
  TSimdLevel Saved;
};

/// Calls body(level) at Scalar and at every higher level up to DetectedSimdLevel(), each
/// inside a scoped trace naming the level.
template <class Body>
void ForEachSimdLevel(Body&& body) {
  for (int32_t l = 0; l <= static_cast<int32_t>(DetectedSimdLevel()); ++l) {
    const auto level = static_cast<TSimdLevel>(l);
    const TSimdLevelScope scope(level);
    SCOPED_TRACE("vector level " + SimdLevelName(level));
    body(level);
  }
}

}  // namespace imaging::test
