// The main of the fuzz targets where libFuzzer is not linked in: runs every file of the
// corpus directories (and every single file) named on the command line through the target
// once, in name order. Arguments that start with "-" are libFuzzer's flags and are skipped,
// so one command line replays a corpus with either build.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The inputs an argument names, sorted; empty with a message when it names nothing.
std::vector<fs::path> InputsOf(const fs::path& argument) {
  std::vector<fs::path> inputs;
  std::error_code error;
  if (fs::is_directory(argument, error)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(argument, error))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
  } else if (fs::is_regular_file(argument, error)) {
    inputs.push_back(argument);
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  size_t replayed = 0;
  double slowest = 0;
  fs::path slowestInput;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with("-")) continue;
    if (!fs::exists(argument)) {
      std::fprintf(stderr, "No such corpus: %s\n", argument.c_str());
      return 2;
    }
    for (const fs::path& input : InputsOf(argument)) {
      const std::vector<uint8_t> bytes = ReadFile(input);
      const auto start = std::chrono::steady_clock::now();
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds > slowest) {
        slowest = seconds;
        slowestInput = input;
      }
      ++replayed;
    }
  }
  std::printf("Replayed %zu inputs; slowest %.3f s (%s)\n", replayed, slowest, slowestInput.string().c_str());
  return 0;
}
