// The scan of the program arguments. Its bounds are part of the tool's behaviour: the
// last argument never starts a step, and after an accepted -vln only -d and -dvln are
// looked for at the position right behind the file name.
#include "CommandLine.h"

#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "DriverState.h"
#include "FileSystem.h"

namespace velorn {

namespace {

constexpr const char* NeedsExistingFileMessage = "-f argument needs existing file !";

constexpr std::string_view ListOption = "-vln";
constexpr std::string_view DeleteSourcesOption = "-d";
constexpr std::string_view DeleteListOption = "-dvln";

/// The program arguments as arg[1..N]; a position past N reads as empty.
class TArguments {
 public:
  TArguments(int argc, char** argv) : argc_(argc), argv_(argv) {}

  /// N, the number of arguments after the program name.
  [[nodiscard]] int Count() const { return argc_ > 1 ? argc_ - 1 : 0; }

  [[nodiscard]] std::string At(int k) const {
    return k >= 1 && k <= Count() && argv_[k] != nullptr ? std::string(argv_[k]) : std::string();
  }

  /// The argument in lower case (ASCII letters only, so 8-bit names are left alone).
  [[nodiscard]] std::string OptionAt(int k) const {
    std::string text = At(k);
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

 private:
  int argc_;
  char** argv_;
};

}  // namespace

bool ParseSettings(int argc, char** argv) {
  const TArguments args(argc, argv);
  const int n = args.Count();
  bool accepted = false;
  int i = 1;
  while (i < n) {
    if (args.OptionAt(i) == ListOption) {
      std::string name = args.At(i + 1);
      if (!FileExists(name)) {
        std::cout << NeedsExistingFileMessage << '\n';
        return accepted;
      }
      Driver.ListFileName = std::move(name);
      accepted = true;
      i += 2;
    }
    // These look at the same position as the -vln test did, which after an accepted
    // -vln is the argument right behind its file name.
    if (args.OptionAt(i) == DeleteSourcesOption) Driver.DeleteSources = true;
    if (args.OptionAt(i) == DeleteListOption) Driver.DeleteList = true;
    ++i;
  }
  return accepted;
}

}  // namespace velorn
