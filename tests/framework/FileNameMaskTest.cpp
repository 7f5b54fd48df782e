// Wildcard matching of file names: the star with backtracking, the question mark, the
// trailing question mark that also matches nothing, and ASCII-only case folding.
#include <gtest/gtest.h>

#include <string>

#include <imaging/ImagingFileFormats.h>

using namespace imaging;

namespace {

TEST(FileNameMask, Cases) {
  struct Case {
    std::string name, mask;
    bool caseSensitive, fits;
  };
  const Case cases[] = {
      // An empty mask matches every name, an empty one included.
      {"", "", false, true},
      {"texture.png", "", false, true},
      // Plain extensions, in any mix of cases unless case-sensitive.
      {"texture.png", "*.png", false, true},
      {"TEXTURE.PNG", "*.png", false, true},
      {"texture.Png", "*.PNG", false, true},
      {"texture.Png", "*.png", true, false},
      {"texture.png", "*.png", true, true},
      {".png", "*.png", false, true},
      {"png", "*.png", false, false},
      {"texture.pngx", "*.png", false, false},
      {"texture.pn", "*.png", false, false},
      // The star tries every length: the first ".png" or "bcd" seen is not the one that fits.
      {"a.png.png", "*.png", false, true},
      {"abcbcd", "a*bcd", false, true},
      {"abcbce", "a*bcd", false, false},
      {"xaybzc", "*a*b*c*", false, true},
      {"xaybz", "*a*b*c", false, false},
      {"ab", "a**b", false, true},
      {"a", "a*", false, true},
      {"", "*", false, true},
      {"", "**", false, true},
      // One character for each question mark inside the mask.
      {"abc", "a?c", false, true},
      {"ac", "a?c", false, false},
      {"abbc", "a?c", false, false},
      {"x.tga", "*.t?a", false, true},
      // A question mark at the end also matches nothing, but never two characters.
      {"ab", "ab?", false, true},
      {"ab", "ab??", false, true},
      {"abc", "ab?", false, true},
      {"abcd", "ab?", false, false},
      {"", "?", false, true},
      {"a", "?*?", false, true},
      {"ab", "a*?", false, true},
      // Either side left over fails.
      {"ab", "abc", false, false},
      {"abc", "ab", false, false},
      // Only a..z fold: "[" and "{" or "@" and "`" differ by the same bit but stay apart,
      // and bytes above 127 compare exactly.
      {"x{.png", "x[.png", false, false},
      {"x`.png", "x@.png", false, false},
      {"\xE4.png", "\xC4.png", false, false},
      {"\xE4.PNG", "\xE4.png", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\" against \"" + c.mask + "\"" + (c.caseSensitive ? " (case-sensitive)" : ""));
    EXPECT_EQ(FileNameFitsMask(c.name, c.mask, c.caseSensitive), c.fits);
  }
}

}  // namespace
