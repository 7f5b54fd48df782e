// Names of parameterised test cases: gtest accepts only letters, digits and underscores,
// and a case without a name is listed by the raw bytes of its parameter.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace imaging::testing {

/// The text as a test name: letters and digits kept, every run of anything else one
/// underscore, none at either end ("16-bit words, back" gives "16_bit_words_back").
inline std::string TestNameOf(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += c;
  }
  return name;
}

}  // namespace imaging::testing
