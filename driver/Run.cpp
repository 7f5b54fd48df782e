// The run of the tool inside its one error handler, and the run report's fixed lines.
#include "Run.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "BatchReport.h"
#include "CommandLine.h"
#include "ContactSheet.h"
#include "DriverState.h"
#include "EntryConversion.h"
#include "HeapRelease.h"
#include "ParallelRun.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingErrors.h>
#include "Diagnostics.h"
#include "RecoveryList.h"
#include "Usage.h"
#include "RunSignals.h"
#include "StickySettings.h"
#include "TextureOptions.h"
#include "Version.h"
#include "WorkerProcess.h"
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace velorn {

namespace {

constexpr std::string_view Version = VELORNTOOL_VERSION;

// Exit codes under --exit-status; without it a run always ends with 0.
constexpr int ExitSuccess = 0;
constexpr int ExitSomeEntriesFailed = 1;
constexpr int ExitRunFailed = 2;
// --view is a command of its own: 1 when the file could not be shown.
constexpr int ExitViewFailed = 1;

/// How the steps of a run ended, for the exit status.
enum class TRunEnd : uint8_t { Finished, CommandLineRefused, ListRefused, Informed };

/// Library start-up, then banner, command line, list, entries and totals; returns early
/// where the run ends without an error.
TRunEnd RunSteps(int argc, char** argv) {
  imaging::InitImaging();
  ParseRunOptions(argc, argv);
  if (Driver.ShowHelp) {
    PrintUsage(std::cout);
    return TRunEnd::Informed;
  }
  if (Driver.ShowVersion) {
    std::cout << messages::BannerPrefix << Version << '\n';
    return TRunEnd::Informed;
  }
  if (!Driver.ViewFile.empty()) {
    ViewImageFile(Driver.ViewFile, Driver.ViewOutput);
    return TRunEnd::Informed;
  }
  SetDiagnosticsSink(Driver.Quiet ? nullptr : &std::cerr);
  SetSignalExitStatus(Driver.ExitStatus);
  std::cout << messages::BannerPrefix << Version << '\n' << messages::Separator << '\n' << messages::GettingSettings << '\n';
  ApplyTextureOptions(Driver.TextureArguments);
  if (!ParseSettings(argc, argv)) {
    DiagnoseNoList(argc, argv);
    return TRunEnd::CommandLineRefused;
  }
  DiagnoseArguments(argc, argv);
  if (!LoadRecoveryList()) return TRunEnd::ListRefused;
  if (!Driver.ReportFolder.empty()) StartBatchReport(Driver.ReportFolder);
  // A report read while the run goes on, or left by a run that was killed, holds every
  // entry finished so far.
  std::cout.flush();
  if (Driver.Jobs > 0) {
    RunEntriesInParallel(Driver.Jobs);
  } else {
    TConversionOptions options;
    options.KeepGoing = Driver.KeepGoing;
    options.Settings = TStickySettings::Read();
    for (size_t i = 0; i < Driver.Entries.size(); ++i) {
      options.Index = i;
      const TEntryOutcome outcome = ConvertEntry(Driver.Entries[i], options);
      FinishEntry(outcome, Driver.DeleteSources, Driver.Totals);
      options.Settings = outcome.SettingsLeft;
      ReleaseFreeHeap();
    }
  }
  std::cout << messages::Separator << '\n'
            << messages::ConvertingDone << '\n'
            << messages::FilesConvertedPrefix << Driver.Totals.Converted << '/' << Driver.ListHeader.Count << '\n';
  return TRunEnd::Finished;
}

/// The one-line report of an error that ended the run. Any error at all is named here;
/// the library gives the class name and message of the platform's errors too.
void ReportError(const std::exception_ptr& error) {
  std::cout << imaging::ErrorClassNameOf(error) << messages::ErrorClassJoiner << imaging::ErrorMessageOf(error) << '\n';
  std::cout.flush();
}

/// After a run that wrote any note: what became of its entries, in one line. The entry an
/// error ended the run in counts as refused.
void PrintSummary(bool endedByError) {
  const uint32_t count = static_cast<uint32_t>(Driver.Entries.size());
  uint32_t refused = Driver.Totals.Refused;
  uint32_t reached = Driver.Totals.Started;
  if (endedByError && reached < count) {
    ++refused;
    ++reached;
  }
  Diagnose(imaging::FormatText(messages::RunSummary,
                               {Driver.Totals.Converted, refused, Driver.Totals.Skipped, count - reached}));
}

int ExitCode(TRunEnd end, bool endedByError) {
  if (!Driver.ViewFile.empty() && !Driver.ShowHelp && !Driver.ShowVersion)
    return endedByError ? ExitViewFailed : ExitSuccess;
  if (end == TRunEnd::Informed) return ExitSuccess;
  if (!Driver.ExitStatus) return ExitSuccess;
  if (endedByError || end != TRunEnd::Finished) return ExitRunFailed;
  return Driver.Totals.Refused + Driver.Totals.Skipped > 0 ? ExitSomeEntriesFailed : ExitSuccess;
}

}  // namespace

int RunTool(int argc, char** argv) {
  InstallRunSignals();
  if (argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == WorkerArgument) return RunWorker(argc, argv);
  Driver = TDriverState{};
  TRunEnd end = TRunEnd::Finished;
  bool endedByError = false;
  std::exception_ptr runError;
  try {
    end = RunSteps(argc, argv);
  } catch (...) {
    runError = std::current_exception();
    ReportError(runError);
    endedByError = true;
  }
  // The report holds what the run did, also when an error ended it.
  try {
    FinishBatchReport(runError);
  } catch (...) {
    ReportError(std::current_exception());
    endedByError = true;
  }
  if (AnyDiagnostics() && Driver.ListLoaded) PrintSummary(endedByError);
  const int code = ExitCode(end, endedByError);
  // The driver's list and buffers go first, then the library shuts down.
  Driver = TDriverState{};
  try {
    imaging::FreeImaging();
  } catch (...) {
    ReportError(std::current_exception());
  }
  std::cout.flush();
  return code;
}

}  // namespace velorn
