// Folder listings read with opendir and readdir, one per folder.
#include "FolderListing.h"

#include <dirent.h>

#include <cerrno>

namespace velorn {

namespace {

/// The name with ASCII letters in lower case: a file is looked for in any case of its
/// extension (FindEntryFile), and the hint covers every case variant at once.
std::string Lowered(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

}  // namespace

bool TFolderListings::MayExist(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string_view file = slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
  if (file.empty() || file == "." || file == "..") return true;
  // "/name" lies in the root folder; "name" in the current one.
  const std::string_view folder =
      slash == std::string::npos ? std::string_view(".") : slash == 0 ? std::string_view("/") : std::string_view(name).substr(0, slash);
  const TListing& listing = ListingOf(folder);
  return !listing.Known || listing.Names.count(Lowered(file)) != 0;
}

TFolderListings::TListing& TFolderListings::ListingOf(std::string_view folder) {
  if (last_ != nullptr && folder == lastFolder_) return *last_;
  lastFolder_.assign(folder);
  std::unique_ptr<TListing>& slot = listings_[lastFolder_];
  if (slot == nullptr) {
    slot = std::make_unique<TListing>();
    if (DIR* directory = ::opendir(lastFolder_.c_str())) {
      slot->Known = true;
      errno = 0;
      while (const dirent* item = ::readdir(directory)) slot->Names.emplace(Lowered(item->d_name));
      // A listing cut short by an error tells nothing.
      if (errno != 0) {
        slot->Known = false;
        slot->Names.clear();
      }
      ::closedir(directory);
    } else {
      // A folder that does not exist holds nothing; one that cannot be read may hold anything.
      slot->Known = errno == ENOENT || errno == ENOTDIR;
    }
  }
  last_ = slot.get();
  return *last_;
}

}  // namespace velorn
