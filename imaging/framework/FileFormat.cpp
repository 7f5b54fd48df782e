// The base behaviour of every file format: its default slots, its file masks, and the
// load and save pipelines run around a format's own reader and writer.
#include <cstdio>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include "Messages.h"
#include "OpenedHandle.h"

namespace imaging {

namespace {

constexpr std::string_view Blanks = " \t\r\n";

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(Blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// The position of the dot that starts the extension of the last path component, or npos.
size_t ExtensionDot(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return dot;
  const size_t slash = path.rfind('/');
  return slash != std::string_view::npos && slash > dot ? std::string_view::npos : dot;
}

// One item of the mask text starting at pos, which is moved past the item's comma. A
// quoted item may hold commas; a doubled quote inside it stands for one quote.
std::string NextMaskItem(std::string_view text, size_t& pos) {
  while (pos < text.size() && Blanks.find(text[pos]) != std::string_view::npos) ++pos;
  std::string item;
  if (pos < text.size() && text[pos] == '"') {
    for (++pos; pos < text.size(); ++pos) {
      if (text[pos] != '"') {
        item += text[pos];
      } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
        item += '"';
        ++pos;
      } else {
        ++pos;
        break;
      }
    }
    // Anything between the closing quote and the comma is not part of the mask.
    const size_t comma = text.find(',', pos);
    pos = comma == std::string_view::npos ? text.size() : comma + 1;
    return std::string(TrimBlanks(item));
  }
  const size_t comma = text.find(',', pos);
  const size_t end = comma == std::string_view::npos ? text.size() : comma;
  item = TrimBlanks(text.substr(pos, end - pos));
  pos = comma == std::string_view::npos ? text.size() : comma + 1;
  return item;
}

// name-without-extension + the index with at least three digits + the extension.
std::string NumberedFileName(const std::string& fileName, int32_t index) {
  const size_t dot = ExtensionDot(fileName);
  const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(index));
  return stem + digits + extension;
}

}  // namespace

// ---- Default slots ------------------------------------------------------------------------

TImageFileFormat::TImageFileFormat() : DisplayName(messages::UnknownFormatName) {}

TImageFormatSet TImageFileFormat::SupportedPixelFormats() const { return SavableFormats; }

bool TImageFileFormat::ReadImages(TIOHandle, TDynImageDataArray&, bool) {
  RaiseImagingError(messages::FormatCannotLoad, {DisplayName});
}

bool TImageFileFormat::WriteImages(TIOHandle, const TDynImageDataArray&, int32_t) {
  RaiseImagingError(messages::FormatCannotSave, {DisplayName});
}

void TImageFileFormat::ConvertForSaving(TImageData&, const TImageFormatInfo&) const {}

bool TImageFileFormat::CanSaveImage(const TImageData& image) const {
  const int32_t format = image.Format;
  return format >= 0 && format <= MaxFormatId && SupportedPixelFormats().test(static_cast<size_t>(format));
}

bool TImageFileFormat::DetectFormat(TIOHandle) { return false; }

void TImageFileFormat::ValidateOptions() {}

// ---- Masks --------------------------------------------------------------------------------

void TImageFileFormat::SetFileMasks(std::string_view masks) {
  ExtensionList.clear();
  MaskList.clear();
  size_t pos = 0;
  while (pos < masks.size()) {
    std::string mask = NextMaskItem(masks, pos);
    // An empty mask would match every file name and claim every file for this format.
    if (!mask.empty()) MaskList.push_back(std::move(mask));
  }
  for (const std::string& mask : MaskList) {
    const size_t dot = ExtensionDot(mask);
    if (dot == std::string::npos) continue;
    std::string extension = mask.substr(dot + 1);
    if (!extension.empty() && extension != "*") ExtensionList.push_back(std::move(extension));
  }
}

bool TImageFileFormat::MatchesFileName(std::string_view fileName) const {
  const size_t slash = fileName.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  for (const std::string& mask : MaskList)
    if (FileNameFitsMask(name, mask, false)) return true;
  return false;
}

// ---- Loading ------------------------------------------------------------------------------

bool TImageFileFormat::LoadFileImages(const std::string& fileName, TDynImageDataArray& images, bool onlyFirst) {
  if (!LoadEnabled) return false;
  try {
    // Everything the load allocates for images, FinishLoad's conversions included, is held
    // to one cap.
    const TLoadMemoryScope memory;
    UseFileBackend();
    const TOpenedHandle file = TOpenedHandle::ForReading(fileName);
    if (!DetectFormat(file.Handle())) RaiseImagingError(messages::FileNotValidImage, {fileName, DisplayName});
    const bool ok = BeginLoad(file.Handle(), images) && ReadImages(file.Handle(), images, onlyFirst);
    return FinishLoad(images, ok);
  } catch (...) {
    RaiseImagingError(messages::LoadImagesFailed,
                      {fileName, ExtensionList.empty() ? std::string() : ExtensionList.front()});
  }
}

bool TImageFileFormat::BeginLoad(TIOHandle handle, TDynImageDataArray& images) {
  ReleaseImageArray(images);
  return handle != nullptr;
}

bool TImageFileFormat::FinishLoad(TDynImageDataArray& images, bool ok) {
  if (!ok || !AreImagesValid(images)) {
    ReleaseImageArray(images);
    return false;
  }
  const int32_t loadFormat = GetImagingOption(OptionLoadFormat);
  if (loadFormat != 0)
    for (TImageData& image : images) ConvertImageFormat(image, loadFormat);
  return true;
}

// ---- Saving -------------------------------------------------------------------------------

bool TImageFileFormat::SaveFileImages(const std::string& fileName, const TDynImageDataArray& images,
                                      bool onlyFirst) {
  if (!SaveEnabled || !AreImagesValid(images)) return false;
  const auto writeFile = [&](const std::string& name, int32_t index) {
    // The images BeginSave picks for the index, checked against the file size limit before
    // the file exists.
    const auto count = static_cast<int32_t>(images.size());
    const int32_t first = index >= 0 && index < count ? index : 0;
    CheckFileLimit(images, first, MultiImage && index < 0 ? count - 1 : first);
    const TOpenedHandle file = TOpenedHandle::ForWriting(name);
    return BeginSave(file.Handle(), images, index) && WriteImages(file.Handle(), images, index);
  };
  try {
    UseFileBackend();
    const auto count = static_cast<int32_t>(images.size());
    if (MultiImage || onlyFirst || count == 1) return writeFile(fileName, onlyFirst ? 0 : -1);
    // A single-image format given several images writes one numbered file per image;
    // the files written before a refusal stay.
    for (int32_t i = 0; i < count; ++i)
      if (!writeFile(NumberedFileName(fileName, i), i)) return false;
    return true;
  } catch (...) {
    RaiseImagingError(messages::SaveImagesFailed,
                      {fileName, ExtensionList.empty() ? std::string() : ExtensionList.front()});
  }
}

void TImageFileFormat::CheckFileLimit(const TDynImageDataArray&, int32_t, int32_t) const {}

bool TImageFileFormat::BeginSave(TIOHandle, const TDynImageDataArray& images, int32_t& index) {
  // Options are corrected before anything else, once for every file written.
  ValidateOptions();
  if (!SaveEnabled || images.empty()) return false;
  const auto count = static_cast<int32_t>(images.size());
  if (MultiImage) {
    if (index >= count) index = 0;
    if (index < 0) {
      index = 0;
      SaveFirst = 0;
      SaveLast = count - 1;
    } else {
      SaveFirst = SaveLast = index;
    }
    for (int32_t i = SaveFirst; i <= SaveLast; ++i)
      if (!IsImageValid(images[static_cast<size_t>(i)])) return false;
    return true;
  }
  if (index >= count || index < 0) index = 0;
  return IsImageValid(images[static_cast<size_t>(index)]);
}

bool TImageFileFormat::MakeSavableCopy(const TImageData& image, TImageData& copy, bool& mustRelease) const {
  ClearImage(copy);
  mustRelease = false;
  // The copy is converted in place: the descriptor of the format it has now decides.
  const auto convertCopyForSaving = [&] {
    if (const TImageFormatInfo* info = FindFormatInfo(copy.Format)) ConvertForSaving(copy, *info);
  };
  bool result = false;
  try {
    const int32_t saveFormat = GetImagingOption(OptionSaveFormat);
    if (saveFormat != 0) {
      DuplicateImage(image, copy);
      ConvertImageFormat(copy, saveFormat);
      result = CanSaveImage(copy);
      if (!result) {
        convertCopyForSaving();
        result = CanSaveImage(copy);
      }
    } else if (CanSaveImage(image)) {
      copy = image;
      result = true;
    } else {
      DuplicateImage(image, copy);
      convertCopyForSaving();
      result = CanSaveImage(copy);
    }
  } catch (...) {
    // A copy of our own must not outlive a failed conversion.
    if (copy.Pixels != image.Pixels) ReleaseImage(copy);
    throw;
  }
  mustRelease = copy.Pixels != image.Pixels;
  return result;
}

}  // namespace imaging
