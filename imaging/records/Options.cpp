// The numbered option table: ids bound to 32-bit cells owned by the formats and the
// core, the value checks of the global options, and the option stack.
#include <memory>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include "LibraryState.h"

namespace imaging {

namespace {

// The table starts with room for ids 0..255 and grows by id + 256 slots on demand.
constexpr size_t InitialOptionSlots = 256;

// Empty until the first binding creates it.
std::vector<int32_t*> OptionTable;
std::unique_ptr<TOptionStack> OptionStack;

// The library's own options; their defaults come from the option table.
constexpr int32_t GlobalOptionIds[] = {OptionQuantizerMask,  OptionLoadFormat,     OptionSaveFormat,
                                       OptionResampleFilter, OptionBlockQuality,   OptionMipFilter,
                                       OptionMipLinearLight, OptionMipAlphaCoverage, OptionMipNormalMap};

// The core's own cells; they live for the whole run.
int32_t GlobalOptionCells[std::size(GlobalOptionIds)];

}  // namespace

bool RegisterOptionSlot(int32_t id, int32_t* cell) {
  if (OptionTable.empty()) {
    OptionTable.assign(InitialOptionSlots, nullptr);
    OptionStack = std::make_unique<TOptionStack>();
  }
  if (id < 0) return false;
  if (static_cast<size_t>(id) >= OptionTable.size()) OptionTable.resize(static_cast<size_t>(id) + 256, nullptr);
  if (OptionTable[static_cast<size_t>(id)] != nullptr) return false;
  OptionTable[static_cast<size_t>(id)] = cell;
  return true;
}

int32_t CheckOptionValue(int32_t id, int32_t value) {
  switch (id) {
    case OptionQuantizerMask:
      return ClampValue<int32_t>(value, 0, 255);
    case OptionLoadFormat:
    case OptionSaveFormat:
      return IsFormatSupported(value) ? value : 0;
    case OptionResampleFilter:
      return ClampValue<int32_t>(value, 0, 9);
    case OptionBlockQuality:
      return ClampValue<int32_t>(value, 0, 2);
    case OptionMipFilter:
      return ClampValue<int32_t>(value, -1, 9);
    case OptionMipLinearLight:
    case OptionMipNormalMap:
      return value != 0 ? 1 : 0;
    case OptionMipAlphaCoverage:
      return ClampValue<int32_t>(value, 0, 255);
    default:
      return value;
  }
}

bool SetImagingOption(int32_t id, int32_t value) {
  RequireImagingStarted();
  if (id < 0 || static_cast<size_t>(id) >= OptionTable.size()) return false;
  int32_t* cell = OptionTable[static_cast<size_t>(id)];
  if (cell == nullptr) return false;
  *cell = CheckOptionValue(id, value);
  return true;
}

int32_t GetImagingOption(int32_t id) {
  RequireImagingStarted();
  if (id < 0 || static_cast<size_t>(id) >= OptionTable.size()) return InvalidOptionValue;
  const int32_t* cell = OptionTable[static_cast<size_t>(id)];
  return cell ? *cell : InvalidOptionValue;
}

int32_t OptionTableLength() { return static_cast<int32_t>(OptionTable.size()); }

const TOptionStack* OptionStackInstance() { return OptionStack.get(); }

void RegisterGlobalOptions() {
  for (size_t i = 0; i < std::size(GlobalOptionIds); ++i) {
    GlobalOptionCells[i] = FindOptionRow(GlobalOptionIds[i])->Default;
    RegisterOptionSlot(GlobalOptionIds[i], &GlobalOptionCells[i]);
  }
}

void ReleaseOptions() {
  OptionTable.clear();
  OptionTable.shrink_to_fit();
  OptionStack.reset();
}

}  // namespace imaging
