// The signature look of every format's detection: all or nothing, and the position where
// it was, also on a short or failed read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingIO.h>
#include "SignaturePeek.h"
#include "TestFiles.h"

namespace imaging::testing {
namespace {

TEST(SignaturePeek, ReadsAllOrReportsAShortRead) {
  struct TCase {
    int32_t Start, Count;
    bool Whole;
  };
  const TCase cases[] = {
      {0, 10, true}, {0, 11, false}, {3, 7, true}, {3, 8, false}, {10, 1, false}, {10, 0, true}, {0, -1, false},
  };
  const TRoutinesInForce memory(MemoryBackend);
  uint8_t data[10];
  for (int i = 0; i < 10; ++i) data[i] = uint8_t(i + 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "at " << c.Start << ", " << c.Count << " bytes");
    TMemoryIOBlock block{data, c.Start, 10};
    uint8_t peeked[16] = {};
    EXPECT_EQ(PeekSignature(&block, peeked, c.Count), c.Whole);
    EXPECT_EQ(block.Position, c.Start);
    if (c.Whole) {
      EXPECT_EQ(std::memcmp(peeked, data + c.Start, size_t(c.Count)), 0);
    }
  }
  uint8_t peeked[1];
  EXPECT_FALSE(PeekSignature(nullptr, peeked, 1));
}

// A caller's stream whose reads fail: a read of -1 bytes moved nothing, so nothing is
// moved back either.
class TFailingStream final : public TSeekableStream {
 public:
  int64_t GetSize() override { return 100; }
  int64_t GetPosition() override { return Position; }
  void SetPosition(int64_t position) override { Position = position; }
  int64_t Seek(int32_t offset, int32_t origin) override {
    Position = (origin == FromBeginning ? 0 : origin == FromEnd ? 100 : Position) + offset;
    return Position;
  }
  int32_t Read(void*, int32_t) override { return -1; }
  int32_t Write(const void*, int32_t) override { return -1; }
  int64_t Position = 4;
};

TEST(SignaturePeek, AFailedReadIsNoFormatAndLeavesThePosition) {
  const TRoutinesInForce streams(StreamBackend);
  for (const auto& format : FileFormats()) {
    SCOPED_TRACE(format->DisplayName);
    TFailingStream stream;
    EXPECT_FALSE(format->DetectFormat(&stream));
    EXPECT_EQ(stream.Position, 4);
  }
}

}  // namespace
}  // namespace imaging::testing
