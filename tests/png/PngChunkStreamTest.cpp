// The chunk container shared by PNG, MNG and JNG: signatures, gathering and skipping of
// chunks, global and per-frame palette and transparency, stop rules, damaged and cut
// chunks, and the saver's chunks and CRCs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestFileFormat.h"
#include "PngTestSupport.h"
#include "ChunkCrc.h"
#include "ChunkStream.h"

using namespace imaging;
using namespace imaging::testing;
using imaging::testing::ImagingErrorOf;

namespace {

// Builds the exact message expected when chunk data cannot be read. The tests compare it with the
// whole text that LoadError returns, so a change to the loader's wording must be repeated here.
std::string ChunkError(const char* type) {
  return std::string("Error when reading ") + type + " chunk data. File may be corrupted.";
}

// Loads bytes with a loader of the test's own.
class TLoaded {
 public:
  // Runs the whole load during construction. An exception from LoadFile leaves through this
  // constructor, so no TLoaded exists afterwards; LoadError depends on that. When it returns
  // normally, the tests look just at Loader and Result, which lets them pass a temporary byte
  // buffer.
  explicit TLoaded(const TBytes& file) : stream_(file.data(), static_cast<int32_t>(file.size())) {
    TStreamRoutines routines;
    Result = Loader.LoadFile(&stream_);
  }
  TLoaded(const TLoaded&) = delete;
  TLoaded& operator=(const TLoaded&) = delete;

  // Gives the joined IDAT data of one frame. The at() call throws for a frame index that does not
  // exist, so a wrong index fails the test instead of reading past the vector.
  [[nodiscard]] TBytes Idat(size_t frame) { return StreamBytes(Loader.Frames.at(frame)->IDATMemory); }

  TNGFileLoader Loader;
  // Holds what LoadFile returned. False means that the signature was not recognised; damaged chunk
  // data shows up as an exception instead.
  bool Result = false;

 private:
  TMemoryStream stream_;
};

// Constructs the loader inside the lambda because the constructor does the loading, so the error
// is raised where ImagingErrorOf can catch it and hand back its text.
std::string LoadError(const TBytes& file) {
  return ImagingErrorOf([&] { TLoaded loaded(file); });
}

// ---- Signatures and chunks ------------------------------------------------------------------

TEST(PngChunkLoader, RecognisesTheThreeSignaturesOnly) {
  struct TCase {
    const uint8_t* Signature;
    TNGFileType Type;
  };
  for (const TCase& c : {TCase{PNGSignature, ftPNG}, TCase{MNGSignature, ftMNG}, TCase{JNGSignature, ftJNG}}) {
    // The file is a bare signature with no chunk behind it. That is enough for a successful load,
    // which then has a file type and no frames.
    TBytes file(c.Signature, c.Signature + NGSignatureSize);
    TLoaded loaded(file);
    EXPECT_TRUE(loaded.Result);
    EXPECT_EQ(loaded.Loader.FileType, c.Type);
    EXPECT_TRUE(loaded.Loader.Frames.empty());
  }
  TBytes other(PNGSignature, PNGSignature + NGSignatureSize);
  // Changes just the last signature byte, a line feed in PNG, so a comparison that stopped after
  // seven bytes would wrongly accept this file. The next checks cover a signature one byte short
  // and an input with no bytes.
  other[7] = 0;
  EXPECT_FALSE(TLoaded(other).Result);
  EXPECT_FALSE(TLoaded(TBytes(PNGSignature, PNGSignature + 7)).Result);
  EXPECT_FALSE(TLoaded(TBytes{}).Result);
}

// The three IDAT chunks hold 1 2, then 3, then 4 5 6, with other chunks between them. They must
// come out as one buffer in file order, since a PNG's compressed stream may be cut at any byte.
TEST(PngChunkLoader, GathersSplitImageDataAndSkipsOtherChunks) {
  TChunkFile file;
  file.IHDR(3, 2, 8, 2)
      .Chunk("gAMA", {0, 0, 0xB1, 0x8F})
      .Chunk("IDAT", {1, 2})
      .Chunk("tEXt", {'a', 0, 'b'})
      .Chunk("IDAT", {3})
      .Chunk("ZZZZ", {9, 9, 9})  // an unknown critical chunk is skipped too
      .Chunk("IDAT", {4, 5, 6})
      .IEND();
  TLoaded loaded(file.Bytes());
  ASSERT_TRUE(loaded.Result);
  ASSERT_EQ(loaded.Loader.Frames.size(), 1u);
  const TFrameInfo& frame = *loaded.Loader.Frames[0];
  EXPECT_FALSE(frame.IsJNG);
  // The loader keeps IHDR.Width in the file's big-endian order, so the test reads its four bytes
  // through BigEndian32. A direct comparison with 3 would fail on a little-endian machine.
  EXPECT_EQ(BigEndian32(reinterpret_cast<const uint8_t*>(&frame.IHDR.Width)), 3u);
  EXPECT_EQ(frame.IHDR.ColorType, 2);
  EXPECT_EQ(loaded.Idat(0), (TBytes{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(frame.BackgroundData.empty());
}

TEST(PngChunkLoader, IgnoresCrcs) {
  TBytes file = TChunkFile().IHDR(1, 1, 8, 0).Chunk("IDAT", {7, 8}).IEND().Bytes();
  // Every CRC byte changed.
  for (size_t pos = NGSignatureSize; pos + 12 <= file.size();) {
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the CRC starts at
    // pos + 8 + length and the next chunk at pos + 12 + length. For the 13-byte IHDR at 8 the CRC
    // is at 29 and the next chunk at 33.
    const uint32_t length = BigEndian32(&file[pos]);
    for (size_t i = 0; i < 4; ++i) file[pos + 8 + length + i] ^= 0xA5;
    pos += 12 + length;
  }
  TLoaded loaded(file);
  ASSERT_TRUE(loaded.Result);
  EXPECT_EQ(loaded.Idat(0), (TBytes{7, 8}));
}

TEST(PngChunkLoader, PngAndJngEndAtTheirFirstIend) {
  for (const uint8_t* signature : {PNGSignature, JNGSignature}) {
    // Both signatures get the same IHDR chunks, so the JNG round also shows that an IHDR opens a
    // frame in a JNG file. The stop at IEND depends on the file type: an MNG goes on to its next
    // image.
    TChunkFile file(signature);
    // Behind IEND: a second image, and a chunk that would raise if it were read.
    file.IHDR(1, 1, 8, 0).Chunk("IDAT", {1}).IEND().IHDR(2, 2, 8, 0).Chunk("IDAT", {2}).Header("IDAT", 5000);
    TLoaded loaded(file.Bytes());
    ASSERT_TRUE(loaded.Result);
    ASSERT_EQ(loaded.Loader.Frames.size(), 1u);
    EXPECT_EQ(loaded.Idat(0), TBytes{1});
  }
}

TEST(PngChunkLoader, MngReadsEveryEmbeddedImageUpToMend) {
  TBytes mhdr;
  // Seven 32-bit values make the 28 bytes of the MHDR record, in the order in which the fields are
  // checked below.
  for (uint32_t v : {640u, 480u, 30u, 4u, 2u, 100u, 473u}) AppendBigEndian32(mhdr, v);
  TChunkFile file(MNGSignature);
  // Two images lie before MEND and a third header behind it, so two frames are expected. FRAM,
  // DEFI and JSEP leave no trace in the frames, and the JDAT chunks on either side of JSEP are
  // joined into 2 3 4.
  file.Chunk("MHDR", mhdr)
      .Chunk("FRAM", {1})
      .IHDR(2, 2, 8, 0)
      .Chunk("IDAT", {1})
      .IEND()
      .Chunk("DEFI", {0, 1})
      .Chunk("JHDR", TBytes(16, 0))
      .Chunk("JDAT", {2, 3})
      .Chunk("JSEP", {})
      .Chunk("JDAT", {4})
      .Chunk("JDAA", {5})
      .IEND()
      .Chunk("MEND", {})
      .IHDR(9, 9, 8, 0);
  TLoaded loaded(file.Bytes());
  ASSERT_TRUE(loaded.Result);
  // Unlike the size in a frame's IHDR, these fields are compared directly with plain numbers, so
  // the loader has already turned them from big-endian into the machine's order.
  const TMHDR& m = loaded.Loader.MHDR;
  EXPECT_EQ(m.FrameWidth, 640u);
  EXPECT_EQ(m.FrameHeight, 480u);
  EXPECT_EQ(m.TicksPerSecond, 30u);
  EXPECT_EQ(m.NominalLayerCount, 4u);
  EXPECT_EQ(m.NominalFrameCount, 2u);
  EXPECT_EQ(m.NominalPlayTime, 100u);
  EXPECT_EQ(m.SimplicityProfile, 473u);
  ASSERT_EQ(loaded.Loader.Frames.size(), 2u);
  EXPECT_FALSE(loaded.Loader.Frames[0]->IsJNG);
  TFrameInfo& jng = *loaded.Loader.Frames[1];
  EXPECT_TRUE(jng.IsJNG);
  EXPECT_EQ(StreamBytes(jng.JDATMemory), (TBytes{2, 3, 4}));
  EXPECT_EQ(StreamBytes(jng.JDAAMemory), TBytes{5});
}

TEST(PngChunkLoader, FirstPaletteTransparencyAndBackgroundOfAFrameCount) {
  TChunkFile file;
  file.IHDR(1, 1, 8, 3)
      .Chunk("PLTE", {1, 2, 3, 4, 5, 6, 7})  // two whole entries and a stray byte
      .Chunk("PLTE", {9, 9, 9})
      .Chunk("tRNS", {10, 20})
      .Chunk("tRNS", {30})
      .Chunk("bKGD", {1})
      .Chunk("bKGD", {0})
      .Chunk("IDAT", {0})
      .IEND();
  TLoaded loaded(file.Bytes());
  ASSERT_TRUE(loaded.Result);
  const TFrameInfo& frame = *loaded.Loader.Frames[0];
  // The first PLTE has 7 bytes, and 7 / 3 gives 2 entries. The second PLTE, tRNS and bKGD must not
  // overwrite or extend the first ones.
  EXPECT_EQ(frame.PaletteEntries, 2);
  // Compares just the six bytes of the two whole entries, which leaves open whether the stray
  // seventh byte is kept in PaletteData.
  EXPECT_EQ(TBytes(frame.PaletteData.begin(), frame.PaletteData.begin() + 6), (TBytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(frame.TransparencyData, (TBytes{10, 20}));
  EXPECT_EQ(frame.TransparencySize, 2);
  EXPECT_EQ(frame.BackgroundData, TBytes{1});
  EXPECT_EQ(frame.BackgroundSize, 1);
}

TEST(PngChunkLoader, EmptyFrameChunksTakeTheGlobalOnes) {
  TBytes mhdr(28, 0);
  TChunkFile file(MNGSignature);
  // Chunks ahead of the first IHDR set the global palette and transparency. Inside a frame an
  // empty PLTE or tRNS asks for the global one, while a chunk with data replaces it for that
  // frame. Global chunks follow the last one given, frame chunks the first.
  file.Chunk("MHDR", mhdr)
      .Chunk("PLTE", {1, 1, 1, 2, 2, 2})
      .Chunk("PLTE", {3, 3, 3, 4, 4, 4, 5, 5, 5})  // a later global one replaces the first
      .Chunk("tRNS", {7, 8})
      .IHDR(1, 1, 8, 3)
      .Chunk("PLTE", {})
      .Chunk("tRNS", {})
      .IEND()
      .IHDR(1, 1, 8, 3)
      .Chunk("PLTE", {6, 6, 6})
      .IEND()
      .Chunk("MEND", {});
  TLoaded loaded(file.Bytes());
  ASSERT_TRUE(loaded.Result);
  EXPECT_EQ(loaded.Loader.GlobalPaletteEntries, 3);
  ASSERT_EQ(loaded.Loader.Frames.size(), 2u);
  const TFrameInfo& first = *loaded.Loader.Frames[0];
  EXPECT_EQ(first.PaletteData, (TBytes{3, 3, 3, 4, 4, 4, 5, 5, 5}));
  EXPECT_EQ(first.PaletteEntries, 3);
  EXPECT_EQ(first.TransparencyData, (TBytes{7, 8}));
  EXPECT_EQ(first.TransparencySize, 2);
  // The second frame has no tRNS at all, so it gets no transparency even though a global one
  // exists: the empty chunk is what requests it. Both frame references point into Frames and must
  // not be used after the Clear below.
  const TFrameInfo& second = *loaded.Loader.Frames[1];
  EXPECT_EQ(second.PaletteData, (TBytes{6, 6, 6}));
  EXPECT_TRUE(second.TransparencyData.empty());

  // Clear frees frames and globals and keeps the file type and MHDR.
  loaded.Loader.Clear();
  EXPECT_TRUE(loaded.Loader.Frames.empty());
  EXPECT_TRUE(loaded.Loader.GlobalPaletteData.empty());
  EXPECT_EQ(loaded.Loader.GlobalPaletteEntries, 0);
  EXPECT_TRUE(loaded.Loader.GlobalTransparencyData.empty());
  EXPECT_EQ(loaded.Loader.FileType, ftMNG);
}

// ---- Damaged and cut files ------------------------------------------------------------------

TEST(PngChunkLoader, ChunkDataCutShortRaisesNamingTheChunk) {
  TChunkFile file;
  // The header promises 1000 bytes and 10 follow. A gathered chunk must be complete, so this
  // raises, whereas a skipped chunk that is cut short just ends the file.
  file.IHDR(1, 1, 8, 0).Header("IDAT", 1000).Raw(TBytes(10, 0x55));
  EXPECT_EQ(LoadError(file.Bytes()), ChunkError("IDAT"));
  EXPECT_EQ(LoadError(ReadFixture("truncated-idat.png")), ChunkError("IDAT"));
}

TEST(PngChunkLoader, LengthsFrom2To31RaiseForEveryChunkType) {
  for (const char* type : {"IDAT", "tEXt"}) {
    // As signed 32-bit numbers these lengths are negative, -2147483648 and -1. They must raise
    // even for tEXt, whose data is otherwise skipped without being looked at.
    for (uint32_t length : {0x80000000u, 0xFFFFFFFFu}) {
      TChunkFile file;
      file.IHDR(1, 1, 8, 0).Header(type, length).Raw(TBytes(64, 0));
      EXPECT_EQ(LoadError(file.Bytes()), ChunkError(type)) << type << " " << length;
    }
  }
}

TEST(PngChunkLoader, HeaderChunksShorterThanTheirRecordRaise) {
  // Each header is one byte short of its record: 12 of 13 for IHDR, 15 of 16 for JHDR and 27 of 28
  // for MHDR.
  EXPECT_EQ(LoadError(TChunkFile().Chunk("IHDR", TBytes(12, 1)).IEND().Bytes()), ChunkError("IHDR"));
  EXPECT_EQ(LoadError(TChunkFile(JNGSignature).Chunk("JHDR", TBytes(15, 1)).IEND().Bytes()), ChunkError("JHDR"));
  EXPECT_EQ(LoadError(TChunkFile(MNGSignature).Chunk("MHDR", TBytes(27, 1)).Bytes()), ChunkError("MHDR"));
  // A longer header chunk gives its record's bytes.
  TLoaded loaded(TChunkFile().Chunk("IHDR", {0, 0, 0, 5, 0, 0, 0, 6, 8, 2, 0, 0, 0, 0xEE}).IEND().Bytes());
  ASSERT_TRUE(loaded.Result);
  // The thirteenth byte, 0, is the interlacing and the fourteenth, 0xEE, lies beyond the record.
  // Reading the record from the end of the chunk would give 0xEE here.
  EXPECT_EQ(loaded.Loader.Frames[0]->IHDR.Interlacing, 0);
}

TEST(PngChunkLoader, DataBeforeAnyHeaderIsSkipped) {
  TChunkFile file;
  // The leading IDAT, bKGD and JDAT have no frame to belong to. They must neither create one nor
  // be held back for the IHDR that follows, so that frame ends up with just its own byte 3.
  file.Chunk("IDAT", {1, 1}).Chunk("bKGD", {0, 3}).Chunk("JDAT", {2}).IHDR(1, 1, 8, 0).Chunk("IDAT", {3}).IEND();
  TLoaded loaded(file.Bytes());
  ASSERT_TRUE(loaded.Result);
  ASSERT_EQ(loaded.Loader.Frames.size(), 1u);
  EXPECT_EQ(loaded.Idat(0), TBytes{3});
  EXPECT_TRUE(loaded.Loader.Frames[0]->BackgroundData.empty());
}

TEST(PngChunkLoader, EndOfDataEndsTheFile) {
  // Without IEND, after a whole chunk, after part of a chunk header, and inside a
  // skipped chunk.
  const TBytes base = TChunkFile().IHDR(1, 1, 8, 0).Chunk("IDAT", {4}).Bytes();
  TBytes cutHeader = base;
  // Adds three of the eight bytes that a chunk's length and type take, so the next header cannot
  // be read whole. The frame gathered before it is kept.
  cutHeader.insert(cutHeader.end(), {0, 0, 0});
  const TBytes cutSkipped = TChunkFile().IHDR(1, 1, 8, 0).Chunk("IDAT", {4}).Header("tEXt", 50).Raw({1, 2}).Bytes();
  for (const TBytes& file : {base, cutHeader, cutSkipped}) {
    TLoaded loaded(file);
    ASSERT_TRUE(loaded.Result);
    ASSERT_EQ(loaded.Loader.Frames.size(), 1u);
    EXPECT_EQ(loaded.Idat(0), TBytes{4});
  }
  // An MNG whose header chunk is cut off has no frames.
  TBytes mng(MNGSignature, MNGSignature + 8);
  // Two stray bytes follow the signature. The signature alone decides the result, so the load
  // succeeds with an empty frame list.
  mng.insert(mng.end(), {0, 0});
  TLoaded loaded(mng);
  EXPECT_TRUE(loaded.Result);
  EXPECT_TRUE(loaded.Loader.Frames.empty());
}

// ---- Saving ---------------------------------------------------------------------------------

TEST(PngChunkCrc, MatchesZlib) {
  TBytes data(1000);
  // The shifted term keeps the pattern from repeating after 256 bytes: index 0 gives 0 and index
  // 256 gives 32. A checksum that mixed up blocks of that size would therefore differ from zlib's.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 3));
  EXPECT_EQ(ChunkCrc("IDAT", data.data(), data.size()), ZlibChunkCrc("IDAT", data));
  // Null data with size 0 is a valid call, and the result then covers just the four type letters.
  EXPECT_EQ(ChunkCrc("IEND", nullptr, 0), 0xAE426082u);  // the CRC every PNG file ends with
}

// Writes the saver's frames to a memory stream and returns the bytes. The TStreamRoutines object
// is created before SaveFile and stays alive until the bytes have been copied out, as in TLoaded.
TBytes SaveFrames(TNGFileSaver& saver) {
  TStreamRoutines routines;
  TMemoryStream stream;
  saver.SaveFile(&stream);
  return StreamBytes(stream);
}

std::vector<std::string> TypesOf(const std::vector<TParsedChunk>& chunks) {
  std::vector<std::string> types;
  for (const TParsedChunk& chunk : chunks) types.push_back(chunk.Type);
  return types;
}

TEST(PngChunkSaver, WritesPngFramesWithOneIdatAndCorrectCrcs) {
  TNGFileSaver saver;
  saver.FileType = ftPNG;
  TFrameInfo& frame = saver.AddFrameInfo();
  // Width and height stay unset and the image data below is no zlib stream: the saver wraps what
  // the frame holds into chunks without interpreting it.
  frame.IHDR.BitDepth = 8;
  frame.IHDR.ColorType = 3;
  frame.PaletteData = {1, 2, 3, 4, 5, 6};
  frame.PaletteEntries = 2;
  frame.TransparencyData = {0, 9};
  frame.TransparencySize = 2;
  frame.BackgroundData = {1};  // never written
  frame.BackgroundSize = 1;
  // 70000 bytes is more than a 16-bit length could hold, and the data must still come out as a
  // single IDAT chunk.
  TBytes data(70000, 0x42);
  frame.IDATMemory.Write(data.data(), static_cast<int32_t>(data.size()));

  const TBytes file = SaveFrames(saver);
  ASSERT_TRUE(std::equal(PNGSignature, PNGSignature + 8, file.begin()));
  const std::vector<TParsedChunk> chunks = ParseChunks(file);
  EXPECT_EQ(TypesOf(chunks), (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
  for (const TParsedChunk& chunk : chunks) EXPECT_EQ(chunk.Crc, ZlibChunkCrc(chunk.Type, chunk.Data)) << chunk.Type;
  EXPECT_EQ(chunks[1].Data, frame.PaletteData);
  EXPECT_EQ(chunks[2].Data, frame.TransparencyData);
  EXPECT_EQ(chunks[3].Data, data);
}

TEST(PngChunkSaver, MngRoundTripKeepsHeaderAndFrames) {
  TNGFileSaver saver;
  saver.FileType = ftMNG;
  // MHDR is filled with plain numbers and IHDR.Width below with big-endian ones, the same forms
  // that the loader leaves behind. That is why both can be compared without conversion after the
  // round trip.
  saver.MHDR = TMHDR{20, 30, 0, 0, 2, 0, 473};
  for (uint8_t i = 0; i < 2; ++i) {
    TFrameInfo& frame = saver.AddFrameInfo();
    frame.IHDR.Width = static_cast<uint32_t>(i + 1) << 24;  // big-endian i + 1
    frame.IHDR.BitDepth = 8;
    const uint8_t byte = static_cast<uint8_t>(10 + i);
    frame.IDATMemory.Write(&byte, 1);
  }
  TFrameInfo& jng = saver.AddFrameInfo();
  jng.IsJNG = true;
  jng.JHDR.AlphaSampleDepth = 8;
  jng.JHDR.AlphaCompression = 8;
  const uint8_t jdat[2] = {5, 6};
  jng.JDATMemory.Write(jdat, 2);
  jng.JDAAMemory.Write(jdat, 1);

  const TBytes file = SaveFrames(saver);
  // MHDR and MEND enclose the whole file, and each frame, JNG or not, is closed by its own IEND.
  EXPECT_EQ(TypesOf(ParseChunks(file)), (std::vector<std::string>{"MHDR", "IHDR", "IDAT", "IEND", "IHDR", "IDAT",
                                                                  "IEND", "JHDR", "JDAT", "JDAA", "IEND", "MEND"}));
  TLoaded loaded(file);
  ASSERT_TRUE(loaded.Result);
  EXPECT_EQ(loaded.Loader.FileType, ftMNG);
  EXPECT_EQ(std::memcmp(&loaded.Loader.MHDR, &saver.MHDR, sizeof(TMHDR)), 0);
  ASSERT_EQ(loaded.Loader.Frames.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(uint32_t{loaded.Loader.Frames[i]->IHDR.Width}, uint32_t{saver.Frames[i]->IHDR.Width});
    EXPECT_EQ(loaded.Idat(i), TBytes{static_cast<uint8_t>(10 + i)});
  }
  EXPECT_EQ(StreamBytes(loaded.Loader.Frames[2]->JDAAMemory), TBytes{5});
}

TEST(PngChunkSaver, JngAlphaGoesToIdatOrJdaaByItsCompression) {
  struct TCase {
    uint8_t AlphaDepth, AlphaCompression;
    std::vector<std::string> Types;
  };
  // An alpha depth of 0 writes no alpha chunk. With a depth of 8, compression 0 puts alpha in IDAT
  // and 8 puts it in JDAA. The frame's streams are empty, so the header fields alone decide which
  // chunks appear, not the amount of data.
  const TCase cases[] = {{0, 0, {"JHDR", "JDAT", "IEND"}},
                         {8, 0, {"JHDR", "JDAT", "IDAT", "IEND"}},
                         {8, 8, {"JHDR", "JDAT", "JDAA", "IEND"}}};
  for (const TCase& c : cases) {
    TNGFileSaver saver;
    saver.FileType = ftJNG;
    TFrameInfo& frame = saver.AddFrameInfo();
    frame.IsJNG = true;
    frame.JHDR.AlphaSampleDepth = c.AlphaDepth;
    frame.JHDR.AlphaCompression = c.AlphaCompression;
    const TBytes file = SaveFrames(saver);
    EXPECT_TRUE(std::equal(JNGSignature, JNGSignature + 8, file.begin()));
    EXPECT_EQ(TypesOf(ParseChunks(file)), c.Types);
  }
}

}  // namespace
