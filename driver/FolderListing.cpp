// Folder listings read with opendir and readdir, one per folder.
#include "FolderListing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <string>
#include <vector>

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

// File systems keep modification times to a second or two (FAT, some network ones); a
// listing read within that of a change cannot tell a later change by the time.
constexpr time_t SettleSeconds = 2;

/// The part of a file name before its last dot, in lower case.
std::string Stem(std::string_view file) {
  const size_t dot = file.rfind('.');
  return Lowered(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
}

/// The path of another file in name's folder, spelled as name is: "a/b" gives "a/c".
std::string InFolder(const std::string& file, const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? file : name.substr(0, slash + 1) + file;
}

}  // namespace

bool TFolderListings::Split(const std::string& name, std::string_view& folder, std::string_view& file) {
  const size_t slash = name.rfind('/');
  file = slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
  if (file.empty() || file == "." || file == "..") return false;
  // "/name" lies in the root folder; "name" in the current one.
  folder = slash == std::string::npos ? std::string_view(".")
           : slash == 0               ? std::string_view("/")
                                      : std::string_view(name).substr(0, slash);
  return true;
}

bool TFolderListings::MayExist(const std::string& name) {
  std::string_view folder;
  std::string_view file;
  if (!Split(name, folder, file)) return true;
  const TListing& listing = ListingOf(folder);
  return !listing.Known || listing.Names.count(Lowered(file)) != 0;
}

bool TFolderListings::CaseVariants(const std::string& name, std::vector<std::string>& variants) {
  variants.clear();
  std::string_view folder;
  std::string_view file;
  if (!Split(name, folder, file)) return false;
  TListing& listing = ListingOf(folder);
  if (!listing.Known || !Current(listing, folder)) return false;
  const auto found = listing.Names.find(Lowered(file));
  if (found == listing.Names.end()) return true;
  for (const std::string& variant : found->second) variants.push_back(InFolder(variant, name));
  return true;
}

size_t TFolderListings::SameStem(const std::string& name, size_t most, std::vector<std::string>& names) {
  names.clear();
  std::string_view folder;
  std::string_view file;
  if (!Split(name, folder, file)) return 0;
  const TListing& listing = ListingOf(folder);
  const auto found = listing.Stems.find(Stem(file));
  if (found == listing.Stems.end()) return 0;
  for (const std::string& other : found->second) {
    if (names.size() < most) names.push_back(InFolder(other, name));
  }
  return found->second.size();
}

TFolderListings& RunFolderListings() {
  static TFolderListings listings;
  return listings;
}


TFolderListings::TListing& TFolderListings::ListingOf(std::string_view folder) {
  if (last_ != nullptr && folder == lastFolder_) return *last_;
  lastFolder_.assign(folder);
  std::unique_ptr<TListing>& slot = listings_[lastFolder_];
  if (slot == nullptr) {
    slot = std::make_unique<TListing>();
    Read(*slot, lastFolder_);
  }
  last_ = slot.get();
  return *last_;
}

void TFolderListings::Read(TListing& listing, const std::string& folder) {
  listing.Names.clear();
  listing.Stems.clear();
  struct stat before {};
  const bool stated = ::stat(folder.c_str(), &before) == 0;
  if (DIR* directory = ::opendir(folder.c_str())) {
    listing.Known = true;
    errno = 0;
    while (const dirent* item = ::readdir(directory)) {
      const std::string_view file = item->d_name;
      if (file == "." || file == "..") continue;
      listing.Names[Lowered(file)].emplace_back(file);
      listing.Stems[Stem(file)].emplace_back(file);
    }
    // A listing cut short by an error tells nothing.
    if (errno != 0) {
      listing.Known = false;
      listing.Names.clear();
      listing.Stems.clear();
    }
    ::closedir(directory);
  } else {
    // A folder that does not exist holds nothing; one that cannot be read may hold anything.
    listing.Known = errno == ENOENT || errno == ENOTDIR;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  listing.Modified = before.st_mtim;
  // A change within this margin of the read could leave the time as it was.
  listing.Settled = stated && now.tv_sec - before.st_mtim.tv_sec >= SettleSeconds;
}

bool TFolderListings::Current(TListing& listing, std::string_view folder) {
  struct stat now {};
  const std::string path(folder);
  if (::stat(path.c_str(), &now) != 0) return false;
  const bool unchanged =
      now.st_mtim.tv_sec == listing.Modified.tv_sec && now.st_mtim.tv_nsec == listing.Modified.tv_nsec;
  if (unchanged && listing.Settled) return true;
  // Read again once the folder has had time to settle; until then the caller looks itself.
  timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  if (clock.tv_sec - now.st_mtim.tv_sec < SettleSeconds) return false;
  Read(listing, path);
  return listing.Known && listing.Settled;
}

}  // namespace velorn
