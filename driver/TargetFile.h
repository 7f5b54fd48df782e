// The one way a target file is written, by the serial loop, a worker and a worker's parent
// alike: the library saves into a temporary file beside the file the target names, and
// only a complete file is renamed into place. A failed or interrupted save leaves an
// existing target, which may be the entry's own source, exactly as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace velorn {

/// A temporary file written by a worker, for its parent to rename into place.
struct TPendingTarget {
  /// The complete file under its temporary name.
  std::string Temporary;
  /// The file it replaces: the target name with its symbolic links followed.
  std::string Final;
};

/// The target of one save.
///
/// A target that is a symbolic link stays the link; the file it leads to gets the new
/// contents, the temporary file going beside that file. An existing target keeps its
/// permission bits and, where the process may set them, its owner and group. A target the
/// process may not write, or that is a folder, is refused by the library's own save exactly
/// as a save straight to the target refuses it; any other file that is not a regular file
/// (a FIFO, a device) is refused with the save error "Not a regular file". The temporary
/// file is hidden, named after the file it replaces with an unguessable part and the
/// target's extension last (the library picks the file format by the extension), and
/// created exclusively without following links.
class TTargetFile {
 public:
  /// Resolves the target and creates its temporary file; removes the temporary files of
  /// this target that runs no longer alive on this machine left. Raises the library's save
  /// error (EImagingError naming the target) when the temporary file cannot be created.
  explicit TTargetFile(const std::string& targetName);
  /// Removes the temporary file unless it was renamed into place or handed over.
  ~TTargetFile();
  TTargetFile(const TTargetFile&) = delete;
  TTargetFile& operator=(const TTargetFile&) = delete;

  /// True when the library writes the target name itself: the target is refused at its
  /// opening (a folder, a file the process may not write), or its folder takes no new file
  /// while the existing target is writable, which is then written in place.
  [[nodiscard]] bool Direct() const { return direct_; }

  /// Runs save with the name the library is to write. Errors raised in it name the target,
  /// not the temporary file, so the report reads as a save to the target.
  bool Save(const std::function<bool(const std::string& saveName)>& save);

  /// The file the library writes: the temporary file, or the target itself when Direct.
  [[nodiscard]] const std::string& WrittenName() const { return direct_ ? target_ : temporary_; }

  /// Renames the complete temporary file over the final file; raises the save error with
  /// the system's reason when it cannot.
  void Commit();
  /// Leaves the temporary file in place for another process to commit.
  [[nodiscard]] TPendingTarget HandOver();

 private:
  /// Gives the complete file the owner and permission bits of the file it replaces, or those
  /// of a new file.
  void TakeOverOwnership();

  std::string target_;
  std::string final_;
  std::string temporary_;
  /// The library's name of the file format the target name selects, for messages.
  std::string formatName_;
  int descriptor_ = -1;
  size_t slot_;
  bool direct_ = false;
  /// What the replaced file had, when there was one.
  bool replaced_ = false;
  uid_t replacedUser_ = 0;
  gid_t replacedGroup_ = 0;
  mode_t replacedMode_ = 0;
};

/// Renames a worker's temporary file into place, once the entries before it are in place:
/// false, touching nothing, when the target name no longer leads to the file the worker
/// resolved or the rename fails; the entry is then converted again.
bool CommitPendingTarget(const TPendingTarget& pending, const std::string& targetName);

/// Called before a save creates anything in the target's folder; the parent of workers
/// uses it to make room for a save it does itself. Empty by default.
void SetBeforeTargetWrite(std::function<void()> hook);

/// Eight hex digits of the host's name, part of every temporary file's name: a run on
/// another machine that shares the folder has process ids that mean nothing here.
[[nodiscard]] std::string HostMark();

/// The process whose life the temporary files' names carry: the tool's own, also in its
/// workers, so that a later run knows which temporary files nobody will finish.
void SetRunProcessId(pid_t pid);

}  // namespace velorn
