// Targets under faults, through the built tool, serially and with -j 2: a file-size limit
// during a save over the source, over an older target and under -d with a mask; links,
// FIFOs, permission bits and targets of another user; a link planted at a temporary name;
// a full disk under -d -j; a signal in the middle of a run, and a report read through a
// pipe while the run goes on. Serial and parallel runs must leave the same files and lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include "ProcessRunner.h"
#include "TargetFile.h"
#include "RecoveryListWriter.h"
#include "ToolRun.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;
using imaging::TImageData;

enum : uint8_t { KindPNG = 1, KindTGA = 3, KindDDS = 4, KindBMP = 5 };

/// prefix followed by the number (appended: GCC 12 warns falsely about the operator+ form).
std::string Numbered(const char* prefix, int number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

/// A process id that no process has now.
pid_t DeadProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

struct TFaultCase {
  const char* Name;
  std::function<void(const fs::path& dir)> Setup;
  std::vector<TListEntry> Entries;
  std::vector<std::string> Options;
  TProcessOptions Process;
  /// Checks of the serial run's outcome; the parallel run must equal it.
  std::function<void(const fs::path& dir, const TToolOutcome& outcome)> Check;
};

constexpr uint64_t SmallFileLimit = 8192;

std::vector<TFaultCase> FaultCases() {
  std::vector<TFaultCase> cases;
  TProcessOptions limited;
  limited.FileSizeLimit = SmallFileLimit;

  cases.push_back({"a save over its own source past the file-size limit",
                   [](const fs::path& dir) { SaveNoise(dir / "s.PNG", 64, 64, 1); },
                   {KindEntry("s", KindPNG, KindPNG, 9)}, {}, limited,
                   [](const fs::path&, const TToolOutcome& outcome) {
                     EXPECT_NE(outcome.Report.find("EImagingError: Error while saving images to file \"s.PNG\""),
                               std::string::npos)
                         << outcome.Report;
                     EXPECT_NE(outcome.Report.find("write failed. File too large"), std::string::npos);
                   }});
  cases.push_back({"a save over an older target past the file-size limit",
                   [](const fs::path& dir) {
                     SaveNoise(dir / "t.TGA", 64, 64, 2);
                     WriteBytes(dir / "t.DDS", "an older good target");
                   },
                   {KindEntry("t", KindTGA, KindDDS)}, {}, limited,
                   [](const fs::path&, const TToolOutcome& outcome) {
                     EXPECT_EQ(outcome.Files.at("t.DDS").substr(5), "an older good target");
                   }});
  cases.push_back({"-d with a mask past the file-size limit",
                   [](const fs::path& dir) {
                     SaveNoise(dir / "m.TGA", 64, 64, 3);
                     WriteBytes(dir / "m.PNG.alpha", std::string(64 * 64, '\x20'));
                   },
                   {[] {
                     TListEntry entry = KindEntry("m", KindTGA, KindPNG, 0);
                     entry.ApplyAlpha = 1;
                     return entry;
                   }()},
                   {"-d"}, limited,
                   [](const fs::path&, const TToolOutcome& outcome) {
                     EXPECT_EQ(outcome.Files.count("m.TGA"), 1u);
                     EXPECT_EQ(outcome.Files.count("m.PNG.alpha"), 1u);
                     EXPECT_EQ(outcome.Files.count("m.PNG"), 0u);
                   }});
  cases.push_back({"targets that are links, dangling or not, and keep their permission bits",
                   [](const fs::path& dir) {
                     SaveNoise(dir / "l.TGA", 8, 8, 4);
                     SaveNoise(dir / "d.TGA", 8, 8, 5);
                     SaveNoise(dir / "k.TGA", 8, 8, 6);
                     fs::create_directory(dir / "real");
                     WriteBytes(dir / "real" / "old.bmp", "old");
                     fs::create_symlink("real/old.bmp", dir / "l.BMP");
                     fs::create_symlink("real/new.bmp", dir / "d.BMP");
                     WriteBytes(dir / "k.BMP", "old");
                     ::chmod((dir / "k.BMP").c_str(), 0640);
                   },
                   {KindEntry("l", KindTGA, KindBMP), KindEntry("d", KindTGA, KindBMP), KindEntry("k", KindTGA, KindBMP)},
                   {}, {},
                   [](const fs::path&, const TToolOutcome& outcome) {
                     EXPECT_EQ(outcome.Files.at("l.BMP"), "-> real/old.bmp");
                     EXPECT_EQ(outcome.Files.at("d.BMP"), "-> real/new.bmp");
                     EXPECT_EQ(outcome.Files.at("real/old.bmp").substr(0, 7), "0644 BM");
                     EXPECT_EQ(outcome.Files.at("real/new.bmp").substr(5, 2), "BM");
                     EXPECT_EQ(outcome.Files.at("k.BMP").substr(0, 7), "0640 BM");
                     EXPECT_NE(outcome.Report.find("Files converted: 3/3"), std::string::npos) << outcome.Report;
                   }});
  cases.push_back({"a FIFO target",
                   [](const fs::path& dir) {
                     SaveNoise(dir / "f.TGA", 8, 8, 7);
                     ::mkfifo((dir / "f.BMP").c_str(), 0644);
                   },
                   {KindEntry("f", KindTGA, KindBMP)}, {}, {},
                   [](const fs::path&, const TToolOutcome& outcome) {
                     EXPECT_NE(outcome.Report.find("EImagingError: Error while saving images to file \"f.BMP\" "
                                                   "(file format: bmp). Exception Message: Cannot create file "
                                                   "\"f.BMP\". Not a regular file"),
                               std::string::npos)
                         << outcome.Report;
                     EXPECT_EQ(outcome.Files.at("f.BMP"), "<special>");
                   }});
  const auto temporaryName = [](pid_t pid) {
    std::string name = ".p.velorn-";
    name += std::to_string(pid);
    name += "-";
    name += velorn::HostMark();
    name += "-0123456789abcdef.BMP";
    return name;
  };
  const std::string planted = temporaryName(DeadProcessId());
  const std::string alive = temporaryName(::getpid());
  cases.push_back({"links planted at temporary names",
                   [planted, alive](const fs::path& dir) {
                     SaveNoise(dir / "p.TGA", 8, 8, 8);
                     WriteBytes(dir / "victim", "untouched");
                     fs::create_symlink("victim", dir / planted);
                     fs::create_symlink("victim", dir / alive);
                   },
                   {KindEntry("p", KindTGA, KindBMP)}, {}, {},
                   [planted, alive](const fs::path&, const TToolOutcome& outcome) {
                     EXPECT_EQ(outcome.Files.at("victim"), "0644 untouched");
                     // A run that is gone left the one; the other belongs to a live process.
                     EXPECT_EQ(outcome.Files.count(planted), 0u);
                     EXPECT_EQ(outcome.Files.count(alive), 1u);
                     EXPECT_EQ(outcome.Files.at("p.BMP").substr(5, 2), "BM");
                   }});
  return cases;
}

TEST(TargetSafetyTest, FaultsLeaveEveryFileIntactAndWorkersEqualTheSerialRun) {
  ::umask(022);
  TScratchDirectory scratch;
  int runs = 0;
  for (TFaultCase& fault : FaultCases()) {
    SCOPED_TRACE(fault.Name);
    TToolOutcome outcomes[2];
    for (int parallel = 0; parallel < 2; ++parallel) {
      const fs::path dir = scratch.Path() / (Numbered("run", runs++));
      fs::create_directory(dir);
      fault.Setup(dir);
      const std::map<std::string, std::string> before = Snapshot(dir);
      std::vector<std::string> options = fault.Options;
      if (parallel != 0) options.insert(options.end(), {"-j", "2"});
      outcomes[parallel] = RunToolIn(dir, fault.Entries, options, fault.Process);
      EXPECT_FALSE(HasTemporaryFile(outcomes[parallel].Files));
      // Sources stay as they were whenever the run did not finish their entry.
      for (const auto& [name, contents] : before) {
        if (outcomes[parallel].Report.find("Converted: ") == std::string::npos && outcomes[parallel].Files.count(name)) {
          EXPECT_TRUE(outcomes[parallel].Files.at(name) == contents) << name << " changed";
        }
      }
      if (parallel == 0) fault.Check(dir, outcomes[0]);
    }
    EXPECT_EQ(outcomes[1].Report, outcomes[0].Report);
    EXPECT_TRUE(outcomes[1].Files == outcomes[0].Files);
  }
}

// A target its user may not write is refused as a save straight to it is refused, with
// workers too; the file stays as it was.
TEST(TargetSafetyTest, ATargetTheUserMayNotWriteIsRefused) {
  TScratchDirectory scratch;
  TProcessOptions process;
  const bool root = ::geteuid() == 0;
  if (root) {
    // Run as nobody in folders nobody may write in, on a target root owns.
    process.UserId = 65534;
    process.GroupId = 65534;
    ::chmod(scratch.Path().c_str(), 0777);
  }
  TToolOutcome outcomes[2];
  for (int parallel = 0; parallel < 2; ++parallel) {
    const fs::path dir = scratch.Path() / (Numbered("run", parallel));
    fs::create_directory(dir);
    SaveNoise(dir / "r.TGA", 8, 8, 9);
    WriteBytes(dir / "r.BMP", "not yours");
    ::chmod((dir / "r.BMP").c_str(), 0444);
    ::chmod(dir.c_str(), 0777);
    std::vector<std::string> options;
    if (parallel != 0) options = {"-j", "2"};
    outcomes[parallel] = RunToolIn(dir, {KindEntry("r", KindTGA, KindBMP)}, options, process);
    if (root) fs::permissions(dir, fs::perms::all);
    EXPECT_EQ(outcomes[parallel].Files.at("r.BMP"), "0444 not yours");
    EXPECT_FALSE(HasTemporaryFile(outcomes[parallel].Files));
  }
  EXPECT_NE(outcomes[0].Report.find("Cannot create file \"r.BMP\". Permission denied"), std::string::npos)
      << outcomes[0].Report;
  EXPECT_EQ(outcomes[1].Report, outcomes[0].Report);
}

/// A small file system of its own, for a disk that fills up; none where mounting is not
/// allowed.
class TSmallDisk {
 public:
  TSmallDisk(const fs::path& at, const char* size) : path_(at) {
    fs::create_directory(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~TSmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  [[nodiscard]] bool Mounted() const { return mounted_; }

 private:
  fs::path path_;
  bool mounted_ = false;
};

// With -d each entry frees more than its target takes, so the serial run fits a disk that
// holds the sources and one target; workers running ahead must not take that space.
TEST(TargetSafetyTest, WorkersNeverEndARunForSpaceTheSerialRunHas) {
  TScratchDirectory scratch;
  constexpr int Sources = 8;
  std::vector<TListEntry> entries;
  for (int i = 0; i < Sources; ++i) {
    TListEntry entry = KindEntry(Numbered("n", i), KindTGA, KindDDS);
    entry.TargetFormat = imaging::DXT1;
    entries.push_back(entry);
  }
  TToolOutcome outcomes[2];
  for (int parallel = 0; parallel < 2; ++parallel) {
    // Eight 256 KiB sources and about 50 KiB to spare: room for one target of 43 KiB.
    TSmallDisk disk(scratch.Path() / (Numbered("disk", parallel)), "2150k");
    if (!disk.Mounted()) GTEST_SKIP() << "no permission to mount a small file system here";
    const fs::path dir = scratch.Path() / (Numbered("disk", parallel)) / "run";
    fs::create_directory(dir);
    for (int i = 0; i < Sources; ++i) SaveNoise(dir / (Numbered("n", i) + ".TGA"), 256, 256, 10 + i);
    std::vector<std::string> options{"-d"};
    if (parallel != 0) options.insert(options.end(), {"-j", "4"});
    outcomes[parallel] = RunToolIn(dir, entries, options);
    EXPECT_FALSE(HasTemporaryFile(outcomes[parallel].Files));
  }
  EXPECT_NE(outcomes[0].Report.find("Files converted: 8/8"), std::string::npos) << outcomes[0].Report;
  EXPECT_EQ(outcomes[1].Report, outcomes[0].Report);
  EXPECT_TRUE(outcomes[1].Files == outcomes[0].Files);
}

// The report reaches a pipe entry by entry, and a signal in the middle of the run ends it
// with the signal's status and no temporary file behind, serially and with workers.
TEST(TargetSafetyTest, APipeSeesEachEntryAndASignalLeavesNoTemporaryFile) {
  TScratchDirectory scratch;
  SaveNoise(scratch.Path() / "first.TGA", 4, 4, 20);
  SaveNoise(scratch.Path() / "large.TGA", 1024, 1024, 21);
  std::vector<TListEntry> entries{KindEntry((scratch.Path() / "first").string(), KindTGA, KindBMP)};
  for (int i = 0; i < 400; ++i) {
    TListEntry entry = KindEntry((scratch.Path() / "large").string(), KindTGA, i % 2 == 0 ? KindDDS : KindPNG);
    entry.TargetFormat = i % 2 == 0 ? imaging::DXT5 : 0;
    entries.push_back(entry);
  }
  const std::string list = scratch.File("list.vln");
  WriteRecoveryList(list, TRecoveryList{}.WithEntries(entries));
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-j", "2"}}) {
    SCOPED_TRACE(options.empty() ? "serial" : "-j 2");
    std::vector<std::string> args{"-vln", list};
    args.insert(args.end(), options.begin(), options.end());
    TRunningProcess run(VELORN_TOOL_PATH, args);
    std::string line;
    while (run.ReadLine(line) && line.rfind("Converted: ", 0) != 0) {
    }
    EXPECT_EQ(line, "Converted: " + (scratch.Path() / "first.TGA").string());
    // The first line came while 400 large entries were still to do.
    EXPECT_TRUE(run.Running());
    run.Signal(SIGTERM);
    const TProcessResult result = run.Wait();
    EXPECT_EQ(result.Signal, SIGTERM);
    for (const fs::directory_entry& item : fs::directory_iterator(scratch.Path()))
      EXPECT_EQ(item.path().filename().string().find(".velorn-"), std::string::npos) << item.path();
  }
}

}  // namespace
}  // namespace velorn::test
