// Test helper: the byte layout of recovery lists, written independently of the driver's
// own record definitions so that the tests check them.
#include "RecoveryListWriter.h"

#include <fstream>
#include <stdexcept>
#include <utility>

namespace velorn::test {

namespace {

void AppendLittleEndian32(std::string& bytes, uint32_t value) {
  // Lowest byte first: 0x4E4C4556 is written as 56 45 4C 4E, the letters VELN.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(value >> shift & 0xFF));
}

std::string EncodeEntry(const TListEntry& entry) {
  // The length is stored in a single byte, and 13 + 255 is exactly the 268 bytes of a record.
  if (entry.BaseName.size() > 255) throw std::invalid_argument("base name longer than 255 bytes");
  // The whole record starts as the fill byte; fields and name are then written over it, so the
  // fill remains only behind the name.
  std::string bytes(ListEntrySize, static_cast<char>(entry.NameFill));
  // The position in this array is the byte offset in the record, from the target kind at 0 to the
  // name length at 12. Reordering it changes the layout.
  const uint8_t fields[] = {entry.TargetKind, entry.SourceKind, entry.ApplyAlpha, entry.TargetFormat,
                            entry.FormatSetting, entry.Unused5, entry.Unused6, entry.MipLevels,
                            entry.CubeMap, entry.CubeFaces, entry.Volume, entry.VolumeSlices,
                            static_cast<uint8_t>(entry.BaseName.size())};
  for (size_t offset = 0; offset < sizeof(fields); ++offset) bytes[offset] = static_cast<char>(fields[offset]);
  // Replaces as many bytes as the name has, so the record keeps its size.
  bytes.replace(13, entry.BaseName.size(), entry.BaseName);
  return bytes;
}

}  // namespace

TListEntry EntryNamed(std::string baseName) {
  TListEntry entry;
  entry.BaseName = std::move(baseName);
  return entry;
}

// This and the calls below change a copy, so one base list can serve many cases and the calls can
// be chained.
TRecoveryList TRecoveryList::WithSignature(uint32_t signature) const {
  TRecoveryList list = *this;
  list.Signature = signature;
  return list;
}

TRecoveryList TRecoveryList::WithCount(uint32_t count) const {
  TRecoveryList list = *this;
  list.Count = count;
  return list;
}

TRecoveryList TRecoveryList::WithEntries(std::vector<TListEntry> entries) const {
  TRecoveryList list = *this;
  list.Entries = std::move(entries);
  return list;
}

TRecoveryList TRecoveryList::WithTrailer(std::string trailer) const {
  TRecoveryList list = *this;
  list.Trailer = std::move(trailer);
  return list;
}

TRecoveryList TRecoveryList::WithCutTo(size_t size) const {
  TRecoveryList list = *this;
  list.CutTo = size;
  return list;
}

std::string EncodeRecoveryList(const TRecoveryList& list) {
  std::string bytes;
  AppendLittleEndian32(bytes, list.Signature);
  // A given count is written even if it disagrees with the entries, also when it is 0.
  AppendLittleEndian32(bytes, list.Count.value_or(static_cast<uint32_t>(list.Entries.size())));
  for (const TListEntry& entry : list.Entries) bytes += EncodeEntry(entry);
  bytes += list.Trailer;
  // The cut comes last and only shortens. Two entries make 8 + 2 * 268 = 544 bytes; a cut to 300
  // keeps the header, the first entry and 24 bytes of the second.
  if (list.CutTo && *list.CutTo < bytes.size()) bytes.resize(*list.CutTo);
  return bytes;
}

void WriteRecoveryList(const std::filesystem::path& path, const TRecoveryList& list) {
  const std::string bytes = EncodeRecoveryList(list);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that could not be opened is reported here too, since the stream is then already in a
  // failed state.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace velorn::test
