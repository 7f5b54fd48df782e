// The signal handler and the tables it reads. The handler may interrupt the run anywhere,
// so it touches only lock-free atomics and calls only async-signal-safe functions (unlink,
// kill, waitpid, sigaction, raise); the tables are fixed arrays, never reallocated.
#include "RunSignals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <vector>

namespace velorn {

namespace {

// A parent holds the finished targets of up to eight entries per worker (at most 1024
// workers) besides its own; a worker holds two.
constexpr size_t MaxTemporaryFiles = 16384;
constexpr size_t MaxWorkerProcesses = 1024;

std::array<std::atomic<char*>, MaxTemporaryFiles> TemporaryFiles{};
std::array<std::atomic<pid_t>, MaxWorkerProcesses> WorkerProcesses{};
static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads these tables");

/// Free slots of TemporaryFiles; touched only outside the handler.
std::vector<size_t>& FreeSlots() {
  static std::vector<size_t> slots = [] {
    std::vector<size_t> all(MaxTemporaryFiles);
    for (size_t i = 0; i < all.size(); ++i) all[i] = all.size() - 1 - i;
    return all;
  }();
  return slots;
}

constexpr std::array<int, 3> EndingSignals{SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t ExitWithStatus = 0;

void EndRun(int signalNumber) {
  for (std::atomic<pid_t>& worker : WorkerProcesses) {
    const pid_t pid = worker.load(std::memory_order_relaxed);
    if (pid > 0) ::kill(pid, signalNumber);
  }
  for (std::atomic<char*>& file : TemporaryFiles) {
    const char* name = file.load(std::memory_order_relaxed);
    if (name != nullptr) ::unlink(name);
  }
  for (std::atomic<pid_t>& worker : WorkerProcesses) {
    const pid_t pid = worker.load(std::memory_order_relaxed);
    if (pid > 0) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  if (ExitWithStatus != 0) ::_exit(128 + signalNumber);
  // The signal's own default action ends the process, so the caller sees the usual status.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signalNumber, &fallback, nullptr);
  ::raise(signalNumber);
}

}  // namespace

void InstallRunSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);

  struct sigaction handler {};
  handler.sa_handler = EndRun;
  ::sigemptyset(&handler.sa_mask);
  for (int other : EndingSignals) ::sigaddset(&handler.sa_mask, other);
  for (int signalNumber : EndingSignals) {
    struct sigaction previous {};
    ::sigaction(signalNumber, nullptr, &previous);
    // A signal the caller ignores (nohup) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signalNumber, &handler, nullptr);
  }
}

void SetSignalExitStatus(bool on) { ExitWithStatus = on ? 1 : 0; }

size_t RegisterTemporaryFile(const std::string& name) {
  std::vector<size_t>& free = FreeSlots();
  if (free.empty()) return NoTemporarySlot;
  const size_t slot = free.back();
  free.pop_back();
  char* copy = new char[name.size() + 1];
  std::memcpy(copy, name.c_str(), name.size() + 1);
  TemporaryFiles[slot].store(copy);
  return slot;
}

void UnregisterTemporaryFile(size_t slot) {
  if (slot >= MaxTemporaryFiles) return;
  char* name = TemporaryFiles[slot].exchange(nullptr);
  delete[] name;
  FreeSlots().push_back(slot);
}

void RegisterWorkerProcess(pid_t pid) {
  for (std::atomic<pid_t>& worker : WorkerProcesses) {
    pid_t empty = 0;
    if (worker.compare_exchange_strong(empty, pid)) return;
  }
}

void UnregisterWorkerProcess(pid_t pid) {
  for (std::atomic<pid_t>& worker : WorkerProcesses) {
    pid_t expected = pid;
    if (worker.compare_exchange_strong(expected, 0)) return;
  }
}

}  // namespace velorn
