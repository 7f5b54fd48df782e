// Fuzz target of the driver's recovery list loader: each input is written to a file that
// LoadRecoveryList reads as the list named after -vln.
#include <iostream>
#include <streambuf>

#include "DriverState.h"
#include "FuzzSupport.h"
#include <imaging/ImagingErrors.h>
#include "RecoveryList.h"

namespace {

// Swallows the success line the loader prints for every list it reads whole, and gives
// standard output its own buffer back before the process flushes it at exit.
class TSilencedOutput {
 public:
  TSilencedOutput() : saved_(std::cout.rdbuf(&null_)) {}
  ~TSilencedOutput() { std::cout.rdbuf(saved_); }
  TSilencedOutput(const TSilencedOutput&) = delete;
  TSilencedOutput& operator=(const TSilencedOutput&) = delete;

 private:
  class TNullBuffer final : public std::streambuf {
   protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  };
  TNullBuffer null_;
  std::streambuf* saved_;
};

const velorn::fuzz::TInputFile& StartListFile() {
  static const TSilencedOutput silenced;
  velorn::fuzz::StartImaging();
  static const velorn::fuzz::TInputFile file("list.vln");
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const velorn::fuzz::TInputFile& file = StartListFile();
  file.Write(data, size);
  velorn::Driver = velorn::TDriverState{};
  velorn::Driver.ListFileName = file.Path();
  try {
    velorn::LoadRecoveryList();
  } catch (const imaging::EError&) {
  }
  velorn::Driver = velorn::TDriverState{};
  return 0;
}
