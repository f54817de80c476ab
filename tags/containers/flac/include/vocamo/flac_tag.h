// The metadata of FLAC audio in native FLAC files and in Ogg FLAC streams: Vorbis comment
// fields, PICTURE blocks, the other kept blocks and the audio properties of STREAMINFO.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vocamo/bytes.h"
#include "vocamo/stream.h"

namespace vocamo::flac {

// Models the metadata of one FLAC stream as three editable lists: comment fields in Tags, pictures
// in MetaBlocksCoverArts and the remaining blocks in aMetaBlockOther. The lists own their elements
// through unique_ptr, and a field holds a plain back pointer to its tag, through which it finds
// its index and asks for its own removal. A load clears the model, fills the lists and records
// what it learned about the stream in the private F members. The accessors return those recorded
// facts, so editing the lists does not change them until the next read.
enum TVorbisCommentFormat { vcfUnknown = 0, vcfText = 1, vcfBinary = 2 };
enum TFlacStreamType { fstUnknown = 0, fstNativeFlac = 1, fstOggFlac = 2 };

// A load can return kFlacOk although the stream ran out before its last metadata block; Loaded is
// set only when that block was reached. With kFlacOnlyStreamInfo, Loaded stays false as well.
constexpr int kFlacOk = 0;
constexpr int kFlacOnlyStreamInfo = 1;
constexpr int kFlacCannotOpen = 4;
constexpr int kFlacCannotMove = 6;
constexpr int kFlacBadOggMapping = 7;
constexpr int kFlacNotFlac = 8;
constexpr int kFlacNoExclusiveAccess = 9;
constexpr int kFlacUnexpected = 65535;

constexpr uint32_t kMaxBlockLength = 0xFFFFFF;  // what the 24-bit length field can describe

// The type is the low seven bits of a block's first header byte. The top bit marks the last
// metadata block, so 0x84 is a final comment block.
enum : int {
  kBlockStreamInfo = 0,
  kBlockPadding = 1,
  kBlockApplication = 2,
  kBlockSeekTable = 3,
  kBlockVorbisComment = 4,
  kBlockCueSheet = 5,
  kBlockPicture = 6,
};

struct TFlacTagCoverArtInfo {
  uint32_t PictureType = 0;
  std::u16string MIMEType;
  std::u16string Description;
  uint32_t Width = 0, Height = 0, ColorDepth = 0, NoOfColors = 0;
  // Not owned. When GetCoverArtInfoPointer fills it, it points into the block's Data and dangles
  // once that block is changed or deleted.
  const uint8_t* PictureData = nullptr;
  uint32_t SizeOfPictureData = 0;
};

struct TMetaData {
  // Kept apart from Data, which holds the block body alone. The length in bytes 1 to 3 can lag
  // behind Data, as AddMetaDataCoverArt sets just the type, so sizes are computed from Data.
  uint8_t MetaDataBlockHeader[4]{};
  MemoryStream Data;
  int BlockType = 0;
  // Decoded copy of the picture's fields, refreshed by a load and by SetCoverArt;
  // AddMetaDataCoverArt leaves it at its defaults.
  TFlacTagCoverArtInfo CoverArtInfo;
};

struct TFlacHeader {  // 42 bytes at the start of a native stream
  // Four marker bytes, the 4-byte header of STREAMINFO at offset 4 and its 34-byte body at offset
  // 8.
  uint8_t bytes[42]{};
};
struct TOggFlacHeader {  // the 51-byte mapping packet of an Ogg FLAC stream
  // Nine bytes of mapping data come before the same 42 bytes a native stream starts with, so
  // "fLaC" is at 9, the STREAMINFO header at 13 and its body at 17.
  uint8_t bytes[51]{};
  uint16_t NumberOfHeaderPackets() const { return vocamo::bytes::GetBE16(bytes + 7); }
};

class TFlacTag;

class TVorbisComment {
 public:
  explicit TVorbisComment(TFlacTag* parent) : Parent(parent) {}
  std::u16string GetAsText();
  bool SetAsText(std::u16string_view text);
  bool SetAsList(const std::vector<std::u16string>& list);
  bool GetAsList(std::vector<std::u16string>& list);
  void Clear();
  bool Assign(const TVorbisComment& comment);
  int64_t CalculateTotalFrameSize() const;
  bool Delete();
  int Index() const;

  std::u16string Name;
  TVorbisCommentFormat Format = vcfUnknown;
  MemoryStream Stream;  // UTF-8 value bytes
  // Not owned. With a null parent, Index gives -1 and Delete returns false.
  TFlacTag* Parent;
  bool AlreadyParsed = false;
};

class TFlacTag {
 public:
  TFlacTag();
  ~TFlacTag();
  TFlacTag(const TFlacTag&) = delete;
  TFlacTag& operator=(const TFlacTag&) = delete;

  int LoadFromFile(const std::filesystem::path& fileName, bool buffered);
  int LoadFromStream(vocamo::Stream& stream, bool buffered);
  int SaveToFile(const std::filesystem::path& fileName, bool buffered);
  int SaveToStream(vocamo::Stream& stream, bool buffered);
  void Clear();

  int Count() const { return int(Tags.size()); }
  // The tag keeps ownership of the returned field, so the pointer is good only until that field is
  // deleted.
  TVorbisComment* AddTag(std::u16string_view name);
  int AddTextTag(std::u16string_view name, std::u16string_view text);
  int FrameExists(std::u16string_view name) const;
  std::u16string ReadFrameByNameAsText(std::u16string_view name);
  bool ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list);
  void SetTextFrameText(std::u16string_view name, std::u16string_view text);
  void SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list);
  bool GetMultipleValues(std::u16string_view tagName, std::vector<std::u16string>& list);
  void SetMultipleValues(std::u16string_view tagName, const std::vector<std::u16string>& list);
  bool DeleteFrame(int frameIndex);
  bool DeleteFrameByName(std::u16string_view name);
  void DeleteAllFrames();
  void ReSetAlreadyParsedState();

  int CoverArtCount() const { return int(MetaBlocksCoverArts.size()); }
  // Copies blockLength bytes from the stream's current position; a null stream adds an empty block
  // to be filled afterwards.
  int AddMetaDataCoverArt(vocamo::Stream* stream, int64_t blockLength);
  int AddMetaDataOther(const uint8_t header[4], vocamo::Stream* stream, int64_t blockLength, int blockType);
  bool GetCoverArt(int index, vocamo::Stream& pictureStream, TFlacTagCoverArtInfo& info);
  bool GetCoverArtInfo(int index, TFlacTagCoverArtInfo& info, std::vector<uint8_t>* bytes);
  bool GetCoverArtInfoPointer(int index, TFlacTagCoverArtInfo& info);
  bool SetCoverArt(int index, vocamo::Stream& pictureStream, const TFlacTagCoverArtInfo& info);
  bool DeleteCoverArt(int index);
  void DeleteAllCoverArts();

  int64_t CalculateVorbisCommentsSize();
  int64_t CalculateMetaBlocksSize(bool includePadding) const;
  int64_t CalculateTagSize(bool includePadding);
  void Assign(const TFlacTag& flacTag);

  uint8_t Channels() const { return FChannels; }
  int32_t SampleRate() const { return FSampleRate; }
  uint8_t BitsPerSample() const { return FBitsPerSample; }
  int64_t FileSize() const { return FFileSize; }
  int64_t SampleCount() const { return FSamples; }
  int32_t Bitrate() const { return FBitrate; }
  bool Exists() const { return FExists; }
  int64_t AudioOffset() const { return FAudioOffset; }  // -1 when the read did not reach the audio
  int64_t AudioSize() const { return FAudioSize; }
  int64_t VCOffset() const { return FVCOffset; }
  int64_t Padding() const { return FPadding; }
  int64_t MetaBlocksSize() const { return FMetaBlocksSize; }
  bool Valid() const;
  double Playtime() const;
  double Ratio() const;
  std::u16string ChannelMode() const;

  std::filesystem::path FileName;
  std::vector<std::unique_ptr<TVorbisComment>> Tags;
  std::u16string VendorString;
  bool Loaded = false;
  std::vector<std::unique_ptr<TMetaData>> MetaBlocksCoverArts;
  // Also holds padding blocks after the first non-empty one, whose length is in FPadding instead.
  std::vector<std::unique_ptr<TMetaData>> aMetaBlockOther;
  bool PreserveFileDateTime;
  uint32_t PaddingSizeToWrite;
  bool UpperCaseFieldNamesToWrite;
  bool ForceReWrite = false;
  TFlacStreamType StreamType = fstUnknown;

 private:
  struct ReadState;
  // With takeFields false, the fields and pictures already in the model are kept while the facts
  // about the stream are read anew.
  int Read(vocamo::Stream& stream, bool buffered, bool takeFields, bool& reachedLast);
  int ReadBlocks(ReadState& state, bool takeFields, bool& reachedLast);
  void ReadComment(const uint8_t* data, size_t size, bool takeFields);
  void DecodeStreamInfo(const uint8_t* info);
  void ResetFacts();
  std::vector<uint8_t> BuildVorbisComment();
  int Save(vocamo::Stream& source, const std::filesystem::path* fileName);
  int WriteNative(vocamo::Stream& source, const std::filesystem::path* fileName);
  int WriteOgg(vocamo::Stream& source, const std::filesystem::path* fileName);

  TFlacHeader FHeader;
  TOggFlacHeader FOggFlacHeader;
  // Block positions count STREAMINFO as 0, so the block right after it is 1.
  int FPaddingIndex = 0;
  bool FPaddingLast = false;
  bool FPaddingFragments = false;
  int FVorbisIndex = 0;
  int FVorbisBlocks = 0;  // files of some taggers hold more than one
  int64_t FPadding = 0;
  // A file offset for native FLAC, but for Ogg an offset into the joined metadata bytes that
  // follow the first page.
  int64_t FVCOffset = 0;
  int64_t FAudioOffset = -1;
  int64_t FAudioSize = 0;
  uint8_t FChannels = 0;
  int32_t FSampleRate = 0;
  uint8_t FBitsPerSample = 0;
  int32_t FBitrate = 0;
  int64_t FFileSize = 0;
  int64_t FSamples = 0;
  int64_t FTagSize = 0;
  int64_t FMetaBlocksSize = 0;
  bool FExists = false;
  // What a save needs to know of the file beyond the fields above: where the tag ends, where the
  // target's PICTURE blocks are (for the byte-for-byte comparison), and whether an Ogg FLAC
  // layout can be rewritten (one FLAC stream, a 51-byte first packet alone, metadata ending its
  // page).
  int64_t FTagStart = 0;
  // Offset and length of each non-empty picture body, in stream order; the offset is -1 for Ogg,
  // where a body may be split over pages.
  std::vector<std::pair<int64_t, int64_t>> FPictureBlocks;
  bool FOggRewritable = false;
};

// Copied into a tag by its constructor; Clear leaves the tag's own settings as the caller set
// them.
struct TFlacTagDefaults {
  uint32_t PaddingSizeToWrite = 4092;
  bool UpperCaseFieldNamesToWrite = true;
  bool PreserveFileDateTime = false;
};
extern const TFlacTagDefaults kFlacTagDefaults;

}  // namespace vocamo::flac
