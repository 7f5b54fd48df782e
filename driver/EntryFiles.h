// The files an entry names, as they are found on disk: the extension in any case, base
// names that hide a NUL byte, and the identity of a file, so that two spellings of one
// file are known to be one file.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "RecoveryList.h"

namespace velorn {

/// A name an entry builds: base name, dot and the upper-case extension of a kind, and for
/// the mask ".alpha" behind that. The file found for it may differ from it only in the
/// case of the extension's letters; the base name and ".alpha" are compared exactly.
struct TEntryName {
  std::string Exact;
  /// Where the extension sits in Exact.
  size_t ExtensionStart = 0;
  size_t ExtensionLength = 0;
};

/// The entry's source name, target name and mask name (target name + ".alpha").
[[nodiscard]] TEntryName EntrySourceName(const TVelornEntry& entry);
[[nodiscard]] TEntryName EntryTargetName(const TVelornEntry& entry);
[[nodiscard]] TEntryName EntryMaskFileName(const TVelornEntry& entry);

/// The file a name stands for. The exact name when something of that name exists (as it
/// always was: what it is, file or not, is for the caller to find out); otherwise the one
/// regular file in its folder whose name equals the exact name when the case of the
/// extension is ignored (wall.png for wall.PNG). Empty when there is no such file, or
/// more than one (wall.png and wall.Png): no guess is made between them.
[[nodiscard]] std::string FindEntryFile(const TEntryName& name);

/// The entry's source file: FindEntryFile of its source name; empty when it is missing.
[[nodiscard]] std::string FindSourceFile(const TVelornEntry& entry);
/// The file the entry's save writes: the existing file found for the target name, which
/// the save replaces, or else the exact target name, so a new target gets the upper-case
/// extension.
[[nodiscard]] std::string FindTargetFile(const TVelornEntry& entry);
/// The entry's mask file: the file found for the mask name, or else the exact mask name
/// (which then names no file, and no mask is loaded).
[[nodiscard]] std::string FindMaskFile(const TVelornEntry& entry);

/// True when the entry's base name holds a NUL byte. The system would end every name at
/// that byte and act on another file, so such an entry touches no file at all.
[[nodiscard]] bool HasHiddenName(const TVelornEntry& entry);

/// The name for the report: each NUL byte written as the two characters "\0".
[[nodiscard]] std::string PrintableName(std::string_view name);

/// True when the two names are one file: the same name, or existing files of the same
/// device and inode (hard links, symbolic links, folders spelled through links or "..").
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);

/// Deletes the files an entry read, once its target holds their image: the source file,
/// unless it is the target file itself (SameFile), and the mask file when one was read
/// (mask not empty).
void DeleteReadFiles(const std::string& source, const std::string& target, const std::string& mask);

/// The identities of files at one moment, for deciding ahead of a run which entries touch
/// the same file. Folders are resolved through symbolic links and "..", and folder
/// listings and resolved folders are read once and kept, so the answers describe the disk
/// as it was when each folder was first asked about.
class TFileIdentities {
 public:
  /// Keys of every file the name may stand for while entries run: one for the name
  /// itself, the resolved folder and the name with its extension in lower case (it covers
  /// a file that does not exist yet and every case variant of it), and one of device and
  /// inode for each file of those names that exists (so hard links and symbolic links to
  /// it meet it). Two names may touch one file only when their keys meet.
  [[nodiscard]] std::vector<std::string> Keys(const TEntryName& name);

 private:
  struct TFolder {
    std::string Resolved;
    /// The names in the folder by their lower-case form.
    std::multimap<std::string, std::string> Names;
    /// Whether the folder could be listed; when not, any name may be in it.
    bool Listed = false;
  };
  const TFolder& Folder(const std::string& folder);
  /// The exact name and the names of its case variants in the folder's listing.
  std::vector<std::string> Members(const TEntryName& name);

  std::map<std::string, TFolder> folders_;
};

}  // namespace velorn
