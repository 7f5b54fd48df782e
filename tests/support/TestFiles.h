// Helpers of the tests that read and write files: a scratch directory per test, whole-file
// reads and writes, the fixtures under tests/data, a routine table put in force for a
// scope, the registered instance of a format, and a load through a format's own slots on
// bytes in memory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingIO.h>

#include "RegisteredFormats.h"
#include "ScopedSettings.h"

namespace imaging::testing {

/// A fresh directory under the system's temporary directory, removed with everything in
/// it when the object goes away.
class TScratchDirectory {
 public:
  TScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velorn-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
  }
  ~TScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TScratchDirectory(const TScratchDirectory&) = delete;
  TScratchDirectory& operator=(const TScratchDirectory&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  [[nodiscard]] std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// The bytes of a file; empty when it cannot be read.
inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// Creates or replaces a file with the bytes.
inline void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// The bytes of a file as a string; empty when it cannot be read.
inline std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// Creates or replaces a file with the bytes of a string.
inline void WriteFileText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

/// The path of a fixture in a folder of tests/data.
inline std::string TestDataPath(std::string_view folder, std::string_view name) {
  return std::string(VELORN_TEST_DATA_DIR) + "/" + std::string(folder) + "/" + std::string(name);
}

/// The bytes of a fixture, which must exist and hold some.
inline std::vector<uint8_t> TestDataBytes(std::string_view folder, std::string_view name) {
  std::vector<uint8_t> bytes = ReadWholeFile(TestDataPath(folder, name));
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

/// The reference decoding stored beside an image fixture: RGBA bytes, rows top to bottom,
/// in the file of its name with ".rgba" in place of its three-letter extension.
inline std::vector<uint8_t> RgbaReference(std::string_view folder, std::string_view imageName) {
  std::string name(imageName);
  return TestDataBytes(folder, name.replace(name.size() - 4, 4, ".rgba"));
}

/// The registered instance of a format class, so that its numbered options reach it;
/// without one, an instance of our own that lives as long as the option table may point
/// at its cells.
template <typename TFormat>
TFormat& RegisteredFormat() {
  if (TFormat* registered = testsupport::FindRegisteredFormat<TFormat>()) return *registered;
  static TFormat own;
  return own;
}

/// Loads a file held in memory, starting at offset at, as the core does: detection, which
/// must leave the position where it was, the reader and the check of the result.
inline bool LoadThroughSlots(TImageFileFormat& format, std::vector<uint8_t> bytes, TDynImageDataArray& images,
                             int32_t at = 0, bool onlyFirst = false) {
  const TRoutinesInForce memory(MemoryBackend);
  TMemoryIOBlock block{bytes.data(), at, static_cast<int32_t>(bytes.size())};
  if (!format.DetectFormat(&block)) return false;
  EXPECT_EQ(block.Position, at) << "detection moved the position";
  const bool ok = format.BeginLoad(&block, images) && format.ReadImages(&block, images, onlyFirst);
  return format.FinishLoad(images, ok);
}

/// Sets the load memory cap for a scope and puts the old one back.
class TLoadCapScope {
 public:
  explicit TLoadCapScope(int64_t bytes) : saved_(SetLoadMemoryLimit(bytes)) {}
  ~TLoadCapScope() { SetLoadMemoryLimit(saved_); }
  TLoadCapScope(const TLoadCapScope&) = delete;
  TLoadCapScope& operator=(const TLoadCapScope&) = delete;

 private:
  int64_t saved_;
};

}  // namespace imaging::testing
