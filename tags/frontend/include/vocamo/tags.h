// The format-independent tag set: one ordered list of named text tags and one ordered list of
// pictures, kept over the format tag objects that it owns. A load fills the format objects and
// merges their items into the common lists (the format first in TagLoadPriority wins); a save
// turns the common lists back into the native items of one format and writes them.
//
// Names in the common lists compare with the ASCII letters a-z folded to upper case and nothing
// else: no trimming, no other case folding, an empty name equals only an empty name.
//
// No exception leaves the loads and saves: they return result codes. The list operations never
// hand out an object that the list does not own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vocamo/ape_tag.h"
#include "vocamo/flac_tag.h"
#include "vocamo/id3v1.h"
#include "vocamo/id3v2.h"
#include "vocamo/mp4_tag.h"
#include "vocamo/opus_tag.h"
#include "vocamo/source_audio.h"
#include "vocamo/source_format.h"
#include "vocamo/stream.h"
#include "vocamo/wav_tag.h"
#include "vocamo/wma_tag.h"

namespace vocamo::tags {

enum TTagType : int32_t {
  ttNone = 0, ttAutomatic = 1, ttAPEv2 = 2, ttFlac = 3, ttID3v1 = 4, ttID3v2 = 5,
  ttMP4 = 6, ttOpusVorbis = 7, ttWAV = 8, ttWMA = 9, ttMP4Xtra = 10
};
// A set of tag types: bit n stands for the type of value n.
using TTagTypes = uint16_t;
constexpr TTagTypes TagTypeBit(TTagType type) { return TTagTypes(1u << unsigned(type)); }
using TTagPriority = std::array<TTagType, 9>;
enum TExtTagType : int32_t { ettUnknown = 0, ettTXXX = 1, ettWXXX = 2 };
enum TTagPictureFormat : int32_t { tpfUnknown = 0, tpfJPEG = 1, tpfPNG = 2, tpfBMP = 3, tpfGIF = 4, tpfTIFF = 5 };

using TStrings = std::vector<std::u16string>;

// The common result codes of every load and save (the program shows them as "Error code: n").
namespace result {
constexpr int kOK = 0;
constexpr int kNoTag = 1;
constexpr int kNoMemoryBlock = 2;
constexpr int kNothingToWrite = 3;
constexpr int kAllEmpty = 4;
constexpr int kCannotOpen = 5;
constexpr int kReadError = 6;
constexpr int kWriteError = 7;
constexpr int kBroken = 8;
constexpr int kVersion = 9;
constexpr int kNotExpectedKind = 10;
constexpr int kSizeOverflow = 13;
constexpr int kCannotRewrite = 14;
constexpr int kUnexpected = 65535;
}  // namespace result

// A format object's raw result code in the common set (65535 for a code the format does not
// give and for a type that has no table).
int TranslateResult(TTagType type, int raw);

class TTags;

// True when the two names are equal with ASCII a-z folded (the comparison of every list
// operation, the mergers' replacement rule and the writers).
bool SameTagName(std::u16string_view a, std::u16string_view b);

class TTag {
 public:
  explicit TTag(TTags* parent) : Parent(parent) {}

  std::u16string Name;
  // Several values are several tags of one name or one value of CR LF separated lines; a list
  // tag (TIPL, TMCL) holds the lines key, value, key, value, each ended by CR LF.
  std::u16string Value;
  std::u16string Language;     // three letters for a comment or lyrics text, else empty
  std::u16string Description;  // of a comment, lyrics, user-defined text or URL
  TExtTagType ExtTagType = ettUnknown;
  TTags* Parent;
  // The caller's mark; the front-end only clears it.
  bool AlreadyParsed = false;

  // Position in Parent->Tags, -1 when absent.
  int Index() const;
  // One "key=value" line per whole pair of lines of Value (an odd last line is dropped).
  bool GetAsList(TStrings& list) const;
  // Value := key CR LF value CR LF for each "key=value" line.
  bool SetAsList(const TStrings& list);
  // Empties the texts; ExtTagType and AlreadyParsed stay.
  void Clear();
  // Copies the texts (not ExtTagType).
  bool Assign(const TTag* tag);
  // Removes the tag and the matching native items (TTags::Delete). Frees this object.
  bool Delete();
  // Removes the common tag only (TTags::Remove). Frees this object.
  bool Remove();
};

class TCoverArt {
 public:
  explicit TCoverArt(TTags* parent) : Parent(parent) {}

  std::u16string Name;
  MemoryStream Stream;  // the picture bytes
  std::u16string Description;
  uint32_t CoverType = 0;  // the ID3v2 picture type (3 = front cover)
  std::u16string MIMEType;
  TTagPictureFormat PictureFormat = tpfUnknown;
  uint32_t Width = 0, Height = 0, ColorDepth = 0, NoOfColors = 0;
  TTags* Parent;
  bool AlreadyParsed = false;

  int Index() const;
  void Clear();
  bool Assign(const TCoverArt* coverArt);
  // Frees this object.
  bool Delete();
};

class TTags {
 public:
  TTags();
  ~TTags();
  TTags(const TTags&) = delete;
  TTags& operator=(const TTags&) = delete;

  std::filesystem::path FileName;
  bool Loaded = false;
  // Merge order: entry 0 has the highest priority.
  TTagPriority TagLoadPriority;
  std::unique_ptr<ape::TAPEv2Tag> APEv2Tag;
  std::unique_ptr<flac::TFlacTag> FlacTag;
  std::unique_ptr<id3::TID3v1Tag> ID3v1Tag;
  std::unique_ptr<id3::TID3v2Tag> ID3v2Tag;
  std::unique_ptr<mp4::TMP4Tag> MP4Tag;
  std::unique_ptr<ogg::TOpusTag> OggVorbisAndOpusTag;
  std::unique_ptr<wav::TWAVTag> WAVTag;
  std::unique_ptr<wma::TWMATag> WMATag;
  std::vector<std::unique_ptr<TTag>> Tags;
  std::vector<std::unique_ptr<TCoverArt>> CoverArts;
  // The audio of the last file loaded; its header readers are freed by Clear.
  std::unique_ptr<TSourceAudioAttributes> SourceAudioAttributes;
  bool UpperCaseFieldNamesToWrite;
  bool MP4KeepPadding;
  bool ParseWavPackAudioAttributes;
  bool ParseMusePackAudioAttributes;
  bool ParseMonkeyAudioAttributes;
  bool ParseAudioAttributes;
  // Pictures are merged only when on; when off, no writer touches the native pictures either,
  // so that a re-save keeps them.
  bool ParseCoverArts;
  // Free slots for the caller, released with the set.
  std::shared_ptr<void> User1, User2;
  bool PreserveFileDateTime;
  id3::TID3v2Frames* ID3v2FramesContext = nullptr;
  bool ID3v2WriteUTF8Text;

  // Whole set.
  void Clear();
  // Copies the source's loaded format objects (as loaded: edits to its common lists are not
  // copied) and merges them again; false when copying failed midway. The WAV object is copied
  // whole (every INFO item as it stands, the bext, cart and event records), so that the merge of
  // the copy gives the source's tags.
  bool Assign(const TTags& source);
  int Count() const { return int(Tags.size()); }
  int CoverArtCount() const { return int(CoverArts.size()); }
  // Bytes of the loaded tags.
  int64_t Size() const;
  void ReSetAlreadyParsedState();

  // Tags by name and index.
  TTag* Add(std::u16string_view name);
  TTag* Tag(std::u16string_view name) const;
  int Exists(std::u16string_view name) const;
  int TypeCount(std::u16string_view name) const;
  std::u16string GetTag(std::u16string_view name) const;
  int SetTag(std::u16string_view name, std::u16string_view text);
  int SetList(std::u16string_view name, const TStrings& list);
  // The distinct values (ASCII case folded) of every tag of that name, in list order.
  bool GetMultipleList(std::u16string_view name, TStrings& list) const;
  static bool ItemAlreadyOnList(const TStrings& list, std::u16string_view item);
  // Frees the common tag only.
  bool Remove(int index);
  // Removes the common tag and the matching native items of the format objects.
  bool Delete(int index);
  bool Delete(std::u16string_view name);
  int Clear(std::u16string_view name);
  void RemoveEmptyTags();
  void DeleteAllTags();

  // Pictures.
  TCoverArt* CoverArt(std::u16string_view name) const;
  TCoverArt* AddCoverArt(std::u16string_view name);
  // The whole content of `stream`, from its first byte.
  TCoverArt* AddCoverArt(std::u16string_view name, Stream& stream, std::u16string_view mimeType);
  // Null when the file does not exist or cannot be read.
  TCoverArt* AddCoverArt(std::u16string_view name, const std::filesystem::path& fileName);
  bool DeleteCoverArt(int index);
  void DeleteAllCoverArts();

  // Loading: every format object loads in its own guard, then the header readers that the
  // options ask for run, then LoadTags merges. 0, or 5 for a missing file or an empty stream,
  // 2 for no memory block (the set is then left as it was).
  int LoadFromFile(const std::filesystem::path& fileName);
  int LoadFromStream(Stream& stream, bool buffered);
  int LoadFromMemory(const void* address, int64_t size);

  // Saving: an explicit type writes that one format; ttAutomatic writes the formats loaded when
  // the target is the loaded file, else those its content calls for, else those its extension
  // calls for. Every chosen format is attempted; the result is the first failure in the order
  // attempted, else 0, and 65535 when nothing was attempted (ttNone, ttMP4Xtra, other values).
  // With PreserveFileDateTime the file's modification time is put back exactly.
  int SaveToFile(const std::filesystem::path& fileName, TTagType tagType);
  // Into a stream that holds a whole file: ttAutomatic takes the formats its content calls for;
  // ttWMA gives 10.
  int SaveToStream(Stream& stream, bool buffered, TTagType tagType);
  // Merges the loaded format objects into the common lists, lowest priority first.
  void LoadTags();

  // Mergers of the single formats (run by LoadTags).
  void LoadID3v1Tags();
  void LoadID3v2Tags();
  void LoadAPEv2Tags();
  void LoadFlacTags();
  void LoadOggVorbisAndOpusTags();
  void LoadMP4Tags();
  void LoadWAVTags();
  void LoadWMATags();
  // Add the pictures of any object of that format, without the checks and deletions of the
  // mergers; true when at least one was added.
  bool LoadID3v2CoverArts(id3::TID3v2Tag& fromID3v2Tag);
  bool LoadAPEv2CoverArts(ape::TAPEv2Tag& fromAPEv2Tag);
  bool LoadFlacCoverArts(flac::TFlacTag& fromFlacTag);
  bool LoadOggVorbisAndOpusCoverArts(ogg::TOpusTag& fromOggTag);
  // MP4 pictures only with ParseCoverArts on; WMA pictures always.
  bool LoadMP4CoverArts(mp4::TMP4Tag& fromMP4Tag);
  bool LoadWMACoverArts(wma::TWMATag& fromWMATag);

  // The tags that the audio layer reports for one of its channels, instead of a file's: the set
  // is cleared, the ID3v1, ID3v2 and WAV objects are filled from the layer's data, the other
  // kinds become common tags directly, then LoadTags merges. 0, also for a channel without
  // tags; 11 when the audio layer is not loaded in this process; 12 when it has no
  // BASS_ChannelGetTags.
  int LoadFromBASS(uint32_t channel);
  // "name=value" lines as common tags without replacement; a line without a name becomes a tag
  // named `tagType` holding the whole line; METADATA_BLOCK_PICTURE lines become pictures.
  void LoadNullTerminatedStrings(std::u16string_view tagType, const TStrings& tagList);
  // "ID=value" RIFF INFO lines into the WAV object (which is cleared first), to be merged later.
  void LoadNullTerminatedWAVRIFFINFOStrings(const TStrings& tagList);

  // Writers: Prepare fills the format object from the common lists; Save prepares and writes
  // into the stream when one is given, else into the named file, and returns the object's own
  // result code (65535 when preparing failed).
  void PrepareAPEv2Tag();
  void PrepareFlacTag();
  void PrepareID3v1Tag();
  void PrepareID3v2Tag();
  void PrepareOggVorbisAndOpusTag();
  void PrepareMP4Tag();
  void PrepareWAVTag();
  void PrepareWMATag();
  int SaveAPEv2Tag(const std::filesystem::path& fileName, Stream* stream);
  int SaveFlacTag(const std::filesystem::path& fileName, bool buffered, Stream* stream);
  int SaveID3v1Tag(const std::filesystem::path& fileName, Stream* stream);
  int SaveID3v2Tag(const std::filesystem::path& fileName, bool buffered, Stream* stream);
  int SaveOggVorbisAndOpusTag(const std::filesystem::path& fileName, Stream* stream);
  // `buffered` plays no part in the MP4 saves.
  int SaveMP4Tag(const std::filesystem::path& fileName, bool buffered, Stream* stream);
  int SaveWAVTag(const std::filesystem::path& fileName, Stream* stream);
  // The WMA object writes files only.
  int SaveWMATag(const std::filesystem::path& fileName);
  static bool ClearAllID3v2FramesByID(id3::TID3v2Tag& id3v2Tag, std::u16string_view frameID);
  static bool ClearAllID3v2FramesTXXXByDescription(id3::TID3v2Tag& id3v2Tag, std::u16string_view description);

 private:
  void AddSplit(std::u16string_view name, std::u16string_view value, std::u16string_view totalName);
  void RemoveByName(std::u16string_view name);
  bool AddID3v2CoverArt(id3::TID3v2Tag& tag, int frameIndex);
  bool AddAPEv2CoverArt(ape::TAPEv2Tag& tag, int frameIndex);
  bool AddFlacCoverArt(flac::TFlacTag& tag, int pictureIndex);
  bool AddOggCoverArt(ogg::TOpusTag& tag, int frameIndex);
  bool AddMP4CoverArts(mp4::TMP4Atom& atom);
  bool AddWMACoverArt(wma::TWMATag& tag, int frameIndex);
  // The MP4, WAV and WMA steps of Delete.
  void DeleteNativeItems(const TTag& tag);
  void LoadFormat(TTagType type);
  int LoadFrom(Stream* stream, const std::filesystem::path* fileName, bool buffered);
  void LoadHeaderReaders(Stream& stream, const std::filesystem::path* fileName);
  // One format's save, translated.
  int SaveFormat(TTagType type, const std::filesystem::path& fileName, Stream* stream, bool buffered);
  bool IsLoadedFile(const std::filesystem::path& fileName) const;
};

// Picture helpers of the loaders.
TTagPictureFormat PictureStreamType(Stream* pictureStream);
TTagPictureFormat PicturePointerType(const void* picture, uint64_t dataSize);
TTagPictureFormat MIMETypeToPictureFormat(std::u16string_view mimeType);
// An APEv2 picture item name to the ID3v2 picture type (0 when none matches).
int PictureTypeNameToCoverType(std::u16string_view name);
// A Base64 METADATA_BLOCK_PICTURE value; false when it is not valid Latin-1 text or the block
// ends before a declared field (the info read so far is kept).
bool DecodeMetadataBlockPicture(std::u16string_view text, Stream& pictureStream, ogg::TOpusVorbisCoverArtInfo& info);

}  // namespace vocamo::tags
