// Which files a run's folders hold, from one listing of each folder: a hint that spares a
// long list one system call per entry.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace velorn {

/// The names in each folder that a file name was asked about, read once per folder. Only a
/// hint: a file may come or go after its folder was read, so a caller uses it where either
/// answer gives the same result, only sooner or later.
class TFolderListings {
 public:
  /// False when name is surely missing: its folder does not exist, or was listed and holds
  /// nothing of that name in any case of its letters. True when it is there, or a case
  /// variant of it is, or it cannot be told (a folder that cannot be read, a name that ends
  /// in a separator).
  [[nodiscard]] bool MayExist(const std::string& name);

 private:
  struct TListing {
    /// False when the folder could not be read for a reason other than not existing.
    bool Known = false;
    /// The folder's names with ASCII letters in lower case.
    std::unordered_set<std::string> Names;
  };

  TListing& ListingOf(std::string_view folder);

  std::unordered_map<std::string, std::unique_ptr<TListing>> listings_;
  /// The folder asked about last and its listing: the entries of a list mostly share one.
  std::string lastFolder_;
  TListing* last_ = nullptr;
};

}  // namespace velorn
