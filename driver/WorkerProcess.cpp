// The worker loop: a full instance of the library in its own process, converting one entry
// per task with its report lines captured instead of printed.
#include "WorkerProcess.h"

#include <signal.h>
#include <unistd.h>

#include <iostream>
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

/// Standard output sent into a buffer for the worker's life, put back on every path.
class TCapturedOutput {
 public:
  TCapturedOutput() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~TCapturedOutput() { std::cout.rdbuf(previous_); }
  TCapturedOutput(const TCapturedOutput&) = delete;
  TCapturedOutput& operator=(const TCapturedOutput&) = delete;

  /// What was printed since the last call.
  std::string Take() {
    std::string text = buffer_.str();
    buffer_.str(std::string());
    buffer_.clear();
    return text;
  }

 private:
  std::ostringstream buffer_;
  std::streambuf* previous_;
};

void Serve() {
  TCapturedOutput output;
  // The parent writes a converted entry's notes when it takes the entry over; an entry it
  // converts again writes its own.
  std::ostringstream notes;
  if (!Driver.Quiet) SetDiagnosticsSink(&notes);
  TWorkerTask task;
  TWorkerResult result;
  // The parent deletes sources and masks, and renames the targets into place, when it
  // takes each entry over in list order.
  Driver.DeleteSources = false;
  Driver.DeferTargets = true;
  // The temporary file of the last entry reported: the parent has it in hand only once it
  // has read the result, so until the next task a signal here removes it too.
  size_t reportedSlot = NoTemporarySlot;
  while (ReceiveTask(0, task)) {
    UnregisterTemporaryFile(reportedSlot);
    reportedSlot = NoTemporarySlot;
    Driver.Entries.assign(1, task.Entry);
    SetEntryIndexOffset(task.Index);
    result.Index = task.Index;
    try {
      task.Settings.Apply();
      SetThumbnailBar(task.Bar);
      const bool converted = ConvertEntry(0);
      result.Status = Driver.NeedsParent ? TWorkerStatus::Redo
                      : converted        ? TWorkerStatus::Converted
                                         : TWorkerStatus::NotConverted;
    } catch (...) {
      result.Status = TWorkerStatus::Failed;
    }
    result.Pending = result.Status == TWorkerStatus::Converted ? Driver.PendingTarget : TPendingTarget{};
    if (!result.Pending.Temporary.empty()) reportedSlot = RegisterTemporaryFile(result.Pending.Temporary);
    result.MaskLoaded = Driver.LastMaskLoaded;
    result.Settings = TStickySettings::Read();
    result.Report = TakeEntryRow();
    result.Output = output.Take();
    result.Diagnostics = notes.str();
    notes.str(std::string());
    ReleaseFreeHeap();
    if (!SendResult(WorkerResultDescriptor, result)) {
      // Nobody will take the file over.
      if (!result.Pending.Temporary.empty()) ::unlink(result.Pending.Temporary.c_str());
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
