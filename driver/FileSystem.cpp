// File-system operations of the driver over POSIX calls; failures of the platform become
// imaging::EInOutError with the system's reason.
#include "FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <imaging/ImagingErrors.h>

#include "Messages.h"

namespace velorn {

namespace {

[[noreturn]] void RaiseSystemError(int error) { throw imaging::EInOutError(std::strerror(error)); }

}  // namespace

bool FileExists(const std::string& name) {
  struct stat info {};
  return !name.empty() && ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool DeleteFile(const std::string& name) { return ::unlink(name.c_str()) == 0; }

TFileReader::TFileReader(const std::string& name) {
  do {
    descriptor_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor_ < 0 && errno == EINTR);
  if (descriptor_ < 0) RaiseSystemError(errno);

  struct stat info {};
  if (::fstat(descriptor_, &info) != 0) {
    const int error = errno;
    ::close(descriptor_);
    RaiseSystemError(error);
  }
  // Only regular files have a meaningful size; anything else reads as empty, so any
  // read from it comes short.
  size_ = S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

TFileReader::~TFileReader() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void TFileReader::RequireBytesLeft(uint64_t count) const {
  if (count > BytesLeft()) throw imaging::EInOutError(messages::ReadBeyondEnd);
}

void TFileReader::ReadExact(void* buffer, size_t count) {
  // Checked against the size first, so a short file fails before any byte is moved.
  RequireBytesLeft(count);
  auto* target = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(descriptor_, target + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(errno);
    }
    // The file shrank since it was opened.
    if (got == 0) throw imaging::EInOutError(messages::ReadBeyondEnd);
    done += static_cast<size_t>(got);
  }
  position_ += done;
}

}  // namespace velorn
