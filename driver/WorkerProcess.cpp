// The worker loop: a full instance of the library in its own process, converting one entry
// per task with its report lines captured instead of printed.
#include "WorkerProcess.h"

#include <iostream>
#include <sstream>

#include "DriverState.h"
#include "EntryConversion.h"
#include "HeapRelease.h"
#include "Imaging.h"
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
  TWorkerTask task;
  TWorkerResult result;
  while (ReceiveTask(0, task)) {
    Driver.Entries.assign(1, task.Entry);
    // The parent deletes sources and masks when it puts the target in place.
    Driver.DeleteSources = false;
    Driver.SaveNameOverride = task.SaveName;
    result.Index = task.Index;
    try {
      task.Settings.Apply();
      result.Status = ConvertEntry(0) ? TWorkerStatus::Converted : TWorkerStatus::NotConverted;
    } catch (...) {
      result.Status = TWorkerStatus::Failed;
    }
    result.MaskLoaded = Driver.LastMaskLoaded;
    result.Settings = TStickySettings::Read();
    result.Output = output.Take();
    ReleaseFreeHeap();
    if (!SendResult(WorkerResultDescriptor, result) || result.Status == TWorkerStatus::Failed) return;
  }
}

}  // namespace

int RunWorker() {
  Driver = TDriverState{};
  try {
    imaging::InitImaging();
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
