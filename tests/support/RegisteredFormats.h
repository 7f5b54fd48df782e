// The registered instance of a format class: the one whose numbered option cells the option
// table points at, so that options set by a test, benchmark or fuzz target reach it.
#pragma once

#include <typeinfo>

#include <imaging/ImagingFileFormats.h>

namespace imaging::testsupport {

/// The registered instance of exactly this class, or nullptr before InitImaging.
template <typename TFormat>
TFormat* FindRegisteredFormat() {
  for (const auto& registered : FileFormats()) {
    TImageFileFormat& format = *registered;
    if (typeid(format) == typeid(TFormat)) return static_cast<TFormat*>(&format);
  }
  return nullptr;
}

}  // namespace imaging::testsupport
