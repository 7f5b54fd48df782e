// The scan of the program arguments, and of -j for the number of workers. The scan's bounds
// are part of the tool's behaviour: the last argument never starts a step, and after an
// accepted -vln only -d and -dvln are looked for at the position right behind the file name.
#include "CommandLine.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "Diagnostics.h"
#include "DriverState.h"
#include "FileSystem.h"
#include "TextureOptions.h"
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace velorn {

namespace {


constexpr std::string_view ListOption = "-vln";
constexpr std::string_view DeleteSourcesOption = "-d";
constexpr std::string_view DeleteListOption = "-dvln";
constexpr std::string_view JobsOption = "-j";
constexpr std::string_view ReportOption = "--report";
constexpr std::string_view ViewOption = "--view";

// More workers than this gain nothing on any machine the tool runs on.
constexpr uint32_t MaxJobs = 1024;

/// The program arguments as arg[1..N]; a position past N reads as empty.
class TArguments {
 public:
  TArguments(int argc, char** argv) : argc_(argc), argv_(argv) {}

  /// N, the number of arguments after the program name.
  [[nodiscard]] int Count() const { return argc_ > 1 ? argc_ - 1 : 0; }

  [[nodiscard]] std::string At(int k) const {
    return k >= 1 && k <= Count() && argv_[k] != nullptr ? std::string(argv_[k]) : std::string();
  }

  /// The argument in lower case (ASCII letters only, so 8-bit names are left alone).
  [[nodiscard]] std::string OptionAt(int k) const {
    std::string text = At(k);
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

 private:
  int argc_;
  char** argv_;
};

/// The number of workers a count argument asks for, or 0 when it is not a count.
uint32_t JobCount(const std::string& text) {
  if (text.empty() || text.size() > 9) return 0;
  uint32_t count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    count = count * 10 + static_cast<uint32_t>(c - '0');
  }
  return std::min(count, MaxJobs);
}

/// The options a run takes anywhere among the arguments, with their long spellings.
struct TRunFlag {
  std::string_view Short;
  std::string_view Long;
  bool TDriverState::*Field;
};

constexpr std::array<TRunFlag, 5> RunFlags{{
    {"-k", "--keep-going", &TDriverState::KeepGoing},
    {"", "--exit-status", &TDriverState::ExitStatus},
    {"-q", "--quiet", &TDriverState::Quiet},
    {"-h", "--help", &TDriverState::ShowHelp},
    {"", "--version", &TDriverState::ShowVersion},
}};

/// True when the argument at position k can be an option's value: present, and not
/// starting with '-' (./-name names such a file).
bool OptionValue(const TArguments& args, int k) {
  return k <= args.Count() && !args.At(k).empty() && args.At(k).front() != '-';
}

/// How many arguments after position k belong to the option there: the folder of
/// --report, the file of --view and the name of its sheet when one follows. A value never
/// starts with '-' (./-name names such a file), so an option is never taken for one.
int OptionValues(const TArguments& args, int k, const std::string& option) {
  const auto value = [&](int at) { return at <= args.Count() && !args.At(at).empty() && args.At(at).front() != '-'; };
  if (option == ReportOption) return value(k + 1) ? 1 : 0;
  if (option != ViewOption || !value(k + 1)) return 0;
  return value(k + 2) ? 2 : 1;
}

/// -j and the run's flags anywhere among the arguments, in a scan of their own so the
/// positions the list options are looked for at stay as they are. The argument behind
/// -vln is a file name. A count of 0, or none, means one worker per processor.
void ParseRunOptions(const TArguments& args) {
  for (int k = 1; k <= args.Count(); ++k) {
    const std::string option = args.OptionAt(k);
    if (option == ListOption) {
      ++k;
    } else if (option == JobsOption) {
      const std::string value = args.At(k + 1);
      const uint32_t count = JobCount(value);
      if (count > 0 || value == "0") ++k;
      Driver.Jobs = count > 0 ? count : ProcessorCount();
    } else if (TextureOptionValues(option) >= 0) {
      const bool hasValue = TextureOptionValues(option) > 0 && OptionValue(args, k + 1);
      Driver.TextureArguments.push_back(option);
      Driver.TextureArguments.push_back(hasValue ? args.OptionAt(k + 1) : std::string());
      if (hasValue) ++k;
    } else if (option == ReportOption || option == ViewOption) {
      const int values = OptionValues(args, k, option);
      if (option == ReportOption && values > 0) Driver.ReportFolder = args.At(k + 1);
      if (option == ViewOption && values > 0) {
        Driver.ViewFile = args.At(k + 1);
        Driver.ViewOutput = values > 1 ? args.At(k + 2) : std::string();
      }
      k += values;
    } else {
      for (const TRunFlag& flag : RunFlags) {
        if (option == flag.Long || (!flag.Short.empty() && option == flag.Short)) Driver.*flag.Field = true;
      }
    }
  }
}

/// Notes on the arguments the run does not act on; the run itself goes on as before.
void DiagnoseArguments(const TArguments& args) {
  bool deleteSourcesGiven = false;
  bool deleteListGiven = false;
  for (int k = 1; k <= args.Count(); ++k) {
    const std::string option = args.OptionAt(k);
    if (option == ListOption) {
      ++k;
      continue;
    }
    if (option == JobsOption) {
      const std::string value = args.At(k + 1);
      if (JobCount(value) > 0 || value == "0") {
        ++k;
      } else if (!value.empty() && value.front() != '-') {
        Diagnose(imaging::FormatText(messages::NotAJobCount, {Printable(value)}));
      }
      continue;
    }
    if (TextureOptionValues(option) >= 0) {
      if (TextureOptionValues(option) > 0 && OptionValue(args, k + 1)) ++k;
      continue;
    }
    if (option == ReportOption || option == ViewOption) {
      const int values = OptionValues(args, k, option);
      if (values == 0 && option == ReportOption)
        Diagnose(messages::ReportWithoutFolder);
      k += values;
      continue;
    }
    if (option == DeleteSourcesOption) {
      deleteSourcesGiven = true;
      continue;
    }
    if (option == DeleteListOption) {
      deleteListGiven = true;
      continue;
    }
    const bool known = std::any_of(RunFlags.begin(), RunFlags.end(), [&](const TRunFlag& flag) {
      return option == flag.Long || (!flag.Short.empty() && option == flag.Short);
    });
    if (!known) Diagnose(imaging::FormatText(messages::IgnoredArgument, {Printable(args.At(k))}));
  }
  if (deleteSourcesGiven && !Driver.DeleteSources)
    Diagnose(imaging::FormatText(messages::IgnoredTrailingOption, {DeleteSourcesOption}));
  if (deleteListGiven && !Driver.DeleteList)
    Diagnose(imaging::FormatText(messages::IgnoredTrailingOption, {DeleteListOption}));
}

}  // namespace

uint32_t ProcessorCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  unsigned count = 0;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    count = static_cast<unsigned>(CPU_COUNT(&allowed));
  }
  if (count == 0) count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : std::min<uint32_t>(count, MaxJobs);
}

void ParseRunOptions(int argc, char** argv) { ParseRunOptions(TArguments(argc, argv)); }

void DiagnoseNoList(int argc, char** argv) {
  const TArguments args(argc, argv);
  for (int k = 1; k <= args.Count(); ++k) {
    if (args.OptionAt(k) == ListOption && k < args.Count()) {
      if (!FileExists(args.At(k + 1))) {
        Diagnose(imaging::FormatText(messages::MissingList, {Printable(args.At(k + 1))}));
        return;
      }
      ++k;
    }
  }
  Diagnose(messages::NoList);
}

void DiagnoseArguments(int argc, char** argv) { DiagnoseArguments(TArguments(argc, argv)); }

bool ParseSettings(int argc, char** argv) {
  const TArguments args(argc, argv);
  ParseRunOptions(args);
  const int n = args.Count();
  bool accepted = false;
  int i = 1;
  while (i < n) {
    if (args.OptionAt(i) == ListOption) {
      std::string name = args.At(i + 1);
      if (!FileExists(name)) {
        std::cout << messages::NeedsExistingFile << '\n';
        return accepted;
      }
      Driver.ListFileName = std::move(name);
      accepted = true;
      i += 2;
    }
    // These look at the same position as the -vln test did, which after an accepted
    // -vln is the argument right behind its file name.
    if (args.OptionAt(i) == DeleteSourcesOption) Driver.DeleteSources = true;
    if (args.OptionAt(i) == DeleteListOption) Driver.DeleteList = true;
    ++i;
  }
  return accepted;
}

}  // namespace velorn
