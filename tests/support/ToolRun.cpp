// Test helper: runs of the built tool in a folder, and snapshots of the folder.
#include "ToolRun.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>

namespace velorn::test {

namespace fs = std::filesystem;

// The bytes depend only on the seed and the size, so the same arguments give the same pixels
// again.
void SaveNoise(const fs::path& path, int32_t width, int32_t height, uint32_t seed) {
  imaging::TImageData image;
  imaging::CreateImage(width, height, imaging::A8R8G8B8, image);
  auto* bytes = static_cast<uint8_t*>(image.Pixels);
  for (int32_t i = 0; i < image.Size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a sequence repeat after few steps; the
    // lowest one merely alternates.
    bytes[i] = static_cast<uint8_t>(seed >> 24);
  }
  // The result is kept so that the image is released before a failure throws.
  const bool saved = imaging::SaveImageFile(path.string(), image);
  imaging::ReleaseImage(image);
  if (!saved) throw std::runtime_error("cannot save the fixture " + path.string());
}

imaging::TImageData SolidImage(int32_t width, int32_t height, imaging::TPixel32 color) {
  imaging::TImageData image;
  imaging::CreateImage(width, height, imaging::A8R8G8B8, image);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) imaging::WritePixel32(image, x, y, color);
  return image;
}

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TListEntry KindEntry(const std::string& base, uint8_t source, uint8_t target, uint8_t setting) {
  TListEntry entry = EntryNamed(base);
  entry.SourceKind = source;
  entry.TargetKind = target;
  entry.FormatSetting = setting;
  return entry;
}

// The map sorts by name, so the order in which the file system lists entries does not affect a
// comparison.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(dir)) {
    // Lexically: fs::relative would follow the links.
    const std::string name = item.path().lexically_relative(dir).string();
    struct stat info {};
    ::lstat(item.path().c_str(), &info);
    if (S_ISLNK(info.st_mode)) {
      files[name] = "-> " + fs::read_symlink(item.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      char mode[16];
      // The mask keeps the set-id and sticky bits beside the permissions; four octal digits, the
      // space and the terminator fit the buffer.
      std::snprintf(mode, sizeof mode, "%04o ", static_cast<unsigned>(info.st_mode & 07777));
      files[name] = mode + FileBytes(item.path());
    } else {
      files[name] = S_ISDIR(info.st_mode) ? "<folder>" : "<special>";
    }
  }
  return files;
}

namespace {

std::string WithoutFolder(const std::string& text, const std::string& prefix) {
  std::string result;
  for (std::string line : SplitLines(text)) {
    // The search restarts after each removal and ends because the line shrinks, which needs a
    // prefix that is not empty. With "/tmp/a/", the text "/tmp/a/x.tga" becomes "x.tga".
    for (size_t at = line.find(prefix); at != std::string::npos; at = line.find(prefix)) line.replace(at, prefix.size(), "");
    result += line + "\n";
  }
  return result;
}

}  // namespace

TToolOutcome RunToolIn(const fs::path& dir, std::vector<TListEntry> entries, const std::vector<std::string>& options,
                       TProcessOptions process) {
  for (TListEntry& entry : entries) entry.BaseName = (dir / entry.BaseName).string();
  // Beside the folder, the list stays out of the snapshot: "/tmp/serial" gets "/tmp/serial.vln".
  // The path must not end in a slash, or its file name is empty and the list lands inside.
  const fs::path list = dir.parent_path() / (dir.filename().string() + ".vln");
  WriteRecoveryList(list, TRecoveryList{}.WithEntries(std::move(entries)));
  std::vector<std::string> args{"-vln", list.string()};
  args.insert(args.end(), options.begin(), options.end());
  const TProcessResult run = RunProcess(VELORN_TOOL_PATH, args, process);
  TToolOutcome outcome;
  // The closing slash keeps "/tmp/a" from matching within "/tmp/ab".
  const std::string prefix = dir.string() + "/";
  outcome.Report = WithoutFolder(run.Output, prefix);
  outcome.Errors = WithoutFolder(run.Errors, prefix);
  outcome.ExitCode = run.ExitCode;
  outcome.Files = Snapshot(dir);
  return outcome;
}

// The mark may stand anywhere in the relative name, so a marked folder counts too. Links do not,
// told by their "-> " contents; those of a regular file begin with its mode digits.
bool HasTemporaryFile(const std::map<std::string, std::string>& files) {
  for (const auto& [name, contents] : files)
    if (name.find(".velorn-") != std::string::npos && contents.rfind("-> ", 0) != 0) return true;
  return false;
}

}  // namespace velorn::test
