// Message formatting: the %d, %s, %p and %.0n placeholders of the library's messages.
#include <cinttypes>
#include <cstdio>

#include <imaging/ImagingUtility.h>

namespace imaging {

// Fills message templates from a typed argument list and writes integers with thousands
// separators. FormatText walks the template once, passing %.0n values to FormatThousands and %p
// values to AppendPointer. Arguments are taken in order, and one is used up only by a placeholder
// of its own kind, so a mismatch shows in the text instead of raising an error.
std::string FormatThousands(long long value) {
  // Work on the magnitude as unsigned so that the most negative value is fine too.
  const bool negative = value < 0;
  unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
  char digits[32];
  int count = 0;
  // Runs at least once, so 0 still gives one digit.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);

  std::string result;
  if (negative) result.push_back('-');
  for (int i = count - 1; i >= 0; --i) {
    result.push_back(digits[i]);
    // i digits are still to come, so a comma goes in when that is a multiple of three: 1234567
    // gives 1,234,567.
    if (i > 0 && i % 3 == 0) result.push_back(',');
  }
  return result;
}

namespace {

void AppendPointer(std::string& out, uintptr_t value) {
  char text[32];
  // At least eight uppercase hex digits, padded with zeros; larger addresses run longer.
  std::snprintf(text, sizeof text, "%08" PRIXPTR, value);
  out += text;
}

}  // namespace

std::string FormatText(std::string_view templ, std::initializer_list<TFormatArg> args) {
  std::string out;
  out.reserve(templ.size() + 32);
  const TFormatArg* next = args.begin();
  size_t i = 0;
  while (i < templ.size()) {
    const char c = templ[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::string_view rest = templ.substr(i);
    size_t length = 0;
    char kind = 0;
    if (rest.starts_with("%%")) {
      out.push_back('%');
      i += 2;
      continue;
    }
    if (rest.starts_with("%.0n")) {
      kind = 'n';
      length = 4;
    } else if (rest.size() >= 2 && (rest[1] == 'd' || rest[1] == 's' || rest[1] == 'p')) {
      kind = rest[1];
      length = 2;
    }
    const bool haveArg = kind != 0 && next != args.end();
    const bool fits = haveArg && ((kind == 's' && next->GetKind() == TFormatArg::Kind::Text) ||
                                  (kind == 'p' && next->GetKind() == TFormatArg::Kind::Pointer) ||
                                  ((kind == 'd' || kind == 'n') &&
                                   next->GetKind() == TFormatArg::Kind::Integer));
    // Only the percent sign is copied and the argument waits for the next placeholder: "%d of %s"
    // with the single text x gives "%d of x".
    if (!fits) {
      out.push_back(c);
      ++i;
      continue;
    }
    switch (kind) {
      case 'd':
        out += std::to_string(next->Integer());
        break;
      case 'n':
        out += FormatThousands(next->Integer());
        break;
      case 's':
        out += next->Text();
        break;
      case 'p':
        AppendPointer(out, next->Pointer());
        break;
    }
    ++next;
    i += length;
  }
  return out;
}

}  // namespace imaging
