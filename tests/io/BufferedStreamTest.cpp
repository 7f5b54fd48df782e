// The block cache: lazy loads, reads and writes across block boundaries, write-back on
// seeks and on close, and its five errors.
#include "BufferedStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <imaging/ImagingErrors.h>
#include "ScratchDirectory.h"

using namespace imaging;
using imaging::testing::Pattern;

namespace {

// Runs TBufferedStream over a probe stream that records the calls reaching the file, so a case can
// check both what the caller gets and how much file access it took. The content is mostly a
// position-dependent pattern, and results are compared with a copy patched in the same way. The
// probe is declared before the cache over it, because the cache still writes to it on Close or
// destruction. Written bytes may wait in the cache, so the probe's full content is compared after
// the cache has been closed, destroyed or moved to another block.
constexpr int32_t Block = TBufferedStream::BufferSize;

// A stream in memory that counts the calls reaching it and can be made to fail.
class TProbeStream final : public TSeekableStream {
 public:
  // TMemoryStream copies the bytes, so a test may pass a temporary vector.
  explicit TProbeStream(const std::vector<uint8_t>& bytes = {})
      : inner_(bytes.data(), static_cast<int32_t>(bytes.size())) {}

  int64_t GetSize() override { return inner_.GetSize(); }
  int64_t GetPosition() override { return inner_.GetPosition(); }
  void SetPosition(int64_t position) override { inner_.SetPosition(position); }
  // A failed seek returns -1 and leaves the inner position alone. SetPosition does not obey the
  // flag.
  int64_t Seek(int32_t offset, int32_t origin) override { return FailSeek ? -1 : inner_.Seek(offset, origin); }
  int32_t Read(void* buffer, int32_t count) override {
    // Counted before the failure check, so a load that is made to fail counts as well.
    ++Reads;
    return FailRead ? 0 : inner_.Read(buffer, count);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    // The position is taken before the write moves it, so Start is where the block begins. Failed
    // attempts are recorded too.
    Writes.push_back({inner_.GetPosition(), count});
    // A failing write stores nothing but reports half the count. A cache that looked only for zero
    // would take a failed block for a written one.
    return FailWrite ? count / 2 : inner_.Write(buffer, count);
  }

  [[nodiscard]] std::vector<uint8_t> Bytes() { return {inner_.Data(), inner_.Data() + inner_.GetSize()}; }

  struct TWrite {
    int64_t Start;
    int32_t Count;
    bool operator==(const TWrite&) const = default;
  };
  int Reads = 0;
  std::vector<TWrite> Writes;
  // The tests switch these on midway, so the steps before still succeed and one chosen step fails.
  bool FailSeek = false, FailRead = false, FailWrite = false;

 private:
  TMemoryStream inner_;
};

// Runs action and requires a plain EError (not a subclass) with the given message.
void ExpectGeneralError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    // ADD_FAILURE records the failure without throwing, so it does not end up in the handler
    // below.
    ADD_FAILURE() << "no error raised, expected \"" << message << "\"";
  } catch (const EError& error) {
    // The handler also takes subclasses of EError, so the class name has to be compared to tell
    // them apart.
    EXPECT_STREQ(error.ClassName(), "EError");
    EXPECT_EQ(error.Message(), message);
  }
}

TEST(BufferedStream, ReadsAcrossBlocksLoadingEachOnce) {
  struct Case {
    int32_t start, count, returned, bufferStart, bufferPos, blockLoads;
  };
  // Three full blocks and a fourth of only 100 bytes.
  const int32_t size = 3 * Block + 100;
  // First row: 16000 + 2 * Block + 10 is 2 * Block + 16010, so blocks 0, 1 and 2 are loaded. The
  // second row stops exactly at 3 * Block, and the fourth block stays unloaded because no byte of
  // it was asked for. The third takes 50 bytes from one block and the last 100 from the next, 150
  // of the 500 requested.
  const Case cases[] = {
      {16000, 2 * Block + 10, 2 * Block + 10, 2 * Block, 16010, 3},  // ends inside the third block
      {100, 3 * Block - 100, 3 * Block - 100, 3 * Block, 0, 3},      // ends on a block boundary
      {3 * Block - 50, 500, 150, 3 * Block, 100, 2},                 // cut at the end of the file
      {5, 10, 10, 0, 15, 1},
  };
  const std::vector<uint8_t> content = Pattern(size);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " count " << c.count);
    TProbeStream file(content);
    TBufferedStream stream(file);
    ASSERT_EQ(stream.Seek(c.start, FromBeginning), c.start);
    std::vector<uint8_t> read(static_cast<size_t>(c.count), 0xCD);
    ASSERT_EQ(stream.Read(read.data(), c.count), c.returned);
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + c.returned, content.begin() + c.start));
    // Bytes past the returned count must keep their filler. In the third row these are the last
    // 350.
    EXPECT_TRUE(std::all_of(read.begin() + c.returned, read.end(), [](uint8_t b) { return b == 0xCD; }));
    EXPECT_EQ(stream.GetBufferStart(), c.bufferStart);
    EXPECT_EQ(stream.GetBufferPos(), c.bufferPos);
    // A bufferPos of 0 means the position has just moved on to a block not yet loaded, so nothing
    // is buffered. For the last block the count is the 100 bytes that exist, not a whole Block.
    EXPECT_EQ(stream.GetBytesInBuffer(), c.bufferPos == 0 ? 0 : std::min(Block, size - c.bufferStart));
    EXPECT_EQ(stream.GetPosition(), c.start + c.returned);
    EXPECT_EQ(file.Reads, c.blockLoads);
  }
}

TEST(BufferedStream, ReadAtOrBeyondTheEndReturnsNothing) {
  // The end itself, one byte past it in the same block, and a position in a later block.
  for (int32_t position : {100, 101, 20000}) {
    SCOPED_TRACE(position);
    TProbeStream file(Pattern(100));
    TBufferedStream stream(file);
    stream.Seek(position, FromBeginning);
    uint8_t byte = 0xCD;
    EXPECT_EQ(stream.Read(&byte, 1), 0);
    EXPECT_EQ(byte, 0xCD);
    EXPECT_EQ(stream.GetPosition(), position);
    EXPECT_EQ(stream.GetBytesInBuffer(), 0);
    // A read with nothing to return must not cost a file access.
    EXPECT_EQ(file.Reads, 0);
  }
}

TEST(BufferedStream, PartialWritesKeepTheRestOfTheFile) {
  struct Case {
    int32_t start, count;
  };
  const int32_t size = 40000;
  // A patch inside one block, one across a block boundary, one that grows the file from 40000 to
  // 40010 bytes, and one that overwrites everything and runs past the end.
  const Case cases[] = {{20000, 100}, {Block - 100, 200}, {size - 10, 20}, {0, 3 * Block}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << " count " << c.count);
    std::vector<uint8_t> expected = Pattern(size);
    TProbeStream file(expected);
    {
      TBufferedStream stream(file);
      const std::vector<uint8_t> patch(static_cast<size_t>(c.count), 0xEE);
      stream.Seek(c.start, FromBeginning);
      EXPECT_EQ(stream.Write(patch.data(), c.count), c.count);
      // The size has to include bytes that are still waiting in the buffer.
      EXPECT_EQ(stream.GetSize(), std::max(size, c.start + c.count));
      stream.Close();
    }
    expected.resize(static_cast<size_t>(std::max(size, c.start + c.count)));
    std::fill_n(expected.begin() + c.start, c.count, 0xEE);
    EXPECT_EQ(file.Bytes(), expected);
  }
}

TEST(BufferedStream, SeeksKeepTheBlockOrWriteItBack) {
  TProbeStream file(Pattern(40000));
  TBufferedStream stream(file);
  uint8_t byte = 0;
  stream.Seek(100, FromBeginning);
  stream.Read(&byte, 1);
  // The seek alone loads nothing; the one-byte read brings in the first block.
  ASSERT_EQ(file.Reads, 1);

  // Inside the block: no file access at all.
  EXPECT_EQ(stream.Seek(5000, FromBeginning), 5000);
  const uint8_t patch[4] = {1, 2, 3, 4};
  stream.Write(patch, 4);
  // The write ended at 5004, so ten back is 4994.
  EXPECT_EQ(stream.Seek(-10, FromCurrent), 4994);
  EXPECT_EQ(stream.Read(&byte, 1), 1);
  EXPECT_EQ(file.Reads, 1);
  EXPECT_TRUE(file.Writes.empty());
  EXPECT_TRUE(stream.IsDirty());

  // To another block: the dirty block goes back first, the new one loads when touched.
  EXPECT_EQ(stream.Seek(-3000, FromEnd), 37000);
  // Only four bytes changed, yet the whole block is written, from its start.
  EXPECT_EQ(file.Writes, (std::vector<TProbeStream::TWrite>{{0, Block}}));
  EXPECT_FALSE(stream.IsDirty());
  EXPECT_EQ(stream.GetBufferStart(), 2 * Block);
  EXPECT_EQ(stream.GetBufferPos(), 37000 - 2 * Block);
  EXPECT_EQ(stream.GetBytesInBuffer(), 0);
  EXPECT_EQ(file.Reads, 1);
  EXPECT_EQ(file.Bytes()[5003], 4);
}

TEST(BufferedStream, CloseWritesBackAndLeavesTheStreamAtThePosition) {
  TProbeStream file;
  const std::vector<uint8_t> content = Pattern(20000);
  {
    TBufferedStream stream(file);
    stream.Write(content.data(), 20000);
    stream.Seek(17000, FromBeginning);
    // 17000 lies in the second block, which the cache already holds, so only the first block has
    // reached the file.
    EXPECT_EQ(file.GetSize(), Block);
    stream.Close();
    EXPECT_EQ(file.Bytes(), content);
    // Writing the last block leaves the file at 20000; Close must then move it to the caller's
    // position.
    EXPECT_EQ(file.GetPosition(), 17000);
  }
  // Without Close, destruction does the same.
  TProbeStream other;
  {
    TBufferedStream stream(other);
    stream.Write(content.data(), 300);
    stream.Seek(-1, FromCurrent);
  }
  EXPECT_EQ(other.Bytes(), std::vector<uint8_t>(content.begin(), content.begin() + 300));
  EXPECT_EQ(other.GetPosition(), 299);
}

TEST(BufferedStream, SkippedBytesOfAFreshBlockAreZero) {
  // The buffer still holds the previous block's bytes when the write skips ahead in the
  // next one; none of them may reach the file.
  TProbeStream file;
  {
    TBufferedStream stream(file);
    const std::vector<uint8_t> full(Block, 0xAA);
    stream.Write(full.data(), Block);
    stream.Seek(Block + 100, FromBeginning);
    const uint8_t one = 1;
    stream.Write(&one, 1);
    // The position is Block + 101 after the single byte, so this leads to Block + 401 and the file
    // ends up Block + 402 bytes long.
    stream.Seek(300, FromCurrent);
    stream.Write(&one, 1);
  }
  std::vector<uint8_t> expected(Block + 402, 0);
  std::fill_n(expected.begin(), Block, 0xAA);
  expected[Block + 100] = 1;
  expected[Block + 401] = 1;
  EXPECT_EQ(file.Bytes(), expected);
}

TEST(BufferedStream, NegativeCountsMoveNothing) {
  TProbeStream file(Pattern(100));
  TBufferedStream stream(file);
  uint8_t byte = 0;
  EXPECT_EQ(stream.Read(&byte, -5), 0);
  EXPECT_EQ(stream.Write(&byte, -5), 0);
  EXPECT_EQ(stream.GetPosition(), 0);
  EXPECT_EQ(stream.GetSize(), 100);
  EXPECT_FALSE(stream.IsDirty());
}

TEST(BufferedStream, Errors) {
  uint8_t byte = 0;
  {
    TProbeStream file(Pattern(100));
    TBufferedStream stream(file);
    stream.Seek(50, FromBeginning);
    for (int32_t origin : {3, -1})
      ExpectGeneralError([&] { stream.Seek(0, origin); }, "TBufferedStream.Seek: invalid origin");
    EXPECT_EQ(stream.GetPosition(), 50);
  }
  {
    // A negative position is accepted; the block under it cannot be loaded.
    TProbeStream file(Pattern(100));
    TBufferedStream stream(file);
    EXPECT_EQ(stream.Seek(-20, FromBeginning), -20);
    // The block start is rounded down, not towards zero: -20 belongs to the block from -Block to
    // -1.
    EXPECT_EQ(stream.GetBufferStart(), -Block);
    ExpectGeneralError([&] { stream.Read(&byte, 1); }, "TBufferedStream.ReadBuffer: seek failed");
    // A write that covers only part of a block loads the block first, so it fails with the loading
    // error.
    ExpectGeneralError([&] { stream.Write(&byte, 1); }, "TBufferedStream.ReadBuffer: seek failed");
  }
  {
    TProbeStream file(Pattern(100));
    TBufferedStream stream(file);
    file.FailRead = true;
    ExpectGeneralError([&] { stream.Read(&byte, 1); }, "TBufferedStream.ReadBuffer: read failed");
    EXPECT_EQ(stream.GetBytesInBuffer(), 0);
  }
  {
    TProbeStream file;
    TBufferedStream stream(file);
    stream.Write(&byte, 1);
    file.FailSeek = true;
    ExpectGeneralError([&] { stream.Flush(); }, "TBufferedStream.WriteBuffer: seek failed");
    // The block stays dirty after a failure, so a later Flush can try again without losing the
    // byte.
    EXPECT_TRUE(stream.IsDirty());
    file.FailSeek = false;
    file.FailWrite = true;
    ExpectGeneralError([&] { stream.Flush(); }, "TBufferedStream.WriteBuffer: write failed");
    EXPECT_TRUE(stream.IsDirty());
    // Close raises the failure once; destruction does not try again.
    ExpectGeneralError([&] { stream.Close(); }, "TBufferedStream.WriteBuffer: write failed");
    // One attempt from the second Flush and one from Close. The first Flush failed at the seek and
    // never got as far as writing.
    EXPECT_EQ(file.Writes.size(), 2u);
    stream.Close();
    EXPECT_EQ(file.Writes.size(), 2u);
  }
}

}  // namespace
