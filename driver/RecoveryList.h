// The recovery list: its on-disk records, the kinds of file an entry names and the
// routine that reads a list into the driver state.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velorn {

/// "VELN" read as one little-endian 32-bit value.
inline constexpr uint32_t VelornSignature = 0x4E4C4556u;

#pragma pack(push, 1)

/// The 8 bytes at the start of every list; all numbers little-endian.
struct TVelornHeader {
  uint32_t Signature;
  /// Number of entries that follow the header.
  uint32_t Count;
};

/// One 268-byte list entry: an image file and how to convert it. Every field is a single
/// byte, so the record is the same on any host.
struct TVelornEntry {
  uint8_t TargetKind;    ///< TFileKind of the file to write
  uint8_t SourceKind;    ///< TFileKind of the file to read
  uint8_t ApplyAlpha;    ///< non-zero: overwrite alpha from the entry's mask file
  uint8_t TargetFormat;  ///< pixel format id to convert to; 0 keeps the loaded format
  uint8_t FormatSetting; ///< PNG level, JPEG quality or the TGA/BMP run-length flag
  uint8_t Unused[2];     ///< never read
  uint8_t MipLevels;     ///< DDS: levels to generate; 0 means the whole chain
  uint8_t CubeMap;       ///< DDS: non-zero asks for a cube map
  uint8_t CubeFaces;     ///< DDS: face count of a cube map
  uint8_t Volume;        ///< DDS: non-zero asks for a volume texture
  uint8_t VolumeSlices;  ///< DDS: slice count of a volume
  uint8_t NameLength;    ///< number of BaseName bytes in use
  /// Path of the image without the dot and extension; bytes past NameLength are ignored.
  char BaseName[255];
};

#pragma pack(pop)

static_assert(sizeof(TVelornHeader) == 8, "the list header is 8 bytes on disk");
static_assert(sizeof(TVelornEntry) == 268, "a list entry is 268 bytes on disk");

/// The entries of a list, in file order.
using TVelornDataArr = std::vector<TVelornEntry>;

/// The kind of an image file, as an entry stores it in one byte.
enum class TFileKind : uint8_t { PNG = 1, JPG = 2, TGA = 3, DDS = 4, BMP = 5 };

/// The upper-case extension (without the dot) of a kind byte; empty for a byte that
/// names no kind.
[[nodiscard]] std::string_view KindExtension(uint8_t kind);

/// Reads the list named by Driver.ListFileName into Driver.ListHeader and Driver.Entries.
/// False, printing nothing, when the file is missing or its signature is not "VELN".
/// On success deletes the list when Driver.DeleteList is set and prints the success line.
/// Raises imaging::EInOutError when the file cannot be opened or holds fewer bytes than
/// its header and entries need.
bool LoadRecoveryList();

}  // namespace velorn
