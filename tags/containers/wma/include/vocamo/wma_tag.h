// The attributes of WMA and other ASF files: every file-level attribute of the header as one
// frame, read and written through the ASF metadata editor (platform/asf). A save deletes the
// file's attributes and adds the object's frames back, pictures last.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vocamo/asf.h"
#include "vocamo/frame_list.h"
#include "vocamo/stream.h"

namespace vocamo::wma {

using asf::WMT_ATTR_DATATYPE;
using asf::WMT_TYPE_BINARY;
using asf::WMT_TYPE_BOOL;
using asf::WMT_TYPE_DWORD;
using asf::WMT_TYPE_GUID;
using asf::WMT_TYPE_QWORD;
using asf::WMT_TYPE_STRING;
using asf::WMT_TYPE_WORD;
// A frame that holds no value yet; never written.
constexpr WMT_ATTR_DATATYPE WMT_TYPE_UNKNOWN = WMT_ATTR_DATATYPE(7);

using TGUID = asf::Guid;

class TWMATag;

// One attribute. `Stream` holds the value bytes as exchanged with the editor: strings in UTF-16LE
// (a value set here ends with one NUL character), integers little-endian, pictures as the
// editor's picture record.
class TWMATagFrame : public toolkit::TagFrame<TWMATagFrame, TWMATag, WMT_ATTR_DATATYPE, WMT_TYPE_UNKNOWN> {
 public:
  explicit TWMATagFrame(TWMATag* parent);

  std::u16string GetAsText();
  bool SetAsText(std::u16string_view text);
  // Name/value entries as "name=value".
  bool GetAsList(std::vector<std::u16string>& list);
  bool SetAsList(const std::vector<std::u16string>& list);
  int64_t GetAsInteger() const;
  bool SetAsInteger(int64_t value, WMT_ATTR_DATATYPE format);
  bool GetAsGUID(TGUID& value) const;
  bool SetAsGUID(const TGUID& value);
  bool IsCoverArt() const;
  bool Assign(const TWMATagFrame* frame);
  // Removes the frame from its parent, which frees it.
  void Delete();

 private:
  bool SetValue(std::vector<uint8_t> value, WMT_ATTR_DATATYPE format);
};

struct TWMATagDefaults {
  bool NormalizeRatingTo255 = false;
  bool PreserveFileDateTime = false;
};
// Copied by every new TWMATag.
extern TWMATagDefaults WMATagDefaults;

class TWMATag {
 public:
  TWMATag();
  ~TWMATag();
  TWMATag(const TWMATag&) = delete;
  TWMATag& operator=(const TWMATag&) = delete;

  std::filesystem::path FileName;
  bool Loaded = false;
  std::vector<std::unique_ptr<TWMATagFrame>> Frames;
  bool NormalizeRatingTo255;
  bool PreserveFileDateTime;

  // Result codes of the load and save operations. The editor is linked in, so 2, 3 and 4 (and
  // 1 for a missing editor) do not arise; 1 means a missing file.
  static constexpr int kResultOK = 0;
  static constexpr int kResultFileOrEditorMissing = 1;
  static constexpr int kResultRuntimeMissing = 2;
  static constexpr int kResultNoEditor = 3;
  static constexpr int kResultNoHeaderInfo = 4;
  static constexpr int kResultNoAttributeCount = 5;
  static constexpr int kResultFailure = 65535;

  int LoadFromFile(const std::filesystem::path& fileName);
  int LoadTags(const std::filesystem::path& fileName);
  int SaveToFile(const std::filesystem::path& fileName);

  int Count() const { return int(Frames.size()); }
  TWMATagFrame* AddFrame(std::u16string_view name);
  // Index of the first frame whose name matches after ASCII upper-casing, -1 when none.
  int FrameExists(std::u16string_view name) const;
  // These match names after full Unicode upper-casing.
  std::u16string ReadFrameByNameAsText(std::u16string_view name);
  bool ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list);
  int64_t ReadAsInteger(std::u16string_view name) const;
  void SetTextFrameText(std::u16string_view name, std::u16string_view text);
  void SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list);
  bool SetAsInteger(std::u16string_view name, int64_t value, WMT_ATTR_DATATYPE format);
  bool DeleteFrame(int index);
  // ASCII upper-casing.
  bool DeleteFrameByName(std::u16string_view name);
  void DeleteAllFrames();
  void Clear();

  // Pictures are the frames named exactly "WM/Picture".
  int CoverArtCount() const;
  int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;
  void DeleteAllCoverArts();
  bool GetCoverArtFromFrame(int index, Stream* pictureStream, std::u16string& mimeType, uint8_t& pictureType,
                            std::u16string& description);
  bool GetCoverArtInfo(int index, std::u16string& mimeType, uint8_t& pictureType, std::u16string& description,
                       uint32_t& coverArtSize);
  // Pointers into the frame's value (valid until it changes); mimeType and description point at
  // NUL-terminated UTF-16LE text.
  bool GetCoverArtInfoPointer(int index, uint8_t& pictureType, const uint8_t*& data, int& dataSize,
                              const uint8_t*& description, const uint8_t*& mimeType);
  int AddCoverArtFrame(Stream* pictureStream, std::u16string_view mimeType, uint8_t pictureType,
                       std::u16string_view description);
  bool SetCoverArtFrame(int index, Stream* pictureStream, std::u16string_view mimeType, uint8_t pictureType,
                        std::u16string_view description);
  bool ValidatePictureFrame(int index);

  bool Assign(const TWMATag* source);
  int CalculateTagSize() const;
  int64_t GetReportedFileSize() const { return ReadAsInteger(u"FileSize"); }
  // The first index of the attribute in any stream and language while a load or save holds the
  // editor; -1 otherwise.
  int GetAttribIndex(std::u16string_view attrib);
  void ReSetAlreadyParsedState();

  // Properties read from the attributes.
  int64_t Duration() const;  // milliseconds
  int BitRate() const;       // kbit/s
  int CurrentBitrate() const { return int(ReadAsInteger(u"CurrentBitrate")); }
  int OptimalBitrate() const { return int(ReadAsInteger(u"OptimalBitrate")); }
  int64_t NumberOfFrames() const { return ReadAsInteger(u"NumberOfFrames"); }
  bool Seekable() const { return ReadAsInteger(u"Seekable") > 0; }
  bool Stridable() const { return ReadAsInteger(u"Stridable") > 0; }
  bool Broadcast() const { return ReadAsInteger(u"Broadcast") > 0; }
  bool IsProtected() const { return ReadAsInteger(u"Is_Protected") > 0; }
  bool IsTrusted() const { return ReadAsInteger(u"Is_Trusted") > 0; }
  std::u16string SignatureName() { return ReadFrameByNameAsText(u"Signature_Name"); }
  bool HasAudio() const { return ReadAsInteger(u"HasAudio") > 0; }
  bool HasImage() const { return ReadAsInteger(u"HasImage") > 0; }
  bool HasScript() const { return ReadAsInteger(u"HasScript") > 0; }
  bool HasVideo() const { return ReadAsInteger(u"HasVideo") > 0; }
  bool HasAttachedImages() const { return ReadAsInteger(u"HasAttachedImages") > 0; }
  bool HasArbitraryDataStream() const { return ReadAsInteger(u"HasArbitraryDataStream") > 0; }
  bool HasFileTransferStream() const { return ReadAsInteger(u"HasFileTransferStream") > 0; }
  bool CanSkipBackward() const { return ReadAsInteger(u"Can_Skip_Backward") > 0; }
  bool CanSkipForward() const { return ReadAsInteger(u"Can_Skip_Forward") > 0; }
  bool ContainerFormat() const { return ReadAsInteger(u"WM/ContainerFormat") > 0; }
  int64_t FileSize() const { return FFileSize; }
  const std::u16string& CodecInfo() const { return FCodecInfo; }
  const std::u16string& CodecDescription() const { return FCodecDescription; }

 private:
  int SaveThroughEditor(const std::filesystem::path& fileName);
  int FindUnicode(std::u16string_view name) const;
  std::optional<asf::PictureRecord> ReadPicture(int index) const;

  int64_t FFileSize = -1;
  std::u16string FCodecInfo, FCodecDescription;
  // Held only during a load or a save.
  std::unique_ptr<asf::AsfMetadataEditor> ppEditor;
  // The file and result of the last LoadFromFile, so that a save never writes a partial set of
  // attributes over the file it failed to read.
  std::filesystem::path FLastLoadPath;
  int FLastLoadResult = kResultOK;
};

}  // namespace vocamo::wma
