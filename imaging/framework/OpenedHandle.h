// The guard the core keeps around every handle it opens for a load, a save or a
// detection: the handle is closed on every path out of the scope.
#pragma once

#include <exception>
#include <string>

#include <imaging/ImagingIO.h>

namespace imaging {

/// Closes its handle when the scope ends. On a normal exit a close error propagates
/// (a failed final flush loses data); while another error unwinds the scope, the close
/// error is dropped so that the original error is the one reported.
class TOpenedHandle {
 public:
  static TOpenedHandle ForReading(const std::string& fileName) {
    return TOpenedHandle(CurrentIORoutines.OpenForReading(fileName.c_str()), CurrentIORoutines.Close);
  }
  static TOpenedHandle ForWriting(const std::string& fileName) {
    return TOpenedHandle(CurrentIORoutines.OpenForWriting(fileName.c_str()), CurrentIORoutines.Close);
  }

  ~TOpenedHandle() noexcept(false) {
    if (handle_ == nullptr) return;
    if (std::uncaught_exceptions() > unwinding_) {
      try {
        close_(handle_);
      } catch (...) {
      }
      return;
    }
    close_(handle_);
  }
  TOpenedHandle(const TOpenedHandle&) = delete;
  TOpenedHandle& operator=(const TOpenedHandle&) = delete;

  [[nodiscard]] TIOHandle Handle() const { return handle_; }

 private:
  TOpenedHandle(TIOHandle handle, void (*close)(TIOHandle))
      : handle_(handle), close_(close), unwinding_(std::uncaught_exceptions()) {}

  TIOHandle handle_;
  void (*close_)(TIOHandle);
  int unwinding_;
};

}  // namespace imaging
