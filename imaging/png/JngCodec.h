// The JNG image coder: a frame's JPEG-coded colour data and its alpha plane (PNG image
// data or JPEG) to pixels and back, over in-memory streams through the JPEG coder.
#pragma once

#include "ChunkStream.h"
#include <imaging/ImagingIO.h>
#include <imaging/ImagingTypes.h>

namespace imaging {

/// Decodes the JPEG datastream at the start of the stream into the empty image. With a
/// colour sample depth of 12 the data is not decoded: the image is a zero-filled R8G8B8
/// image of the header's size. A datastream without a pixel format this library holds,
/// or a size that does not fit, leaves the image empty; libjpeg's failures raise.
void DecodeJPEGStream(TMemoryStream& stream, const TJHDR& header, TImageData& image);

/// Decodes a JNG frame into the empty image: the colour data, and for colour types 12
/// and 14 the alpha plane, stretched to the colour size by nearest neighbour when it is
/// smaller, gives A8Gray8 or A8R8G8B8.
void DecodeJNGData(const TJHDR& header, TMemoryStream& idat, TMemoryStream& jdat, TMemoryStream& jdaa,
                   TImageData& image);

/// Appends a JPEG datastream of a Gray8 or R8G8B8 image to the stream, at the quality
/// given and progressive when asked.
void EncodeJPEGStream(TMemoryStream& stream, const TImageData& image, int32_t quality, bool progressive);

}  // namespace imaging
