// Library settings changed for one scope and put back when it ends: the I/O routines in
// force and numbered options. Free of GoogleTest, so the benchmarks use them too.
#pragma once

#include <cstdint>

#include <imaging/Imaging.h>
#include <imaging/ImagingIO.h>

namespace imaging::testing {

/// Makes a table the routines in force (what FetchIORoutines hands out) for one scope.
class TRoutinesInForce {
 public:
  explicit TRoutinesInForce(const TIORoutines& routines) : saved_(CurrentIORoutines) { CurrentIORoutines = routines; }
  ~TRoutinesInForce() { CurrentIORoutines = saved_; }
  TRoutinesInForce(const TRoutinesInForce&) = delete;
  TRoutinesInForce& operator=(const TRoutinesInForce&) = delete;

 private:
  TIORoutines saved_;
};

/// The caller-stream routines in force for one scope; handles are TMemoryStreams.
class TStreamRoutines : public TRoutinesInForce {
 public:
  TStreamRoutines() : TRoutinesInForce(StreamBackend) {}
};

/// Sets a numbered option for one scope and restores its value after.
class TOptionScope {
 public:
  TOptionScope(int32_t id, int32_t value) : Id(id), Saved(GetImagingOption(id)) { SetImagingOption(id, value); }
  ~TOptionScope() { SetImagingOption(Id, Saved); }
  TOptionScope(const TOptionScope&) = delete;
  TOptionScope& operator=(const TOptionScope&) = delete;

 private:
  int32_t Id, Saved;
};

}  // namespace imaging::testing
