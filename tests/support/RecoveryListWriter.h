// Test helper: writes recovery lists byte by byte, with any signature, count and
// entries, cut short on request, into a scratch directory of the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace velorn::test {

/// "VELN" as the first four bytes of a list, read as a little-endian 32-bit value.
inline constexpr uint32_t ListSignature = 0x4E4C4556u;
inline constexpr size_t ListHeaderSize = 8;
inline constexpr size_t ListEntrySize = 268;

/// The fields of one entry; each is written at its offset in the 268-byte record.
struct TListEntry {
  uint8_t TargetKind = 1;
  uint8_t SourceKind = 1;
  uint8_t ApplyAlpha = 0;
  uint8_t TargetFormat = 0;
  uint8_t FormatSetting = 0;
  uint8_t Unused5 = 0;
  uint8_t Unused6 = 0;
  uint8_t MipLevels = 0;
  uint8_t CubeMap = 0;
  uint8_t CubeFaces = 0;
  uint8_t Volume = 0;
  uint8_t VolumeSlices = 0;
  /// At most 255 bytes; its length is written as the name length.
  std::string BaseName;
  /// Fills the name field behind the name.
  uint8_t NameFill = 0;
};

/// An entry with default fields and the given base name.
[[nodiscard]] TListEntry EntryNamed(std::string baseName);

/// A whole list file; the With... calls give a changed copy, for tables of cases.
struct TRecoveryList {
  uint32_t Signature = ListSignature;
  /// The header's count; the number of entries when not given.
  std::optional<uint32_t> Count;
  std::vector<TListEntry> Entries;
  /// Bytes behind the last entry.
  std::string Trailer;
  /// Keeps only this many bytes of the file.
  std::optional<size_t> CutTo;

  [[nodiscard]] TRecoveryList WithSignature(uint32_t signature) const;
  [[nodiscard]] TRecoveryList WithCount(uint32_t count) const;
  [[nodiscard]] TRecoveryList WithEntries(std::vector<TListEntry> entries) const;
  [[nodiscard]] TRecoveryList WithTrailer(std::string trailer) const;
  [[nodiscard]] TRecoveryList WithCutTo(size_t size) const;
};

/// The bytes of the list file.
[[nodiscard]] std::string EncodeRecoveryList(const TRecoveryList& list);

/// Writes the list file, replacing any file of that name.
void WriteRecoveryList(const std::filesystem::path& path, const TRecoveryList& list);

/// The tests' scratch directory, where the lists and their files are written.
using imaging::testing::TScratchDirectory;

}  // namespace velorn::test
