// Comment fields of Ogg Opus, Vorbis and Theora streams: the object model, reading and writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vocamo/ogg_page.h"
#include "vocamo/stream.h"

namespace vocamo::ogg {

enum TOggFormat { ofUnknown = 0, ofVorbis = 1, ofOpus = 2, ofTheora = 3 };
enum TOpusTagFrameFormat { otffUnknown = 0, otffText = 1, otffCoverArt = 2, otffBinary = 3 };

// Result codes of loads and saves.
constexpr int kOggOk = 0;
constexpr int kOggCannotOpen = 4;
constexpr int kOggCannotMove = 6;
constexpr int kOggBrokenPacket = 7;
constexpr int kOggNotOgg = 9;
constexpr int kOggCannotWrite = 10;
constexpr int kOggUnexpected = 65535;

struct TOpusHeader {  // 19 bytes in the identification packet
  uint8_t ID[8]{};
  uint8_t BitstreamVersion = 0;
  uint8_t ChannelCount = 0;
  uint16_t PreSkip = 0;
  uint32_t SampleRate = 0;
  uint16_t OutputGain = 0;
  uint8_t MappingFamily = 0;
};

struct TVorbisHeader {  // 30 bytes in the identification packet
  uint8_t ID[7]{};
  uint8_t BitstreamVersion[4]{};
  uint8_t ChannelMode = 0;
  int32_t SampleRate = 0;
  int32_t BitRateMaximal = 0;
  int32_t BitRateNominal = 0;
  int32_t BitRateMinimal = 0;
  uint8_t BlockSize = 0;
  uint8_t StopFlag = 0;
};

struct TOpusTags {
  uint8_t ID[8]{};
  int32_t Fields = 0;
};
struct TVorbisTag {
  uint8_t ID[7]{};
  int32_t Fields = 0;
};
struct TTheoraHeader {
  uint8_t ID[7]{};
  uint8_t HeaderData[35]{};
};

struct TFileInfo {
  TOggHeader FPage, SPage, LPage;
  TOpusHeader OpusParameters;
  TOpusTags Tag;
  TVorbisHeader VorbisParameters;
  TVorbisTag VorbisTag;
  uint8_t ChannelMapping[8]{};
  TTheoraHeader TheoraHeader;
  int64_t FileSize = 0;
  int64_t ID3v2Size = 0;
  int64_t SPagePos = 0;
  int64_t TagEndPos = 0;
  int64_t TagCount = 0;
  int64_t DataPageNumberStartsFrom = 0;
  int64_t HeaderOggPageCount = 0;
  int64_t SampleCount = 0;
  double PlayTime = 0;
  int32_t BitRate = 0;
};

struct TOpusVorbisCoverArtInfo {
  uint32_t PictureType = 0;
  std::u16string MIMEType;
  std::u16string Description;
  uint32_t Width = 0, Height = 0, ColorDepth = 0, NoOfColors = 0;
  uint32_t SizeOfPictureData = 0;
};

class TOpusTag;
class FileWindow;
class StreamPayloadReader;

class TOpusTagFrame {
 public:
  explicit TOpusTagFrame(TOpusTag* parent) : Parent(parent) {}

  std::u16string GetAsText();
  bool SetAsText(std::u16string_view text);
  bool GetAsList(std::vector<std::u16string>& list);
  bool SetAsList(const std::vector<std::u16string>& list);
  bool IsCoverArt() const { return Format == otffCoverArt; }
  void Clear();
  bool Assign(const TOpusTagFrame* frame);
  int64_t CalculateTotalFrameSize() const;
  int Index() const;

  std::u16string Name;
  TOpusTagFrameFormat Format = otffUnknown;
  MemoryStream Stream;  // the value bytes exactly as after the "=" in the file
  TOpusTag* Parent;
  bool AlreadyParsed = false;
};

class TOpusTag {
 public:
  TOpusTag();
  ~TOpusTag();
  TOpusTag(const TOpusTag&) = delete;
  TOpusTag& operator=(const TOpusTag&) = delete;

  void FillDefault();
  int LoadFromFile(const std::filesystem::path& fileName);
  int LoadFromStream(vocamo::Stream& stream);
  int SaveToFile(const std::filesystem::path& fileName);
  int SaveToStream(vocamo::Stream& stream);
  void BuildTag(MemoryStream& stream, int64_t paddingSize);
  bool AdjustPadding(int64_t tagSize);

  void Clear();
  void ClearInfo();
  int Count() const { return int(Frames.size()); }
  TOpusTagFrame* AddFrame(std::u16string_view name);
  int AddTextFrame(std::u16string_view name, std::u16string_view text);
  bool AddBinaryFrame(std::u16string_view name, vocamo::Stream& binaryStream);
  bool SetBinaryFrame(int frameIndex, vocamo::Stream& binaryStream);
  bool ReadBinaryFrame(int frameIndex, vocamo::Stream& binaryStream);
  bool ReadBinaryFrame(std::u16string_view name, vocamo::Stream& binaryStream);
  bool DeleteFrame(int frameIndex);
  bool DeleteFrameByName(std::u16string_view name);
  void DeleteAllFrames();
  void DeleteAllCoverArts();
  void RemoveEmptyFrames();
  void ReSetAlreadyParsedState();
  int FrameExists(std::u16string_view name) const;
  int FrameTypeCount(std::u16string_view name) const;
  void SetTextFrameText(std::u16string_view name, std::u16string_view text);
  void SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list);
  std::u16string ReadFrameByNameAsText(std::u16string_view name);
  bool ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list);
  int CoverArtCount() const;
  int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;
  int AddCoverArtFrame(vocamo::Stream* pictureStream, const TOpusVorbisCoverArtInfo& coverArtInfo);
  bool SetCoverArtFrame(int index, vocamo::Stream* pictureStream, const TOpusVorbisCoverArtInfo& coverArtInfo);
  bool GetCoverArtFromFrame(int index, vocamo::Stream& pictureStream, TOpusVorbisCoverArtInfo& coverArtInfo);
  bool GetCoverArtInfo(int index, TOpusVorbisCoverArtInfo& coverArtInfo);
  bool Assign(const TOpusTag& source);
  int64_t CalculateTotalFramesSize() const;
  int64_t CalculateTagSize(bool includePadding) const;

  int64_t FileSize() const { return FFileSize; }
  // False when the last load found a layout that a save must not rebuild from: a broken or
  // incomplete header packet, another stream's pages among the header pages, or audio data on a
  // header page.
  bool Rewritable() const { return FRewritable; }

  std::filesystem::path FileName;
  bool Loaded = false;
  std::vector<std::unique_ptr<TOpusTagFrame>> Frames;
  TFileInfo Info;
  std::u16string VendorString;
  MemoryStream FirstOGGPage;
  bool WritePadding;
  int64_t PaddingSizeToWrite;
  bool UpperCaseFieldNamesToWrite;
  bool ParsePlayTime;
  bool DeepOpusBitRateScan;
  bool DeepVorbisBitRateScan;
  TOggFormat Format = ofUnknown;
  MemoryStream VorbisData;
  bool PreserveFileDateTime;

 private:
  // `size` is the stream's size when the caller knows it, else -1.
  int Load(vocamo::Stream& stream, bool callersStream, int64_t size);
  int GetInfo(vocamo::Stream& source, int64_t position);
  // The three steps of GetInfo: the first page behind an ID3v2 tag; the page that starts the
  // comment header, which tells the format (0 when none does), and the identification header's
  // fields; the header packets behind the comment, which decide whether a save may rebuild them.
  bool ReadFirstPage(FileWindow& file, int64_t size);
  size_t FindCommentHeader(FileWindow& file, int64_t size, TOggHeader& header);
  void MeasureHeaderPackets(StreamPayloadReader& reader, int result);
  int ReadTag(StreamPayloadReader& reader, size_t magicSize);
  void SetTagItem(TOpusTagFrame& frame);
  void ReadPlayTime(vocamo::Stream& source);
  int SaveTo(vocamo::Stream& target, const std::filesystem::path* fileName);
  // The padding of a Vorbis comment (the PADDING field dropped first): the amount that makes the
  // comment and setup pages fill the old ones exactly when there is one, else the padding asked
  // for (kept within a page), else none.
  int64_t VorbisPadding(int64_t tagSize);
  int64_t FFileSize = 0;
  bool FRewritable = false;
};

// Unit-wide defaults copied into every new TOpusTag.
struct TOpusTagDefaults {
  bool WritePadding = false;
  int64_t PaddingSizeToWrite = 2048;
  bool UpperCaseFieldNamesToWrite = true;
  bool ParsePlayTime = false;
  bool DeepOpusBitRateScan = false;
  bool DeepVorbisBitRateScan = false;
  bool PreserveFileDateTime = false;
};
extern const TOpusTagDefaults kOpusTagDefaults;

}  // namespace vocamo::ogg
