// Wildcard matching of file names against the masks of the file formats ("*.png").
#include <cstddef>

#include <imaging/ImagingFileFormats.h>

namespace imaging {

namespace {

// Only the ASCII letters fold; every other character must be equal as it stands.
char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameCharacter(char a, char b, bool caseSensitive) {
  return caseSensitive ? a == b : FoldCase(a) == FoldCase(b);
}

bool FitsFrom(std::string_view name, size_t n, std::string_view mask, size_t m, bool caseSensitive) {
  while (m < mask.size() && n < name.size()) {
    switch (mask[m]) {
      case '*': {
        while (m < mask.size() && mask[m] == '*') ++m;
        if (m == mask.size()) return true;
        // The run the star stands for may be of any length: try the rest of the mask at
        // every later position of the name.
        for (size_t start = n; start <= name.size(); ++start)
          if (FitsFrom(name, start, mask, m, caseSensitive)) return true;
        return false;
      }
      case '?':
        break;
      default:
        if (!SameCharacter(mask[m], name[n], caseSensitive)) return false;
        break;
    }
    ++m;
    ++n;
  }
  // What is left of the mask may only be wildcards; a "?" there also matches nothing.
  while (m < mask.size() && (mask[m] == '*' || mask[m] == '?')) ++m;
  return m == mask.size() && n == name.size();
}

}  // namespace

bool FileNameFitsMask(std::string_view name, std::string_view mask, bool caseSensitive) {
  if (mask.empty()) return true;
  return FitsFrom(name, 0, mask, 0, caseSensitive);
}

}  // namespace imaging
