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

namespace velorn::messages {

// The run-wide texture options; %s the option, then its value and the values it takes.
inline constexpr const char* TextureOptionNeedsValue = "%s needs a value: %s";
inline constexpr const char* TextureOptionRefused = "%s does not take \"%s\": %s";

}  // namespace velorn::messages
