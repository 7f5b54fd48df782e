// Test helper: runs of the built tool on a list in a folder of its own, with what the run
// printed and every file the folder holds afterwards, so that runs in two folders (serial
// and with workers, with and without an option) compare line for line and byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <imaging/ImagingTypes.h>
#include "ProcessRunner.h"
#include "RecoveryListWriter.h"

namespace velorn::test {

/// An image of pixels that do not compress, saved under path; seed makes images differ.
void SaveNoise(const std::filesystem::path& path, int32_t width, int32_t height, uint32_t seed);

/// An A8R8G8B8 image of one colour; the caller releases it.
[[nodiscard]] imaging::TImageData SolidImage(int32_t width, int32_t height, imaging::TPixel32 color);

void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
[[nodiscard]] std::string FileBytes(const std::filesystem::path& path);

/// An entry of the given base name and kinds.
[[nodiscard]] TListEntry KindEntry(const std::string& base, uint8_t source, uint8_t target, uint8_t setting = 0);

/// Every file of a folder by its relative name, with what a test compares of it: the
/// permission bits and bytes of regular files ("0644 " + bytes), "-> " + target for links,
/// "<folder>" and "<special>" for the rest.
[[nodiscard]] std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir);

struct TToolOutcome {
  /// Standard output, with the folder's path taken out of every line.
  std::string Report;
  /// Standard error, likewise, when captured.
  std::string Errors;
  int ExitCode = -1;
  std::map<std::string, std::string> Files;
};

/// Runs the tool on entries whose base names are relative to dir (the list is written
/// beside dir) with options after "-vln LIST".
TToolOutcome RunToolIn(const std::filesystem::path& dir, std::vector<TListEntry> entries,
                       const std::vector<std::string>& options, TProcessOptions process = {});

/// True when a file name holds the mark of the tool's temporary files.
[[nodiscard]] bool HasTemporaryFile(const std::map<std::string, std::string>& files);

}  // namespace velorn::test
