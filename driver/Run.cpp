// The run of the tool inside its one error handler, and the run report's fixed lines.
#include "Run.h"

#include <cstddef>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "CommandLine.h"
#include "DriverState.h"
#include "EntryConversion.h"
#include "HeapRelease.h"
#include "ParallelRun.h"
#include "Imaging.h"
#include "ImagingErrors.h"
#include "RecoveryList.h"
#include "RunSignals.h"
#include "Version.h"
#include "WorkerProcess.h"

namespace velorn {

namespace {

constexpr const char* Banner = "VelornTool " VELORNTOOL_VERSION;
constexpr const char* Separator = "-----------------------------------------";
constexpr const char* GettingSettingsMessage = "Getting settings...";
constexpr const char* ConvertingDoneMessage = "Converting done!";
constexpr const char* FilesConvertedPrefix = "Files converted: ";

/// Library start-up, then banner, command line, list, entries and totals; returns early
/// where the run ends without an error.
void RunSteps(int argc, char** argv) {
  imaging::InitImaging();
  std::cout << Banner << '\n' << Separator << '\n' << GettingSettingsMessage << '\n';
  if (!ParseSettings(argc, argv)) return;
  if (!LoadRecoveryList()) return;
  // A report read while the run goes on, or left by a run that was killed, holds every
  // entry finished so far.
  std::cout.flush();
  if (Driver.Jobs > 0) {
    RunEntriesInParallel(Driver.Jobs);
  } else {
    for (size_t i = 0; i < Driver.Entries.size(); ++i) {
      if (ConvertEntry(i)) ++Driver.Converted;
      std::cout.flush();
      ReleaseFreeHeap();
    }
  }
  std::cout << Separator << '\n'
            << ConvertingDoneMessage << '\n'
            << FilesConvertedPrefix << Driver.Converted << '/' << Driver.ListHeader.Count << '\n';
}

/// The one-line report of an error that ended the run. Any error at all is named here;
/// the library gives the class name and message of the platform's errors too.
void ReportError(const std::exception_ptr& error) {
  std::cout << imaging::ErrorClassNameOf(error) << ": " << imaging::ErrorMessageOf(error) << '\n';
  std::cout.flush();
}

}  // namespace

int RunTool(int argc, char** argv) {
  InstallRunSignals();
  if (argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == WorkerArgument) return RunWorker();
  Driver = TDriverState{};
  try {
    RunSteps(argc, argv);
  } catch (...) {
    ReportError(std::current_exception());
  }
  // The driver's list and buffers go first, then the library shuts down.
  Driver = TDriverState{};
  try {
    imaging::FreeImaging();
  } catch (...) {
    ReportError(std::current_exception());
  }
  std::cout.flush();
  return 0;
}

}  // namespace velorn
