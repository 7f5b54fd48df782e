// The chunk container that PNG, MNG and JNG files share: signatures, the header records
// kept as chunk data, one embedded image's gathered chunks (TFrameInfo), and the loader
// and saver that turn a whole file into frames and back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <imaging/ImagingIO.h>
#include <imaging/ImagingTypes.h>

namespace imaging {

class TNetworkGraphicsFileFormat;

/// The 8 bytes that open each kind of file.
inline constexpr uint8_t PNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr uint8_t MNGSignature[8] = {0x8A, 0x4D, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr uint8_t JNGSignature[8] = {0x8B, 0x4A, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr int32_t NGSignatureSize = 8;

/// Which container a handler reads or writes.
enum TNGFileType : int32_t { ftPNG = 0, ftMNG = 1, ftJNG = 2 };

/// The message of every chunk whose data ends early or cannot be taken as it stands.

// The header records are the chunk data as it stands: big-endian, no padding.
#pragma pack(push, 1)

/// The data of "IHDR". Width and Height are big-endian.
struct TIHDR {
  uint32_t Width;
  uint32_t Height;
  uint8_t BitDepth;
  uint8_t ColorType;
  uint8_t Compression;
  uint8_t Filter;
  uint8_t Interlacing;
};

/// The data of "JHDR". Width and Height are big-endian.
struct TJHDR {
  uint32_t Width;
  uint32_t Height;
  uint8_t ColorType;
  uint8_t SampleDepth;
  uint8_t Compression;
  uint8_t Interlacing;
  uint8_t AlphaSampleDepth;
  uint8_t AlphaCompression;
  uint8_t AlphaFilter;
  uint8_t AlphaInterlacing;
};

#pragma pack(pop)

/// The data of "MHDR", kept in host byte order (converted on reading and writing).
struct TMHDR {
  uint32_t FrameWidth;
  uint32_t FrameHeight;
  uint32_t TicksPerSecond;
  uint32_t NominalLayerCount;
  uint32_t NominalFrameCount;
  uint32_t NominalPlayTime;
  uint32_t SimplicityProfile;
};

static_assert(sizeof(TIHDR) == 13);
static_assert(sizeof(TJHDR) == 16);
static_assert(sizeof(TMHDR) == 28);

/// One embedded image: its header, palette, transparency and background chunks as raw
/// data, and its compressed data gathered per chunk type, still undecoded. An empty
/// buffer stands for a chunk that is not there.
struct TFrameInfo {
  bool IsJNG = false;  ///< opened by "JHDR" rather than "IHDR"
  TIHDR IHDR{};
  TJHDR JHDR{};
  std::vector<uint8_t> PaletteData;  ///< red, green, blue per entry
  int32_t PaletteEntries = 0;        ///< whole entries in PaletteData
  std::vector<uint8_t> TransparencyData;
  int32_t TransparencySize = 0;
  std::vector<uint8_t> BackgroundData;
  int32_t BackgroundSize = 0;
  TMemoryStream IDATMemory;  ///< every "IDAT" of the frame, in file order
  TMemoryStream JDATMemory;
  TMemoryStream JDAAMemory;
};

/// What the loader and the saver share: the file type, the frames and the chunks that
/// stand before any frame.
class TNGFileHandler {
 public:
  /// Destroys every frame and the global palette and transparency; FileType and MHDR stay.
  void Clear();
  /// Appends an empty frame and returns it.
  TFrameInfo& AddFrameInfo();
  /// The last frame, or null.
  [[nodiscard]] TFrameInfo* GetLastFrame();

  TNGFileType FileType = ftPNG;
  std::vector<std::unique_ptr<TFrameInfo>> Frames;
  TMHDR MHDR{};
  std::vector<uint8_t> GlobalPaletteData;
  int32_t GlobalPaletteEntries = 0;
  std::vector<uint8_t> GlobalTransparencyData;
  int32_t GlobalTransparencySize = 0;
};

/// Reads a whole PNG, MNG or JNG file into frames.
class TNGFileLoader : public TNGFileHandler {
 public:
  /// Reads one file from the handle's position. False when it does not start with a PNG,
  /// MNG or JNG signature; chunk data that ends early or cannot be taken raises
  /// EImagingError with messages::ChunkDataError. A PNG or JNG file ends at its first
  /// "IEND", an MNG file at "MEND"; any file ends where its data or a chunk header does.
  bool LoadFile(TIOHandle handle);
};

/// Writes frames as one file; holds the save settings of the format being written.
class TNGFileSaver : public TNGFileHandler {
 public:
  /// Copies the save settings from the format object.
  void SetFileOptions(const TNetworkGraphicsFileFormat& format);
  /// Appends a frame built from an image already in a savable format: a PNG frame, or
  /// with jng set a JNG frame (Gray8, A8Gray8, R8G8B8 or A8R8G8B8; built by the JNG coder).
  void AddImageFrame(const TImageData& image, bool jng);
  /// Writes the signature of FileType, "MHDR" for MNG, every frame as chunks (each kind
  /// of compressed data as one chunk), and "MEND" for MNG.
  void SaveFile(TIOHandle handle);

  int32_t PreFilter = 5;
  int32_t CompressLevel = 5;
  bool LossyAlpha = false;
  int32_t Quality = 90;
  bool Progressive = false;

 private:
  void AddPNGFrame(const TImageData& image);
  void AddJNGFrame(const TImageData& image);
};

/// Clears a handler when the scope ends, on every path: frames never outlive a load or
/// a save.
class TNGHandlerClearer {
 public:
  explicit TNGHandlerClearer(TNGFileHandler& handler) : handler_(handler) {}
  ~TNGHandlerClearer() { handler_.Clear(); }
  TNGHandlerClearer(const TNGHandlerClearer&) = delete;
  TNGHandlerClearer& operator=(const TNGHandlerClearer&) = delete;

 private:
  TNGFileHandler& handler_;
};

}  // namespace imaging
