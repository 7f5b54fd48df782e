// The three routine tables: positions, end tests and cut counts in every back-end, the
// file back-end's write-back and open errors, and the tables in force.
#include <dirent.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imaging/ImagingErrors.h>
#include <imaging/ImagingIO.h>
#include "ScratchDirectory.h"

using namespace imaging;
using imaging::testing::Pattern;
using imaging::testing::ReadWholeFile;
using imaging::testing::TScratchDirectory;
using imaging::testing::WriteWholeFile;

namespace {

// Puts the file, stream and memory back-ends through the same seeks, reads and end tests, then
// checks what is particular to each. An open routine gives a handle that goes back to the other
// routines of the same table. Its argument is a path for files, but a TSeekableStream or
// TMemoryIOBlock pointer cast to const char* for the other two. File tests look at the disk
// separately from the handle, because the back-end holds written bytes until a block is full, the
// position leaves it or the handle closes. The last test changes the global tables and must
// restore the routines in force.
constexpr int32_t Block = 16384;
const std::vector<uint8_t> Digits = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

// Compares the routine pointers one by one, so tables that differ in a single routine count as
// different.
bool SameRoutines(const TIORoutines& a, const TIORoutines& b) {
  return a.OpenForReading == b.OpenForReading && a.OpenForWriting == b.OpenForWriting && a.Close == b.Close &&
         a.AtEnd == b.AtEnd && a.Seek == b.Seek && a.Tell == b.Tell && a.Read == b.Read && a.Write == b.Write;
}

// One open handle over the ten digits in each back-end.
class TOpenDigits {
 public:
  enum class TKind { File, Stream, Memory };

  // Fills both in-memory copies whatever the kind, then opens just the one asked for. The stream
  // and memory handles refer to members of this object, so it has to stay in place while the
  // handle is in use.
  TOpenDigits(TKind kind, const TScratchDirectory& scratch) : stream_(Digits.data(), 10), bytes_(Digits) {
    switch (kind) {
      case TKind::File: {
        const std::string path = scratch.File("digits.bin");
        WriteWholeFile(path, Digits);
        io_ = FileBackend;
        handle_ = io_.OpenForReading(path.c_str());
        break;
      }
      case TKind::Stream:
        io_ = StreamBackend;
        // The cast to the base class comes first because reinterpret_cast does not adjust the
        // address. The routine takes the pointer as a TSeekableStream, so it must be given exactly
        // that one.
        handle_ = io_.OpenForReading(reinterpret_cast<const char*>(static_cast<TSeekableStream*>(&stream_)));
        break;
      case TKind::Memory:
        // The block starts at position 0 with ten bytes and points into bytes_, so the shared
        // Digits cannot be changed through it.
        block_ = {bytes_.data(), 0, 10};
        io_ = MemoryBackend;
        handle_ = io_.OpenForReading(reinterpret_cast<const char*>(&block_));
        break;
    }
  }
  // The destructor body runs before the members are destroyed, so the stream or block is still
  // alive when its handle is closed.
  ~TOpenDigits() { io_.Close(handle_); }
  // A copy would close the same handle twice, and its handle could refer to the other object's
  // members.
  TOpenDigits(const TOpenDigits&) = delete;
  TOpenDigits& operator=(const TOpenDigits&) = delete;

  [[nodiscard]] const TIORoutines& IO() const { return io_; }
  [[nodiscard]] TIOHandle Handle() const { return handle_; }

 private:
  TMemoryStream stream_;
  std::vector<uint8_t> bytes_;
  TMemoryIOBlock block_;
  TIORoutines io_{};
  TIOHandle handle_ = nullptr;
};

constexpr std::array<std::pair<TOpenDigits::TKind, const char*>, 3> AllBackends = {{
    {TOpenDigits::TKind::File, "file"},
    {TOpenDigits::TKind::Stream, "stream"},
    {TOpenDigits::TKind::Memory, "memory"},
}};

class IOBackends : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each gets its own directory, removed
  // afterwards.
  TScratchDirectory scratch_;
};

TEST_F(IOBackends, SeekTellAndAtEndAgreeInEveryBackend) {
  struct Case {
    int32_t offset, origin, position;
    bool atEnd;
  };
  // The rows share one handle and must run in this order: the last three go on from 6 to 8, 10 and
  // 11. Positions beyond the end are kept, not clamped, and AtEnd is true at exactly 10, so 11 and
  // 25 do not count as the end.
  const Case cases[] = {
      {0, FromBeginning, 0, false}, {3, FromBeginning, 3, false}, {10, FromBeginning, 10, true},
      {25, FromBeginning, 25, false}, {0, FromEnd, 10, true},     {-4, FromEnd, 6, false},
      {2, FromCurrent, 8, false},   {2, FromCurrent, 10, true},   {1, FromCurrent, 11, false},
  };
  for (const auto& [kind, name] : AllBackends) {
    SCOPED_TRACE(name);
    TOpenDigits open(kind, scratch_);
    const TIORoutines& io = open.IO();
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "seek " << c.offset << " from " << c.origin);
      EXPECT_EQ(io.Seek(open.Handle(), c.offset, c.origin), c.position);
      EXPECT_EQ(io.Tell(open.Handle()), c.position);
      EXPECT_EQ(io.AtEnd(open.Handle()), c.atEnd);
    }
  }
}

TEST_F(IOBackends, ReadsAreCutAtTheEndInEveryBackend) {
  struct Case {
    int32_t position, count, returned;
  };
  // At 4 only 10 - 4 = 6 of the 16 bytes are left. At 25 nothing is read and the position stays at
  // 25.
  const Case cases[] = {{4, 16, 6}, {0, 10, 10}, {9, 1, 1}, {10, 1, 0}, {25, 4, 0}};
  for (const auto& [kind, name] : AllBackends) {
    SCOPED_TRACE(name);
    TOpenDigits open(kind, scratch_);
    const TIORoutines& io = open.IO();
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "read " << c.count << " at " << c.position);
      io.Seek(open.Handle(), c.position, FromBeginning);
      std::vector<uint8_t> read(static_cast<size_t>(c.count), 0xCD);
      ASSERT_EQ(io.Read(open.Handle(), read.data(), c.count), c.returned);
      // The start is capped at 10 because an iterator to Digits + 25 would be invalid; with
      // nothing returned the range is then empty.
      std::vector<uint8_t> expected(Digits.begin() + std::min(c.position, 10),
                                    Digits.begin() + std::min(c.position, 10) + c.returned);
      // The remainder is expected to keep its filler, so a read that touches bytes past the cut
      // shows up.
      expected.resize(read.size(), 0xCD);
      EXPECT_EQ(read, expected);
      EXPECT_EQ(io.Tell(open.Handle()), c.position + c.returned);
    }
  }
}

TEST(MemoryBackend, CutsTransfersAtTheBlockAndNeverLeavesIt) {
  // The ten-byte block sits between guard bytes that must stay untouched.
  std::vector<uint8_t> memory(30, 0x55);
  // Data points at memory[10] and the position is 4, so the first byte written is memory[14].
  TMemoryIOBlock block{memory.data() + 10, 4, 10};
  const TIORoutines& io = MemoryBackend;
  TIOHandle handle = io.OpenForWriting(reinterpret_cast<const char*>(&block));
  // The handle is the caller's block itself, which lets the test follow the position through
  // block.Position.
  ASSERT_EQ(handle, &block);

  const std::vector<uint8_t> source(16, 0xEE);
  // Six bytes fit between position 4 and the size of 10; the block does not grow, and memory[14]
  // to memory[19] change.
  EXPECT_EQ(io.Write(handle, source.data(), 16), 6);
  EXPECT_EQ(block.Position, 10);
  EXPECT_EQ(block.Size, 10);
  std::vector<uint8_t> expected(30, 0x55);
  std::fill(expected.begin() + 14, expected.begin() + 20, 0xEE);
  EXPECT_EQ(memory, expected);

  std::vector<uint8_t> read(16, 0);
  io.Seek(handle, 4, FromBeginning);
  EXPECT_EQ(io.Read(handle, read.data(), 16), 6);

  // An unknown origin leaves the position; no seek clamps.
  EXPECT_EQ(io.Seek(handle, 7, 3), 10);
  // 10 - 15 is kept as -5, so the transfers below have to check the lower bound themselves.
  EXPECT_EQ(io.Seek(handle, -15, FromCurrent), -5);
  EXPECT_FALSE(io.AtEnd(handle));
  // Below Data nothing moves, in either direction.
  EXPECT_EQ(io.Read(handle, read.data(), 16), 0);
  EXPECT_EQ(io.Write(handle, source.data(), 16), 0);
  EXPECT_EQ(io.Read(handle, read.data(), -3), 0);
  EXPECT_EQ(block.Position, -5);
  EXPECT_EQ(memory, expected);
  io.Close(handle);
}

TEST(StreamBackend, WorksOnTheCallersStreamAndLeavesItOpen) {
  TMemoryStream stream;
  const TIORoutines& io = StreamBackend;
  TIOHandle handle = io.OpenForWriting(reinterpret_cast<const char*>(static_cast<TSeekableStream*>(&stream)));
  ASSERT_EQ(handle, static_cast<TSeekableStream*>(&stream));
  EXPECT_EQ(io.Write(handle, Digits.data(), 10), 10);
  // The write grew the stream to ten bytes, which puts the position at its end.
  EXPECT_TRUE(io.AtEnd(handle));
  io.Close(handle);
  EXPECT_EQ(stream.GetSize(), 10);
  // The stream refuses a negative position and this table passes its -1 on, whereas the memory
  // table would have accepted it.
  EXPECT_EQ(io.Seek(handle, -1, FromBeginning), -1);
  EXPECT_EQ(io.Seek(handle, 3, FromBeginning), 3);
  uint8_t byte = 0;
  EXPECT_EQ(io.Read(handle, &byte, 1), 1);
  EXPECT_EQ(byte, '3');
}

TEST_F(IOBackends, FileBlockReachesTheDiskWhenItIsFull) {
  const std::string path = scratch_.File("new.bin");
  // One full block and a single byte more, to tell a written block from a waiting one.
  const std::vector<uint8_t> content = Pattern(Block + 1);
  const TIORoutines& io = FileBackend;
  TIOHandle handle = io.OpenForWriting(path.c_str());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(io.Write(handle, content.data(), Block), Block);
  // The block goes out as soon as its last byte is in, without waiting for the next write.
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(Block));
  EXPECT_EQ(io.Write(handle, content.data() + Block, 1), 1);
  // The extra byte stays in the cache until Close.
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(Block));
  io.Close(handle);
  EXPECT_EQ(ReadWholeFile(path), content);
}

TEST_F(IOBackends, FileRoundTripInSmallPiecesWithAPatchedHeader) {
  // Formats write in small pieces and go back to fill in a header; the file must come
  // back byte for byte when read in other small pieces.
  const std::string path = scratch_.File("pieces.bin");
  std::vector<uint8_t> content = Pattern(50000);
  const TIORoutines& io = FileBackend;
  TIOHandle handle = io.OpenForWriting(path.c_str());
  // Pieces of 7 do not line up with the blocks: the one at 16380 puts 4 bytes in the first block
  // and 3 in the second. The last piece has 6 bytes, since 50000 is 7 * 7142 + 6.
  for (size_t done = 0; done < content.size(); done += 7) {
    const auto piece = static_cast<int32_t>(std::min<size_t>(7, content.size() - done));
    ASSERT_EQ(io.Write(handle, content.data() + done, piece), piece);
  }
  const uint8_t header[4] = {'V', 'E', 'L', 'N'};
  // This leaves the last block for the first, which was written out long ago. The four header
  // bytes cover only part of it, so it has to be read back in, and a handle opened for writing
  // must allow reading too.
  EXPECT_EQ(io.Seek(handle, 0, FromBeginning), 0);
  io.Write(handle, header, 4);
  // Patching does not change the length, so the end is still 50000.
  EXPECT_EQ(io.Seek(handle, 0, FromEnd), 50000);
  io.Close(handle);
  std::copy(std::begin(header), std::end(header), content.begin());
  ASSERT_EQ(ReadWholeFile(path), content);

  handle = io.OpenForReading(path.c_str());
  std::vector<uint8_t> read;
  uint8_t piece[13];
  // 50000 is 13 * 3846 + 2, so the last read returns 2 bytes and leaves the position exactly at
  // the end, where AtEnd turns true.
  while (!io.AtEnd(handle)) {
    const int32_t moved = io.Read(handle, piece, 13);
    // Stops the test if a read returns nothing, as the loop would otherwise never end.
    ASSERT_GT(moved, 0);
    read.insert(read.end(), piece, piece + moved);
  }
  io.Close(handle);
  EXPECT_EQ(read, content);
}

// Counts the entries of the process's descriptor directory on Linux. The total includes "." and
// ".." and the descriptor opendir itself uses, so only the difference between two calls means
// anything.
int OpenDescriptorCount() {
  int count = 0;
  if (DIR* directory = ::opendir("/proc/self/fd")) {
    while (::readdir(directory) != nullptr) ++count;
    ::closedir(directory);
  }
  return count;
}

TEST_F(IOBackends, FileCloseFreesEverythingWhenTheLastFlushFails) {
  // Writing through a handle opened for reading fails only when the block goes back.
  const std::string path = scratch_.File("readonly.bin");
  WriteWholeFile(path, Digits);
  const int descriptors = OpenDescriptorCount();
  const TIORoutines& io = FileBackend;
  TIOHandle handle = io.OpenForReading(path.c_str());
  EXPECT_EQ(OpenDescriptorCount(), descriptors + 1);
  const uint8_t byte = 'x';
  // The byte only goes into the cache, so the write succeeds although the descriptor is read-only.
  EXPECT_EQ(io.Write(handle, &byte, 1), 1);
  try {
    io.Close(handle);
    ADD_FAILURE() << "Close did not raise";
  } catch (const EError& error) {
    EXPECT_STREQ(error.ClassName(), "EError");
    // The system's reason follows the cache's message.
    EXPECT_EQ(error.Message(), "TBufferedStream.WriteBuffer: write failed. Bad file descriptor");
  }
  // Close raised an error, yet it must still have released the descriptor.
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(ReadWholeFile(path), Digits);
}

TEST_F(IOBackends, FileWriteErrorsNameTheSystemsReason) {
  // /dev/full takes every open and refuses every write as a full disk does.
  const TIORoutines& io = FileBackend;
  TIOHandle handle = io.OpenForWriting("/dev/full");
  const std::vector<uint8_t> block(Block, 'x');
  try {
    // A whole block forces the write at once; a shorter one would report nothing until the handle
    // is closed.
    io.Write(handle, block.data(), Block);
    ADD_FAILURE() << "a write of a whole block did not raise";
  } catch (const EError& error) {
    EXPECT_EQ(error.Message(), "TBufferedStream.WriteBuffer: write failed. No space left on device");
  }
  // The block is still unwritten, so closing reports the failure once more.
  EXPECT_THROW(io.Close(handle), EError);
}

TEST_F(IOBackends, FileOpenFailuresRaiseThePlatformErrors) {
  struct Case {
    bool writing;
    std::string path;
    const char* className;
    std::string message;
  };
  const std::string missing = scratch_.File("missing.bin");
  const std::string inMissingDirectory = scratch_.File("no-such-dir/out.bin");
  const std::string directory = scratch_.Path().string();
  // Linux lets a directory be opened read-only but not for writing, yet both rows expect the same
  // reason, "Is a directory".
  const Case cases[] = {
      {false, missing, "EFileOpenError", "Cannot open file \"" + missing + "\". No such file or directory"},
      {false, directory, "EFileOpenError", "Cannot open file \"" + directory + "\". Is a directory"},
      {true, inMissingDirectory, "EFileCreateError",
       "Cannot create file \"" + inMissingDirectory + "\". No such file or directory"},
      {true, directory, "EFileCreateError", "Cannot create file \"" + directory + "\". Is a directory"},
  };
  const int descriptors = OpenDescriptorCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      (c.writing ? FileBackend.OpenForWriting : FileBackend.OpenForReading)(c.path.c_str());
      ADD_FAILURE() << "no error raised";
    } catch (const EError& error) {
      EXPECT_STREQ(error.ClassName(), c.className);
      EXPECT_EQ(error.Message(), c.message);
    }
  }
  // Failed opens must not leave a descriptor behind, even where the system's own open succeeded.
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST(IOTables, FileRoutinesInForceFollowTheActiveTable) {
  // The tables are global, so the routines in force are saved here and put back at the end for the
  // tests that follow. The EXPECT checks do not leave the function, so a failed one still reaches
  // the restore.
  const TIORoutines saved = CurrentIORoutines;
  EXPECT_TRUE(SameRoutines(ActiveFileBackend, FileBackend));
  for (const TIORoutines* table : {&FileBackend, &StreamBackend, &MemoryBackend}) {
    EXPECT_NE(table->OpenForReading, nullptr);
    EXPECT_NE(table->Write, nullptr);
  }
  EXPECT_FALSE(SameRoutines(FileBackend, MemoryBackend));

  // Puts another table in the file back-end's place, to show that UseFileBackend installs the
  // active table rather than FileBackend itself.
  ActiveFileBackend = MemoryBackend;
  UseFileBackend();
  TIORoutines fetched{};
  FetchIORoutines(fetched);
  EXPECT_TRUE(SameRoutines(fetched, MemoryBackend));

  ResetFileBackend();
  UseFileBackend();
  FetchIORoutines(fetched);
  EXPECT_TRUE(SameRoutines(fetched, FileBackend));
  CurrentIORoutines = saved;
}

}  // namespace
