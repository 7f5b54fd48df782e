// Reading the recovery list: header, signature check, the entries in one read, and the
// extension text of each kind of file.
#include "RecoveryList.h"

#include <array>
#include <cstdint>
#include <string>
#include <iostream>
#include <utility>

#include "Diagnostics.h"
#include "DriverState.h"
#include "FileSystem.h"
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace velorn {

namespace {


struct TKindRow {
  TFileKind Kind;
  std::string_view Extension;
};

constexpr std::array<TKindRow, 5> KindTable{{
    {TFileKind::PNG, "PNG"},
    {TFileKind::JPG, "JPG"},
    {TFileKind::TGA, "TGA"},
    {TFileKind::DDS, "DDS"},
    {TFileKind::BMP, "BMP"},
}};

uint32_t LittleEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

/// A list without the signature: most often a text description given in its place.
void DiagnoseSignature(const uint8_t* start, uint64_t size) {
  std::string text = imaging::FormatText(messages::ListWithoutSignature, {Printable(Driver.ListFileName)});
  bool printable = size >= sizeof(TVelornHeader);
  for (size_t i = 0; i < sizeof(TVelornHeader) && printable; ++i)
    printable = start[i] == '\t' || start[i] == '\n' || start[i] == '\r' || (start[i] >= 0x20 && start[i] < 0x7f);
  if (printable) text += messages::ListLooksLikeText;
  Diagnose(text);
}

}  // namespace

std::string_view KindExtension(uint8_t kind) {
  for (const TKindRow& row : KindTable) {
    if (static_cast<uint8_t>(row.Kind) == kind) return row.Extension;
  }
  return {};
}

bool LoadRecoveryList() {
  if (!FileExists(Driver.ListFileName)) return false;

  TVelornDataArr entries;
  {
    TFileReader list(Driver.ListFileName);
    std::array<uint8_t, sizeof(TVelornHeader)> raw{};
    list.ReadExact(raw.data(), raw.size());
    Driver.ListHeader.Signature = LittleEndian32(raw.data());
    Driver.ListHeader.Count = LittleEndian32(raw.data() + 4);
    if (Driver.ListHeader.Signature != VelornSignature) {
      DiagnoseSignature(raw.data(), list.Size());
      return false;
    }

    // The count comes from the file: the records it claims must be in the file before
    // memory is taken for them, so a hostile count cannot ask for a huge block.
    const uint64_t entryBytes = uint64_t(Driver.ListHeader.Count) * sizeof(TVelornEntry);
    list.RequireBytesLeft(entryBytes);
    entries.resize(Driver.ListHeader.Count);
    list.ReadExact(entries.data(), static_cast<size_t>(entryBytes));
  }
  Driver.Entries = std::move(entries);

  if (Driver.DeleteList) DeleteFile(Driver.ListFileName);
  Driver.ListLoaded = true;
  std::cout << messages::ListLoaded << '\n';
  return true;
}

}  // namespace velorn
