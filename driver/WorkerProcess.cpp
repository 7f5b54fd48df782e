// The worker loop: a full instance of the library in its own process, converting one entry
// per task and sending its outcome back instead of finishing it.
#include "WorkerProcess.h"

#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <string_view>

#include "BatchReport.h"
#include "TextureOptions.h"
#include "Diagnostics.h"
#include "DriverState.h"
#include "EntryConversion.h"
#include "HeapRelease.h"
#include <imaging/Imaging.h>
#include "RunSignals.h"
#include "TargetFile.h"
#include "WorkerProtocol.h"

namespace velorn {

namespace {

/// The worker's status of an entry that ended so.
TWorkerStatus StatusOf(const TEntryOutcome& outcome) {
  if (outcome.Error != nullptr) return TWorkerStatus::Failed;
  if (outcome.NeedsParent) return TWorkerStatus::Redo;
  return outcome.Status == TEntryStatus::Converted ? TWorkerStatus::Converted : TWorkerStatus::NotConverted;
}

void Serve() {
  // The parent writes a converted entry's notes when it takes the entry over; an entry it
  // converts again writes its own.
  std::ostringstream notes;
  if (!Driver.Quiet) SetDiagnosticsSink(&notes);
  TWorkerTask task;
  TWorkerResult result;
  // The parent deletes sources and masks, and renames the targets into place, when it
  // takes each entry over in list order.
  TConversionOptions options;
  options.KeepGoing = Driver.KeepGoing;
  options.DeferTargets = true;
  // The temporary file of the last entry reported: the parent has it in hand only once it
  // has read the result, so until the next task a signal here removes it too.
  size_t reportedSlot = NoTemporarySlot;
  while (ReceiveTask(0, task)) {
    UnregisterTemporaryFile(reportedSlot);
    reportedSlot = NoTemporarySlot;
    result.Index = task.Index;
    options.Index = task.Index;
    options.Settings = task.Settings;
    SetThumbnailBar(task.Bar);
    try {
      result.Outcome = ConvertEntry(task.Entry, options);
      result.Status = StatusOf(result.Outcome);
    } catch (...) {
      result.Outcome = TEntryOutcome{};
      result.Status = TWorkerStatus::Failed;
    }
    if (result.Status != TWorkerStatus::Converted) result.Outcome.Pending = {};
    const std::string& temporary = result.Outcome.Pending.Temporary;
    if (!temporary.empty()) reportedSlot = RegisterTemporaryFile(temporary);
    result.Outcome.Notes = notes.str();
    notes.str(std::string());
    ReleaseFreeHeap();
    if (!SendResult(WorkerResultDescriptor, result)) {
      // Nobody will take the file over.
      if (!temporary.empty()) ::unlink(temporary.c_str());
      return;
    }
    if (result.Status == TWorkerStatus::Failed) return;
  }
}

}  // namespace

int RunWorker(int argc, char** argv) {
  Driver = TDriverState{};
  for (int k = 2; k < argc; ++k) {
    if (std::string_view(argv[k]) == WorkerKeepGoingArgument) Driver.KeepGoing = true;
    if (std::string_view(argv[k]) == WorkerQuietArgument) Driver.Quiet = true;
    if (std::string_view(argv[k]) == WorkerReportArgument && k + 1 < argc) SetReportFolder(argv[++k]);
    if (std::string_view(argv[k]) == WorkerTextureArgument) {
      Driver.TextureArguments.assign(argv + k + 1, argv + argc);
      break;
    }
  }
  if (Driver.Quiet) SetDiagnosticsSink(nullptr);
  // The names of the temporary files carry the run's process, which outlives its workers.
  SetRunProcessId(::getppid());
  // A parent that went away shows as a failed write of a result.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    imaging::InitImaging();
    ApplyTextureOptions(Driver.TextureArguments);
    Serve();
    Driver = TDriverState{};
    imaging::FreeImaging();
  } catch (...) {
    // A worker's own failure shows to the parent as a missing result; the parent then
    // converts the entry itself.
    return 1;
  }
  return 0;
}

}  // namespace velorn
