// The message catalogue: every text the library and the tool print or put into an exception,
// in one place. Placeholders of the library's templates: %d integer, %s text, %p address,
// %.0n integer with thousands separators.
#pragma once

namespace imaging::messages {

inline constexpr const char* ExceptionMessageJoiner = " Exception Message: ";
inline constexpr const char* UnknownFormatName = "Unknown and unsupported format";

// Errors that are not the library's own: their messages and the class names reported.
inline constexpr const char* OutOfMemoryMessage = "Out of memory";
inline constexpr const char* OutOfMemoryClassName = "EOutOfMemory";
inline constexpr const char* UnknownErrorMessage = "Unknown error";
inline constexpr const char* UnknownErrorClassName = "Exception";

// Start-up: an entry point that needs the library's tables, called before InitImaging or
// after FreeImaging.
inline constexpr const char* ImagingNotStarted = "the imaging library is not initialised; call InitImaging first";

// Image records.
inline constexpr const char* CreateImageFailed =
    "Error while creating image data with params: Width=%d Height=%d Format=%s.";
inline constexpr const char* ReleaseImageFailed = "Error while freeing image. %s";
inline constexpr const char* DuplicateImageFailed = "Error while cloning image. %s";
/// An image whose byte count passes the signed 32-bit range of TImageData.Size.
inline constexpr const char* ImageSizeLimitExceeded =
    "The image would exceed 2 GiB: %d x %d pixels of %s take %.0n bytes, the most one image holds is %.0n.";
inline constexpr const char* LoadMemoryLimitExceeded =
    "The images of this load would need more than %.0n bytes of memory.";
inline constexpr const char* ImageDescription =
    "Image @%p info: Width = %dpx, Height = %dpx, Format = %s, Size = %.0n %s, Bits @%p, "
    "Palette @%p.";
inline constexpr const char* InvalidImageDescription =
    "Access violation encountered when getting info on image at address %p.";

// Conversion, pixel access and mip chains.
inline constexpr const char* ConvertImageFailed = "Error while converting image to format \"%s\". %s";
inline constexpr const char* BuildMipChainFailed = "Error while generating %d mipmap levels for image %s";

// Geometry and rectangles.
inline constexpr const char* FlipImageFailed = "Error while flipping image. %s";
inline constexpr const char* ScaleImageFailed = "Error while resizing image.  %s";
inline constexpr const char* SwapImageChannelsFailed = "Error while swapping channels of image. %s";
inline constexpr const char* CopyImageRectFailed = "Error while copying rect from image %s to image %s.";
inline constexpr const char* FillImageRectFailed = "Error while filling rectangle X:%d Y:%d W:%d H:%d in image %s";
inline constexpr const char* ReplaceImageColorFailed =
    "Error while replacing colors in rectangle X:%d Y:%d W:%d H:%d of image %s";
inline constexpr const char* StretchImageRectFailed = "Error while stretching rect from image %s to image %s.";
/// A stretch from a source of no length.
inline constexpr const char* DivisionByZero = "Division by zero";

// I/O. A failed read or write of the buffered file stream gets ". " and the system's reason
// ("No space left on device") appended when there is one.
inline constexpr const char* CannotOpenFile = "Cannot open file \"%s\". %s";
inline constexpr const char* CannotCreateFile = "Cannot create file \"%s\". %s";
inline constexpr const char* StreamReadSeekFailed = "TBufferedStream.ReadBuffer: seek failed";
inline constexpr const char* StreamReadFailed = "TBufferedStream.ReadBuffer: read failed";
inline constexpr const char* StreamWriteSeekFailed = "TBufferedStream.WriteBuffer: seek failed";
inline constexpr const char* StreamWriteFailed = "TBufferedStream.WriteBuffer: write failed";
inline constexpr const char* StreamInvalidOrigin = "TBufferedStream.Seek: invalid origin";
inline constexpr const char* StreamReasonJoiner = ". ";

// Compression: "zlib: " and zlib's own text for the code.
inline constexpr const char* ZlibErrorPrefix = "zlib: ";

// File format framework.
inline constexpr const char* FormatCannotLoad = "Image Format \"%s\" does not support loading images.";
inline constexpr const char* FormatCannotSave = "Image Format \"%s\" does not support saving images.";
inline constexpr const char* FileNotValidImage = "File \"%s\" is not valid image in \"%s\" format.";
inline constexpr const char* LoadImagesFailed = "Error while loading images from file \"%s\" (file format: %s).";
inline constexpr const char* SaveImagesFailed = "Error while saving images to file \"%s\" (file format: %s).";
inline constexpr const char* LoadImagesFromMemoryFailed = "Error while loading images from memory (file format: %s).";
inline constexpr const char* SaveImagesToMemoryFailed = "Error while saving images to memory (file format: %s).";

// File formats.
/// A chunk that claims more data than the file holds, or a record chunk that is too short.
inline constexpr const char* ChunkDataError = "Error when reading %s chunk data. File may be corrupted.";
inline constexpr const char* GifLzwDecodingError = "Error when decoding GIF LZW data";
/// A save whose file would pass the I/O layer's 32-bit positions.
inline constexpr const char* DDSFileSizeLimitExceeded =
    "The DDS file would exceed 2 GiB: its header and %d surfaces of %s take %.0n bytes, the most a file holds "
    "is %.0n.";
/// libjpeg's own text for its fatal errors, passed on as it is.
inline constexpr const char* JpegLibraryError = "%s";

// Palettes.
inline constexpr const char* CopyPaletteFailed = "Error while copying %d entries from palette @%p to @%p";
inline constexpr const char* FindPaletteColorFailed = "Error while finding color in palette @%p with %d entries.";
inline constexpr const char* FillGrayPaletteFailed = "Error while filling grayscale palette @%p with %d entries.";
inline constexpr const char* FillChannelPaletteFailed = "Error while filling custom palette @%p with %d entries.";
inline constexpr const char* SwapPaletteChannelsFailed =
    "Error while swapping channels of palette @%p with %d entries.";

// DDS files with the DX10 header.
inline constexpr const char* DdsDx10HeaderCut =
    "The DDS file ends inside its DX10 header: %d of its 20 bytes are there.";
inline constexpr const char* DdsDxgiUnknown = "The DDS file's DXGI format %d is not one this reader loads.";
inline constexpr const char* DdsDxgiTypeless =
    "The DDS file's DXGI format %d is typeless: it does not say what its channels hold.";
inline constexpr const char* DdsTexture1D = "The DDS file holds a 1D texture, which this reader does not load.";
inline constexpr const char* DdsNotATexture = "The DDS file's resource dimension %d is not a 2D or 3D texture.";

}  // namespace imaging::messages

// ---- The tool's and the list maker's texts ---------------------------------------------------

// Placeholders of the tool's templates, filled with imaging::FormatText: %s a text, %d an
// integer. Texts without a placeholder are printed as they stand.
namespace velorn::messages {

// ---- VelornTool: the run's report lines on standard output ----------------------------------

/// The banner: this and the version.
inline constexpr const char* BannerPrefix = "VelornTool ";
inline constexpr const char* Separator = "-----------------------------------------";
inline constexpr const char* GettingSettings = "Getting settings...";
inline constexpr const char* ListLoaded = "Velorn data has been successfully loaded!";
inline constexpr const char* ConvertingDone = "Converting done!";
inline constexpr const char* FilesConvertedPrefix = "Files converted: ";
/// Printed for -f with a file that does not exist.
inline constexpr const char* NeedsExistingFile = "-f argument needs existing file !";
/// An error that ends the run: the error's class name, this, and its message.
inline constexpr const char* ErrorClassJoiner = ": ";

// An entry's result line: the prefix and the name of the source file.
inline constexpr const char* LoadFailedPrefix = "ERROR(100): ";
inline constexpr const char* SaveFailedPrefix = "ERROR(102): ";
inline constexpr const char* ConvertedPrefix = "Converted: ";
inline constexpr const char* MaskLoaded = "AlphaMask has been successfully loaded!";
inline constexpr const char* ApplyingMask = "Applying alpha mask data...";

/// --view: the file and what it holds, then the sheet written. What it holds: its format,
/// the first image's pixel format and size, then how its images are laid out.
inline constexpr const char* ViewFirstImage = "%s, %s %s";
inline constexpr const char* ViewMipLevels = ", %s";
inline constexpr const char* ViewCubeMap = ", cube map of %d faces with %s (%d images)";
inline constexpr const char* ViewVolume = ", volume of %d slices with %s (%d images)";
inline constexpr const char* ViewFrames = ", %d frames";
inline constexpr const char* MipLevelCount = "%d mip level";
inline constexpr const char* MipLevelCountPlural = "%d mip levels";
inline constexpr const char* ViewDescription = "%s: %s";
inline constexpr const char* ViewSheetWritten = "Contact sheet: %s";

// ---- VelornTool: notes on standard error ----------------------------------------------------

/// Every note: this, then the note.
inline constexpr const char* ToolNotePrefix = "VelornTool: ";
/// A note on one entry, by its number in the list from 1.
inline constexpr const char* EntryNote = "entry %d: %s";

// The command line.
inline constexpr const char* NotAJobCount = "'%s' after -j is not a number of workers; -j starts one per processor";
inline constexpr const char* ReportWithoutFolder = "--report needs the folder to write the report into; no report is written";
inline constexpr const char* IgnoredArgument = "argument '%s' is not an option of the tool and is ignored";
inline constexpr const char* IgnoredTrailingOption =
    "%s is ignored: as the last argument it counts only directly after the list's file name";
inline constexpr const char* MissingList = "the recovery list \"%s\" does not exist";
inline constexpr const char* NoList =
    "no recovery list given: VelornTool -vln LIST converts the entries of LIST (make one with "
    "VelornList; VelornTool --help lists the options)";
inline constexpr const char* ListWithoutSignature =
    "the list \"%s\" does not start with the signature VELN; nothing is converted";
inline constexpr const char* ListLooksLikeText =
    "; it looks like a text description: make a list from it with VelornList TEXT LIST";

// The run.
inline constexpr const char* RunSummary = "%d converted, %d refused, %d skipped, %d not reached";
inline constexpr const char* MoreWorkersThanProcessors = "-j %d: %d worker processes started on %d processors";

// An entry.
inline constexpr const char* MissingSource = "source \"%s\" does not exist; the entry is skipped";
/// Behind MissingSource: the files of the folder the entry may have meant, each quoted and
/// joined by NearMissJoiner, with NearMissMore when there are more.
inline constexpr const char* NearMisses = " (the folder holds %s%s)";
inline constexpr const char* NearMissJoiner = ", ";
inline constexpr const char* NearMissMore = ", ...";
inline constexpr const char* Quoted = "\"%s\"";
inline constexpr const char* BlockFormatNotDds =
    "format %s applies to DDS targets only; the %s file keeps the image's pixel format";
inline constexpr const char* BlockFormatPadded =
    "a %s image is stored in %s as %s: block formats hold whole 4x4 blocks";
/// A width and height, "256x128".
inline constexpr const char* Size = "%dx%d";
inline constexpr const char* MissingMask = "mask \"%s\" does not exist; the image keeps its alpha";
inline constexpr const char* MaskSizeMismatch = "mask \"%s\" holds %d bytes for %d pixels; %s";
inline constexpr const char* MaskShort = "the pixels past its end keep their alpha";
inline constexpr const char* MaskLong = "the bytes past the last pixel are not used";
inline constexpr const char* CubeMapStillInForce =
    "the cube map setting of an earlier entry (%d faces) is still in force for this DDS target";
inline constexpr const char* VolumeStillInForce =
    "the volume setting of an earlier entry (%d slices) is still in force for this DDS target";
inline constexpr const char* SettingReplaced = "%s %d is out of range; the file was written with %d";
inline constexpr const char* PngLevelSetting = "PNG compression level";
inline constexpr const char* JpegQualitySetting = "JPEG quality";
inline constexpr const char* TooManyMipLevels = "mips=%d asks for more levels than a %s image has; the file holds %d";
inline constexpr const char* CubeMapNeedsFaces =
    "a cube map of %d faces needs as many images and the entry gives one; the file holds a plain texture";
inline constexpr const char* TooManyFaces = "faces=%d: a cube map holds at most 6 faces";
inline constexpr const char* VolumeNeedsSlices =
    "a volume of %d slices needs as many images and the entry gives one; the file holds a plain texture";

// ---- VelornTool: errors ---------------------------------------------------------------------

inline constexpr const char* ReadBeyondEnd = "Read beyond end of file";
inline constexpr const char* CannotCreateFile = "Cannot create file \"%s\". %s";
inline constexpr const char* CannotOpenFile = "Cannot open file \"%s\". %s";
inline constexpr const char* CannotCreateFolder = "Cannot create folder \"%s\". %s";
inline constexpr const char* NotAFolder = "Not a directory";
inline constexpr const char* NotRegularFile = "Not a regular file";
inline constexpr const char* SheetReplacesItsFile = "The contact sheet of \"%s\" would replace the file itself.";
inline constexpr const char* NotAnImageFile = "File \"%s\" is not an image file the library reads.";
inline constexpr const char* SheetNotWritten = "The contact sheet of \"%s\" could not be written to \"%s\".";
inline constexpr const char* ComparisonConversionFailed = "The image %s could not be converted for the comparison.";
inline constexpr const char* ThumbnailNotWritten = "The thumbnail \"%s\" could not be written.";
inline constexpr const char* ErrorMapNotMagnified = "The error map could not be magnified.";
inline constexpr const char* WrittenImageNotDecoded = "The written image %s could not be decoded.";
inline constexpr const char* SavedImageNotConverted = "The saved image could not be converted for the comparison.";
inline constexpr const char* ImageNotStretched = "The image could not be stretched to the size of the written file.";
inline constexpr const char* ThumbnailNotMade = "The thumbnail %s could not be made.";
inline constexpr const char* StripNotMade = "The strip of the written file's images could not be made.";

// ---- VelornTool: the reasons of the report's rows -------------------------------------------

inline constexpr const char* ReasonHiddenName = "the name holds a NUL byte, which would name another file";
inline constexpr const char* ReasonNotLoaded = "the source is not an image file the library reads";
inline constexpr const char* ReasonNoTargetKind = "the target kind names no kind of file";
inline constexpr const char* ReasonNotWritten = "the target could not be written";
inline constexpr const char* ReasonNoSource = "the source file does not exist";
inline constexpr const char* ReasonNotReadBack = "the written file could not be read back";
/// A converted entry without figures: this, the error's class name, ": " and its message.
inline constexpr const char* ReasonNoFigures = "no figures: ";
inline constexpr const char* ReasonNotReached = "the run ended before this entry";
/// How the images of a written file are laid out.
inline constexpr const char* LayoutCubeMap = "cube map of %d faces";
inline constexpr const char* LayoutVolume = "volume of %d slices";
inline constexpr const char* LayoutImages = "%d images";
inline constexpr const char* LayoutPlain = "plain";

// ---- VelornTool: the run-wide texture options ----------------------------------------------

// %s the option, then its value and the values it takes.
inline constexpr const char* TextureOptionNeedsValue = "%s needs a value: %s";
inline constexpr const char* TextureOptionRefused = "%s does not take \"%s\": %s";
inline constexpr const char* BlockQualityValues = "standard, high or best";
inline constexpr const char* ThresholdValues = "a threshold from 1 to 255";
/// The names of the resampling filters, joined by FilterNameJoiner.
inline constexpr const char* FilterValues = "one of %s";
inline constexpr const char* FilterNameJoiner = ", ";

// ---- VelornList: the description of a list -------------------------------------------------

inline constexpr const char* FieldNameList =
    "source, base, sourcekind, target, format, mips, alpha, setting, cube, faces, volume, slices, unused5, "
    "unused6, padding";
inline constexpr const char* KindChoices = "png, jpg, jpeg, tga, dds, bmp or a number from 0 to 255";
inline constexpr const char* ExtensionChoices = ".png, .jpg, .jpeg, .tga, .dds or .bmp";
inline constexpr const char* PixelFormatChoices = "a pixel format name such as DXT5 or A8R8G8B8, or an id from 0 to 255";
inline constexpr const char* NumberChoices = "a number from 0 to 255";
inline constexpr const char* UnknownEscape =
    "the value of '%s' holds an unknown escape; inside quotes use \\\", \\\\ or \\xHH";
inline constexpr const char* NoClosingQuote = "the value of '%s' has no closing quote";
inline constexpr const char* AfterClosingQuote = "the value of '%s' goes on after its closing quote";
inline constexpr const char* NotNameValue = "'%s' is not of the form NAME=VALUE";
inline constexpr const char* NoFieldName = "a value has no field name before its '='";
inline constexpr const char* SourceWithoutExtension =
    "source '%s' has no extension; end it in %s, or give base= and sourcekind= instead";
inline constexpr const char* SourceOfNoKind =
    "source '%s' ends in '.%s', which names no kind of file; use %s, or give base= and sourcekind= instead";
inline constexpr const char* FieldTwice = "field '%s' is given twice";
inline constexpr const char* PaddingNotHex = "'padding' must be pairs of hex digits, not '%s'";
inline constexpr const char* FieldValueExpected = "'%s' must be %s, not '%s'";
inline constexpr const char* UnknownField = "unknown field '%s'; the fields are %s";
inline constexpr const char* SourceAndBase = "give either source or base with sourcekind, not both";
inline constexpr const char* NoSource = "missing field 'source' (or 'base' with 'sourcekind')";
inline constexpr const char* SourceKindWithSource = "'sourcekind' goes with base; source takes its kind from its extension";
inline constexpr const char* BaseWithoutKind = "missing field 'sourcekind', which base needs";
/// The missing fields, each quoted as MissingFieldName and joined by MissingFieldJoiner.
inline constexpr const char* MissingField = "missing field %s";
inline constexpr const char* MissingFields = "missing fields %s";
inline constexpr const char* MissingFieldName = "'%s'";
inline constexpr const char* MissingFieldJoiner = ", ";
inline constexpr const char* NulInBaseName = "the base name holds a NUL byte (\\x00 at byte %d); no file name can hold one";
inline constexpr const char* BaseNameTooLong = "the base name is %d bytes long; at most %d fit";
inline constexpr const char* PaddingTooLong = "'padding' holds %d bytes, but only %d fit behind the base name";
/// The first line of a list printed back.
inline constexpr const char* DumpHeader = "# %d entry";
inline constexpr const char* DumpHeaderPlural = "# %d entries";

// ---- VelornList: its errors and reports ----------------------------------------------------

/// Every message of the list maker on standard error: this, then the message.
inline constexpr const char* ListNotePrefix = "VelornList: ";
/// A fault of a description: its file, its line number and the fault.
inline constexpr const char* TextFault = "%s:%d: %s";
inline constexpr const char* CannotReadDescription = "%s: cannot read the description";
inline constexpr const char* CannotReadFile = "%s: cannot read the file";
inline constexpr const char* ListNotWritten = "%s not written";
inline constexpr const char* SplitUsage = "--split needs a part count and a list: VelornList --split N LIST";
inline constexpr const char* BadPartCount = "the part count must be a whole number from 1 to 4294967295, not '%s'";
inline constexpr const char* SplitCheckUsage =
    "--split-check needs a part count from 1 to 4294967295 and a list: VelornList --split-check N LIST";
inline constexpr const char* FromUsage = "--from needs an entry number and two lists: VelornList --from N LIST OUT";
inline constexpr const char* BadEntryNumber = "the entry number must be a whole number from 1 to 4294967295, not '%s'";
inline constexpr const char* CheckUsage = "--check needs a list or a description: VelornList --check [-j N] LIST|TEXT";
inline constexpr const char* NoParts = "a list is cut into at least one part";
inline constexpr const char* CutOutsideList = "the cut lies outside the list";
inline constexpr const char* EntriesFromOne = "entries are numbered from 1";

// The list file.
/// A fault of a list file: its path and the fault.
inline constexpr const char* ListFileFault = "%s: %s";
inline constexpr const char* TooManyEntries = "a list holds at most 4294967295 entries";
inline constexpr const char* CannotCreateHere = "cannot create a file here: %s";
inline constexpr const char* CannotWrite = "cannot write: %s";
inline constexpr const char* CannotReplace = "cannot replace: %s";
inline constexpr const char* NoSuchFile = "no such file";
inline constexpr const char* ListTooShort = "too short for the 8-byte list header";
inline constexpr const char* NotAList = "not a recovery list: it does not start with \"VELN\"";
inline constexpr const char* ListCountTooLarge = "the header counts %d entries, but only %d follow it";

// --split-check.
inline constexpr const char* PartEntry = "entry %d (part %d)";
inline constexpr const char* PartReads = " reads %s, which %s writes";
inline constexpr const char* PartReadsMask = " reads the mask %s, which %s writes";
inline constexpr const char* PartWritesToo = " writes %s, which %s writes too";
inline constexpr const char* PartCount = "%d part";
inline constexpr const char* PartCountPlural = "%d parts";
inline constexpr const char* EntryCount = "%d entry";
inline constexpr const char* EntryCountPlural = "%d entries";
inline constexpr const char* PartsOfEntries = "%s of %s: ";
inline constexpr const char* PartsIndependent = "no part reads or writes a file that another part writes";
inline constexpr const char* PartsTouch = "%d entry reads or writes a file that another part writes; run the parts one after the other, in list order";
inline constexpr const char* PartsTouchPlural =
    "%d entries read or write a file that another part writes; run the parts one after the other, in list order";

// --check.
inline constexpr const char* CheckFinding = "entry %d: %s";
inline constexpr const char* CheckTotals = "%d entry: %d would be converted, %d skipped, %d refused, %d would end the run";
inline constexpr const char* CheckTotalsPlural =
    "%d entries: %d would be converted, %d skipped, %d refused, %d would end the run";
inline constexpr const char* CheckHiddenName =
    "the base name holds a NUL byte; the tool refuses the entry and touches no file";
inline constexpr const char* CheckSourceWritten = "reads %s, which entry %d writes; it is loaded only when the run gets there";
inline constexpr const char* CheckMayNotWrite = "entry %d may not write it";
inline constexpr const char* CheckMissingSource =
    "source %s does not exist (nor one file of that name with the extension in another case); the tool skips the entry";
inline constexpr const char* CheckNoTargetKind = "target kind %d names no kind of file; the tool refuses the entry";
inline constexpr const char* CheckNotLoaded = "the library does not load %s; the tool refuses the entry";
inline constexpr const char* CheckLoadEndsRun = "loading %s ends the run: %s";
inline constexpr const char* CheckTargetReplaced = "writes %s as entry %d does; this entry's file replaces that one";
inline constexpr const char* CheckTargetFolder = "the target %s is a folder; saving it ends the run";
inline constexpr const char* CheckTargetNotRegular = "the target %s is not a regular file; saving it ends the run";
inline constexpr const char* CheckTargetNotWritable = "the target %s may not be written; saving it ends the run";
inline constexpr const char* CheckMissingMask = "mask %s does not exist; the image keeps its alpha";
inline constexpr const char* CheckMaskSize = "mask %s holds %d bytes for %d pixels";
inline constexpr const char* CheckSettingReplaced = "%s %d is out of range; the file would be written with %d";
inline constexpr const char* CheckBlockFormatNotDds = "format %s applies to DDS targets only";
inline constexpr const char* CheckBlockFormatPadded = "a %s image is stored in %s as %s";
inline constexpr const char* CheckCubeMapStillInForce = "the cube map setting of an earlier entry (%d faces) is still in force";
inline constexpr const char* CheckVolumeStillInForce = "the volume setting of an earlier entry (%d slices) is still in force";
inline constexpr const char* CheckTooManyMipLevels = "mips=%d asks for more levels than a %s image has (%d)";
inline constexpr const char* CheckCubeMapNeedsFaces =
    "a cube map of %d faces needs as many images; the file would hold a plain texture";
inline constexpr const char* CheckVolumeNeedsSlices =
    "a volume of %d slices needs as many images; the file would hold a plain texture";

}  // namespace velorn::messages
