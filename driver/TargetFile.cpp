// Targets written through temporary files: link resolution, the checks a save straight to
// the target would make, exclusive creation, ownership and permission bits, the rename,
// and the removal of temporary files that dead runs left behind.
#include "TargetFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingErrors.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingUtility.h>
#include "RunSignals.h"
#include "Messages.h"

namespace velorn {

namespace {

// The library's texts for a failed save, so that a save the driver refuses reads like one
// the library refuses.

constexpr std::string_view TemporaryMark = ".velorn-";
// Links are followed at most this deep, as the system does before it gives up (ELOOP).
constexpr int MaxLinkDepth = 40;
// Attempts at an unused temporary name before the creation error is reported.
constexpr int MaxNameAttempts = 16;

std::function<void()> BeforeTargetWrite;
pid_t RunProcessId = 0;

pid_t RunPid() { return RunProcessId != 0 ? RunProcessId : ::getpid(); }

}  // namespace

std::string HostMark() {
  static const std::string mark = [] {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    uint32_t hash = 2166136261u;
    for (const char* c = name; *c != '\0'; ++c) hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return std::string(text);
  }();
  return mark;
}

namespace {

std::string RandomMark() {
  uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    // Without the kernel's generator the name is only hard to guess; exclusive creation
    // still keeps a planted file from being used.
    value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<uint64_t>(::getpid()) << 32);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return std::string(text);
}

size_t NameStart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

/// The extension with its dot, or empty.
std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos || dot < NameStart(path) ? std::string() : path.substr(dot);
}

std::string Folder(const std::string& path) {
  const size_t start = NameStart(path);
  return start == 0 ? std::string(".") : path.substr(0, start == 1 ? 1 : start - 1);
}

/// The name a link leads to, followed to its end; the end need not exist. False when the
/// links go round or too deep.
bool FollowLinks(const std::string& name, std::string& final, struct stat& info, bool& exists) {
  final = name;
  for (int depth = 0; depth < MaxLinkDepth; ++depth) {
    if (::lstat(final.c_str(), &info) != 0) {
      exists = false;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      exists = true;
      return true;
    }
    std::vector<char> link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = ::readlink(final.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<size_t>(length) >= link.size()) return false;
    const std::string next(link.data(), static_cast<size_t>(length));
    final = next.front() == '/' ? next : final.substr(0, NameStart(final)) + next;
  }
  return false;
}

/// Whether the process may write an existing file (its permissions, a read-only file
/// system), asked without opening it, which watchers of the file would see.
bool Writable(const std::string& name) { return ::access(name.c_str(), W_OK) == 0; }

/// The permission bits a new file gets: those open() gives 0666 under the umask.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

[[noreturn]] void RaiseSaveError(const std::string& target, const std::string& formatName,
                                 const std::string& reason) {
  try {
    throw imaging::EFileCreateError(imaging::FormatText(messages::CannotCreateFile, {target, reason}));
  } catch (...) {
    imaging::RaiseImagingError(imaging::messages::SaveImagesFailed, {target, formatName});
  }
}

/// The same error class with another message.
[[noreturn]] void RaiseRenamed(const imaging::EError& error, std::string message) {
  const std::string_view name = error.ClassName();
  if (name == "EImagingError") throw imaging::EImagingError(std::move(message));
  if (name == "EInOutError") throw imaging::EInOutError(std::move(message));
  if (name == "EFileOpenError") throw imaging::EFileOpenError(std::move(message));
  if (name == "EFileCreateError") throw imaging::EFileCreateError(std::move(message));
  if (name == "EOutOfMemory") throw imaging::EOutOfMemory(std::move(message));
  throw imaging::EError(std::move(message));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

/// A temporary file's name split into the file it stands for and the run that made it.
struct TTemporaryName {
  std::string Stem;
  std::string Extension;
  pid_t Pid = 0;
  std::string Host;
};

/// Parses ".STEM.velorn-PID-HOST-RANDOM.EXT"; false for any other name.
bool ParseTemporaryName(const std::string& name, TTemporaryName& parsed) {
  if (name.size() < 2 || name.front() != '.') return false;
  const size_t mark = name.rfind(TemporaryMark);
  if (mark == std::string::npos || mark < 1) return false;
  size_t at = mark + TemporaryMark.size();
  const size_t pidStart = at;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
  if (at == pidStart || at - pidStart > 9 || at >= name.size() || name[at] != '-') return false;
  const auto isHex = [&](size_t from, size_t count) {
    if (from + count > name.size()) return false;
    for (size_t i = from; i < from + count; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
  };
  const size_t host = at + 1;
  if (!isHex(host, 8) || host + 8 >= name.size() || name[host + 8] != '-' || !isHex(host + 9, 16)) return false;
  const size_t rest = host + 9 + 16;
  if (rest != name.size() && name[rest] != '.') return false;
  parsed.Stem = name.substr(1, mark - 1);
  parsed.Extension = name.substr(rest);
  parsed.Pid = static_cast<pid_t>(std::stol(name.substr(pidStart, at - pidStart)));
  parsed.Host = name.substr(host, 8);
  return true;
}

bool ProcessAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

/// The temporary files of dead runs of this machine, per folder, read once per folder and
/// run so that a list of many targets in one folder reads the folder once.
std::map<std::string, std::vector<std::pair<TTemporaryName, std::string>>>& StaleFiles() {
  static std::map<std::string, std::vector<std::pair<TTemporaryName, std::string>>> folders;
  return folders;
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& stem, const std::string& extension) {
  auto [found, added] = StaleFiles().try_emplace(folder);
  if (added) {
    if (DIR* directory = ::opendir(folder.c_str())) {
      while (const dirent* item = ::readdir(directory)) {
        TTemporaryName parsed;
        const std::string name = item->d_name;
        if (ParseTemporaryName(name, parsed) && parsed.Host == HostMark() && !ProcessAlive(parsed.Pid))
          found->second.emplace_back(std::move(parsed), name);
      }
      ::closedir(directory);
    }
  }
  auto& stale = found->second;
  for (auto item = stale.begin(); item != stale.end();) {
    if (item->first.Stem == stem && item->first.Extension == extension) {
      ::unlinkat(AT_FDCWD, (folder + "/" + item->second).c_str(), 0);
      item = stale.erase(item);
    } else {
      ++item;
    }
  }
}

}  // namespace

TTargetFile::TTargetFile(const std::string& targetName) : target_(targetName), slot_(NoTemporarySlot) {
  if (const imaging::TImageFileFormat* format = imaging::FindFormatByFileName(targetName)) {
    if (!format->ExtensionList.empty()) formatName_ = format->ExtensionList.front();
  }
  if (BeforeTargetWrite) BeforeTargetWrite();

  struct stat info {};
  bool exists = false;
  if (!FollowLinks(targetName, final_, info, exists)) {
    // Links that go round: the library's own open reports them.
    direct_ = true;
    return;
  }
  if (exists && S_ISDIR(info.st_mode)) {
    direct_ = true;
    return;
  }
  if (exists && !S_ISREG(info.st_mode)) RaiseSaveError(target_, formatName_, messages::NotRegularFile);
  if (exists && !Writable(final_)) {
    direct_ = true;
    return;
  }

  const std::string folder = Folder(final_);
  const std::string stem = [&] {
    const std::string name = final_.substr(NameStart(final_));
    const std::string extension = Extension(name);
    return name.substr(0, name.size() - extension.size());
  }();
  const std::string extension = Extension(targetName);
  RemoveStaleTemporaries(folder, stem, extension);

  const std::string prefix = final_.substr(0, NameStart(final_)) + "." + stem + std::string(TemporaryMark) +
                             std::to_string(RunPid()) + "-" + HostMark() + "-";
  int error = 0;
  for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
    temporary_ = prefix + RandomMark() + extension;
    // Registered before it exists, so that no signal can leave it behind.
    slot_ = RegisterTemporaryFile(temporary_);
    // Readable by the owner alone until it is complete and gets the target's bits.
    descriptor_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor_ >= 0) break;
    error = errno;
    UnregisterTemporaryFile(slot_);
    slot_ = NoTemporarySlot;
    if (error != EEXIST) break;
  }
  if (descriptor_ < 0) {
    temporary_.clear();
    // A folder that takes no new file may still hold a target the process may write.
    if (exists && (error == EACCES || error == EPERM)) {
      direct_ = true;
      return;
    }
    RaiseSaveError(target_, formatName_, std::strerror(error));
  }
  replaced_ = exists;
  replacedUser_ = info.st_uid;
  replacedGroup_ = info.st_gid;
  replacedMode_ = info.st_mode & 07777;
}

TTargetFile::~TTargetFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  UnregisterTemporaryFile(slot_);
}

bool TTargetFile::Save(const std::function<bool(const std::string& saveName)>& save) {
  if (direct_) return save(target_);
  try {
    return save(temporary_);
  } catch (const imaging::EError& error) {
    RaiseRenamed(error, Replaced(error.Message(), '"' + temporary_ + '"', '"' + target_ + '"'));
  }
}

void TTargetFile::TakeOverOwnership() {
  // The replacement keeps who owns the file and who may read it. Where the owner cannot be
  // given, the set-id bits are not carried over to a file of another owner.
  mode_t mode = NewFileMode();
  if (replaced_) {
    mode = replacedMode_;
    if (::fchown(descriptor_, replacedUser_, replacedGroup_) != 0) mode &= ~mode_t(S_ISUID | S_ISGID);
  }
  ::fchmod(descriptor_, mode);
}

void TTargetFile::Commit() {
  if (direct_ || temporary_.empty()) return;
  TakeOverOwnership();
  // The name must still be the file created above: a file put in its place is not moved.
  struct stat created {};
  struct stat named {};
  if (::fstat(descriptor_, &created) != 0 || ::lstat(temporary_.c_str(), &named) != 0 ||
      created.st_dev != named.st_dev || created.st_ino != named.st_ino) {
    RaiseSaveError(target_, formatName_, std::strerror(ENOENT));
  }
  if (std::rename(temporary_.c_str(), final_.c_str()) != 0) RaiseSaveError(target_, formatName_, std::strerror(errno));
  temporary_.clear();
}

TPendingTarget TTargetFile::HandOver() {
  TakeOverOwnership();
  TPendingTarget pending{temporary_, final_};
  temporary_.clear();
  return pending;
}

bool CommitPendingTarget(const TPendingTarget& pending, const std::string& targetName) {
  std::string final;
  struct stat info {};
  bool exists = false;
  if (!FollowLinks(targetName, final, info, exists) || final != pending.Final) return false;
  if (exists && (!S_ISREG(info.st_mode) || !Writable(final))) return false;
  struct stat temporary {};
  if (::lstat(pending.Temporary.c_str(), &temporary) != 0 || !S_ISREG(temporary.st_mode)) return false;
  return std::rename(pending.Temporary.c_str(), pending.Final.c_str()) == 0;
}

void SetBeforeTargetWrite(std::function<void()> hook) { BeforeTargetWrite = std::move(hook); }

void SetRunProcessId(pid_t pid) { RunProcessId = pid; }

}  // namespace velorn
