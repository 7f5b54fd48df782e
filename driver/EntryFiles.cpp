// Finding the files an entry names over POSIX calls: the exact name first, then the one
// case variant of its extension in the same folder; identities of files by device and
// inode; the NUL byte check of base names.
#include "EntryFiles.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "EntryConversion.h"
#include "FileSystem.h"
#include "FolderListing.h"

namespace velorn {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

/// A name split at its last slash; extension offsets are made relative to the file name.
struct TNameParts {
  std::string Folder;
  std::string File;
  size_t ExtensionStart = 0;
  size_t ExtensionLength = 0;
};

TNameParts SplitName(const TEntryName& name) {
  const size_t slash = name.Exact.rfind('/');
  // The extension always follows the base name's last slash.
  const size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
  std::string folder = slash == std::string::npos ? std::string(1, '.')
                       : slash == 0                ? std::string(1, '/')
                                                   : name.Exact.substr(0, slash);
  return {std::move(folder), name.Exact.substr(fileStart), name.ExtensionStart - fileStart, name.ExtensionLength};
}

/// True when candidate is the exact file name but for the case of its extension.
bool IsCaseVariant(std::string_view candidate, const TNameParts& parts) {
  const std::string_view exact = parts.File;
  if (candidate.size() != exact.size()) return false;
  const size_t extensionEnd = parts.ExtensionStart + parts.ExtensionLength;
  for (size_t i = 0; i < exact.size(); ++i) {
    const bool inExtension = i >= parts.ExtensionStart && i < extensionEnd;
    if (inExtension ? LowerAscii(candidate[i]) != LowerAscii(exact[i]) : candidate[i] != exact[i]) return false;
  }
  return true;
}

std::string InFolder(const std::string& folder, const std::string& file) {
  return folder == "/" ? folder + file : folder + '/' + file;
}

/// True when something of that name is there, even a dangling symbolic link.
bool NameExists(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0;
}

struct TDirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using TDirectory = std::unique_ptr<DIR, TDirectoryCloser>;

/// Calls visit with the name of every entry of the folder; false, after nothing or a part,
/// when it cannot be read whole.
template <typename TVisit>
bool ForEachName(const std::string& folder, TVisit visit) {
  const TDirectory directory(::opendir(folder.c_str()));
  if (!directory) return false;
  errno = 0;
  while (const dirent* item = ::readdir(directory.get())) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") visit(name);
  }
  return errno == 0;
}

TEntryName KindName(const TVelornEntry& entry, uint8_t kind) {
  return {EntryFileName(entry, kind), size_t(entry.NameLength) + 1, KindExtension(kind).size()};
}

/// The identity key of an existing file; empty when there is none.
std::string InodeKey(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return {};
  // Starts with '#', which no resolved folder (always absolute) does.
  return '#' + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
}

// Up to 2^8 spellings are tried; the kinds' extensions have three letters.
constexpr size_t MaxProbedLetters = 8;

/// The case variant of a name found by reading its folder afresh, for extensions too long
/// to try every spelling of.
std::string FindInListing(const TEntryName& name) {
  const TNameParts parts = SplitName(name);
  std::string found;
  size_t count = 0;
  ForEachName(parts.Folder, [&](std::string_view candidate) {
    if (!IsCaseVariant(candidate, parts)) return;
    std::string path = InFolder(parts.Folder, std::string(candidate));
    if (!FileExists(path)) return;
    ++count;
    found = std::move(path);
  });
  return count == 1 ? found : std::string();
}

/// Collects the one file among the names that exist, counted by identity: on a file system
/// that ignores case several spellings are one file. Keeps found empty, and returns false,
/// at a second file: no guess is made between two.
bool OneFileAmong(const std::string& candidate, std::string& found, std::string& foundKey) {
  if (!FileExists(candidate)) return true;
  const std::string key = InodeKey(candidate);
  if (key == foundKey) return true;
  if (!found.empty()) {
    found.clear();
    return false;
  }
  found = candidate;
  foundKey = key;
  return true;
}

/// The case variant of a name found by trying the few spellings of its extension (eight
/// for the kinds' three letters), for a folder the run's listing cannot answer for.
std::string ProbeSpellings(const TEntryName& name) {
  std::vector<size_t> letters;
  for (size_t i = name.ExtensionStart; i < name.ExtensionStart + name.ExtensionLength; ++i) {
    const char c = LowerAscii(name.Exact[i]);
    if (c >= 'a' && c <= 'z') letters.push_back(i);
  }
  if (letters.size() > MaxProbedLetters) return FindInListing(name);
  std::string candidate = name.Exact;
  std::string found;
  std::string foundKey;
  for (uint32_t variant = 0; variant < (1u << letters.size()); ++variant) {
    for (size_t bit = 0; bit < letters.size(); ++bit) {
      const char lower = LowerAscii(name.Exact[letters[bit]]);
      candidate[letters[bit]] = (variant >> bit & 1u) != 0 ? static_cast<char>(lower - 'a' + 'A') : lower;
    }
    if (candidate != name.Exact && !OneFileAmong(candidate, found, foundKey)) return {};
  }
  return found;
}

}  // namespace

TEntryName EntrySourceName(const TVelornEntry& entry) { return KindName(entry, entry.SourceKind); }

TEntryName EntryTargetName(const TVelornEntry& entry) { return KindName(entry, entry.TargetKind); }

TEntryName EntryMaskFileName(const TVelornEntry& entry) {
  TEntryName name = KindName(entry, entry.TargetKind);
  // The target's name and ".alpha": the extension stays where it stood.
  name.Exact = EntryMaskName(entry);
  return name;
}

std::string FindEntryFile(const TEntryName& name) {
  // A name cut short at a NUL byte by the system would be another file's.
  if (name.Exact.find('\0') != std::string::npos) return {};
  // Entries whose exact name is there behave as they always did, without a folder read.
  if (NameExists(name.Exact)) return name.Exact;
  if (name.ExtensionLength == 0) return {};
  // The variants come from one listing of the folder per run, so a list of many missing
  // sources or lower-case names costs a look-up each, not a folder read or a system call
  // per spelling; each variant found is still looked at now, since -d may have deleted it.
  // A variant is the same file on a file system that ignores case, so files are counted
  // by identity.
  std::vector<std::string> candidates;
  if (!RunFolderListings().CaseVariants(name.Exact, candidates)) return ProbeSpellings(name);
  const TNameParts parts = SplitName(name);
  std::string found;
  std::string foundKey;
  for (const std::string& candidate : candidates) {
    const size_t slash = candidate.rfind('/');
    if (!IsCaseVariant(slash == std::string::npos ? candidate : candidate.substr(slash + 1), parts)) continue;
    if (candidate != name.Exact && !OneFileAmong(candidate, found, foundKey)) return {};
  }
  return found;
}

std::string FindSourceFile(const TVelornEntry& entry) { return FindEntryFile(EntrySourceName(entry)); }

std::string FindTargetFile(const TVelornEntry& entry) {
  const TEntryName name = EntryTargetName(entry);
  std::string found = FindEntryFile(name);
  return found.empty() ? name.Exact : found;
}

std::string FindMaskFile(const TVelornEntry& entry) {
  const TEntryName name = EntryMaskFileName(entry);
  std::string found = FindEntryFile(name);
  return found.empty() ? name.Exact : found;
}

bool HasHiddenName(const TVelornEntry& entry) {
  return std::string_view(entry.BaseName, entry.NameLength).find('\0') != std::string_view::npos;
}

std::string PrintableName(std::string_view name) {
  std::string printable;
  printable.reserve(name.size());
  for (const char c : name) {
    if (c == '\0') {
      printable += "\\0";
    } else {
      printable.push_back(c);
    }
  }
  return printable;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::string key = InodeKey(a);
  return !key.empty() && key == InodeKey(b);
}

void DeleteReadFiles(const std::string& source, const std::string& target, const std::string& mask) {
  // A target of the source's own kind may have replaced the source file, which then holds
  // the result and stays.
  if (!SameFile(source, target)) DeleteFile(source);
  if (!mask.empty()) DeleteFile(mask);
}

const TFileIdentities::TFolder& TFileIdentities::Folder(const std::string& folder) {
  const auto known = folders_.find(folder);
  if (known != folders_.end()) return known->second;
  TFolder& entry = folders_[folder];
  // The existing part of the path resolved through links and "..", the rest as written.
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
  if (error || resolved.empty()) {
    resolved = std::filesystem::absolute(folder, error).lexically_normal();
    if (error) resolved = std::filesystem::path(folder).lexically_normal();
  }
  entry.Resolved = resolved.string();
  while (entry.Resolved.size() > 1 && entry.Resolved.back() == '/') entry.Resolved.pop_back();
  entry.Listed = ForEachName(folder, [&entry](std::string_view name) { entry.Names.emplace(LowerAscii(name), std::string(name)); });
  return entry;
}

std::vector<std::string> TFileIdentities::Members(const TEntryName& name) {
  const TNameParts parts = SplitName(name);
  const TFolder& folder = Folder(parts.Folder);
  // The exact name may exist where the folder cannot be listed; where it was listed, a
  // name it does not hold needs no system call to find its identity.
  std::vector<std::string> members;
  if (!folder.Listed) members.push_back(name.Exact);
  const auto [first, last] = folder.Names.equal_range(LowerAscii(parts.File));
  for (auto it = first; it != last; ++it) {
    if (IsCaseVariant(it->second, parts)) members.push_back(InFolder(parts.Folder, it->second));
  }
  return members;
}

std::vector<std::string> TFileIdentities::Keys(const TEntryName& name) {
  const TNameParts parts = SplitName(name);
  std::string lowered = parts.File;
  for (size_t i = parts.ExtensionStart; i < parts.ExtensionStart + parts.ExtensionLength; ++i)
    lowered[i] = LowerAscii(lowered[i]);
  std::vector<std::string> keys{InFolder(Folder(parts.Folder).Resolved, lowered)};
  for (const std::string& member : Members(name)) {
    std::string key = InodeKey(member);
    if (!key.empty()) keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace velorn
