// A small file format for the tests of the format framework, a fixture that registers a
// few instances of it for one test only, a file routine table that counts handles, and the
// message of an error an operation raises.
//
// A test file holds a four-byte signature, then for every image its width, height,
// pixel format and byte size as little-endian 32-bit values followed by its pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingIO.h>
#include "TestImages.h"

namespace imaging::testing {

class TTestFileFormat : public TImageFileFormat {
 public:
  /// Largest side a test file may claim; nothing the tests write comes near it.
  static constexpr int32_t MaxSide = 4096;

  TTestFileFormat(std::string displayName, std::string_view masks, std::string signature, bool multiImage)
      : Signature(std::move(signature)) {
    DisplayName = std::move(displayName);
    SetFileMasks(masks);
    LoadEnabled = true;
    SaveEnabled = true;
    MultiImage = multiImage;
    SavableFormats.set(A8R8G8B8).set(R8G8B8).set(Gray8);
  }
  ~TTestFileFormat() override {
    if (OnDestroy) OnDestroy();
  }

  bool DetectFormat(TIOHandle handle) override {
    if (handle == nullptr) return false;
    TIORoutines io;
    FetchIORoutines(io);
    char bytes[4] = {};
    const int32_t read = io.Read(handle, bytes, 4);
    io.Seek(handle, -read, FromCurrent);
    return read == 4 && std::memcmp(bytes, Signature.data(), 4) == 0;
  }

  bool ReadImages(TIOHandle handle, TDynImageDataArray& images, bool onlyFirst) override {
    LastOnlyFirst = onlyFirst;
    if (RaiseInReader) throw EImagingError("The test reader failed.");
    TIORoutines io;
    FetchIORoutines(io);
    io.Seek(handle, 4, FromCurrent);
    while (!io.AtEnd(handle)) {
      int32_t header[4] = {};
      if (io.Read(handle, header, sizeof header) != int32_t(sizeof header)) return false;
      if (header[0] < 1 || header[0] > MaxSide || header[1] < 1 || header[1] > MaxSide) return false;
      TImageData image;
      if (!CreateImage(header[0], header[1], header[2], image)) return false;
      images.push_back(image);
      if (image.Size != header[3] || io.Read(handle, image.Pixels, image.Size) != image.Size) return false;
      if (!MultiImage || (onlyFirst && !IgnoresOnlyFirst)) break;
    }
    return true;
  }

  bool WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t index) override {
    WrittenIndices.push_back(index);
    if (RaiseInWriter) throw EImagingError("The test writer failed.");
    if (index == RefuseIndex) return false;
    TIORoutines io;
    FetchIORoutines(io);
    io.Write(handle, Signature.data(), 4);
    const int32_t first = MultiImage ? SaveFirst : index;
    const int32_t last = MultiImage ? SaveLast : index;
    for (int32_t i = first; i <= last; ++i) {
      const TSavableCopy savable(*this, images[size_t(i)]);
      if (!savable.Ok()) return false;
      const TImageData& copy = savable.Image();
      const int32_t header[4] = {copy.Width, copy.Height, copy.Format, copy.Size};
      io.Write(handle, header, sizeof header);
      io.Write(handle, copy.Pixels, copy.Size);
    }
    return true;
  }

  void ConvertForSaving(TImageData& image, const TImageFormatInfo&) const override {
    if (ConvertForSavingTo != FormatNone) ConvertImageFormat(image, ConvertForSavingTo);
  }

  void ValidateOptions() override { ++ValidateCount; }

  std::string Signature;
  /// The format ConvertForSaving converts to; none leaves the copy as it is.
  TImageFormatId ConvertForSavingTo = A8R8G8B8;
  int ValidateCount = 0;
  bool RaiseInReader = false;
  /// A multi-image reader that returns every image even when asked for the first only.
  bool IgnoresOnlyFirst = false;
  bool LastOnlyFirst = false;
  bool RaiseInWriter = false;
  /// WriteImages refuses (returns false) for this index.
  int32_t RefuseIndex = -2;
  std::vector<int32_t> WrittenIndices;
  std::function<void()> OnDestroy;
};

/// Registers the test formats for one test and takes out only them afterwards, so that
/// formats registered for the whole program stay and keep their order.
///   Alpha  "*.vta"            single-image, signature "VTA!"
///   Beta   "*.vtb,*.vtbeta"   multi-image,  signature "VTB!"
///   Gamma  "*.vtg"            single-image, accepts Alpha's signature as well
class TFileFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Alpha = Register("Test Alpha Image", "*.vta", "VTA!", false);
    Beta = Register("Test Beta Image", "*.vtb,*.vtbeta", "VTB!", true);
    Gamma = Register("Test Gamma Image", "*.vtg", "VTA!", false);
  }
  void TearDown() override {
    for (TTestFileFormat* format : {Alpha, Beta, Gamma}) UnregisterFileFormat(format);
    SetImagingOption(OptionLoadFormat, 0);
    SetImagingOption(OptionSaveFormat, 0);
  }

  static TTestFileFormat* Register(std::string name, std::string_view masks, std::string signature, bool multi) {
    auto format = std::make_unique<TTestFileFormat>(std::move(name), masks, std::move(signature), multi);
    TTestFileFormat* registered = format.get();
    RegisterFileFormat(std::move(format));
    return registered;
  }

  TTestFileFormat* Alpha = nullptr;
  TTestFileFormat* Beta = nullptr;
  TTestFileFormat* Gamma = nullptr;
};

/// Wraps the file routines in force with ones that count the handles opened and closed,
/// and can make Close raise once it has closed the file. Restores the table it found.
class TCountingFileRoutines {
 public:
  TCountingFileRoutines() : saved_(ActiveFileBackend) {
    State() = TState{};
    State().Inner = saved_;
    ActiveFileBackend.OpenForReading = [](const char* name) { return Count(State().Inner.OpenForReading(name)); };
    ActiveFileBackend.OpenForWriting = [](const char* name) { return Count(State().Inner.OpenForWriting(name)); };
    ActiveFileBackend.Close = [](TIOHandle handle) {
      State().Inner.Close(handle);
      ++State().Closed;
      if (State().RaiseOnClose) throw EInOutError("The test close failed.");
    };
  }
  ~TCountingFileRoutines() { ActiveFileBackend = saved_; }
  TCountingFileRoutines(const TCountingFileRoutines&) = delete;
  TCountingFileRoutines& operator=(const TCountingFileRoutines&) = delete;

  [[nodiscard]] int Opened() const { return State().Opened; }
  [[nodiscard]] int Closed() const { return State().Closed; }
  void RaiseOnClose(bool raise) { State().RaiseOnClose = raise; }

 private:
  struct TState {
    TIORoutines Inner{};
    int Opened = 0;
    int Closed = 0;
    bool RaiseOnClose = false;
  };
  static TState& State() {
    static TState state;
    return state;
  }
  static TIOHandle Count(TIOHandle handle) {
    ++State().Opened;
    return handle;
  }

  TIORoutines saved_;
};

/// Runs an operation that must raise an error of the class and gives its message.
template <typename TError>
std::string ErrorMessageOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const TError& error) {
    return error.Message();
  } catch (...) {
    return "(another kind of error)";
  }
  return "(no error)";
}

/// Runs an operation that must raise EImagingError and gives its message.
inline std::string ImagingErrorOf(const std::function<void()>& operation) {
  return ErrorMessageOf<EImagingError>(operation);
}

}  // namespace imaging::testing
