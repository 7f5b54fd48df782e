// --report through the built tool: the run's report and files stay those of a run without
// it, serial runs and runs with workers write the same report, the rows say how every entry
// ended, the figures agree with numpy over Pillow's decoding, every image of the page
// decodes, and headless Chromium shows the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "BatchReport.h"
#include <imaging/Imaging.h>
#include "ProcessRunner.h"
#include "RecoveryListWriter.h"
#include "ToolRun.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;

enum : uint8_t { KindPNG = 1, KindJPG = 2, KindTGA = 3, KindDDS = 4, KindBMP = 5 };

/// A smooth gradient with a round cut-out: what block coding bands and whose edge it frays.
void SaveCutOut(const fs::path& path, int32_t width, int32_t height, bool opaque) {
  imaging::TImageData image;
  ASSERT_TRUE(imaging::CreateImage(width, height, imaging::A8R8G8B8, image));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const int32_t dx = 2 * x - width, dy = 2 * y - height;
      const bool inside = dx * dx + dy * dy < width * height / 2;
      imaging::WritePixel32(image, x, y,
                            {static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 255 / height),
                             static_cast<uint8_t>((x + y) * 5), static_cast<uint8_t>(opaque || inside ? 255 : 0)});
    }
  ASSERT_TRUE(imaging::SaveImageFile(path.string(), image));
  imaging::ReleaseImage(image);
}

void WriteDamagedPng(const fs::path& path) {
  SaveNoise(path, 32, 32, 99);
  const std::string whole = FileBytes(path);
  WriteBytes(path, whole.substr(0, whole.size() / 2));
}

TListEntry Dds(const std::string& base, uint8_t format, uint8_t mips, uint8_t cube = 0, uint8_t faces = 0) {
  TListEntry entry = KindEntry(base, KindPNG, KindDDS);
  entry.TargetFormat = format;
  entry.MipLevels = mips;
  entry.CubeMap = cube;
  entry.CubeFaces = faces;
  return entry;
}

void WriteBatchSources(const fs::path& dir) {
  SaveCutOut(dir / "grad.PNG", 64, 64, false);
  SaveCutOut(dir / "opaque.PNG", 32, 32, true);
  SaveCutOut(dir / "odd.PNG", 6, 10, false);
  SaveCutOut(dir / "cube.PNG", 16, 16, false);
  SaveNoise(dir / "noise.PNG", 24, 24, 7);
  WriteBytes(dir / "bad.PNG", std::string(64, 'x'));
  WriteDamagedPng(dir / "damaged.PNG");
}

/// Entries that convert to every lossy and lossless kind, one that is stretched to whole
/// blocks, a cube map, and entries that are skipped, refused and ended by an error (-k).
std::vector<TListEntry> BatchEntries() {
  return {
      Dds("grad", imaging::DXT5, 0),
      Dds("opaque", imaging::DXT1, 0),
      KindEntry("noise", KindPNG, KindJPG, 70),
      KindEntry("noise", KindPNG, KindTGA),
      Dds("odd", imaging::DXT5, 0),
      KindEntry("missing", KindPNG, KindTGA),
      KindEntry("bad", KindPNG, KindTGA),
      KindEntry("damaged", KindPNG, KindBMP),
      KindEntry("opaque", KindPNG, KindBMP),
      // Last of the DDS entries: its cube settings stay in force after it.
      Dds("cube", 0, 0, 1, 2),
  };
}

/// The lines of a file of the report with the run's folder taken out and the seconds,
/// which differ from run to run, blanked.
std::string Comparable(const std::string& name, std::string text, const fs::path& dir) {
  // The list beside the folder (RunToolIn), then the folder.
  for (const std::string& prefix : {dir.string() + ".vln", dir.string() + "/"})
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix)) text.replace(at, prefix.size(), "");
  if (name == "index.html") {
    const std::string seconds = "<span class=\"seconds\">";
    for (size_t at = text.find(seconds); at != std::string::npos; at = text.find(seconds, at))
      text.erase(at, text.find("</span>", at) + 7 - at);
    return text;
  }
  if (name != "report.csv") return text;
  std::string result;
  for (const std::string& line : SplitLines(text)) result += line.substr(0, line.rfind(',')) + "\n";
  return result;
}

std::map<std::string, std::string> ComparableReport(const fs::path& report, const fs::path& dir) {
  std::map<std::string, std::string> files = Snapshot(report);
  for (auto& [name, contents] : files) contents = Comparable(name, contents, dir);
  return files;
}

/// The fields of the CSV's lines after the header (no field of these runs holds a comma).
std::vector<std::vector<std::string>> CsvRows(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = SplitLines(FileBytes(file));
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string>& fields = rows.emplace_back();
    std::stringstream line(lines[i]);
    for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
    if (!lines[i].empty() && lines[i].back() == ',') fields.emplace_back();
  }
  return rows;
}

enum Column {
  Entry = 0,
  Result = 3,
  Reason = 4,
  TargetFormat = 11,
  MipLevels = 12,
  Layout = 13,
  PsnrRgb = 14,
  WorstBlockRmse = 16
};

/// A program found on the PATH, or empty.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

bool InCi() { return std::getenv("CI") != nullptr; }

/// Python with numpy and Pillow: Debian's first (where its python3-numpy and python3-pil go),
/// then the one on the PATH. Empty, with the probe's reason, when none has both.
std::string PythonWithNumpy(std::string& reason) {
  for (const std::string& python : {std::string("/usr/bin/python3"), OnPath("python3")}) {
    if (python.empty() || ::access(python.c_str(), X_OK) != 0) continue;
    const TProcessResult probe = RunProcess(python, {VELORN_REPORT_CHECK, "probe"});
    if (probe.ExitCode == 0) return python;
    reason = python + ": " + probe.Output;
  }
  if (reason.empty()) reason = "no python3 found";
  return {};
}

class BatchReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(scratch_.Path() / "sources");
    WriteBatchSources(scratch_.Path() / "sources");
    for (const char* name : {"plain", "serial", "workers"})
      fs::copy(scratch_.Path() / "sources", scratch_.Path() / name, fs::copy_options::recursive);
    plain_ = RunToolIn(Dir("plain"), BatchEntries(), {"-k"});
    serial_ = RunToolIn(Dir("serial"), BatchEntries(), {"-k", "--report", Report("serial").string()});
    workers_ = RunToolIn(Dir("workers"), BatchEntries(), {"--report", Report("workers").string(), "-k", "-j", "3"});
  }

  [[nodiscard]] fs::path Dir(const std::string& name) const { return scratch_.Path() / name; }
  [[nodiscard]] fs::path Report(const std::string& name) const { return scratch_.Path() / (name + "-report"); }

  TScratchDirectory scratch_;
  TToolOutcome plain_, serial_, workers_;
};

TEST_F(BatchReportTest, TheRunIsTheSameWithAndWithoutTheReport) {
  EXPECT_EQ(serial_.Report, plain_.Report);
  EXPECT_EQ(workers_.Report, plain_.Report);
  EXPECT_EQ(serial_.ExitCode, plain_.ExitCode);
  EXPECT_EQ(workers_.ExitCode, plain_.ExitCode);
  EXPECT_EQ(serial_.Files, plain_.Files);
  EXPECT_EQ(workers_.Files, plain_.Files);
}

TEST_F(BatchReportTest, WorkersWriteTheReportOfTheSerialRun) {
  const auto serial = ComparableReport(Report("serial"), Dir("serial"));
  EXPECT_EQ(ComparableReport(Report("workers"), Dir("workers")), serial);
  // The thumbnails of every converted entry (a strip of its images for the four DDS files),
  // and nothing of the others.
  size_t thumbnails = 0;
  for (const auto& [name, contents] : serial) thumbnails += name.rfind("entry-", 0) == 0 ? 1 : 0;
  EXPECT_EQ(thumbnails, 7u * 3 + 4);
  EXPECT_EQ(serial.count("entry-6-source.png") + serial.count("entry-8-error.png"), 0u);
  EXPECT_EQ(serial.count("entry-10-levels.png") - serial.count("entry-4-levels.png"), 1u);
}

TEST_F(BatchReportTest, EveryEntryHasItsRow) {
  const auto rows = CsvRows(Report("serial") / "report.csv");
  ASSERT_EQ(rows.size(), BatchEntries().size());
  const std::vector<std::string> results{"converted", "converted",   "converted",   "converted", "converted",
                                         "skipped",   "load failed", "load failed", "converted", "converted"};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i + 1);
    ASSERT_EQ(rows[i].size(), 21u);
    EXPECT_EQ(rows[i][Entry], std::to_string(i + 1));
    EXPECT_EQ(rows[i][Result], results[i]);
    EXPECT_EQ(rows[i][PsnrRgb].empty(), results[i] != "converted");
  }
  EXPECT_EQ(rows[0][TargetFormat], "DXT5");
  EXPECT_EQ(rows[0][MipLevels], "7");
  EXPECT_EQ(rows[3][PsnrRgb], "inf");
  EXPECT_EQ(rows[5][Reason], "the source file does not exist");
  EXPECT_EQ(rows[6][Reason], "the source is not an image file the library reads");
  EXPECT_NE(rows[7][Reason].find("EImagingError: Error while loading"), std::string::npos) << rows[7][Reason];
  EXPECT_EQ(rows[9][Layout], "cube map of 2 faces");
}

TEST_F(BatchReportTest, EveryImageOfThePageDecodes) {
  const std::string page = FileBytes(Report("serial") / "index.html");
  const std::string image = "<img src=\"";
  size_t images = 0;
  for (size_t at = page.find(image); at != std::string::npos; at = page.find(image, at + 1)) {
    const size_t start = at + image.size();
    const fs::path file = Report("serial") / page.substr(start, page.find('"', start) - start);
    imaging::TImageData decoded;
    EXPECT_TRUE(fs::is_regular_file(file) && imaging::LoadImageFile(file.string(), decoded)) << file;
    imaging::ReleaseImage(decoded);
    ++images;
  }
  EXPECT_EQ(images, 7u * 3 + 4);
  // The worst first: the cards follow the lower of the two PSNRs upwards, so the lossless
  // TGA entry comes last.
  EXPECT_LT(page.find("id=\"e3\""), page.find("id=\"e4\""));
  EXPECT_LT(page.find("id=\"e1\""), page.find("id=\"e4\""));
}

TEST_F(BatchReportTest, FiguresAgreeWithNumpyOverPillow) {
  std::string reason;
  const std::string python = PythonWithNumpy(reason);
  if (python.empty()) {
    if (InCi()) FAIL() << "CI needs python3 with numpy and Pillow: " << reason;
    GTEST_SKIP() << "the independent computation needs python3 with numpy and Pillow: " << reason;
  }
  for (const char* check : {"figures", "page"}) {
    const TProcessResult run = RunProcess(python, {VELORN_REPORT_CHECK, check, Report("serial").string()});
    EXPECT_EQ(run.ExitCode, 0) << check << ":\n" << run.Output;
  }
}

TEST_F(BatchReportTest, HeadlessChromiumShowsThePage) {
  std::string chromium = OnPath("chromium");
  if (chromium.empty()) chromium = OnPath("chromium-browser");
  if (chromium.empty()) {
    if (InCi()) FAIL() << "CI needs Chromium (Debian package chromium) for the page";
    GTEST_SKIP() << "Chromium is not installed (Debian package chromium): the page is not rendered";
  }
  const fs::path profile = scratch_.Path() / "chromium-profile";
  fs::create_directory(profile);
  const fs::path shot = scratch_.Path() / "page.png";
  std::vector<std::string> args{"120",
                                chromium,
                                "--headless",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--user-data-dir=" + profile.string(),
                                "--enable-logging=stderr",
                                "--v=0",
                                "--window-size=1280,2000",
                                "--screenshot=" + shot.string()};
  if (::geteuid() == 0) args.emplace_back("--no-sandbox");
  args.push_back("file://" + (Report("serial") / "index.html").string());
  TProcessOptions options;
  options.CaptureErrors = true;
  const TProcessResult run = RunProcess(OnPath("timeout"), args, options);
  ASSERT_EQ(run.ExitCode, 0) << run.Errors;
  // The machine's own complaints (no system bus, no GPU) are not the page's.
  for (const std::string& line : SplitLines(run.Errors)) {
    const bool pageError = line.find("CONSOLE") != std::string::npos || line.find("net::ERR") != std::string::npos ||
                           ((line.find(":ERROR:") != std::string::npos || line.find(":FATAL:") != std::string::npos) &&
                            line.find("dbus") == std::string::npos && line.find("bluez") == std::string::npos);
    EXPECT_FALSE(pageError) << line;
  }
  imaging::TImageData screenshot;
  ASSERT_TRUE(imaging::LoadImageFile(shot.string(), screenshot));
  EXPECT_EQ(screenshot.Width, 1280);
  // A page that rendered: more than the background's colour.
  const imaging::TPixel32 corner = imaging::ReadPixel32(screenshot, 0, 0);
  bool drawn = false;
  for (int32_t y = 0; y < screenshot.Height && !drawn; y += 7)
    for (int32_t x = 0; x < screenshot.Width && !drawn; x += 7) drawn = !(imaging::ReadPixel32(screenshot, x, y) == corner);
  imaging::ReleaseImage(screenshot);
  EXPECT_TRUE(drawn);
}

// An error that ends the run: its entry's row says so, the later entries are not reached,
// and with workers the report is the same.
TEST(BatchReportRunTest, AnErrorThatEndsTheRunLeavesARowForEveryEntry) {
  TScratchDirectory scratch;
  std::map<std::string, std::string> reports[2];
  const std::vector<std::vector<std::string>> options{{}, {"-j", "2"}};
  for (size_t run = 0; run < options.size(); ++run) {
    const fs::path dir = scratch.Path() / std::to_string(run);
    const fs::path report = scratch.Path() / (std::to_string(run) + "-report");
    fs::create_directory(dir);
    SaveCutOut(dir / "a.PNG", 16, 16, false);
    SaveCutOut(dir / "c.PNG", 16, 16, false);
    WriteDamagedPng(dir / "b.PNG");
    std::vector<std::string> args = options[run];
    args.insert(args.end(), {"--report", report.string()});
    const TToolOutcome outcome = RunToolIn(
        dir, {Dds("a", imaging::DXT5, 0), KindEntry("b", KindPNG, KindTGA), Dds("c", imaging::DXT1, 0)}, args);
    EXPECT_NE(outcome.Report.find("EImagingError: "), std::string::npos) << outcome.Report;
    const auto rows = CsvRows(report / "report.csv");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][Result], "converted");
    EXPECT_EQ(rows[1][Result], "ended the run");
    EXPECT_NE(rows[1][Reason].find("EImagingError: Error while loading"), std::string::npos) << rows[1][Reason];
    EXPECT_EQ(rows[2][Result], "not reached");
    reports[run] = ComparableReport(report, dir);
    EXPECT_EQ(reports[run].count("entry-1-levels.png"), 1u);
    EXPECT_EQ(reports[run].count("entry-3-levels.png"), 0u);
  }
  EXPECT_EQ(reports[1], reports[0]);
}

// A long batch keeps the thumbnails of its worst entries only, serially and with workers
// (which leave out the thumbnails of rows that cannot make it), and the folder loses the
// thumbnails an earlier run left; other files in it stay.
TEST(BatchReportRunTest, OnlyTheWorstEntriesKeepTheirThumbnails) {
  constexpr size_t Shown = 200;
  TScratchDirectory scratch;
  std::vector<TListEntry> entries;
  fs::create_directory(scratch.Path() / "sources");
  // Gray noise of fewer and fewer levels: the entries' DXT1 errors differ.
  for (size_t i = 0; i <= Shown + 40; ++i) {
    const std::string base = "n" + std::to_string(i);
    imaging::TImageData image;
    ASSERT_TRUE(imaging::CreateImage(8, 8, imaging::A8R8G8B8, image));
    uint32_t seed = static_cast<uint32_t>(i) + 1;
    for (int32_t p = 0; p < 64; ++p) {
      seed = seed * 1664525u + 1013904223u;
      const auto spread = int64_t(Shown + 40 - i);
      const auto level = static_cast<uint8_t>(128 + int64_t(seed >> 24) % (spread + 1) - spread / 2);
      static_cast<uint32_t*>(image.Pixels)[p] = 0xFF000000u | level * 0x010101u;
    }
    ASSERT_TRUE(imaging::SaveImageFile((scratch.Path() / "sources" / (base + ".PNG")).string(), image));
    imaging::ReleaseImage(image);
    entries.push_back(Dds(base, imaging::DXT1, 1));
  }
  std::map<std::string, std::string> reports[2];
  for (size_t run = 0; run < 2; ++run) {
    const fs::path dir = scratch.Path() / std::to_string(run);
    const fs::path report = scratch.Path() / (std::to_string(run) + "-report");
    fs::copy(scratch.Path() / "sources", dir);
    fs::create_directory(report);
    WriteBytes(report / "entry-999-source.png", "left by an earlier run");
    // Entry 1 is a single image now: a strip of it from an earlier run is not shown.
    WriteBytes(report / "entry-1-levels.png", "left by an earlier run");
    WriteBytes(report / "notes.txt", "the user's");
    std::vector<std::string> args{"--report", report.string()};
    if (run == 1) args.insert(args.end(), {"-j", "3"});
    RunToolIn(dir, entries, args);
    reports[run] = ComparableReport(report, dir);
    size_t sources = 0;
    for (const auto& [name, contents] : reports[run]) sources += name.find("-source.png") != std::string::npos ? 1 : 0;
    EXPECT_EQ(sources, Shown);
    // Those without them are the best (alpha is exact everywhere, so the RGB PSNR ranks).
    // Worst first: the lower PSNR, then the larger block error, then the earlier entry.
    std::vector<std::tuple<double, double, size_t>> order;
    for (const std::vector<std::string>& row : CsvRows(report / "report.csv"))
      order.emplace_back(std::stod(row[PsnrRgb]), -std::stod(row[WorstBlockRmse]), std::stoul(row[Entry]));
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i) {
      const size_t entry = std::get<2>(order[i]);
      EXPECT_EQ(reports[run].count("entry-" + std::to_string(entry) + "-source.png"), i < Shown ? 1u : 0u) << entry;
    }
    EXPECT_EQ(reports[run].count("entry-999-source.png") + reports[run].count("entry-1-levels.png"), 0u);
    EXPECT_EQ(reports[run].count("notes.txt"), 1u);
    EXPECT_NE(reports[run]["index.html"].find("The 200 worst of 241 converted entries"), std::string::npos);
  }
  EXPECT_EQ(reports[1], reports[0]);
}

// A folder that cannot be made ends the run before its first entry; --report without one
// is a note, and the run goes on without a report.
TEST(BatchReportRunTest, AFolderThatCannotBeMadeEndsTheRunFirst) {
  TScratchDirectory scratch;
  const fs::path dir = scratch.Path() / "batch";
  fs::create_directory(dir);
  SaveCutOut(dir / "a.PNG", 8, 8, false);
  WriteBytes(scratch.Path() / "taken", "a file, not a folder");
  TProcessOptions errors;
  errors.CaptureErrors = true;
  const TToolOutcome refused =
      RunToolIn(dir, {KindEntry("a", KindPNG, KindTGA)}, {"--exit-status", "--report", scratch.File("taken")}, errors);
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_NE(refused.Report.find("EFileCreateError: Cannot create folder"), std::string::npos) << refused.Report;
  EXPECT_EQ(refused.Report.find("Converted: "), std::string::npos) << refused.Report;
  EXPECT_EQ(refused.Files.count("a.TGA"), 0u);

  const TToolOutcome noted = RunToolIn(dir, {KindEntry("a", KindPNG, KindTGA)}, {"--exit-status", "--report"}, errors);
  EXPECT_EQ(noted.ExitCode, 0);
  EXPECT_NE(noted.Errors.find("--report needs the folder"), std::string::npos) << noted.Errors;
  EXPECT_EQ(noted.Files.count("a.TGA"), 1u);
}

TEST(BatchReportRowTest, RowsTravelWholeAndTheCsvQuotes) {
  TReportRow row;
  row.Entry = 7;
  row.Source = "dir/a,b \"c\".png\n";
  row.Target = "dir/x.DDS";
  row.Result = TRowResult::Converted;
  row.PsnrRgb = 31.25;
  row.PsnrAlpha = INFINITY;
  row.Measured = true;
  row.Layout = "cube map of 6 faces";
  row.BytesWritten = 1 << 20;
  row.Thumbnails = true;
  TReportRow back;
  ASSERT_TRUE(DecodeReportRow(EncodeReportRow(row), back));
  EXPECT_EQ(EncodeReportRow(back), EncodeReportRow(row));
  EXPECT_TRUE(std::isinf(back.PsnrAlpha));
  const std::string text = EncodeReportRow(row);
  for (const std::string& broken : {text.substr(0, text.size() - 1), text + "1:x", std::string("99999:")})
    EXPECT_FALSE(DecodeReportRow(broken, back)) << broken;
  // The CSV quotes what holds a comma or a quote and writes control bytes as escapes.
  const std::string csv = ReportCsv({row});
  EXPECT_NE(csv.find("\n7,\"dir/a,b \"\"c\"\".png\\x0a\",dir/x.DDS,converted,"), std::string::npos) << csv;
}

}  // namespace
}  // namespace velorn::test
