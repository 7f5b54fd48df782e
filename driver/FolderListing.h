// Which files a run's folders hold, from one listing of each folder: a hint that spares a
// long list one system call per entry.
#pragma once

#include <time.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

  /// The names of name's folder that equal its file name when the case of ASCII letters
  /// is ignored, as paths in that folder (name itself among them when it was there). False
  /// when the listing cannot answer for the folder as it is now: it could not be read, or
  /// it changed since (its modification time), or it was read too soon after a change for
  /// the time to tell; the caller then looks for itself.
  bool CaseVariants(const std::string& name, std::vector<std::string>& variants);

  /// Up to most names of name's folder whose part before the last dot equals name's when
  /// case is ignored (the same base with another extension or in another case), as paths,
  /// and how many there are.
  size_t SameStem(const std::string& name, size_t most, std::vector<std::string>& names);

 private:
  struct TListing {
    /// False when the folder could not be read for a reason other than not existing.
    bool Known = false;
    /// The folder's names by their form with ASCII letters in lower case.
    std::unordered_map<std::string, std::vector<std::string>> Names;
    /// The same names by the lower-case form of their part before the last dot.
    std::unordered_map<std::string, std::vector<std::string>> Stems;
    /// The folder's modification time when it was read, and whether the listing is known to
    /// hold every name the folder had then and still has while that time stays.
    timespec Modified{};
    bool Settled = false;
  };

  /// The listing is still the folder's: read it again when the folder changed, or when it
  /// was read within the time a file system's clock may not tell a change from.
  bool Current(TListing& listing, std::string_view folder);
  static void Read(TListing& listing, const std::string& folder);

  /// The folder part of name ("." or "/" for none) and the file part.
  static bool Split(const std::string& name, std::string_view& folder, std::string_view& file);

  TListing& ListingOf(std::string_view folder);

  std::unordered_map<std::string, std::unique_ptr<TListing>> listings_;
  /// The folder asked about last and its listing: the entries of a list mostly share one.
  std::string lastFolder_;
  TListing* last_ = nullptr;
};

/// The listings of the run: read once per folder and process, shared by the search for a
/// file's case variants, the notes on missing sources and the -j planner. The run itself
/// never creates a case variant (a new target takes the exact name, which is looked for
/// first), so only a file another program makes in a folder after it was read can be
/// missed.
[[nodiscard]] TFolderListings& RunFolderListings();

}  // namespace velorn
