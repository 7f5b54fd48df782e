// The messages between the tool and its worker processes: a task names one entry and how
// to run it, a result says what the entry did. Both travel over pipes.
#pragma once

#include <cstdint>
#include <string>

#include "BatchReport.h"
#include "EntryConversion.h"
#include "RecoveryList.h"
#include "StickySettings.h"

namespace velorn {

/// One entry for a worker to convert.
struct TWorkerTask {
  /// The entry's index in the list, handed back in its result.
  uint32_t Index = 0;
  TVelornEntry Entry{};
  /// The DDS save settings the entry is to see.
  TStickySettings Settings;
  /// Under --report: the rows that get thumbnails.
  TThumbnailBar Bar;
};

/// How an entry ended in a worker.
enum class TWorkerStatus : uint8_t {
  /// The entry returned false: missing source, a source or target the library refused.
  NotConverted = 0,
  /// The target was written under the task's save name.
  Converted = 1,
  /// An error escaped the entry.
  Failed = 2,
  /// The target can be written only in place, which only the parent may do in list order;
  /// nothing the entry did stays.
  Redo = 3,
};

/// What a worker reports back for one task: how the entry ended and what it did, its lines,
/// notes, mask state, settings left, temporary target and report row (its file names and
/// error stay in the worker).
struct TWorkerResult {
  uint32_t Index = 0;
  TWorkerStatus Status = TWorkerStatus::Failed;
  TEntryOutcome Outcome;
};

/// Writes a task to descriptor; false when the other end is gone.
bool SendTask(int descriptor, const TWorkerTask& task);
/// Reads a task; false at the end of the stream or on a malformed message.
bool ReceiveTask(int descriptor, TWorkerTask& task);

/// Writes a result to descriptor; false when the other end is gone.
bool SendResult(int descriptor, const TWorkerResult& result);
/// Reads a result; false at the end of the stream or on a malformed message.
bool ReceiveResult(int descriptor, TWorkerResult& result);

}  // namespace velorn
