// Throughput of the file back-end for the small pieces formats read and write: single
// bytes, short records and whole rows, over a 4 MiB file.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <imaging/ImagingIO.h>

namespace {

// Moves the same 4 MiB in pieces of 1, 16 or 4096 bytes, so the gap between the cases shows what
// each call to the back-end costs. Opening and closing are inside the timed loop, and so is any
// work done at close. The read case must call Fill before its first open; the write case creates
// the file itself.
constexpr int32_t FileBytes = 4 * 1024 * 1024;

// A scratch directory for one benchmark case, removed with it.
class TScratchFile {
 public:
  TScratchFile() {
    static std::atomic<int> counter{0};
    // The process id keeps parallel runs apart, the counter keeps cases within one process apart.
    directory_ = std::filesystem::temp_directory_path() /
                 ("imaging-io-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(directory_);
    path_ = (directory_ / "data.bin").string();
  }
  ~TScratchFile() {
    // With an error code, remove_all reports filesystem errors there and does not throw them out
    // of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  [[nodiscard]] const char* Path() const { return path_.c_str(); }

  void Fill() const {
    std::vector<char> bytes(FileBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a reader opens it.
    std::ofstream(path_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path directory_;
  std::string path_;
};

void BM_FileRead(benchmark::State& state) {
  imaging::InitIOBackends();
  const imaging::TIORoutines& io = imaging::FileBackend;
  const auto piece = static_cast<int32_t>(state.range(0));
  TScratchFile file;
  file.Fill();
  std::vector<char> buffer(static_cast<size_t>(piece));
  for (auto _ : state) {
    imaging::TIOHandle handle = io.OpenForReading(file.Path());
    // A result of 0 ends the loop: pieces of 16 bytes take 262144 reads with data and one more
    // without.
    int64_t total = 0;
    while (const int32_t moved = io.Read(handle, buffer.data(), piece)) total += moved;
    io.Close(handle);
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(buffer.data());
  }
  // This takes the total over all iterations, not the bytes of one.
  state.SetBytesProcessed(state.iterations() * FileBytes);
}

void BM_FileWrite(benchmark::State& state) {
  imaging::InitIOBackends();
  const imaging::TIORoutines& io = imaging::FileBackend;
  const auto piece = static_cast<int32_t>(state.range(0));
  TScratchFile file;
  const std::vector<char> buffer(static_cast<size_t>(piece), 'x');
  for (auto _ : state) {
    imaging::TIOHandle handle = io.OpenForWriting(file.Path());
    // 4 MiB is a multiple of each registered piece, so exactly FileBytes are written; at 4096 that
    // is 1024 calls.
    for (int32_t written = 0; written < FileBytes; written += piece) io.Write(handle, buffer.data(), piece);
    io.Close(handle);
  }
  state.SetBytesProcessed(state.iterations() * FileBytes);
}

BENCHMARK(BM_FileRead)->Arg(1)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileWrite)->Arg(1)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
