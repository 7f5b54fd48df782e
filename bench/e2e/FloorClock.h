// Wall and CPU seconds summed over the timed steps of one floor.
#pragma once

#include <chrono>
#include <ctime>

namespace floors {

/// Adds the time between Start and Stop to its totals; the program runs on one thread, so
/// the process CPU clock is that thread's.
class TFloorClock {
 public:
  void Start() {
    wallStart_ = std::chrono::steady_clock::now();
    cpuStart_ = CpuSeconds();
  }
  void Stop() {
    Cpu += CpuSeconds() - cpuStart_;
    Wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
  }

  double Wall = 0;
  double Cpu = 0;

 private:
  static double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
  }

  std::chrono::steady_clock::time_point wallStart_;
  double cpuStart_ = 0;
};

}  // namespace floors
