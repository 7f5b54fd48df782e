// Writing a recovery list through a temporary file and a rename, and reading one back
// through the driver's file reader.
#include "ListFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace velorn::listmaker {

namespace {

/// Tries for a temporary name that no other file holds.
constexpr int TemporaryNameAttempts = 100;

void AppendLittleEndian32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t LittleEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

[[noreturn]] void RaiseFileError(const std::string& path, const std::string& reason) {
  throw EListFileError(imaging::FormatText(messages::ListFileFault, {path, reason}));
}

std::vector<uint8_t> EncodeList(const std::string& path, const TVelornDataArr& entries) {
  if (entries.size() > UINT32_MAX) RaiseFileError(path, messages::TooManyEntries);
  std::vector<uint8_t> bytes;
  bytes.reserve(sizeof(TVelornHeader) + entries.size() * sizeof(TVelornEntry));
  AppendLittleEndian32(bytes, VelornSignature);
  AppendLittleEndian32(bytes, static_cast<uint32_t>(entries.size()));
  // Every field is a single byte, so the records go out as they are in memory.
  const auto* records = reinterpret_cast<const uint8_t*>(entries.data());
  bytes.insert(bytes.end(), records, records + entries.size() * sizeof(TVelornEntry));
  return bytes;
}

/// A file created for writing, deleted again unless it was committed under its final name.
class TTemporaryFile {
 public:
  explicit TTemporaryFile(const std::string& finalPath) : finalPath_(finalPath) {
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
      path_ = finalPath + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
      descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (descriptor_ >= 0 || errno != EEXIST) break;
    }
    if (descriptor_ < 0) RaiseFileError(finalPath, imaging::FormatText(messages::CannotCreateHere, {std::strerror(errno)}));
  }
  ~TTemporaryFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!committed_) ::unlink(path_.c_str());
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  void Write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written = ::write(descriptor_, bytes.data() + done, bytes.size() - done);
      if (written < 0) {
        if (errno == EINTR) continue;
        RaiseFileError(finalPath_, imaging::FormatText(messages::CannotWrite, {std::strerror(errno)}));
      }
      done += static_cast<size_t>(written);
    }
  }

  /// Closes the file and gives it its final name.
  void Commit() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0) RaiseFileError(finalPath_, imaging::FormatText(messages::CannotWrite, {std::strerror(errno)}));
    if (::rename(path_.c_str(), finalPath_.c_str()) != 0)
      RaiseFileError(finalPath_, imaging::FormatText(messages::CannotReplace, {std::strerror(errno)}));
    committed_ = true;
  }

 private:
  std::string finalPath_;
  std::string path_;
  int descriptor_ = -1;
  bool committed_ = false;
};

}  // namespace

void WriteListFile(const std::string& path, const TVelornDataArr& entries) {
  const std::vector<uint8_t> bytes = EncodeList(path, entries);
  TTemporaryFile file(path);
  file.Write(bytes);
  file.Commit();
}

TVelornDataArr ReadListFile(const std::string& path) {
  if (!FileExists(path)) RaiseFileError(path, messages::NoSuchFile);
  try {
    TFileReader list(path);
    uint8_t header[sizeof(TVelornHeader)];
    if (list.Size() < sizeof(header)) RaiseFileError(path, messages::ListTooShort);
    list.ReadExact(header, sizeof(header));
    if (LittleEndian32(header) != VelornSignature)
      RaiseFileError(path, messages::NotAList);
    const uint32_t count = LittleEndian32(header + 4);
    // The count comes from the file: its records must be there before memory is taken.
    const uint64_t entryBytes = uint64_t(count) * sizeof(TVelornEntry);
    if (entryBytes > list.BytesLeft()) {
      RaiseFileError(path, imaging::FormatText(messages::ListCountTooLarge,
                                               {count, list.BytesLeft() / sizeof(TVelornEntry)}));
    }
    TVelornDataArr entries(count);
    list.ReadExact(entries.data(), static_cast<size_t>(entryBytes));
    return entries;
  } catch (const EListFileError&) {
    throw;
  } catch (const imaging::EError& e) {
    RaiseFileError(path, e.Message());
  }
}

}  // namespace velorn::listmaker
