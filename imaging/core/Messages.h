// Every message template of the image core in one place. Placeholders: %d integer,
// %s text, %p address, %.0n integer with thousands separators.
#pragma once

namespace imaging::messages {

inline constexpr const char* ExceptionMessageJoiner = " Exception Message: ";
inline constexpr const char* UnknownFormatName = "Unknown and unsupported format";

// Image records.
inline constexpr const char* CreateImageFailed =
    "Error while creating image data with params: Width=%d Height=%d Format=%s.";
inline constexpr const char* ReleaseImageFailed = "Error while freeing image. %s";
inline constexpr const char* DuplicateImageFailed = "Error while cloning image. %s";
inline constexpr const char* ImageDescription =
    "Image @%p info: Width = %dpx, Height = %dpx, Format = %s, Size = %.0n %s, Bits @%p, "
    "Palette @%p.";
inline constexpr const char* InvalidImageDescription =
    "Access violation encountered when getting info on image at address %p.";

}  // namespace imaging::messages
