// The dry run of a list. Entries are walked in order with what the run would have done by
// then: which files earlier entries write, and the DDS settings the entries whose sources
// load leave. Sources are loaded with the library, in child processes when asked, since
// the library keeps process-wide state.
#include "ListCheck.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string_view>

#include "Diagnostics.h"
#include "EntryConversion.h"
#include "EntryFiles.h"
#include "FileSystem.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingErrors.h>
#include <imaging/ImagingFileFormats.h>
#include "ListFile.h"
#include "ListText.h"
#include "SettingsCarry.h"
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace velorn::listmaker {

namespace {

using imaging::OptionJpegQuality;
using imaging::OptionPNGCompressLevel;
// All bits set, so no real index equals it. It marks a file that no earlier entry writes.
constexpr size_t NoEntry = ~size_t(0);

// The values travel through the pipe as numbers, and DecodeResults takes Failed as the upper
// bound, so a new status has to go before it.
enum class TLoadStatus : uint8_t { NotTried, Loaded, Refused, Failed };

// Width and Height stay 0 unless the source loaded. The later checks read a width of 0 as "size
// unknown" and skip what depends on it.
struct TLoadResult {
  TLoadStatus Status = TLoadStatus::NotTried;
  int32_t Width = 0;
  int32_t Height = 0;
  /// The error's class and message when Failed.
  std::string Error;
};

// Turns the three ways a load can end into a status: a false return is Refused, an exception is
// Failed, anything else is Loaded.
TLoadResult LoadSource(const std::string& name) {
  TLoadResult result;
  imaging::TImageData image;
  try {
    if (!imaging::LoadImageFile(name, image)) {
      result.Status = TLoadStatus::Refused;
      return result;
    }
    // Only the size is kept, and it is copied out before the image is released.
    result = {TLoadStatus::Loaded, image.Width, image.Height, {}};
    imaging::ReleaseImage(image);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    result.Status = TLoadStatus::Failed;
    result.Error = Joined(imaging::ErrorClassNameOf(error), messages::ErrorClassJoiner, imaging::ErrorMessageOf(error));
  }
  return result;
}

// One write may take fewer bytes than offered, so the rest is offered again. An interrupted call
// is repeated; any other error, or no progress, gives false.
bool WriteAll(int descriptor, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t moved = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) return false;
    done += static_cast<size_t>(moved);
  }
  return true;
}

// Reads until end of file, which a pipe reports only once all copies of its write end are closed.
// A read error ends the loop too and returns what has arrived so far.
std::string ReadAll(int descriptor) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

/// One result as a line of the pipe from a child: index, status, size, error text.
std::string EncodeResult(size_t index, const TLoadResult& result) {
  std::string error = result.Error;
  // A newline ends a record, so one inside the message would split it in two.
  std::replace(error.begin(), error.end(), '\n', ' ');
  return Joined(std::to_string(index), " ", std::to_string(static_cast<int>(result.Status)), " ",
                std::to_string(result.Width), " ", std::to_string(result.Height), " ", error, "\n");
}

void DecodeResults(const std::string& bytes, std::vector<TLoadResult>& results) {
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find('\n', at);
    // A last record without its newline was cut short, as when a child dies while writing. It is
    // dropped and its source stays NotTried.
    if (end == std::string::npos) return;
    const std::string line = bytes.substr(at, end - at);
    at = end + 1;
    size_t index = 0;
    int status = 0;
    int32_t width = 0;
    int32_t height = 0;
    int consumed = 0;
    // %n does not count towards the result, so 4 means that all four numbers were read. The blank
    // before it also skips the separator: for "3 1 640 480 " consumed is 12, the length of the
    // line, and the error text comes out empty.
    if (std::sscanf(line.c_str(), "%zu %d %d %d %n", &index, &status, &width, &height, &consumed) < 4) continue;
    // Both numbers are checked before use, one as an index into results and the other as an enum
    // value.
    if (index >= results.size() || status < 0 || status > static_cast<int>(TLoadStatus::Failed)) continue;
    results[index] = {static_cast<TLoadStatus>(status), width, height, line.substr(static_cast<size_t>(consumed))};
  }
}

/// Loads the named sources (empty names are left NotTried); with jobs above 1 each child
/// process loads every jobs-th of them and sends its results through a pipe. A child that
/// dies leaves its sources NotTried, and they are loaded here.
std::vector<TLoadResult> LoadSources(const std::vector<std::string>& names, uint32_t jobs) {
  std::vector<TLoadResult> results(names.size());
  struct TChild {
    pid_t Pid;
    int Results;
  };
  std::vector<TChild> children;
  const size_t count = std::count_if(names.begin(), names.end(), [](const std::string& n) { return !n.empty(); });
  // No more children than there are sources to load: 8 jobs for 3 names become 3. The lower bound
  // of 1 covers a list with nothing to load.
  jobs = static_cast<uint32_t>(std::min<size_t>(jobs, std::max<size_t>(count, 1)));
  // With one job nothing is forked and the last loop loads everything here. A pipe or fork that
  // fails just ends the loop, and the shares that were not handed out are loaded here as well.
  for (uint32_t job = 0; jobs > 1 && job < jobs; ++job) {
    int ends[2];
    if (::pipe(ends) != 0) break;
    // The child gets a copy of the stream's buffer, so text still waiting in it could be printed
    // twice.
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      break;
    }
    if (pid == 0) {
      ::close(ends[0]);
      // The shares are interleaved by list position, empty names included: with 3 jobs and 7
      // names, job 1 takes indexes 1 and 4. Each result is sent as soon as it is known, so a child
      // that dies loses only those it had not yet sent.
      for (size_t i = job; i < names.size(); i += jobs) {
        if (!names[i].empty() && !WriteAll(ends[1], EncodeResult(i, LoadSource(names[i])))) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ends[1]);
    // The parent has closed its write end by now. Otherwise ReadAll would never see the end of
    // this pipe, and children forked later would inherit that end too.
    children.push_back({pid, ends[0]});
  }
  // Each pipe is drained before its child is waited for. The other way round, a child blocked on a
  // full pipe would never exit and the wait would never return.
  for (const TChild& child : children) {
    DecodeResults(ReadAll(child.Results), results);
    ::close(child.Results);
    // The exit status is not needed, since a result that did not arrive shows as NotTried.
    while (::waitpid(child.Pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty() && results[i].Status == TLoadStatus::NotTried) results[i] = LoadSource(names[i]);
  }
  return results;
}

/// The value a format's own validation puts in place of a setting, through the library's
/// rule; the option keeps its value.
int32_t ValidatedSetting(const char* extension, int32_t option, int32_t value) {
  imaging::TImageFileFormat* format = imaging::FindFormatByExtension(extension);
  // Without a format there is no rule to apply, and the unchanged value tells the caller that
  // nothing was replaced.
  if (format == nullptr) return value;
  // The option is set for the whole process, so its value is saved here and put back once the
  // format has validated the trial value.
  const int32_t kept = imaging::GetImagingOption(option);
  imaging::SetImagingOption(option, value);
  format->ValidateOptions();
  const int32_t used = imaging::GetImagingOption(option);
  imaging::SetImagingOption(option, kept);
  return used;
}

std::string Quoted(const std::string& name) { return imaging::FormatText(messages::Quoted, {Printable(name)}); }

std::string SizeText(int32_t width, int32_t height) { return imaging::FormatText(messages::Size, {width, height}); }

/// The images a DDS volume of depth slices with mips levels holds: each level halves the
/// slices, down to one.
int64_t VolumeImages(int64_t depth, int64_t mips) {
  int64_t total = 0;
  // A depth of 4 with 5 levels gives 4 + 2 + 1 + 1 + 1 = 9. The shift is capped because shifting a
  // 64-bit value by 64 or more is undefined.
  for (int64_t level = 0; level < mips; ++level) total += std::max<int64_t>(1, depth >> std::min<int64_t>(level, 62));
  return total;
}

// The constructor plans the files and loads the sources; Run then judges the entries in list
// order. The entries are held by reference and must outlive the checker.
class TChecker {
 public:
  TChecker(const TVelornDataArr& entries, uint32_t jobs) : entries_(entries) {
    report_.Verdicts.assign(entries.size(), TCheckVerdict::Converts);
    // Has to come before the loading, as it fills sourcesToLoad_.
    PlanFiles();
    loads_ = LoadSources(sourcesToLoad_, jobs);
  }

  TCheckReport Run() {
    TDDSSaveSettings settings;
    // The settings one entry leaves are the starting point of the next, so the entries cannot be
    // checked out of order.
    for (size_t i = 0; i < entries_.size(); ++i) settings = CheckEntry(i, settings);
    // The report is moved out, so Run is good for one call.
    return std::move(report_);
  }

 private:
  /// Which file each entry reads and which earlier entry writes it; the sources no earlier
  /// entry writes are loaded as they are now.
  void PlanFiles() {
    // Maps each file key to the latest entry so far that writes it.
    std::map<std::string, size_t> writers;
    const auto writerOf = [&](const std::vector<std::string>& keys) {
      size_t writer = NoEntry;
      for (const std::string& key : keys) {
        const auto found = writers.find(key);
        // A file can have several keys. The latest writer among them counts, since its output is
        // what would be there by then.
        if (found != writers.end() && (writer == NoEntry || found->second > writer)) writer = found->second;
      }
      return writer;
    };
    sourceWriter_.assign(entries_.size(), NoEntry);
    targetWriter_.assign(entries_.size(), NoEntry);
    sourcesToLoad_.assign(entries_.size(), std::string());
    for (size_t i = 0; i < entries_.size(); ++i) {
      const TVelornEntry& entry = entries_[i];
      if (HasHiddenName(entry)) continue;
      // Looked up before the entry's own target is recorded, so an entry that writes over its own
      // source still counts as reading the file as it is now.
      sourceWriter_[i] = writerOf(identities_.Keys(EntrySourceName(entry)));
      if (sourceWriter_[i] == NoEntry) sourcesToLoad_[i] = FindSourceFile(entry);
      // Without an extension for the target kind the entry is refused later, so it is not recorded
      // as a writer.
      if (KindExtension(entry.TargetKind).empty()) continue;
      const std::vector<std::string> target = identities_.Keys(EntryTargetName(entry));
      targetWriter_[i] = writerOf(target);
      // Replaces any earlier writer: if entries 0 and 1 both write a file that entry 2 reads,
      // entry 2 gets writer 1.
      for (const std::string& key : target) writers[key] = i;
    }
  }

  // Indexes start at 0, while the findings number the entries from 1.
  void Note(size_t index, std::string text) { report_.Findings.push_back({index + 1, std::move(text)}); }

  // The larger enum value wins, so a later call cannot lower a verdict. This relies on the order
  // in which TCheckVerdict declares its values.
  void Verdict(size_t index, TCheckVerdict verdict) {
    TCheckVerdict& kept = report_.Verdicts[index];
    if (static_cast<int>(verdict) > static_cast<int>(kept)) kept = verdict;
  }

  /// Checks entry index with the DDS settings the entries before it leave; returns those
  /// it leaves.
  TDDSSaveSettings CheckEntry(size_t index, const TDDSSaveSettings& before) {
    const TVelornEntry& entry = entries_[index];
    const std::string exactSource = EntryFileName(entry, entry.SourceKind);
    // Tested first because PlanFiles skips such entries: with no writer and no source to load,
    // this one would be reported as a missing source.
    if (HasHiddenName(entry)) {
      Note(index, messages::CheckHiddenName);
      Verdict(index, TCheckVerdict::Refused);
      return before;
    }
    if (sourceWriter_[index] != NoEntry) {
      Note(index, imaging::FormatText(messages::CheckSourceWritten, {Quoted(exactSource), sourceWriter_[index] + 1}));
      // The writer comes earlier in the list, so its verdict is already final.
      if (report_.Verdicts[sourceWriter_[index]] != TCheckVerdict::Converts) {
        Note(index, imaging::FormatText(messages::CheckMayNotWrite, {sourceWriter_[index] + 1}));
      }
    } else if (sourcesToLoad_[index].empty() || !FileExists(sourcesToLoad_[index])) {
      Note(index, imaging::FormatText(messages::CheckMissingSource, {Quoted(exactSource)}));
      Verdict(index, TCheckVerdict::Skipped);
      return before;
    }
    if (KindExtension(entry.TargetKind).empty()) {
      Note(index, imaging::FormatText(messages::CheckNoTargetKind, {entry.TargetKind}));
      Verdict(index, TCheckVerdict::Refused);
      return before;
    }
    // The size stays 0 when an earlier entry writes the source, because that file's future content
    // cannot be loaded now.
    int32_t width = 0;
    int32_t height = 0;
    if (sourceWriter_[index] == NoEntry) {
      const TLoadResult& load = loads_[index];
      if (load.Status == TLoadStatus::Refused) {
        Note(index, imaging::FormatText(messages::CheckNotLoaded, {Quoted(sourcesToLoad_[index])}));
        Verdict(index, TCheckVerdict::Refused);
        return before;
      }
      if (load.Status == TLoadStatus::Failed) {
        Note(index, imaging::FormatText(messages::CheckLoadEndsRun, {Quoted(sourcesToLoad_[index]), load.Error}));
        // Later entries are still checked, with the settings as they were before this one.
        Verdict(index, TCheckVerdict::EndsTheRun);
        return before;
      }
      width = load.Width;
      height = load.Height;
    }
    CheckTarget(index, entry);
    CheckMask(index, entry, width, height);
    CheckSettings(index, entry, width, height);
    return CheckDDSSettings(index, entry, before, width, height);
  }

  void CheckTarget(size_t index, const TVelornEntry& entry) {
    const std::string target = FindTargetFile(entry);
    if (targetWriter_[index] != NoEntry) {
      Note(index, imaging::FormatText(messages::CheckTargetReplaced, {Quoted(target), targetWriter_[index] + 1}));
    }
    struct stat info {};
    // Usually there is no such file yet, and then nothing stands in the way of the target.
    if (::stat(target.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode)) {
      Note(index, imaging::FormatText(S_ISDIR(info.st_mode) ? messages::CheckTargetFolder : messages::CheckTargetNotRegular,
                                      {Quoted(target)}));
      Verdict(index, TCheckVerdict::EndsTheRun);
    } else if (::access(target.c_str(), W_OK) != 0) {
      Note(index, imaging::FormatText(messages::CheckTargetNotWritable, {Quoted(target)}));
      Verdict(index, TCheckVerdict::EndsTheRun);
    }
  }

  void CheckMask(size_t index, const TVelornEntry& entry, int32_t width, int32_t height) {
    if (entry.ApplyAlpha == 0) return;
    const std::string mask = FindMaskFile(entry);
    struct stat info {};
    if (::stat(mask.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      // Only noted: a missing mask leaves the verdict as it is.
      Note(index, imaging::FormatText(messages::CheckMissingMask, {Quoted(mask)}));
      return;
    }
    if (width == 0) return;
    // The mask is expected to hold one byte per pixel, 307200 for 640 x 480. The factors are
    // widened first so that the product cannot overflow 32 bits.
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const auto bytes = static_cast<uint64_t>(info.st_size);
    if (bytes != pixels) {
      Note(index, imaging::FormatText(messages::CheckMaskSize, {Quoted(mask), bytes, pixels}));
    }
  }

  void CheckSettings(size_t index, const TVelornEntry& entry, int32_t width, int32_t height) {
    const auto replaced = [&](const char* what, const char* extension, int32_t option) {
      // A changed value is only reported; neither the entry nor its verdict is touched.
      const int32_t used = ValidatedSetting(extension, option, entry.FormatSetting);
      if (used != entry.FormatSetting) {
        Note(index, imaging::FormatText(messages::CheckSettingReplaced, {what, entry.FormatSetting, used}));
      }
    };
    if (entry.TargetKind == static_cast<uint8_t>(TFileKind::JPG)) replaced(messages::JpegQualitySetting, "jpg", OptionJpegQuality);
    if (entry.TargetKind == static_cast<uint8_t>(TFileKind::PNG)) replaced(messages::PngLevelSetting, "png",
                                                                           OptionPNGCompressLevel);
    if (!IsBlockFormat(entry.TargetFormat)) return;
    const std::string format = imaging::PixelFormatName(entry.TargetFormat);
    if (entry.TargetKind != static_cast<uint8_t>(TFileKind::DDS)) {
      Note(index, imaging::FormatText(messages::CheckBlockFormatNotDds, {format}));
    } else if (width != 0 && (width % 4 != 0 || height % 4 != 0)) {
      // Each side is rounded up to a multiple of 4, so 130 x 65 is reported as 132 x 68.
      Note(index, imaging::FormatText(messages::CheckBlockFormatPadded,
                                      {SizeText(width, height), format, SizeText((width + 3) / 4 * 4, (height + 3) / 4 * 4)}));
    }
  }

  TDDSSaveSettings CheckDDSSettings(size_t index, const TVelornEntry& entry, const TDDSSaveSettings& before,
                                    int32_t width, int32_t height) {
    // Other targets pass the DDS settings on unchanged.
    if (!IsDDSEntry(entry)) return before;
    // Compares with the settings from before this entry: cube map saving that an earlier entry
    // switched on is still on, though this one does not ask for it.
    if (entry.CubeMap == 0 && before.SaveCubeMap != 0) {
      Note(index, imaging::FormatText(messages::CheckCubeMapStillInForce, {before.SaveDepth}));
    }
    if (entry.Volume == 0 && before.SaveVolume != 0) {
      Note(index, imaging::FormatText(messages::CheckVolumeStillInForce, {before.SaveDepth}));
    }
    const TDDSSaveSettings after = SettingsAfterEntry(before, entry);
    if (width != 0) {
      const int32_t levels = imaging::MipLevelCount(width, height);
      if (entry.MipLevels > levels) {
        Note(index, imaging::FormatText(messages::CheckTooManyMipLevels, {entry.MipLevels, SizeText(width, height), levels}));
      }
      // The tool gives a DDS target one image and its mip levels.
      const int64_t given = entry.MipLevels == 0 || entry.MipLevels > levels ? levels : entry.MipLevels;
      const int64_t depth = after.SaveDepth;
      // A count of 0 still means one image per face or slice.
      const int64_t mips = std::max(1, after.SaveMipMapCount);
      // At most six faces count. With 9 images given, a depth of 6 and one level needs 6 and
      // passes, while two levels need 12 and are noted.
      if (entry.CubeMap != 0 && after.SaveCubeMap != 0 && std::min<int64_t>(depth, 6) * mips > given) {
        Note(index, imaging::FormatText(messages::CheckCubeMapNeedsFaces, {depth}));
      }
      if (entry.Volume != 0 && after.SaveVolume != 0 && VolumeImages(depth, mips) > given) {
        Note(index, imaging::FormatText(messages::CheckVolumeNeedsSlices, {depth}));
      }
    }
    return after;
  }

  const TVelornDataArr& entries_;
  TFileIdentities identities_;
  // This vector and the three after it run parallel to entries_, one element per entry.
  std::vector<size_t> sourceWriter_;
  std::vector<size_t> targetWriter_;
  std::vector<std::string> sourcesToLoad_;
  std::vector<TLoadResult> loads_;
  TCheckReport report_;
};

/// The entries of a list file, or of a text description when the file is not a list.
bool ReadEntries(const std::string& path, TVelornDataArr& entries) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << messages::ListNotePrefix << imaging::FormatText(messages::CannotReadFile, {path}) << '\n';
    return false;
  }
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // With a start position of 0, rfind tests the prefix alone and does not search the rest of the
  // file.
  if (bytes.rfind("VELN", 0) == 0) {
    try {
      entries = ReadListFile(path);
      return true;
    } catch (const EListFileError& error) {
      std::cerr << messages::ListNotePrefix << error.Message() << '\n';
      return false;
    }
  }
  const TParsedList parsed = ParseListText(bytes);
  // All faults of the text are printed before it is turned down, and entries is assigned only when
  // there are none.
  for (const TTextError& error : parsed.Errors)
    std::cerr << imaging::FormatText(messages::TextFault, {path, error.Line, error.Message}) << '\n';
  if (!parsed.Errors.empty()) return false;
  entries = parsed.Entries;
  return true;
}

}  // namespace

TCheckReport CheckEntries(const TVelornDataArr& entries, uint32_t jobs) {
  TChecker checker(entries, std::max<uint32_t>(jobs, 1));
  return checker.Run();
}

// Returns 1 when the list cannot be read or some entry would not convert, otherwise 0, which makes
// it usable as an exit code.
int CheckListFile(const std::string& path, uint32_t jobs) {
  TVelornDataArr entries;
  if (!ReadEntries(path, entries)) return 1;
  const TCheckReport report = CheckEntries(entries, jobs);
  for (const TCheckFinding& finding : report.Findings)
    std::cout << imaging::FormatText(messages::CheckFinding, {finding.Entry, finding.Text}) << '\n';
  // Indexed by the verdict's numeric value, so a fifth verdict would need a larger array and a
  // change to the totals.
  size_t counts[4] = {};
  for (const TCheckVerdict verdict : report.Verdicts) ++counts[static_cast<int>(verdict)];
  std::cout << imaging::FormatText(entries.size() == 1 ? messages::CheckTotals : messages::CheckTotalsPlural,
                                   {entries.size(), counts[0], counts[1], counts[2], counts[3]})
            << '\n';
  // Only verdicts count here: a finding that leaves its entry's verdict alone, such as a wrong
  // mask size, does not change the result.
  return counts[1] + counts[2] + counts[3] > 0 ? 1 : 0;
}

}  // namespace velorn::listmaker
