// velorn_floors: measures, on one thread, what the end-to-end benchmark's jobs cannot go
// below: zlib's inflate of the corpus PNGs' IDAT data, libpng's and libjpeg's decodes of
// the corpus files next to the library's own readers, and zlib's deflate of the filtered
// rows of PNGs the tool wrote. Prints one tab-separated line per floor and round for
// run.sh (see README.md).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FloorClock.h"
#include "FloorOutput.h"
#include "FloorSteps.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingErrors.h>
#include "LibraryDecoders.h"

namespace {

using namespace floors;

// CorpusMain.cpp writes the manifest under the same literal, so the two constants must change
// together.
constexpr std::string_view ManifestName = "corpus.txt";
constexpr int MaxRounds = 1000;

int Usage() {
  std::fprintf(stderr,
               "Usage: velorn_floors [--rounds N] [--floors ID,ID...] [--deflate JOB=FOLDER]... CORPUS_FOLDER\n"
               "       velorn_floors --have-libpng (exit code 0 when built with libpng)\n"
               "Measures the floors on the textures CORPUS_FOLDER/%s names, N rounds (default 3):\n"
               "  inflate      zlib inflate of every NAME.PNG's IDAT data\n"
               "  libpng       libpng's decode of every NAME.PNG (when built with libpng)\n"
               "  png-reader   the library's load of every NAME.PNG\n"
               "  libjpeg      libjpeg's decode of every NAME.JPG\n"
               "  jpeg-reader  the library's load of every NAME.JPG\n"
               "  deflate:JOB  zlib deflate at level 5 of the filtered rows of every FOLDER/NAME.PNG\n"
               "Output, tab-separated: floor ID ROUND WALL_S CPU_S FILES IN_BYTES OUT_BYTES;\n"
               "check ID OTHER SAME FILES (outputs equal to OTHER's); skip ID REASON; fail ID REASON.\n",
               ManifestName.data());
  // Exit code 2 marks a bad command line, apart from the 1 of a failed run or of --have-libpng in
  // a build without it.
  return 2;
}

// Splits at commas and drops empty items, so "inflate,,libjpeg" gives two ids. An empty result
// means no filter to main, which then measures every floor.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> items;
  std::string item;
  std::istringstream stream{std::string(list)};
  while (std::getline(stream, item, ','))
    if (!item.empty()) items.push_back(item);
  return items;
}

bool Contains(const std::vector<std::string>& items, std::string_view item) {
  for (const std::string& entry : items)
    if (entry == item) return true;
  return false;
}

// Keeps the first word of each line, so "tex00 1024 1024" yields "tex00", and skips blank lines.
// The result has at least one name, since an empty list raises an error.
std::vector<std::string> ReadManifest(const std::string& folder) {
  std::ifstream manifest(folder + "/" + std::string(ManifestName));
  if (!manifest) throw imaging::EError("cannot read " + folder + "/" + std::string(ManifestName));
  std::vector<std::string> names;
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name;
    if (fields >> name) names.push_back(name);
  }
  if (names.empty()) throw imaging::EError(folder + "/" + std::string(ManifestName) + " names no texture");
  return names;
}

// One floor's results in a round; the check sums of round 1 compare outputs between floors.
struct TFloorRun {
  TFloorClock Clock;
  uint64_t InputBytes = 0;
  uint64_t OutputBytes = 0;
  // One CRC-32 per texture in manifest order, or empty when the sums were not asked for.
  std::vector<uLong> Sums;
};

uLong CheckSum(const TFloorOutput& output) {
  uLong sum = crc32(0, nullptr, 0);
  const uint8_t* data = output.Data();
  // crc32 takes 32-bit lengths.
  for (size_t left = output.Size(); left > 0;) {
    // Passes at most 1 GiB at a time and chains the running sum, so 2.5 GiB goes in as 1, 1 and
    // 0.5 GiB and gives the same value as a single pass.
    const auto part = static_cast<uInt>(left < (size_t(1) << 30) ? left : size_t(1) << 30);
    sum = crc32(sum, data, part);
    data += part;
    left -= part;
  }
  return sum;
}

// Runs one floor over every texture, adding up time and bytes. The first file that fails ends the
// floor with an error naming that file, and the partial totals are dropped with it.
TFloorRun MeasureFloor(const TFloorPlan& plan, const std::vector<std::string>& names, bool keepSums) {
  TFloorRun run;
  TFloorStep step;
  TFloorOutput output;
  for (const std::string& name : names) {
    const std::string fileName = plan.Folder + "/" + name + "." + plan.Extension;
    try {
      // Must stay ahead of Start: it reads and parses the file and, for a deflate floor, also
      // inflates the rows to be compressed, none of which belongs in the measured time.
      step.Prepare(plan, fileName);
      run.Clock.Start();
      step.Run(plan, fileName, output);
      run.Clock.Stop();
    } catch (const imaging::EError& error) {
      throw imaging::EError(fileName + ": " + error.Message());
    }
    run.InputBytes += step.InputBytes();
    run.OutputBytes += output.Size();
    if (keepSums) run.Sums.push_back(CheckSum(output));
    // Frees the output while the clock is stopped. Left to the next Run, the release would happen
    // inside Allocate or Adopt and be timed.
    output.Clear();
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--have-libpng") return HaveLibpng() ? 0 : 1;
  int rounds = 3;
  std::vector<std::string> only;
  std::vector<std::pair<std::string, std::string>> deflateJobs;
  std::string corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--rounds" && hasValue) {
      // atoi yields 0 for text without a leading number, which the range check below then rejects.
      rounds = std::atoi(argv[++i]);
      if (rounds < 1 || rounds > MaxRounds) return Usage();
    } else if (argument == "--floors" && hasValue) {
      only = SplitList(argv[++i]);
    } else if (argument == "--deflate" && hasValue) {
      const std::string_view value = argv[++i];
      const size_t equals = value.find('=');
      // Both sides of the first equals sign must be non-empty: "a=b=c" gives job "a" and folder
      // "b=c", while "=b" and "a=" are refused.
      if (equals == 0 || equals == std::string_view::npos || equals + 1 == value.size()) return Usage();
      deflateJobs.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    } else if (corpus.empty() && !argument.starts_with("-")) {
      corpus = argument;
    } else {
      return Usage();
    }
  }
  if (corpus.empty()) return Usage();

  std::vector<TFloorPlan> plans = {
      {"inflate", TFloorKind::Inflate, corpus, "PNG", ""},
      {"libpng", TFloorKind::Libpng, corpus, "PNG", ""},
      {"png-reader", TFloorKind::PngReader, corpus, "PNG", "libpng"},
      {"libjpeg", TFloorKind::Libjpeg, corpus, "JPG", ""},
      {"jpeg-reader", TFloorKind::JpegReader, corpus, "JPG", "libjpeg"},
  };
  // All plans must be added before the measuring starts, because pointers into this vector are
  // kept and a later push_back could move its elements.
  for (const auto& [job, folder] : deflateJobs) plans.push_back({"deflate:" + job, TFloorKind::Deflate, folder, "PNG", ""});

  imaging::InitImaging();
  int status = 0;
  try {
    const std::vector<std::string> names = ReadManifest(corpus);
    // Points into plans; subtracting plans.data() from an entry gives the index used for sums and
    // failed.
    std::vector<const TFloorPlan*> measured;
    for (const TFloorPlan& plan : plans) {
      if (!only.empty() && !Contains(only, plan.Id)) continue;
      if (plan.Kind == TFloorKind::Libpng && !HaveLibpng()) {
        std::printf("skip\t%s\tbuilt without libpng (CMake did not find it)\n", plan.Id.c_str());
        continue;
      }
      measured.push_back(&plan);
    }
    std::printf("# velorn_floors: %zu textures, %d rounds, one thread\n", names.size(), rounds);
    // Sized by plans rather than measured, so a floor that was filtered out or skipped still has
    // an entry, an empty one.
    std::vector<std::vector<uLong>> sums(plans.size());
    std::vector<bool> failed(plans.size(), false);
    // Each round goes through all the floors before the next begins, so a slow spell of the
    // machine is not borne by the repeats of a single floor.
    for (int round = 1; round <= rounds; ++round) {
      for (const TFloorPlan* plan : measured) {
        const auto index = static_cast<size_t>(plan - plans.data());
        if (failed[index]) continue;
        try {
          const TFloorRun run = MeasureFloor(*plan, names, round == 1);
          if (round == 1) sums[index] = run.Sums;
          std::printf("floor\t%s\t%d\t%.4f\t%.4f\t%zu\t%llu\t%llu\n", plan->Id.c_str(), round, run.Clock.Wall,
                      run.Clock.Cpu, names.size(), static_cast<unsigned long long>(run.InputBytes),
                      static_cast<unsigned long long>(run.OutputBytes));
        } catch (const imaging::EError& error) {
          // A failed floor is left out of later rounds while the others go on. Sums it stored in
          // round 1 remain for the comparison.
          failed[index] = true;
          std::printf("fail\t%s\t%s\n", plan->Id.c_str(), error.Message().c_str());
          status = 1;
        }
        // Output to a pipe or file is normally held back in a buffer; flushing shows each result
        // as soon as its floor is done.
        std::fflush(stdout);
      }
    }
    // A reader measured against a decoder must deliver the same pixels, or the two did
    // different work.
    for (const TFloorPlan* plan : measured) {
      if (plan->SameAs.empty()) continue;
      const auto index = static_cast<size_t>(plan - plans.data());
      for (size_t other = 0; other < plans.size(); ++other) {
        // Without sums on both sides no check line is printed. Sums that are present cover every
        // name, since a floor failing midway stores none, so indexing by file stays in range.
        if (plans[other].Id != plan->SameAs || sums[other].empty() || sums[index].empty()) continue;
        size_t same = 0;
        // With 40 textures of which one differs, the line reports 39 and 40; a difference leaves
        // the exit code as it is.
        for (size_t file = 0; file < names.size(); ++file) same += sums[index][file] == sums[other][file] ? 1 : 0;
        std::printf("check\t%s\t%s\t%zu\t%zu\n", plan->Id.c_str(), plan->SameAs.c_str(), same, names.size());
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velorn_floors: %s\n", error.what());
    status = 1;
  }
  imaging::FreeImaging();
  return status;
}
