// The byte layout of tasks and results: fixed fields in host order (both ends are the same
// executable on the same machine), then a length-prefixed text whose length is bounded
// before anything is allocated for it.
#include "WorkerProtocol.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace velorn {

namespace {

// Far beyond a path or the few lines one entry prints; a longer length means the stream
// is not one of ours.
constexpr uint32_t MaxTextLength = 1u << 20;

bool WriteAll(int descriptor, const char* data, size_t count) {
  while (count > 0) {
    const ssize_t done = ::write(descriptor, data, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    count -= static_cast<size_t>(done);
  }
  return true;
}

bool ReadAll(int descriptor, void* buffer, size_t count) {
  auto* target = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t done = ::read(descriptor, target, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) return false;
    target += done;
    count -= static_cast<size_t>(done);
  }
  return true;
}

template <typename T>
void Append(std::string& message, const T& value) {
  message.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void AppendText(std::string& message, const std::string& text) {
  Append(message, static_cast<uint32_t>(text.size()));
  message += text;
}

bool ReadText(int descriptor, std::string& text) {
  uint32_t length = 0;
  if (!ReadAll(descriptor, &length, sizeof length) || length > MaxTextLength) return false;
  text.resize(length);
  return ReadAll(descriptor, text.data(), length);
}

}  // namespace

bool SendTask(int descriptor, const TWorkerTask& task) {
  std::string message;
  Append(message, task.Index);
  Append(message, task.Entry);
  Append(message, task.Settings);
  Append(message, task.Bar);
  return WriteAll(descriptor, message.data(), message.size());
}

bool ReceiveTask(int descriptor, TWorkerTask& task) {
  return ReadAll(descriptor, &task.Index, sizeof task.Index) &&
         ReadAll(descriptor, &task.Entry, sizeof task.Entry) &&
         ReadAll(descriptor, &task.Settings, sizeof task.Settings) && ReadAll(descriptor, &task.Bar, sizeof task.Bar);
}

bool SendResult(int descriptor, const TWorkerResult& result) {
  const TEntryOutcome& outcome = result.Outcome;
  if (outcome.Lines.size() > MaxTextLength || outcome.Notes.size() > MaxTextLength ||
      outcome.Pending.Temporary.size() > MaxTextLength || outcome.Pending.Final.size() > MaxTextLength ||
      outcome.ReportRow.size() > MaxTextLength) {
    return false;
  }
  std::string message;
  Append(message, result.Index);
  Append(message, static_cast<uint8_t>(result.Status));
  Append(message, static_cast<uint8_t>(outcome.MaskLoaded ? 1 : 0));
  Append(message, outcome.SettingsLeft);
  AppendText(message, outcome.Lines);
  AppendText(message, outcome.Notes);
  AppendText(message, outcome.Pending.Temporary);
  AppendText(message, outcome.Pending.Final);
  AppendText(message, outcome.ReportRow);
  return WriteAll(descriptor, message.data(), message.size());
}

bool ReceiveResult(int descriptor, TWorkerResult& result) {
  uint8_t status = 0;
  uint8_t maskLoaded = 0;
  TEntryOutcome& outcome = result.Outcome;
  if (!ReadAll(descriptor, &result.Index, sizeof result.Index) || !ReadAll(descriptor, &status, 1) ||
      !ReadAll(descriptor, &maskLoaded, 1) ||
      !ReadAll(descriptor, &outcome.SettingsLeft, sizeof outcome.SettingsLeft) ||
      !ReadText(descriptor, outcome.Lines) || !ReadText(descriptor, outcome.Notes) ||
      !ReadText(descriptor, outcome.Pending.Temporary) || !ReadText(descriptor, outcome.Pending.Final) ||
      !ReadText(descriptor, outcome.ReportRow)) {
    return false;
  }
  if (status > static_cast<uint8_t>(TWorkerStatus::Redo)) return false;
  result.Status = static_cast<TWorkerStatus>(status);
  outcome.MaskLoaded = maskLoaded != 0;
  // What the worker's status says of the entry; its files are found again when the entry
  // is taken over.
  outcome.Status = result.Status == TWorkerStatus::Converted ? TEntryStatus::Converted : TEntryStatus::Refused;
  return true;
}

}  // namespace velorn
