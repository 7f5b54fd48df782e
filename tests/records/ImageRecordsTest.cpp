// Image record operations, their messages and the nesting of error messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include <imaging/Imaging.h>

using namespace imaging;

namespace {

// Formats an address the way the library does, so the DescribeImage expectations follow its %p.
// The Placeholders test pins that notation down separately.
std::string Hex(const void* p) { return FormatText("%p", {p}); }

TEST(ImageRecords, CreateImageCases) {
  TImageData image;
  ASSERT_TRUE(CreateImage(10, 10, FormatDefault, image));
  EXPECT_EQ(image.Format, A8R8G8B8);
  EXPECT_EQ(image.Size, 400);
  EXPECT_EQ(image.Palette, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(image.Pixels);
  // CreateImage promises zeroed pixels; the size of 400 is 10 * 10 pixels of 4 bytes.
  EXPECT_TRUE(std::all_of(bytes, bytes + 400, [](uint8_t b) { return b == 0; }));
  ReleaseImage(image);

  ASSERT_TRUE(CreateImage(5, 5, DXT1, image));
  EXPECT_EQ(image.Width, 8);
  EXPECT_EQ(image.Height, 8);
  ReleaseImage(image);

  ASSERT_TRUE(CreateImage(3, 2, Index8, image));
  ASSERT_NE(image.Palette, nullptr);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(image.Palette[i].Color(), 0u);  // transparent black
  ReleaseImage(image);

  // Format 88 is a real one, so it is paired with a width of 0 to fail on dimensions. The others
  // have a usable size and fail on the id alone.
  for (int format : {88, 100, 0, 230, -5}) {
    const int width = format == 88 ? 0 : 10;
    SCOPED_TRACE(format);
    EXPECT_FALSE(CreateImage(width, 10, format, image));
    EXPECT_EQ(image.Width, 0);
    EXPECT_EQ(image.Height, 0);
    EXPECT_EQ(image.Format, FormatNone);
    EXPECT_EQ(image.Pixels, nullptr);
  }
}

// Runs both creators on the same arguments, valid and invalid, and compares the records field by
// field. Pixel contents are left out of the comparison, since the overwrite variant is for callers
// that fill the buffer themselves.
TEST(ImageRecords, CreateImageForOverwriteMakesTheRecordsOfCreateImage) {
  struct TCase {
    int32_t Width, Height, Format;
  };
  constexpr TCase Cases[] = {{10, 10, FormatDefault}, {5, 5, DXT1}, {3, 2, Index8}, {7, 3, R8G8B8},
                             {0, 10, A8R8G8B8},        {10, 10, 100}, {10, 10, 0}, {10, 10, 230}};
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Format);
    TImageData created{}, overwritten{};
    const bool ok = CreateImage(c.Width, c.Height, c.Format, created);
    EXPECT_EQ(CreateImageForOverwrite(c.Width, c.Height, c.Format, overwritten), ok);
    EXPECT_EQ(overwritten.Width, created.Width);
    EXPECT_EQ(overwritten.Height, created.Height);
    EXPECT_EQ(overwritten.Format, created.Format);
    EXPECT_EQ(overwritten.Size, created.Size);
    EXPECT_EQ(overwritten.Pixels != nullptr, ok);
    EXPECT_EQ(overwritten.Palette != nullptr, created.Palette != nullptr);
    if (created.Palette != nullptr) {  // the palette is zero-filled all the same
      EXPECT_EQ(std::memcmp(overwritten.Palette, created.Palette, 256 * sizeof(TPalette32)), 0);
    }
    // Both records are released even when creation failed, which is fine because releasing a
    // cleared record frees nothing.
    ReleaseImage(created);
    ReleaseImage(overwritten);
  }
}

TEST(ImageRecords, ValidityFollowsDataSize) {
  TImageData image;
  EXPECT_FALSE(IsImageValid(image));
  ASSERT_TRUE(CreateImage(4, 4, R8G8B8, image));
  EXPECT_TRUE(IsImageValid(image));
  // Shares its buffer with image and is never released, so the pixels are freed just once, through
  // the array below.
  TImageData wrong = image;
  // The right size is 4 * 4 * 3 = 48, so one byte less is enough to make the record invalid.
  wrong.Size = 47;
  EXPECT_FALSE(IsImageValid(wrong));
  wrong = image;
  wrong.Format = static_cast<TImageFormatId>(500);
  EXPECT_FALSE(IsImageValid(wrong));

  TDynImageDataArray images;
  // An empty array counts as invalid, not as trivially valid.
  EXPECT_FALSE(AreImagesValid(images));
  images.push_back(image);
  EXPECT_TRUE(AreImagesValid(images));
  // One invalid record spoils the whole array. It is popped again before the release, which leaves
  // only the real image to free.
  images.push_back(TImageData{});
  EXPECT_FALSE(AreImagesValid(images));
  images.pop_back();
  ReleaseImageArray(images);
  EXPECT_TRUE(images.empty());
}

TEST(ImageRecords, ReleaseTwiceOnlyClears) {
  TImageData image;
  ASSERT_TRUE(CreateImage(2, 2, Gray8, image));
  // Keeps the old field values, but its Pixels pointer dangles after the next line and must not be
  // used again.
  TImageData copy = image;
  ReleaseImage(image);
  EXPECT_EQ(image.Pixels, nullptr);
  ReleaseImage(image);  // nothing left to free
  EXPECT_FALSE(IsImageValid(image));
  // An invalid record's buffers are forgotten, not freed.
  copy.Size = 1;
  uint8_t stack[4];
  // Size 1 does not match a 2 by 2 Gray8 image, which needs 4 bytes, so the record is invalid.
  // With Pixels on the stack, an attempt to free it would hit memory that never came from the
  // heap.
  copy.Pixels = stack;
  ReleaseImage(copy);
  EXPECT_EQ(copy.Pixels, nullptr);
}

TEST(ImageRecords, DuplicateIsDeep) {
  TImageData source;
  ASSERT_TRUE(CreateImage(3, 3, Index8, source));
  // Pixel 4 is the centre of the 3 by 3 image and refers to palette entry 7, so the copy is
  // checked in both buffers.
  static_cast<uint8_t*>(source.Pixels)[4] = 7;
  source.Palette[7] = TPixel32{1, 2, 3, 4};

  TImageData clone;
  ASSERT_TRUE(DuplicateImage(source, clone));
  EXPECT_NE(clone.Pixels, source.Pixels);
  EXPECT_NE(clone.Palette, source.Palette);
  EXPECT_EQ(std::memcmp(clone.Pixels, source.Pixels, 9), 0);
  EXPECT_EQ(clone.Palette[7], (TPixel32{1, 2, 3, 4}));

  // A clone holding a shallow copy of the source must not free the shared buffers.
  TImageData shallow = source;
  ASSERT_TRUE(DuplicateImage(source, shallow));
  EXPECT_NE(shallow.Pixels, source.Pixels);
  // Reads the source after the call: had the target's old pointers been released, this pixel would
  // be gone.
  EXPECT_EQ(static_cast<uint8_t*>(source.Pixels)[4], 7);

  // Duplicating a record onto itself keeps a usable image.
  TImageData self = clone;
  // Self starts as a shallow copy of clone, and both are released at the end. The call therefore
  // has to give self new buffers and leave the old ones to clone.
  ASSERT_TRUE(DuplicateImage(self, self));
  EXPECT_TRUE(IsImageValid(self));
  EXPECT_EQ(static_cast<uint8_t*>(self.Pixels)[4], 7);

  TImageData invalid;
  // A failed duplication must leave the target as it was, so shallow still holds its earlier copy.
  EXPECT_FALSE(DuplicateImage(invalid, shallow));
  EXPECT_TRUE(IsImageValid(shallow));

  ReleaseImage(source);
  ReleaseImage(clone);
  ReleaseImage(shallow);
  ReleaseImage(self);
}

TEST(ImageRecords, DescribeImage) {
  TImageData image;
  ASSERT_TRUE(CreateImage(300, 200, A8R8G8B8, image));
  // 300 * 200 * 4 is 240,000 bytes, and 240,000 / 1024 = 234.375 is shown as 234.
  EXPECT_EQ(DescribeImage(image), "Image @" + Hex(&image) +
                                      " info: Width = 300px, Height = 200px, Format = A8R8G8B8, "
                                      "Size = 234 KiB, Bits @" + Hex(image.Pixels) + ", Palette @" +
                                      Hex(nullptr) + ".");
  ReleaseImage(image);

  // 8192 bytes stay in bytes with their separator; one more is shown in KiB.
  ASSERT_TRUE(CreateImage(8192, 1, Gray8, image));
  EXPECT_NE(DescribeImage(image).find("Size = 8,192 B,"), std::string::npos);
  ASSERT_TRUE(CreateImage(8193, 1, Gray8, image));
  // 8193 / 1024 is just over 8, and the fraction is dropped.
  EXPECT_NE(DescribeImage(image).find("Size = 8 KiB,"), std::string::npos);
  ReleaseImage(image);

  // Describing a released record returns this text instead of throwing. The address is that of the
  // record, not of its pixels.
  EXPECT_EQ(DescribeImage(image),
            "Access violation encountered when getting info on image at address " + Hex(&image) + ".");
}

TEST(ImageRecords, RaiseImagingErrorNestsTheCause) {
  try {
    RaiseImagingError("Outside %d.", {1});
    FAIL();
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Message(), "Outside 1.");  // no handler active: nothing appended
    EXPECT_STREQ(e.ClassName(), "EImagingError");
  }

  // Raises from inside a handler, so the active bad_alloc becomes the cause and its text is
  // appended as "Out of memory".
  auto inner = [] {
    try {
      throw std::bad_alloc();
    } catch (...) {
      RaiseImagingError("Error while cloning image. %s", {"X"});
    }
  };
  try {
    try {
      inner();
    } catch (...) {
      // The active exception here already carries the bad_alloc text in its message. Appending
      // that message whole makes the chain read from the outermost failure to the innermost.
      RaiseImagingError("Error while flipping image. %s", {"Y"});
    }
    FAIL();
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Message(),
              "Error while flipping image. Y Exception Message: Error while cloning image. X "
              "Exception Message: Out of memory");
  }

  try {
    try {
      throw std::runtime_error("disk on fire");
    } catch (const std::exception&) {
      RaiseImagingError("Outer.");
    }
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Message(), "Outer. Exception Message: disk on fire");
  }
}

TEST(ImageRecords, ErrorClassNames) {
  // Takes its argument by value with its exact type, because make_exception_ptr stores the static
  // type; passing a base class would slice the error and lose its name.
  auto nameOf = [](auto error) { return ErrorClassNameOf(std::make_exception_ptr(error)); };
  EXPECT_EQ(nameOf(EImagingError("x")), "EImagingError");
  EXPECT_EQ(nameOf(EInOutError("x")), "EInOutError");
  EXPECT_EQ(nameOf(EFileOpenError("x")), "EFileOpenError");
  EXPECT_EQ(nameOf(EError("x")), "EError");
  // Library errors report their own class name, while bad_alloc is mapped to EOutOfMemory and
  // runtime_error keeps its C++ name.
  EXPECT_EQ(nameOf(std::bad_alloc()), "EOutOfMemory");
  EXPECT_EQ(nameOf(std::runtime_error("x")), "std::runtime_error");
  EXPECT_EQ(ErrorMessageOf(std::make_exception_ptr(std::runtime_error("why"))), "why");
  // Something thrown that is not an exception object has no message to read, so a fixed text
  // stands in.
  EXPECT_EQ(ErrorMessageOf(std::make_exception_ptr(42)), "Unknown error");
}

TEST(TextFormat, Placeholders) {
  EXPECT_EQ(FormatText("W=%d H=%d F=%s.", {-3, 12, "Gray8"}), "W=-3 H=12 F=Gray8.");
  // Addresses are upper-case hex, padded here with zeros to eight digits.
  EXPECT_EQ(FormatText("%p", {reinterpret_cast<const void*>(0xABCDEF)}), "00ABCDEF");
  // Separators go in every three digits from the right, and the minus sign is not counted as a
  // digit.
  EXPECT_EQ(FormatText("%.0n|%.0n|%.0n|%.0n", {0, 999, 1000, -1234567}), "0|999|1,000|-1,234,567");
  EXPECT_EQ(FormatText("100%% %s", {"sure"}), "100% sure");
  // A placeholder without an argument stays in the text as written, so a call with too few
  // arguments still yields a readable message.
  EXPECT_EQ(FormatText("missing %d and %s", {5}), "missing 5 and %s");
  EXPECT_EQ(FormatThousands(2147483647), "2,147,483,647");
  // The smallest 64-bit value has no positive counterpart, so formatting it by simply negating it
  // would overflow. It is written as a subtraction because its magnitude does not fit a signed
  // literal.
  EXPECT_EQ(FormatThousands(-9223372036854775807LL - 1), "-9,223,372,036,854,775,808");
}

}  // namespace

namespace {

// The guard readers ask before they allocate, at its limits and one past them, with the
// 64-bit sides a header field can hold.
TEST(ImageRecords, DimensionsFitAtTheLimits) {
  // The sides are 64 bits wide so that values such as 2^31 or 2^32 - 1 reach the check unchanged
  // instead of turning negative on the way in.
  struct TCase {
    int64_t Width, Height;
    int32_t Format;
    bool Fits;
  };
  // Most rows come in pairs, the last size that fits and the first that does not. For DXT1 the
  // limit is not the compressed size: 46344 * 46340 would take only 1,073,790,480 bytes, but its
  // pixel count of 2,147,580,960 exceeds 2^31 - 1, while 46340 * 46340 = 2,147,395,600 stays
  // below.
  const TCase cases[] = {
      {1, 1, Gray8, true},
      {0, 1, Gray8, false},
      {1, -1, Gray8, false},
      {INT32_MAX, 1, Gray8, true},             // 2^31 - 1 bytes, the most one image holds
      {int64_t(INT32_MAX) + 1, 1, Gray8, false},  // a side past 32 bits
      {1, int64_t(UINT32_MAX), Gray8, false},
      {536870911, 1, A8R8G8B8, true},          // 4 * 536870911 = 2^31 - 4
      {536870912, 1, A8R8G8B8, false},         // 4 * 2^29 = 2^31
      {23170, 23170, FormatDefault, true},
      {23171, 23170, FormatDefault, false},
      {65535, 65535, Index8, false},           // a GIF screen or Targa image past 2 GiB
      {46340, 46340, DXT1, true},              // block formats: whole blocks, as DataSize counts them
      {46341, 46340, DXT1, false},             // rounds up to 46344 wide
      {INT32_MAX, 1, DXT5, false},             // cannot be rounded up to a block
      {1, 1, 999, false},                      // no such format
  };
  for (const TCase& c : cases) {
    // Prints the raw format number, since several rows share a format and 999 has no name.
    SCOPED_TRACE(::testing::Message() << c.Width << " x " << c.Height << " of " << c.Format);
    EXPECT_EQ(ImageDimensionsFit(c.Width, c.Height, c.Format), c.Fits);
  }
}

}  // namespace
