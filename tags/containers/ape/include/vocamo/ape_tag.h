// APEv2 tags (and APEv1 tags on reading) at the end of an audio file, in front of an ID3v1 tag
// when there is one. A save always writes an APEv2 tag with header in place of the old tag; a file
// that gets shorter is rebuilt beside the old one, so that a failed save never leaves it damaged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vocamo/frame_list.h"
#include "vocamo/stream.h"

namespace vocamo::ape {

enum TAPEv2FrameFormat : int32_t { ffUnknown, ffText, ffBinary };
enum TAPEv2PictureFormat : int32_t { pfUnknown, pfJPEG, pfPNG, pfBMP, pfGIF };

class TAPEv2Tag;

// One item: a key and a text (UTF-8) or binary value.
class TAPEv2Frame : public toolkit::TagFrame<TAPEv2Frame, TAPEv2Tag, TAPEv2FrameFormat, ffUnknown> {
 public:
  explicit TAPEv2Frame(TAPEv2Tag* parent);

  std::u16string GetAsText();
  std::u16string GetAsTextANSI();
  bool SetAsText(std::u16string_view text);
  // Name/value entries as "name=value", stored as name CR LF value CR LF.
  bool SetAsList(const std::vector<std::u16string>& list);
  bool GetAsList(std::vector<std::u16string>& list);
  bool IsCoverArt() const;
  // Format and value, not the name.
  bool Assign(const TAPEv2Frame* frame);
};

struct TAPEv2TagDefaults {
  bool UpperCaseFieldNamesToWrite = false;
  bool PreserveFileDateTime = false;
};
extern TAPEv2TagDefaults APEv2TagDefaults;

class TAPEv2Tag {
 public:
  TAPEv2Tag();
  ~TAPEv2Tag();
  TAPEv2Tag(const TAPEv2Tag&) = delete;
  TAPEv2Tag& operator=(const TAPEv2Tag&) = delete;

  std::filesystem::path FileName;
  bool Loaded = false;
  uint32_t Version = 0, Flags = 0, Size = 0;
  std::vector<std::unique_ptr<TAPEv2Frame>> Frames;
  bool UpperCaseFieldNamesToWrite;
  bool PreserveFileDateTime;

  // Result codes of the load and save operations.
  static constexpr int kResultOK = 0;
  static constexpr int kResultNoTag = 1;           // load: no "APETAGEX" at the footer position
  static constexpr int kResultNothingToWrite = 2;  // save: no non-empty item
  static constexpr int kResultCannotOpen = 4;      // load: file missing or not readable
  static constexpr int kResultDamaged = 7;         // load: an item or the tag size breaks the tag's bounds
  static constexpr int kResultVersion = 8;         // version neither 2000 nor 1000
  static constexpr int kResultShortFooter = 9;     // footer cut short, or (save) an old tag that cannot be placed
  static constexpr int kResultFailure = 65535;

  int LoadFromFile(const std::filesystem::path& fileName);
  int LoadFromStream(Stream& tagStream);
  int SaveToFile(const std::filesystem::path& fileName);
  int SaveToStream(Stream& stream);

  int64_t FileSize() const { return FFileSize; }
  int Count() const { return int(Frames.size()); }
  TAPEv2Frame* AddFrame(std::u16string_view name);
  bool DeleteFrame(int frameIndex);
  void DeleteAllFrames();
  bool DeleteFrameByName(std::u16string_view name);
  void DeleteAllCoverArts();
  void Clear();
  int CoverArtCount() const;
  int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;
  // Exact, case-sensitive match (every other lookup folds ASCII case).
  int FrameExists(std::u16string_view name) const;
  int FrameTypeCount(std::u16string_view name) const;
  int CalculateTotalFramesSize() const;
  int CalculateTagSize() const;
  int AddTextFrame(std::u16string_view name, std::u16string_view text);
  int AddBinaryFrame(std::u16string_view name, Stream& binaryStream, int64_t dataSize);
  void SetTextFrameText(std::u16string_view name, std::u16string_view text);
  void SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list);
  std::u16string ReadFrameByNameAsText(std::u16string_view name);
  bool ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list);
  void RemoveEmptyFrames();
  void ReSetAlreadyParsedState();

  // Cover art: the description in UTF-8, a 0 byte, then the picture file.
  int AddCoverArtFrame(std::u16string_view name, Stream* pictureStream, std::u16string_view description);
  bool SetCoverArtFrame(int index, Stream* pictureStream, std::u16string_view description);
  bool GetCoverArtFromFrame(int index, Stream& pictureStream, TAPEv2PictureFormat& pictureFormat,
                            std::u16string& description);
  bool GetCoverArtInfo(int index, TAPEv2PictureFormat& pictureFormat, std::u16string& description);
  bool GetCoverArtInfoPointer(int index, TAPEv2PictureFormat& pictureFormat, const uint8_t*& description,
                              const uint8_t*& data, int64_t& dataSize);

  bool Assign(const TAPEv2Tag* source);

 private:
  int FindFolded(std::u16string_view name) const;
  // Checks the old tag and builds the new end of the file (tag and ID3v1 tag) to write at writeAt.
  int PlanSave(Stream& stream, int64_t& writeAt, std::vector<uint8_t>& out);
  int RewriteTail(const std::filesystem::path& fileName, int64_t keep, const std::vector<uint8_t>& tail);
  int64_t FFileSize = 0;
};

}  // namespace vocamo::ape
