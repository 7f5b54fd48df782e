// The signals of a run: SIGINT, SIGTERM and SIGHUP remove the run's temporary files and end
// its workers before the process ends with the signal's usual status; SIGXFSZ is ignored,
// so a write past the file-size limit fails as a write error with its own line.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace velorn {

/// Installs the handlers and ignores SIGXFSZ. Called once at start-up, by the tool and by
/// each worker.
void InstallRunSignals();

/// With on set, a signal ends the process with the exit code 128 + its number (130 for
/// SIGINT, 143 for SIGTERM) instead of by the signal itself.
void SetSignalExitStatus(bool on);

/// Marks a file for removal when a signal ends the process. Returns a slot for
/// UnregisterTemporaryFile; NoTemporarySlot when every slot is taken (the file then stays
/// the caller's alone, and a later run removes it once this process is gone).
size_t RegisterTemporaryFile(const std::string& name);
/// The file was renamed into place or removed: a signal leaves it alone.
void UnregisterTemporaryFile(size_t slot);
inline constexpr size_t NoTemporarySlot = ~size_t(0);

/// A worker process the handler passes the signal on to, and waits for, so that the
/// worker's own temporary files are gone when the tool has ended.
void RegisterWorkerProcess(pid_t pid);
void UnregisterWorkerProcess(pid_t pid);

}  // namespace velorn
