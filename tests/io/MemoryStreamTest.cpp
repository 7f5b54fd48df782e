// The growable memory stream: copies, seeks kept inside 0..2^31-1, reads cut at the end
// and writes that grow it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <imaging/ImagingIO.h>

using namespace imaging;

namespace {

// Checks TMemoryStream on its own: construction copies the bytes, Seek refuses targets outside its
// range, and writes past the end grow the data. This helper copies the whole content without
// moving the position, so tests can call it between steps.
std::vector<uint8_t> Contents(TMemoryStream& stream) { return {stream.Data(), stream.Data() + stream.GetSize()}; }

TEST(MemoryStream, StartsAsACopy) {
  std::vector<uint8_t> source = {1, 2, 3, 4, 5};
  TMemoryStream stream(source.data(), 5);
  // Changing the source afterwards shows that the stream holds its own bytes.
  source[0] = 9;
  EXPECT_EQ(Contents(stream), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(stream.GetPosition(), 0);

  TMemoryStream empty;
  EXPECT_EQ(empty.GetSize(), 0);
  uint8_t byte = 0;
  EXPECT_EQ(empty.Read(&byte, 1), 0);
}

TEST(MemoryStream, SeeksOutsideTheRangeFailAndChangeNothing) {
  struct Case {
    int32_t offset, origin;
    int64_t result;
  };
  // Each row starts at position 3 of ten bytes. -4 from there gives -1 and is refused, as is
  // INT32_MAX past the end, which exceeds the range. 5 past the end is allowed and gives 15.
  const Case cases[] = {
      {-1, FromBeginning, -1}, {-4, FromCurrent, -1},    {INT32_MAX, FromEnd, -1}, {0, 3, -1},
      {INT32_MAX, FromBeginning, INT32_MAX}, {-2, FromCurrent, 1}, {5, FromEnd, 15},
  };
  const std::vector<uint8_t> ten(10, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "seek " << c.offset << " from " << c.origin);
    TMemoryStream stream(ten.data(), 10);
    stream.SetPosition(3);
    EXPECT_EQ(stream.Seek(c.offset, c.origin), c.result);
    EXPECT_EQ(stream.GetPosition(), c.result == -1 ? 3 : c.result);
  }
}

TEST(MemoryStream, WritesGrowAndReadsAreCut) {
  TMemoryStream stream;
  const std::vector<uint8_t> bytes = {1, 2, 3};
  ASSERT_EQ(stream.Seek(1000, FromBeginning), 1000);
  EXPECT_EQ(stream.Write(bytes.data(), 3), 3);
  EXPECT_EQ(stream.GetSize(), 1003);
  // The write at 1000 fills the skipped bytes with zeros.
  std::vector<uint8_t> expected(1000, 0);
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(Contents(stream), expected);

  stream.Seek(-2, FromEnd);
  std::vector<uint8_t> read(8, 0);
  EXPECT_EQ(stream.Read(read.data(), 8), 2);
  EXPECT_EQ(read[1], 3);
  EXPECT_EQ(stream.GetPosition(), 1003);

  // Any position can be set; outside the data nothing moves.
  stream.SetPosition(-5);
  EXPECT_EQ(stream.Read(read.data(), 8), 0);
  EXPECT_EQ(stream.Write(bytes.data(), 3), 0);
  EXPECT_EQ(stream.GetSize(), 1003);

  stream.Clear();
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_EQ(stream.GetPosition(), 0);
}

TEST(MemoryStream, WriteSpaceIsAWriteWhoseBytesComeAfterwards) {
  TMemoryStream stream;
  ASSERT_EQ(stream.Seek(5, FromBeginning), 5);
  uint8_t* space = stream.WriteSpace(3);
  ASSERT_NE(space, nullptr);
  space[0] = 7, space[1] = 8, space[2] = 9;
  // The five skipped bytes are zero, and size and position already include the three reserved
  // ones.
  EXPECT_EQ(Contents(stream), (std::vector<uint8_t>{0, 0, 0, 0, 0, 7, 8, 9}));
  EXPECT_EQ(stream.GetPosition(), 8);
  // Counts a write would refuse change nothing.
  EXPECT_EQ(stream.WriteSpace(0), nullptr);
  stream.SetPosition(-1);
  EXPECT_EQ(stream.WriteSpace(4), nullptr);
  EXPECT_EQ(stream.GetSize(), 8);
}

}  // namespace
