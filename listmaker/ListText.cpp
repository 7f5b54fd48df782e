// Reading and printing the text form of recovery lists. Each field of an entry is one
// row of a table; the parser and the printer walk the same rows, so every byte of an
// entry has a name and a list prints to text that reads back to the same bytes.
#include "ListText.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace velorn::listmaker {

namespace {

/// Room for the base name in an entry.
constexpr size_t NameCapacity = sizeof(TVelornEntry::BaseName);

// Names that BuildEntry and PrintEntryText handle by themselves. source, base and padding have no
// row in ByteFields because they spread over the base name, its length and the kind; sourcekind is
// also a row, since it fills one byte like the others.
constexpr std::string_view SourceField = "source";
constexpr std::string_view BaseField = "base";
constexpr std::string_view SourceKindField = "sourcekind";
constexpr std::string_view PaddingField = "padding";

// Selects the parser and the printer of a field. FileKind and PixelFormat values may be a name or
// a decimal number from 0 to 255, Number values only the number.
enum class TValueType { Number, FileKind, PixelFormat };

// Read twice: BuildEntry refuses a line that lacks a Required field, and PrintEntryText decides by
// it which fields to show. A new row in ByteFields therefore needs no change in either.
enum class TFieldUse {
  Required,  ///< every entry gives it; always printed
  Optional,  ///< 0 when not given; printed when not 0
  WithBase,  ///< the source kind, given (and printed) together with a bare base name
};

/// A field held in one byte of the entry.
struct TByteField {
  std::string_view Name;
  // Counted in bytes from the start of TVelornEntry; BuildEntry writes and PrintEntryText reads
  // exactly one byte there, so a wider member cannot have a row.
  size_t Offset;
  TValueType Type;
  TFieldUse Use;
};

// In the order a printed entry shows them, behind its source or base.
constexpr std::array<TByteField, 12> ByteFields{{
    {SourceKindField, offsetof(TVelornEntry, SourceKind), TValueType::FileKind, TFieldUse::WithBase},
    {"target", offsetof(TVelornEntry, TargetKind), TValueType::FileKind, TFieldUse::Required},
    {"format", offsetof(TVelornEntry, TargetFormat), TValueType::PixelFormat, TFieldUse::Required},
    {"mips", offsetof(TVelornEntry, MipLevels), TValueType::Number, TFieldUse::Required},
    {"alpha", offsetof(TVelornEntry, ApplyAlpha), TValueType::Number, TFieldUse::Required},
    {"setting", offsetof(TVelornEntry, FormatSetting), TValueType::Number, TFieldUse::Required},
    {"cube", offsetof(TVelornEntry, CubeMap), TValueType::Number, TFieldUse::Required},
    {"faces", offsetof(TVelornEntry, CubeFaces), TValueType::Number, TFieldUse::Required},
    {"volume", offsetof(TVelornEntry, Volume), TValueType::Number, TFieldUse::Required},
    {"slices", offsetof(TVelornEntry, VolumeSlices), TValueType::Number, TFieldUse::Required},
    {"unused5", offsetof(TVelornEntry, Unused), TValueType::Number, TFieldUse::Optional},
    {"unused6", offsetof(TVelornEntry, Unused) + 1, TValueType::Number, TFieldUse::Optional},
}};

using messages::ExtensionChoices;

/// "JPEG" names the JPG kind too; the five kinds themselves are the driver's extensions.
constexpr std::string_view JpegAlias = "jpeg";
// The kinds that can be given by name, both ends included. Other values can still be written as
// numbers in sourcekind and target.
constexpr uint8_t FirstKind = 1;
constexpr uint8_t LastKind = 5;

uint8_t* EntryBytes(TVelornEntry& entry) { return reinterpret_cast<uint8_t*>(&entry); }
const uint8_t* EntryBytes(const TVelornEntry& entry) { return reinterpret_cast<const uint8_t*>(&entry); }

// Changes A to Z only, whatever the locale, so bytes of UTF-8 names pass through unchanged.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

// Takes plain decimal digits up to 255 and nothing else: "12" gives 12 and "007" gives 7, while
// "256", "-1", "+1", "12x" and an empty text give nothing. The test of stop against end is what
// refuses trailing characters, since from_chars is content with a valid beginning.
std::optional<uint8_t> ParseByte(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value > 255) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// Names go first, then any byte as a number. The number is not held to FirstKind to LastKind, so
// that an entry with an odd kind, such as 0 or 200, can still be described.
std::optional<uint8_t> ParseKind(std::string_view text) {
  if (EqualsIgnoringCase(text, JpegAlias)) return static_cast<uint8_t>(TFileKind::JPG);
  for (uint8_t kind = FirstKind; kind <= LastKind; ++kind) {
    if (EqualsIgnoringCase(text, KindExtension(kind))) return kind;
  }
  return ParseByte(text);
}

/// The format id whose own descriptor carries the name. Id 1 shares the A8R8G8B8
/// descriptor, so the name means 88 and id 1 is written as a number.
std::optional<uint8_t> FormatIdNamed(std::string_view name) {
  for (int32_t id = 0; id <= imaging::MaxFormatId; ++id) {
    const imaging::TImageFormatInfo* info = imaging::FindFormatInfo(id);
    // Ids that share the descriptor of another id are passed over here; for id 1 the descriptor
    // says 88, so the loop goes on and finds the name at 88.
    if (info != nullptr && info->Id == id && EqualsIgnoringCase(imaging::PixelFormatName(id), name))
      return static_cast<uint8_t>(id);
  }
  return std::nullopt;
}

// The counterpart of PixelFormatText. A number is accepted even when no descriptor exists for it,
// because PixelFormatText prints such ids as numbers.
std::optional<uint8_t> ParsePixelFormat(std::string_view text) {
  if (std::optional<uint8_t> id = FormatIdNamed(text)) return id;
  return ParseByte(text);
}

std::string KindText(uint8_t kind) {
  const std::string_view extension = KindExtension(kind);
  return extension.empty() ? std::to_string(kind) : Lower(extension);
}

// An id that borrows another id's descriptor is printed as a number. Printing id 1 by name would
// read back as 88 and change the byte.
std::string PixelFormatText(uint8_t id) {
  const imaging::TImageFormatInfo* info = imaging::FindFormatInfo(id);
  return info != nullptr && info->Id == id ? imaging::PixelFormatName(id) : std::to_string(id);
}

std::string ByteText(const TByteField& field, uint8_t value) {
  switch (field.Type) {
    case TValueType::FileKind: return KindText(value);
    case TValueType::PixelFormat: return PixelFormatText(value);
    case TValueType::Number: break;
  }
  // The byte is promoted to int here, so 65 prints as "65" and not as the letter A.
  return std::to_string(value);
}

std::optional<uint8_t> ParseByteField(const TByteField& field, std::string_view text) {
  switch (field.Type) {
    case TValueType::FileKind: return ParseKind(text);
    case TValueType::PixelFormat: return ParsePixelFormat(text);
    case TValueType::Number: break;
  }
  return ParseByte(text);
}

// Supplies the part of the error message that tells which values the field accepts; it has to
// follow what ParseByteField takes.
std::string ByteFieldExpectation(const TByteField& field) {
  switch (field.Type) {
    case TValueType::FileKind: return messages::KindChoices;
    case TValueType::PixelFormat: return messages::PixelFormatChoices;
    case TValueType::Number: break;
  }
  return messages::NumberChoices;
}

// Field names are compared with case, unlike kinds and formats: "mips" is found, "Mips" is not.
// The pointer leads into the constant table and stays valid.
const TByteField* FindByteField(std::string_view name) {
  for (const TByteField& field : ByteFields) {
    if (field.Name == name) return &field;
  }
  return nullptr;
}

constexpr char HexDigits[] = "0123456789abcdef";

// Returns -1 for anything but a hex digit, so callers must test the result before they shift it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two digits make one byte, the high one first: "0aFF" gives the bytes 0x0A and 0xFF. An empty
// text gives an empty string and not a failure; an odd number of digits fails.
std::optional<std::string> ParseHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

// ---- Words of a line ---------------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

/// A byte that a value can hold without quotes.
bool IsPlain(unsigned char c) { return c > ' ' && c != 0x7F && c != '"' && c != '\\'; }

struct TField {
  std::string Name;
  std::string Value;
};

/// Reads a quoted value from the opening quote at text[i]; i ends behind the closing one.
std::optional<std::string> ReadQuoted(std::string_view text, size_t& i, std::string& error, const std::string& name) {
  std::string value;
  ++i;
  while (i < text.size() && text[i] != '"') {
    if (text[i] != '\\') {
      value.push_back(text[i++]);
      continue;
    }
    if (i + 1 >= text.size()) break;
    const char escaped = text[i + 1];
    if (escaped == '"' || escaped == '\\') {
      value.push_back(escaped);
      i += 2;
    } else if (escaped == 'x' && i + 3 < text.size() && HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
      // Puts the two digits together as one byte: \x2e gives 2 << 4 | 14 = 0x2E, a dot. The index
      // then moves by four, over the backslash, the x and both digits.
      value.push_back(static_cast<char>(HexValue(text[i + 2]) << 4 | HexValue(text[i + 3])));
      i += 4;
    } else {
      // Other escapes, \n among them, are refused instead of being copied, so a backslash meant as
      // itself has to be doubled.
      error = imaging::FormatText(messages::UnknownEscape, {name});
      return std::nullopt;
    }
  }
  if (i >= text.size()) {
    error = imaging::FormatText(messages::NoClosingQuote, {name});
    return std::nullopt;
  }
  ++i;
  // A blank or the end of the line must follow the quote. Both "a"b and "a"# are refused, the
  // second because # is no blank.
  if (i < text.size() && !IsBlank(text[i])) {
    error = imaging::FormatText(messages::AfterClosingQuote, {name});
    return std::nullopt;
  }
  return value;
}

/// Splits a line into its NAME=VALUE fields; on a fault, error says what is wrong.
std::vector<TField> SplitFields(std::string_view line, std::string& error) {
  std::vector<TField> fields;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    // A # begins a comment only where a field could begin. Inside a value it is an ordinary
    // character: source=a#1.png keeps it.
    if (i >= line.size() || line[i] == '#') break;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i]) && line[i] != '=') ++i;
    std::string name(line.substr(start, i - start));
    // Blanks around the equals sign are not allowed: in "mips = 1" the name ends at the blank, and
    // the line is refused here.
    if (i >= line.size() || line[i] != '=') {
      error = imaging::FormatText(messages::NotNameValue, {name});
      return {};
    }
    if (name.empty()) {
      error = messages::NoFieldName;
      return {};
    }
    ++i;
    std::string value;
    // A quote has a meaning only directly behind the equals sign; further on in an unquoted value
    // it is copied as it stands.
    if (i < line.size() && line[i] == '"') {
      std::optional<std::string> quoted = ReadQuoted(line, i, error, name);
      if (!quoted) return {};
      value = std::move(*quoted);
    } else {
      // An unquoted value runs to the next blank, so base=a=b gives "a=b", and it may be empty.
      // Backslashes are not escapes here.
      const size_t valueStart = i;
      while (i < line.size() && !IsBlank(line[i])) ++i;
      value = std::string(line.substr(valueStart, i - valueStart));
    }
    fields.push_back({std::move(name), std::move(value)});
  }
  return fields;
}

// ---- One entry ---------------------------------------------------------------------------

/// Takes the source kind from the path's extension (in its last component) and the base
/// name from the rest.
bool SplitSourcePath(const std::string& path, TVelornEntry& entry, std::string& base, std::string& error) {
  const size_t slash = path.rfind('/');
  // A dot ahead of the last slash belongs to a directory: "a.b/c" has no extension, while
  // "a.b/c.png" has png.
  const size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < componentStart) {
    error = imaging::FormatText(messages::SourceWithoutExtension, {path, ExtensionChoices});
    return false;
  }
  const std::string_view extension = std::string_view(path).substr(dot + 1);
  std::optional<uint8_t> kind;
  if (EqualsIgnoringCase(extension, JpegAlias)) kind = static_cast<uint8_t>(TFileKind::JPG);
  for (uint8_t k = FirstKind; k <= LastKind && !kind; ++k) {
    if (EqualsIgnoringCase(extension, KindExtension(k))) kind = k;
  }
  // A number is no valid extension, unlike in ParseKind, since the extension must name one of the
  // kinds.
  if (!kind) {
    error = imaging::FormatText(messages::SourceOfNoKind, {path, extension, ExtensionChoices});
    return false;
  }
  entry.SourceKind = *kind;
  // Only the last extension goes: "a.b.png" leaves "a.b". Its spelling is lost, as the entry
  // stores just the kind, so "a.jpeg" prints later with the extension of the JPG kind.
  base = path.substr(0, dot);
  return true;
}

/// Fills an entry from the fields of one line; false with error set on the first fault.
bool BuildEntry(const std::vector<TField>& fields, TVelornEntry& entry, std::string& error) {
  entry = TVelornEntry{};
  // Views into the names held by fields, which outlives them; they serve both the test for
  // duplicates and the tests for given fields below.
  std::vector<std::string_view> seen;
  std::optional<std::string> source;
  std::optional<std::string> base;
  std::optional<std::string> padding;
  for (const TField& field : fields) {
    for (std::string_view name : seen) {
      if (name == field.Name) {
        error = imaging::FormatText(messages::FieldTwice, {field.Name});
        return false;
      }
    }
    seen.push_back(field.Name);

    if (field.Name == SourceField) {
      source = field.Value;
    } else if (field.Name == BaseField) {
      base = field.Value;
    } else if (field.Name == PaddingField) {
      // Kept aside until the base name is known, because its place in the entry starts where the
      // name ends and fields may come in any order.
      padding = ParseHex(field.Value);
      if (!padding) {
        error = imaging::FormatText(messages::PaddingNotHex, {field.Value});
        return false;
      }
    } else if (const TByteField* byteField = FindByteField(field.Name)) {
      const std::optional<uint8_t> value = ParseByteField(*byteField, field.Value);
      if (!value) {
        error = imaging::FormatText(messages::FieldValueExpected, {field.Name, ByteFieldExpectation(*byteField), field.Value});
        return false;
      }
      EntryBytes(entry)[byteField->Offset] = *value;
    } else {
      error = imaging::FormatText(messages::UnknownField, {field.Name, messages::FieldNameList});
      return false;
    }
  }

  auto given = [&seen](std::string_view name) {
    for (std::string_view s : seen) {
      if (s == name) return true;
    }
    return false;
  };
  // The optionals tell a field that was not given from one given empty, so base="" counts as a
  // base.
  if (source && base) {
    error = messages::SourceAndBase;
    return false;
  }
  if (!source && !base) {
    error = messages::NoSource;
    return false;
  }
  // SplitSourcePath sets the kind from the extension and would silently overwrite a sourcekind
  // given beside it.
  if (source && given(SourceKindField)) {
    error = messages::SourceKindWithSource;
    return false;
  }
  if (base && !given(SourceKindField)) {
    error = messages::BaseWithoutKind;
    return false;
  }
  // Gathers all missing names before failing, so that one message lists them all.
  std::string missing;
  size_t missingCount = 0;
  for (const TByteField& field : ByteFields) {
    if (field.Use != TFieldUse::Required || given(field.Name)) continue;
    if (missingCount++ > 0) missing += messages::MissingFieldJoiner;
    missing += imaging::FormatText(messages::MissingFieldName, {field.Name});
  }
  if (!missing.empty()) {
    error = imaging::FormatText(missingCount == 1 ? messages::MissingField : messages::MissingFields, {missing});
    return false;
  }

  std::string name;
  if (source) {
    if (!SplitSourcePath(*source, entry, name, error)) return false;
  } else {
    name = *base;
  }
  // Every system call would end the name at that byte and act on another file; the tool
  // refuses such an entry, so the list maker does not write one.
  if (const size_t nul = name.find('\0'); nul != std::string::npos) {
    // The position in the message counts from 1: for "ab\x00c" find returns 2 and the message gets
    // 3.
    error = imaging::FormatText(messages::NulInBaseName, {nul + 1});
    return false;
  }
  // A name may fill BaseName to the last byte; it needs no terminator, as NameLength holds its
  // size. This test must stay ahead of the padding test, whose subtraction would wrap around for a
  // longer name.
  if (name.size() > NameCapacity) {
    error = imaging::FormatText(messages::BaseNameTooLong, {name.size(), NameCapacity});
    return false;
  }
  const std::string tail = padding.value_or(std::string());
  if (tail.size() > NameCapacity - name.size()) {
    error = imaging::FormatText(messages::PaddingTooLong, {tail.size(), NameCapacity - name.size()});
    return false;
  }
  entry.NameLength = static_cast<uint8_t>(name.size());
  name.copy(entry.BaseName, name.size());
  // copy adds no terminator, so bytes behind the padding keep the value they had in the fresh
  // entry.
  tail.copy(entry.BaseName + name.size(), tail.size());
  return true;
}

/// The value as it stands when it needs no quotes, else quoted with escapes.
std::string Quote(std::string_view value) {
  bool plain = !value.empty();
  for (unsigned char c : value) plain = plain && IsPlain(c);
  if (plain) return std::string(value);
  std::string quoted = "\"";
  // The unsigned type matters: with a signed char, bytes from 0x80 on would count as below a space
  // and give negative indexes into HexDigits.
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(static_cast<char>(c));
    } else if (c < ' ' || c == 0x7F) {
      // A line feed becomes \x0a. It must not appear raw, because ParseListText cuts the text at
      // line feeds before it looks at quotes.
      quoted += "\\x";
      quoted.push_back(HexDigits[c >> 4]);
      quoted.push_back(HexDigits[c & 0xF]);
    } else {
      quoted.push_back(static_cast<char>(c));
    }
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace

// Goes on after a faulty line, so one call reports the first fault of each such line. Entries then
// holds only the good lines, and callers must look at Errors before taking it as the whole list.
TParsedList ParseListText(std::string_view text) {
  TParsedList parsed;
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Blank and comment lines count too, so the number in an error is the one an editor shows.
    ++lineNumber;

    std::string error;
    const std::vector<TField> fields = SplitFields(line, error);
    // SplitFields also returns no fields when it fails; only an empty error marks a line with
    // nothing on it.
    if (error.empty() && fields.empty()) continue;
    TVelornEntry entry{};
    if (error.empty() && BuildEntry(fields, entry, error)) {
      parsed.Entries.push_back(entry);
    } else {
      parsed.Errors.push_back({lineNumber, std::move(error)});
    }
  }
  return parsed;
}

std::string PrintEntryText(const TVelornEntry& entry) {
  const std::string base(entry.BaseName, entry.NameLength);
  const std::string_view extension = KindExtension(entry.SourceKind);
  std::string line;
  auto appendField = [&line](std::string_view name, std::string_view value) {
    if (!line.empty()) line.push_back(' ');
    line.append(name).append("=").append(value);
  };
  // A kind with an extension prints as a source path, any other as a bare base with sourcekind
  // beside it. The two forms must not mix, since BuildEntry refuses sourcekind together with
  // source.
  if (!extension.empty()) {
    std::string path = base;
    path.append(".").append(extension);
    appendField(SourceField, Quote(path));
  } else {
    appendField(BaseField, Quote(base));
  }
  const uint8_t* bytes = EntryBytes(entry);
  for (const TByteField& field : ByteFields) {
    const uint8_t value = bytes[field.Offset];
    const bool shown = field.Use == TFieldUse::Required || (field.Use == TFieldUse::Optional && value != 0) ||
                       (field.Use == TFieldUse::WithBase && extension.empty());
    if (shown) appendField(field.Name, ByteText(field, value));
  }
  // The bytes behind the name, up to the last one that is not zero.
  size_t tailEnd = NameCapacity;
  while (tailEnd > entry.NameLength && entry.BaseName[tailEnd - 1] == 0) --tailEnd;
  // Zeros at the end are dropped, but those before the last non-zero byte are kept because they
  // fix its place: the bytes 00 41 00 00 behind the name print as padding=0041.
  if (tailEnd > entry.NameLength) {
    std::string hex;
    for (size_t i = entry.NameLength; i < tailEnd; ++i) {
      const auto c = static_cast<unsigned char>(entry.BaseName[i]);
      hex.push_back(HexDigits[c >> 4]);
      hex.push_back(HexDigits[c & 0xF]);
    }
    appendField(PaddingField, hex);
  }
  return line;
}

std::string PrintListText(const TVelornDataArr& entries) {
  std::string text =
      imaging::FormatText(entries.size() == 1 ? messages::DumpHeader : messages::DumpHeaderPlural, {entries.size()}) + "\n";
  for (const TVelornEntry& entry : entries) text += PrintEntryText(entry) + "\n";
  return text;
}

}  // namespace velorn::listmaker
