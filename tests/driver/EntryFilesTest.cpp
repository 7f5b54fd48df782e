// The rules that find an entry's files in process: the exact name first, then the one
// case variant of its extension; hidden names; one file under any spelling, by identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EntryFiles.h"
#include "RecoveryList.h"
#include "RecoveryListWriter.h"

namespace velorn::test {
namespace {

namespace fs = std::filesystem;

// Value-initialised, so fields not set here are zero. The base must fit BaseName and the one-byte
// NameLength, so 255 bytes at most. The copy adds no terminator; NameLength alone says where the
// name ends, which lets a base carry NUL bytes.
TVelornEntry MakeEntry(const std::string& base, TFileKind source, TFileKind target) {
  TVelornEntry entry{};
  entry.SourceKind = uint8_t(source);
  entry.TargetKind = uint8_t(target);
  entry.NameLength = uint8_t(base.size());
  base.copy(entry.BaseName, base.size());
  return entry;
}

// The temporary stream closes at the end of the statement, so the bytes are written before the
// caller's next step.
void Touch(const fs::path& path, const std::string& bytes = "x") { std::ofstream(path, std::ios::binary) << bytes; }

class EntryFilesTest : public ::testing::Test {
 protected:
  // The join does not normalise, so spellings such as "./k.png" or "link/../a/t.PNG" reach the
  // tested functions as written. The name must be relative, since an absolute one would replace
  // the scratch folder.
  std::string Path(const std::string& name) const { return (scratch_.Path() / name).string(); }

  /// Makes the names: "name/" a folder, "name->target" a symbolic link, else a file.
  void Make(const std::vector<std::string>& names) const {
    // Names are made in list order and opening a file creates no folders, so "tex/" has to stand
    // before "tex/wall.jpg".
    for (const std::string& name : names) {
      const size_t arrow = name.find("->");
      if (arrow != std::string::npos) {
        // The part behind the arrow is stored as it is, so a relative target counts from the
        // link's own folder: "x/lone.TGA->../real/t.TGA" reaches real/t.TGA. The target need not
        // exist, which is how the dangling links are made.
        fs::create_symlink(name.substr(arrow + 2), Path(name.substr(0, arrow)));
      } else if (name.back() == '/') {
        fs::create_directories(Path(name));
      } else {
        Touch(Path(name));
      }
    }
  }

  // The framework builds a new fixture object for each test, so files of one test are not seen by
  // another.
  TScratchDirectory scratch_;
};

struct TFindCase {
  const char* Name;
  // In the notation of Make, relative to the folder of the case.
  std::vector<std::string> Files;
  /// The base name, relative to the scratch folder.
  std::string Base;
  TFileKind Source;
  /// The file found, relative; empty for none.
  std::string Found;
};

// Needs a file system that tells case apart: on another one wall.png and wall.Png would be a
// single file and the cases with two variants would lose their meaning.
TEST_F(EntryFilesTest, FindsTheExactNameOrItsOneCaseVariant) {
  const TFindCase cases[] = {
      {"nothing", {}, "wall", TFileKind::PNG, ""},
      {"exact", {"wall.PNG"}, "wall", TFileKind::PNG, "wall.PNG"},
      {"lower case", {"wall.png"}, "wall", TFileKind::PNG, "wall.png"},
      {"mixed case", {"wall.pNg"}, "wall", TFileKind::PNG, "wall.pNg"},
      {"two variants", {"wall.png", "wall.Png"}, "wall", TFileKind::PNG, ""},
      {"exact beside variants", {"wall.PNG", "wall.png", "wall.Png"}, "wall", TFileKind::PNG, "wall.PNG"},
      {"base in another case", {"Wall.png", "WALL.PNG"}, "wall", TFileKind::PNG, ""},
      {"a folder is no variant", {"wall.png/"}, "wall", TFileKind::PNG, ""},
      {"a folder beside the variant", {"wall.png/", "wall.Png"}, "wall", TFileKind::PNG, "wall.Png"},
      // Whatever has the exact name is the name, as it always was.
      {"exact name is a folder", {"wall.PNG/", "wall.png"}, "wall", TFileKind::PNG, "wall.PNG"},
      {"exact name is a dangling link", {"wall.PNG->nowhere", "wall.png"}, "wall", TFileKind::PNG, "wall.PNG"},
      {"a link to a file", {"data.bin", "wall.png->data.bin"}, "wall", TFileKind::PNG, "wall.png"},
      {"a dangling link is no variant", {"wall.png->nowhere"}, "wall", TFileKind::PNG, ""},
      {"longer name", {"wall.pngx", "wall.pn"}, "wall", TFileKind::PNG, ""},
      {"in a folder", {"tex/", "tex/wall.jpg"}, "tex/wall", TFileKind::JPG, "tex/wall.jpg"},
      {"folder missing", {}, "none/wall", TFileKind::JPG, ""},
      {"dots in the base", {"a.b.tga", "a.B.TGA"}, "a.b", TFileKind::TGA, "a.b.tga"},
      {"base case kept beside the dot", {"a.B.tga"}, "a.b", TFileKind::TGA, ""},
  };
  int run = 0;
  for (const TFindCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A folder of its own for each case.
    const std::string folder = "case" + std::to_string(run++);
    fs::create_directory(Path(folder));
    std::vector<std::string> files;
    // Only the link's name gets the folder in front. "wall.png->data.bin" becomes
    // "case11/wall.png->data.bin", and the target still resolves inside case11.
    for (const std::string& file : c.Files) files.push_back(folder + "/" + file);
    Make(files);
    const TVelornEntry entry = MakeEntry(Path(folder + "/" + c.Base), c.Source, TFileKind::BMP);
    // No file found is an empty string, so it is compared as such; joining an empty Found would
    // give the path of the case's folder instead.
    EXPECT_EQ(FindSourceFile(entry), c.Found.empty() ? std::string() : Path(folder + "/" + c.Found));
  }
}

// The files add up from step to step. Unlike the search for a source, the search for a mask falls
// back to the exact name, even when no such file exists.
TEST_F(EntryFilesTest, FindsTheMaskWithTheTargetsExtensionInAnyCaseAndAlphaAsItIs) {
  const TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::DDS);
  EXPECT_EQ(FindMaskFile(entry), Path("wall.DDS.alpha"));
  // Both differ from the plain ".alpha" suffix in case, so neither counts as a variant.
  Make({"wall.DDS.ALPHA", "wall.dds.Alpha"});
  EXPECT_EQ(FindMaskFile(entry), Path("wall.DDS.alpha"));
  Make({"wall.dds.alpha"});
  EXPECT_EQ(FindMaskFile(entry), Path("wall.dds.alpha"));
  Make({"wall.Dds.alpha"});
  EXPECT_EQ(FindMaskFile(entry), Path("wall.DDS.alpha")) << "two variants: none of them";
}

TEST_F(EntryFilesTest, TheTargetReplacesItsOneExistingVariantOrGetsTheUpperCaseExtension) {
  const TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::TGA, TFileKind::PNG);
  EXPECT_EQ(FindTargetFile(entry), Path("wall.PNG"));
  Make({"wall.png"});
  EXPECT_EQ(FindTargetFile(entry), Path("wall.png"));
  Make({"wall.Png"});
  // Now wall.png and wall.Png both exist, so neither is picked and the result names a third file.
  EXPECT_EQ(FindTargetFile(entry), Path("wall.PNG"));
  Make({"wall.PNG"});
  EXPECT_EQ(FindTargetFile(entry), Path("wall.PNG"));
}

TEST_F(EntryFilesTest, AnUnknownKindHasNoVariants) {
  Make({"odd.", "odd.x"});
  TVelornEntry entry = MakeEntry(Path("odd"), TFileKind::PNG, TFileKind::PNG);
  // Set after the entry is built, since 9 is a kind without an extension: its exact name ends in
  // the bare dot, "odd.".
  entry.SourceKind = 9;
  EXPECT_EQ(FindSourceFile(entry), Path("odd."));
  fs::remove(Path("odd."));
  // Only odd.x is left, and it must not be taken for a variant of "odd.".
  EXPECT_EQ(FindSourceFile(entry), "");
}

TEST_F(EntryFilesTest, HiddenNamesAreThoseWithANulByteInTheBaseName) {
  EXPECT_FALSE(HasHiddenName(MakeEntry("photo", TFileKind::PNG, TFileKind::TGA)));
  // The length is given because a string built from the literal alone would stop at the NUL: 5 for
  // "photo", 1 for the NUL and 3 for ".v2" make 9.
  EXPECT_TRUE(HasHiddenName(MakeEntry(std::string("photo\0.v2", 9), TFileKind::PNG, TFileKind::TGA)));
  EXPECT_TRUE(HasHiddenName(MakeEntry(std::string("\0", 1), TFileKind::PNG, TFileKind::TGA)));
  // The bytes behind the name are not part of it.
  TVelornEntry padded = MakeEntry("photo", TFileKind::PNG, TFileKind::TGA);
  // NameLength stays 5, so indexes 5 and 6 lie just behind the name.
  padded.BaseName[5] = '\0';
  padded.BaseName[6] = 'x';
  EXPECT_FALSE(HasHiddenName(padded));

  EXPECT_EQ(PrintableName(std::string("photo\0.v2.PNG", 13)), "photo\\0.v2.PNG");
  EXPECT_EQ(PrintableName(std::string("\0\0", 2)), "\\0\\0");
  // A backslash already in the name is not escaped, so this text and a name ending in a real NUL
  // print alike. The result is for showing, not for turning back into a name.
  EXPECT_EQ(PrintableName("plain\\0"), "plain\\0");
}

TEST_F(EntryFilesTest, SameFileComparesIdentity) {
  Make({"a/", "a/t.PNG", "a/u.PNG", "link->a"});
  // Made after the list, since a hard link needs its file to exist.
  fs::create_hard_link(Path("a/t.PNG"), Path("a/hard.PNG"));
  EXPECT_TRUE(SameFile(Path("a/t.PNG"), Path("a/t.PNG")));
  EXPECT_TRUE(SameFile(Path("a/t.PNG"), Path("link/t.PNG")));
  EXPECT_TRUE(SameFile(Path("a/t.PNG"), Path("link/../a/t.PNG")));
  EXPECT_TRUE(SameFile(Path("a/t.PNG"), Path("a/hard.PNG")));
  EXPECT_FALSE(SameFile(Path("a/t.PNG"), Path("a/u.PNG")));
  // Names without a file have no identity to compare, so two missing files are not the same.
  EXPECT_FALSE(SameFile(Path("a/none.PNG"), Path("a/other.PNG")));
  EXPECT_FALSE(SameFile(Path("a/t.PNG"), Path("a/none.PNG")));
}

TEST_F(EntryFilesTest, DeletesTheFilesReadButNotTheTargetItself) {
  Make({"s.png", "s.TGA.alpha", "k.png"});
  // The arguments are source, target and mask. The target s.TGA is never made, so its absence must
  // not stop the deleting.
  DeleteReadFiles(Path("s.png"), Path("s.TGA"), Path("s.TGA.alpha"));
  EXPECT_FALSE(fs::exists(Path("s.png")));
  EXPECT_FALSE(fs::exists(Path("s.TGA.alpha")));
  // The source is the target file: it holds the result.
  DeleteReadFiles(Path("k.png"), Path("./k.png"), "");
  // The target was spelled "./k.png", so comparing the names as text would have deleted the
  // result.
  EXPECT_TRUE(fs::exists(Path("k.png")));
}

// One shared key is enough, and an empty list meets nothing.
bool Meet(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::any_of(a.begin(), a.end(),
                     [&b](const std::string& key) { return std::find(b.begin(), b.end(), key) != b.end(); });
}

struct TIdentityCase {
  const char* Name;
  // Base names without extension; the test asks for both as TGA sources.
  std::string First;
  std::string Second;
  bool OneFile;
};

TEST_F(EntryFilesTest, KeysOfOneFileMeetUnderAnySpelling) {
  // One tree serves all the cases, which only read it. The folders stand before the files and
  // links inside them.
  Make({"real/", "real/inner/", "real/t.TGA", "real/u.TGA", "other/", "dir->real", "up->real/inner", "x/",
        "x/lone.TGA->../real/t.TGA", "real/v.tga"});
  fs::create_hard_link(Path("real/u.TGA"), Path("other/h.TGA"));
  const TIdentityCase cases[] = {
      {"the same spelling", "real/t", "real/t", true},
      {"a dot folder", "real/t", "real/./t", true},
      {"a symbolically linked folder", "real/t", "dir/t", true},
      {"link/.. is where the link points", "real/t", "up/../t", true},
      {"link/.. is not the folder as text", "t", "up/../t", false},
      {"a hard link", "real/u", "other/h", true},
      {"a symbolic link to the file", "real/t", "x/lone", true},
      {"a file not there yet, linked folder", "real/new", "dir/new", true},
      {"a file not there yet, dot dot", "real/new", "up/../new", true},
      {"a case variant that exists", "real/v", "dir/v", true},
      {"other files", "real/t", "real/u", false},
      {"other base case", "real/t", "real/T", false},
      {"missing folders", "none/t", "none/./t", true},
  };
  for (const TIdentityCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new object for each case, so no result can rest on names asked about in an earlier one.
    TFileIdentities identities;
    const auto keys = [&](const std::string& base) {
      return identities.Keys(EntrySourceName(MakeEntry(Path(base), TFileKind::TGA, TFileKind::PNG)));
    };
    // For "up/../t", up leads to real/inner, whose parent is real, so the keys must meet those of
    // real/t.TGA. Read as text it would be t.TGA in the scratch folder, which the next case rules
    // out.
    EXPECT_EQ(Meet(keys(c.First), keys(c.Second)), c.OneFile);
  }
}

// No file is made here, so the keys have to work for names that do not exist yet, as a target
// before its entry has run.
TEST_F(EntryFilesTest, MasksAndTargetsHaveKeysOfTheirOwn) {
  TFileIdentities identities;
  const TVelornEntry entry = MakeEntry(Path("wall"), TFileKind::PNG, TFileKind::TGA);
  const TVelornEntry other = MakeEntry(Path("wall"), TFileKind::TGA, TFileKind::BMP);
  // The second entry reads the first one's target; neither reads a mask as a source.
  EXPECT_TRUE(Meet(identities.Keys(EntryTargetName(entry)), identities.Keys(EntrySourceName(other))));
  EXPECT_FALSE(Meet(identities.Keys(EntryMaskFileName(entry)), identities.Keys(EntrySourceName(other))));
  // Both bases are "wall", but the sources are a PNG and a TGA, so the extension has to count in
  // the keys.
  EXPECT_FALSE(Meet(identities.Keys(EntrySourceName(entry)), identities.Keys(EntrySourceName(other))));
}

}  // namespace
}  // namespace velorn::test
