// The POSIX file object: open or create, positioned reads and writes, size queries.
#include "FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <imaging/ImagingErrors.h>
#include <imaging/ImagingUtility.h>
#include "Messages.h"

namespace imaging {

namespace {


// POSIX has no mandatory share modes, so "others may read but not write" is not
// enforced here. A directory opens read-only on POSIX but is no file to read images from.
int OpenDescriptor(const char* name, TFileStream::TMode mode) {
  const bool reading = mode == TFileStream::TMode::OpenForReading;
  // A created file is opened for reading too, because the block cache loads an existing block
  // before it changes part of it.
  const int flags = reading ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
  int fd = -1;
  do {
    fd = ::open(name, flags, 0666);
  } while (fd == -1 && errno == EINTR);
  if (fd != -1) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd);
      fd = -1;
      // Set after close, which may change errno itself; the directory case then raises below like
      // a failed open.
      errno = EISDIR;
    }
  }
  if (fd == -1) {
    const std::string reason = std::strerror(errno);
    if (reading) throw EFileOpenError(FormatText(messages::CannotOpenFile, {name, reason}));
    throw EFileCreateError(FormatText(messages::CannotCreateFile, {name, reason}));
  }
  return fd;
}

}  // namespace

// When OpenDescriptor raises, the destructor does not run, so close never gets -1.
TFileStream::TFileStream(const char* name, TMode mode) : fd_(OpenDescriptor(name, mode)) {}

TFileStream::~TFileStream() { ::close(fd_); }

// A failed query gives 0 and leaves error_ as it was.
int64_t TFileStream::GetSize() {
  struct stat info {};
  return ::fstat(fd_, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

int64_t TFileStream::GetPosition() { return ::lseek(fd_, 0, SEEK_CUR); }

void TFileStream::SetPosition(int64_t position) {
  error_ = ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) == -1 ? errno : 0;
}

int64_t TFileStream::Seek(int32_t offset, int32_t origin) {
  // Indexed by origin, so the order must match FromBeginning, FromCurrent, FromEnd (0, 1, 2).
  static constexpr int Whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  error_ = 0;
  // A bad origin leaves error_ at 0, so FailureReason is empty although the seek failed.
  if (origin < FromBeginning || origin > FromEnd) return -1;
  // lseek itself refuses a resulting position below 0 (EINVAL).
  const off_t position = ::lseek(fd_, offset, Whence[origin]);
  if (position == -1) error_ = errno;
  return position;
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
  auto* destination = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  error_ = 0;
  // One read may deliver less than asked, so the loop goes on until count is reached, the file
  // ends or an error occurs. At the end of the file read gives 0 and error_ stays 0, which tells a
  // short count there from a failure.
  while (done < count) {
    const ssize_t moved = ::read(fd_, destination + done, static_cast<size_t>(count - done));
    if (moved == -1 && errno == EINTR) continue;
    if (moved == -1) error_ = errno;
    if (moved <= 0) break;
    done += static_cast<int32_t>(moved);
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  const auto* source = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  error_ = 0;
  // If 10000 of 16384 bytes fit on a full disk, the next call fails: the result is 10000 and
  // error_ holds the cause for the cache's message.
  while (done < count) {
    const ssize_t moved = ::write(fd_, source + done, static_cast<size_t>(count - done));
    if (moved == -1 && errno == EINTR) continue;
    if (moved == -1) error_ = errno;
    if (moved <= 0) break;
    done += static_cast<int32_t>(moved);
  }
  return done;
}

std::string TFileStream::FailureReason() const { return error_ != 0 ? std::strerror(error_) : std::string(); }

}  // namespace imaging
