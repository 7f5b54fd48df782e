// The texture options, one row each: its spelling, whether it takes a value, the library
// option it sets and how its value reads.
#include "TextureOptions.h"

#include <array>
#include <cstdint>
#include <string_view>

#include <imaging/Imaging.h>
#include <imaging/ImagingErrors.h>
#include <imaging/ImagingFormats.h>
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace velorn {

namespace {

/// The value of an option as the library option's value, or InvalidOptionValue.
using TReadValue = int32_t (*)(const std::string& value);

// The position in names is the library's value: "standard" gives 0, "high" 1 and "best" 2, so the
// order must not change. The match is exact, case included.
int32_t ReadQuality(const std::string& value) {
  constexpr std::array<std::string_view, 3> names{"standard", "high", "best"};
  for (size_t i = 0; i < names.size(); ++i)
    if (value == names[i]) return int32_t(i);
  return imaging::InvalidOptionValue;
}

// Folds every negative lookup result into InvalidOptionValue, the one failure ApplyTextureOptions
// tests for.
int32_t ReadFilter(const std::string& value) {
  const int32_t filter = imaging::FindFilterByName(value);
  return filter >= 0 ? filter : imaging::InvalidOptionValue;
}

int32_t ReadThreshold(const std::string& value) {
  // Three characters at most keep the sum below from overflowing; "0128" is therefore refused
  // although its number is in range.
  if (value.empty() || value.size() > 3) return imaging::InvalidOptionValue;
  int32_t threshold = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return imaging::InvalidOptionValue;
    // "128" builds up as 1, 12, 128.
    threshold = threshold * 10 + (c - '0');
  }
  // "0" and "999" consist of digits and fail only here.
  return threshold >= 1 && threshold <= 255 ? threshold : imaging::InvalidOptionValue;
}

std::string FilterNameList() {
  std::string names;
  for (int32_t filter = 0; filter < imaging::FilterCount; ++filter)
    names += std::string(filter > 0 ? messages::FilterNameJoiner : "") + imaging::FilterNames[filter];
  return names;
}

struct TTextureOption {
  std::string_view Name;
  int32_t Option;
  TReadValue Read;  ///< nullptr: a flag, which sets the option to 1
  std::string_view Values;  ///< what the value may be, for the message
};

// An empty Values on a row with a reader makes ApplyTextureOptions list the filter names instead;
// a new option of that shape needs its own text here.
constexpr std::array<TTextureOption, 5> TextureOptions{{
    {"--dxt", imaging::OptionBlockQuality, ReadQuality, messages::BlockQualityValues},
    {"--mip-filter", imaging::OptionMipFilter, ReadFilter, ""},  // the names of the filter table
    {"--srgb", imaging::OptionMipLinearLight, nullptr, ""},
    {"--alpha-coverage", imaging::OptionMipAlphaCoverage, ReadThreshold, messages::ThresholdValues},
    {"--normal-map", imaging::OptionMipNormalMap, nullptr, ""},
}};

// The pointer leads into the constant table, so it stays valid for the whole run.
const TTextureOption* FindOption(const std::string& option) {
  for (const TTextureOption& row : TextureOptions)
    if (option == row.Name) return &row;
  return nullptr;
}

}  // namespace

int TextureOptionValues(const std::string& option) {
  const TTextureOption* row = FindOption(option);
  return row == nullptr ? -1 : (row->Read != nullptr ? 1 : 0);
}

void ApplyTextureOptions(const std::vector<std::string>& arguments) {
  // Steps by pairs; a last argument without a partner is left out, so five arguments give the
  // pairs at 0 and 2.
  for (size_t k = 0; k + 1 < arguments.size(); k += 2) {
    const TTextureOption* row = FindOption(arguments[k]);
    if (row == nullptr) continue;
    const std::string& value = arguments[k + 1];
    // A flag keeps this 1, and its value is not looked at.
    int32_t setting = 1;
    if (row->Read != nullptr) {
      // Built before either check because both messages quote it.
      const std::string values =
          row->Values.empty() ? imaging::FormatText(messages::FilterValues, {FilterNameList()}) : std::string(row->Values);
      if (value.empty())
        throw imaging::EError(imaging::FormatText(messages::TextureOptionNeedsValue, {arguments[k], values}));
      setting = row->Read(value);
      if (setting == imaging::InvalidOptionValue)
        throw imaging::EError(imaging::FormatText(messages::TextureOptionRefused, {arguments[k], value, values}));
    }
    // Options take effect pair by pair, so an error in a later pair leaves the earlier ones set.
    imaging::SetImagingOption(row->Option, setting);
  }
}

}  // namespace velorn
