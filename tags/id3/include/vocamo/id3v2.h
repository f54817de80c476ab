// ID3v2.2, 2.3 and 2.4 tags: the in-memory model (a tag is an ordered list of frames, each
// holding its raw body bytes), the codec that reads and writes it, and the typed accessors of
// the text, comment, URL, time and play-counter frames.
//
// Loading never throws: every load and save returns a result code (0 success, 65535 an
// unexpected failure; the other codes are listed at LoadFromStream and SaveToFile).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vocamo/datetime.h"
#include "vocamo/id3v2_audio.h"
#include "vocamo/stream.h"

namespace vocamo::id3 {

// Four identifier characters in file order; a 3-character ID3v2.2 identifier has 0 as its
// fourth byte.
using TFrameID = std::array<uint8_t, 4>;
// An ISO-639-2 language code; an unset code is three blanks.
using TLanguageID = std::array<uint8_t, 3>;
using TDateTime = datetime::TDateTime;
// A list of text lines (one value per line).
using TStrings = std::vector<std::u16string>;

enum TSourceFileType { sftUnknown, sftMPEG, sftWAVE, sftRF64, sftAIFF, sftDSF, sftDFF };
enum TAPICTextEncoding { ateUnicode, ateUTF8, ateANSI };
// What would make a frame unfit for writing (CheckValidFrame), one bit per error.
enum TID3v2FrameError {
  id3v2feInvalidFrameID, id3v2feInvalidTextEncoding, id3v2feInvalidFlags, id3v2feNoContent,
  id3v2feContentToLarge, id3v2feSizeSpecifiedToLarge
};
using TID3v2FrameErrors = uint32_t;
constexpr bool Contains(TID3v2FrameErrors set, TID3v2FrameError e) { return (set >> e) & 1u; }
// The cache bytes of a sample-cache frame.
using TID3v2SampleCache = std::vector<uint8_t>;
enum TID3v2FrameKind {
  fkText = 1, fkUserDefinedText, fkContent, fkList, fkURL, fkUserDefinedURL,
  fkPlayCounter, fkBinary, fkCTOC, fkCHAP, fkPrivate
};

// Result codes of loading and saving.
namespace id3v2result {
constexpr int kOK = 0;
constexpr int kNoTag = 1;              // load: no ID3v2 tag
constexpr int kNoFrames = 2;           // save: the tag has no frames
constexpr int kNoContent = 3;          // save: no frame has content
constexpr int kCannotOpen = 4;         // file missing, not a regular file, or cannot be opened
constexpr int kContainerFailure = 5;   // save: failure while recognising the container
constexpr int kWriteFailed = 6;        // save: writing, temporary file, copy or rename failed
constexpr int kStructure = 7;          // save: the container cannot take the tag (also Ogg, MP4)
constexpr int kVersion = 8;            // major version not supported
constexpr int kRF64Form = 9;           // save: RF64 form type is not "WAVE"
constexpr int kSizeOverflow = 10;      // save: a size field would overflow
constexpr int kNotExclusive = 11;      // save: a rewrite is needed but exclusive access failed
constexpr int kUnexpected = 65535;
}  // namespace id3v2result

class TID3v2Tag;
class TID3v2Frame;

// The frame list shared by the tag and by chapter frames, with the typed accessors.
// Accessors exist by index (an invalid index gives the empty result and changes nothing) and
// by identifier (the first frame with that ID; setters append one when there is none).
class TID3v2Frames {
 public:
  explicit TID3v2Frames(TID3v2Tag* root);
  virtual ~TID3v2Frames();
  TID3v2Frames(const TID3v2Frames&) = delete;
  TID3v2Frames& operator=(const TID3v2Frames&) = delete;

  // The tag whose version, unsynchronisation flag and options govern these frames.
  TID3v2Tag* Root;
  // List order is file order and writing order; the list owns its frames.
  std::vector<std::unique_ptr<TID3v2Frame>> Frames;

  int64_t FrameCount() const { return int64_t(Frames.size()); }
  TID3v2Frame* Frame(int64_t index) const;

  void Clear();
  void DeleteAllFrames() { Clear(); }
  // "CHAP" and "CTOC" get their chapter classes; the ID is not validated here.
  int AddFrame(const TFrameID& frameID);
  int AddFrame(std::u16string_view frameID);
  TID3v2Frame* AddFrameEx(std::u16string_view frameID);
  void AssignFrames(const TID3v2Frames& source);
  bool DeleteFrame(int frameIndex);
  bool DeleteFrame(const TFrameID& frameID);
  bool DeleteFrame(std::u16string_view frameID);
  int FrameExists(const TFrameID& frameID) const;
  int FrameExists(std::u16string_view frameID) const;
  int FrameTypeCount(const TFrameID& frameID) const;
  int FrameTypeCount(std::u16string_view frameID) const;
  int CoverArtCount() const;
  void DeleteAllCoverArts();

  // Codec. LoadFrame reads one frame at the stream position, ending at `end` (the bytes of
  // the tag or chapter body that are left); false at the end of the frames or on an error.
  bool LoadFrame(Stream& stream, int64_t end);
  bool LoadFrameData(Stream& stream, int frameIndex, int64_t end);
  // Writes every frame with a valid 4-character ID and a non-empty body; 0, or 6 on a write
  // failure.
  int WriteAllFrames(Stream& stream);
  uint32_t FullFrameSize(uint32_t frameIndex) const;
  bool Convertv2Tov3(int frameIndex);
  bool Convertv2PICtoAPIC(int frameIndex);

  // Text information frames (T...).
  std::u16string GetUnicodeText(int frameIndex, bool returnNativeText = false);
  std::u16string GetUnicodeText(std::u16string_view frameID, bool returnNativeText = false);
  bool SetUnicodeText(int frameIndex, std::u16string_view text);
  bool SetUnicodeText(std::u16string_view frameID, std::u16string_view text);
  bool SetText(int frameIndex, std::u16string_view text);
  bool SetText(std::u16string_view frameID, std::u16string_view text);
  bool SetRawText(int frameIndex, std::u16string_view text);
  bool SetRawText(std::u16string_view frameID, std::u16string_view text);
  // In a tag below v2.4 the UTF-8 setters write the UTF-16 body, which every reader knows.
  bool SetUTF8Text(int frameIndex, std::u16string_view text);
  bool SetUTF8Text(std::u16string_view frameID, std::u16string_view text);
  bool GetUnicodeTextMultiple(int frameIndex, TStrings& list);
  bool GetUnicodeTextMultiple(std::u16string_view frameID, TStrings& list);
  bool SetUnicodeTextMultiple(int frameIndex, const TStrings& list);
  bool SetUnicodeTextMultiple(std::u16string_view frameID, const TStrings& list);
  bool SetUTF8TextMultiple(int frameIndex, const TStrings& list);
  bool SetUTF8TextMultiple(std::u16string_view frameID, const TStrings& list);
  bool SetTLEN(int frameIndex, int tlen);
  bool SetTLEN(std::u16string_view frameID, int tlen);
  // 2000-01-01 for an empty or invalid text, 0 without the frame.
  TDateTime GetTime(int frameIndex);
  TDateTime GetTime(std::u16string_view frameID);
  // The same, with the number of leading date and time parts that were valid (0 to 6), so
  // that a caller can tell an unknown date from a real one.
  TDateTime GetTime(int frameIndex, int& validParts);
  TDateTime GetTime(std::u16string_view frameID, int& validParts);
  bool SetTime(int frameIndex, TDateTime dateTime);
  bool SetTime(std::u16string_view frameID, TDateTime dateTime);

  // Comment and lyrics frames (COMM, USLT).
  std::u16string GetUnicodeContent(int frameIndex, TLanguageID& languageID, std::u16string& description);
  std::u16string GetUnicodeContent(std::u16string_view frameID, TLanguageID& languageID, std::u16string& description);
  std::u16string GetUnicodeComment(int frameIndex, TLanguageID& languageID, std::u16string& description);
  std::u16string GetUnicodeComment(std::u16string_view frameID, TLanguageID& languageID, std::u16string& description);
  std::u16string GetUnicodeLyrics(int frameIndex, TLanguageID& languageID, std::u16string& description);
  std::u16string GetUnicodeLyrics(std::u16string_view frameID, TLanguageID& languageID, std::u16string& description);
  bool SetContent(int frameIndex, std::u16string_view content, const TLanguageID& languageID, std::u16string_view description);
  bool SetContent(std::u16string_view frameID, std::u16string_view content, const TLanguageID& languageID, std::u16string_view description);
  bool SetUTF8Content(int frameIndex, std::u16string_view content, const TLanguageID& languageID, std::u16string_view description);
  bool SetUTF8Content(std::u16string_view frameID, std::u16string_view content, const TLanguageID& languageID, std::u16string_view description);
  bool SetUnicodeContent(int frameIndex, std::u16string_view content, const TLanguageID& languageID, std::u16string_view description);
  bool SetUnicodeContent(std::u16string_view frameID, std::u16string_view content, const TLanguageID& languageID, std::u16string_view description);
  bool SetUnicodeComment(int frameIndex, std::u16string_view comment, const TLanguageID& languageID, std::u16string_view description);
  bool SetUnicodeComment(std::u16string_view frameID, std::u16string_view comment, const TLanguageID& languageID, std::u16string_view description);
  bool SetUnicodeLyrics(int frameIndex, std::u16string_view lyrics, const TLanguageID& languageID, std::u16string_view description);
  bool SetUnicodeLyrics(std::u16string_view frameID, std::u16string_view lyrics, const TLanguageID& languageID, std::u16string_view description);
  // Descriptions compare with ASCII letters folded; the first "COMM" frame that matches.
  int FindUnicodeCommentByDescription(std::u16string_view description, TLanguageID& languageID, std::u16string& comment);
  bool SetUnicodeCommentByDescription(std::u16string_view description, const TLanguageID& languageID, std::u16string_view comment);

  // URL link frames (W...) and the user-defined URL frame (WXXX).
  std::u16string GetURL(int frameIndex);
  std::u16string GetURL(std::u16string_view frameID);
  bool SetURL(int frameIndex, std::u16string_view url);
  bool SetURL(std::u16string_view frameID, std::u16string_view url);
  std::u16string GetUnicodeUserDefinedURLLink(int frameIndex, std::u16string& description);
  std::u16string GetUnicodeUserDefinedURLLink(std::u16string_view frameID, std::u16string& description);
  bool SetUserDefinedURLLink(int frameIndex, std::u16string_view url, std::u16string_view description);
  bool SetUserDefinedURLLink(std::u16string_view frameID, std::u16string_view url, std::u16string_view description);
  bool SetUTF8UserDefinedURLLink(int frameIndex, std::u16string_view url, std::u16string_view description);
  bool SetUTF8UserDefinedURLLink(std::u16string_view frameID, std::u16string_view url, std::u16string_view description);
  bool SetUnicodeUserDefinedURLLink(int frameIndex, std::u16string_view url, std::u16string_view description);
  bool SetUnicodeUserDefinedURLLink(std::u16string_view frameID, std::u16string_view url, std::u16string_view description);
  // Descriptions compare exactly, case included.
  int FindUnicodeUserDefinedURLLinkByDescription(std::u16string_view description, std::u16string& url);
  bool SetUnicodeUserDefinedURLLinkByDescription(std::u16string_view description, std::u16string_view url);
  bool SetUTF8UserDefinedURLLinkByDescription(std::u16string_view description, std::u16string_view url);

  // Play counter (PCNT): 0 for an empty body or a missing frame.
  uint32_t GetPlayCount(int frameIndex);
  uint32_t GetPlayCount(std::u16string_view frameID);
  bool SetPlayCount(int frameIndex, uint32_t playCount);
  bool SetPlayCount(std::u16string_view frameID, uint32_t playCount);

  // Pictures (APIC): the picture bytes go to or come from a stream.
  bool GetUnicodeCoverPictureStream(int frameIndex, Stream& pictureStream, std::u16string& mimeType,
                                    std::u16string& description, int& coverType);
  bool SetUnicodeCoverPictureFromStream(int frameIndex, std::u16string_view description, Stream& pictureStream,
                                        std::u16string_view mimeType, int coverType);

  bool GetUnicodeCoverPictureStream(std::u16string_view frameID, Stream& pictureStream, std::u16string& mimeType,
                                    std::u16string& description, int& coverType);
  // As the stream form; the picture bytes go into *bytes when bytes is not null.
  bool GetUnicodeCoverPictureInfo(int frameIndex, std::u16string& mimeType, std::u16string& description,
                                  int& coverType, std::vector<uint8_t>* bytes);
  bool GetUnicodeCoverPictureInfo(std::u16string_view frameID, std::u16string& mimeType,
                                  std::u16string& description, int& coverType, std::vector<uint8_t>* bytes);
  // Pointers into the body, valid until the body changes; nothing is copied.
  bool GetCoverPictureInfoPointer(int frameIndex, const uint8_t*& data, int64_t& dataSize, const uint8_t*& mimeType,
                                  const uint8_t*& description, int& encoding, int& coverType);
  bool SetUnicodeCoverPictureFromStream(std::u16string_view frameID, std::u16string_view description,
                                        Stream& pictureStream, std::u16string_view mimeType, int coverType);
  // False, with the frame unchanged, when the file cannot be opened.
  bool SetUnicodeCoverPictureFromFile(int frameIndex, std::u16string_view description,
                                      const std::filesystem::path& pictureFileName, std::u16string_view mimeType,
                                      int coverType);
  bool SetUnicodeCoverPictureFromFile(std::u16string_view frameID, std::u16string_view description,
                                      const std::filesystem::path& pictureFileName, std::u16string_view mimeType,
                                      int coverType);
  // The list index of the n-th "APIC" frame, -1 when there are not that many.
  int GetFrameIndexOfCoverArtIndex(int coverArtIndex) const;

  // User-defined text (TXXX and frames laid out like it): description, then values.
  std::u16string GetUnicodeUserDefinedTextInformation(int frameIndex, std::u16string& description);
  bool GetUnicodeUserDefinedTextInformationMultiple(int frameIndex, std::u16string& description, TStrings& list);
  bool GetUnicodeUserDefinedTextInformationMultiple(std::u16string_view frameID, std::u16string& description,
                                                    TStrings& list);
  bool SetUserDefinedTextInformation(int frameIndex, std::u16string_view description, std::u16string_view text);
  bool SetUserDefinedTextInformation(std::u16string_view frameID, std::u16string_view description,
                                     std::u16string_view text);
  bool SetUnicodeUserDefinedTextInformation(int frameIndex, std::u16string_view description, std::u16string_view text);
  bool SetUnicodeUserDefinedTextInformation(std::u16string_view frameID, std::u16string_view description,
                                            std::u16string_view text);
  bool SetUnicodeTXXX(int index, std::u16string_view description, std::u16string_view text);
  bool SetUTF8UserDefinedTextInformation(int frameIndex, std::u16string_view description, std::u16string_view text);
  bool SetUTF8UserDefinedTextInformation(std::u16string_view frameID, std::u16string_view description,
                                         std::u16string_view text);
  bool SetUnicodeUserDefinedTextInformationMultiple(int frameIndex, std::u16string_view description,
                                                    const TStrings& list);
  bool SetUnicodeUserDefinedTextInformationMultiple(std::u16string_view frameID, std::u16string_view description,
                                                    const TStrings& list);
  bool SetUTF8UserDefinedTextInformationMultiple(int frameIndex, std::u16string_view description, const TStrings& list);
  bool SetUTF8UserDefinedTextInformationMultiple(std::u16string_view frameID, std::u16string_view description,
                                                 const TStrings& list);
  // Descriptions compare with ASCII letters folded; the setters write the description as given.
  int FindTXXXByDescription(std::u16string_view description, std::u16string& text);
  int FindTXXXByDescriptionMultiple(std::u16string_view description, TStrings& list);
  bool SetUnicodeTXXXByDescription(std::u16string_view description, std::u16string_view text);
  bool SetUnicodeTXXXByDescriptionMultiple(std::u16string_view description, const TStrings& list);
  bool SetUTF8TXXXByDescriptionMultiple(std::u16string_view description, const TStrings& list);
  // Exact comparison of the description.
  int FindCustomFrame(std::u16string_view frameID, std::u16string_view description);

  // Popularimeter (POPM): e-mail, rating, play counter (the last four counter bytes).
  bool GetPopularimeter(int frameIndex, std::u16string& email, uint8_t& rating, uint32_t& playCounter);
  int FindPopularimeter(std::u16string_view email, uint8_t& rating, uint32_t& playCounter);
  bool SetPopularimeterByEmail(std::u16string_view email, uint8_t rating, uint32_t playCounter);
  bool SetPopularimeter(int frameIndex, std::u16string_view email, uint8_t rating, uint32_t playCounter);

  // Involved-people lists (TIPL, TMCL): one "name=value" line per pair.
  std::u16string GetUnicodeListFrameText(int frameIndex);
  bool GetUnicodeListFrame(int frameIndex, TStrings& list);
  bool GetUnicodeListFrame(std::u16string_view frameID, TStrings& list);
  bool SetUnicodeListFrame(int index, const TStrings& list);
  bool SetUnicodeListFrame(std::u16string_view frameID, const TStrings& list);
  bool SetUTF8ListFrame(int index, const TStrings& list);
  bool SetUTF8ListFrame(std::u16string_view frameID, const TStrings& list);

  // Unique file identifiers (UFID).
  std::vector<uint8_t> GetUFIDBytes(int frameIndex, std::u16string& ownerIdentifier);
  std::u16string GetUFID(int frameIndex, std::u16string& ownerIdentifier);
  std::u16string GetUFID(std::u16string_view frameID, std::u16string& ownerIdentifier);
  int FindUFIDByOwnerIdentifier(std::u16string_view ownerIdentifier, std::u16string& identifier);
  bool SetUFID(int frameIndex, std::u16string_view ownerIdentifier, std::u16string_view identifier);
  bool SetUFID(std::u16string_view frameID, std::u16string_view ownerIdentifier, std::u16string_view identifier);
  bool SetUFIDByOwnerIdentifier(std::u16string_view ownerIdentifier, std::u16string_view identifier);

  // The first parsed CHAP frame with that element ID, -1 when none.
  int FindChapterElementID(std::u16string_view chapterElementID) const;

  // General encapsulated objects (GEOB).
  std::vector<uint8_t> GetGEOB(int frameIndex, std::u16string& mimeType, std::u16string& fileName,
                               std::u16string& contentDescription);
  std::vector<uint8_t> GetGEOB(std::u16string_view frameID, std::u16string& mimeType, std::u16string& fileName,
                               std::u16string& contentDescription);
  bool SetGEOB(int frameIndex, std::u16string_view mimeType, std::u16string_view fileName,
               std::u16string_view contentDescription, const std::vector<uint8_t>& object);
  bool SetGEOB(std::u16string_view frameID, std::u16string_view mimeType, std::u16string_view fileName,
               std::u16string_view contentDescription, const std::vector<uint8_t>& object);

  // Ownership (OWNE): the date of purchase is exactly 8 characters YYYYMMDD.
  bool GetOWNE(int frameIndex, std::u16string& pricePaid, std::u16string& dateOfPurchase, std::u16string& seller);
  bool GetOWNE(std::u16string_view frameID, std::u16string& pricePaid, std::u16string& dateOfPurchase,
               std::u16string& seller);
  bool GetOWNE(int frameIndex, std::u16string& pricePaid, TDateTime& dateOfPurchase, std::u16string& seller);
  bool GetOWNE(std::u16string_view frameID, std::u16string& pricePaid, TDateTime& dateOfPurchase,
               std::u16string& seller);
  // False, nothing changed, unless the date text is 8 characters long.
  bool SetOWNE(int frameIndex, std::u16string_view pricePaid, std::u16string_view dateOfPurchase,
               std::u16string_view seller);
  bool SetOWNE(std::u16string_view frameID, std::u16string_view pricePaid, std::u16string_view dateOfPurchase,
               std::u16string_view seller);
  // False for a year above 9999.
  bool SetOWNE(int frameIndex, std::u16string_view pricePaid, TDateTime dateOfPurchase, std::u16string_view seller);
  bool SetOWNE(std::u16string_view frameID, std::u16string_view pricePaid, TDateTime dateOfPurchase,
               std::u16string_view seller);

  // Terms of use (USER).
  std::u16string GetUSER(int frameIndex, TLanguageID& languageID);
  std::u16string GetUSER(std::u16string_view frameID, TLanguageID& languageID);
  bool SetUSER(int frameIndex, const TLanguageID& languageID, std::u16string_view termsOfUse);
  bool SetUSER(std::u16string_view frameID, const TLanguageID& languageID, std::u16string_view termsOfUse);

  // iXML and XMP documents in private frames. The by-identifier setters only rewrite an
  // existing frame.
  std::u16string GetiXML(int frameIndex);
  std::u16string GetiXML(std::u16string_view frameID);
  bool SetiXML(int frameIndex, std::u16string_view xmlText);
  bool SetiXML(std::u16string_view frameID, std::u16string_view xmlText);
  std::u16string GetXMP(int frameIndex);
  std::u16string GetXMP(std::u16string_view frameID);
  bool SetXMP(int frameIndex, std::u16string_view xmpText);
  bool SetXMP(std::u16string_view frameID, std::u16string_view xmpText);

  // Sample bit rate (SEBR): an x87 80-bit value, then the text. Numbers use "." whatever the
  // locale.
  double GetSEBR(int frameIndex);
  double GetSEBR(std::u16string_view frameID);
  std::u16string GetSEBRString(int frameIndex);
  bool SetSEBR(int frameIndex, std::u16string_view bitRateStr);
  bool SetSEBR(std::u16string_view frameID, std::u16string_view bitRateStr);
  bool SetSEBR(int frameIndex, double bitRateValue);
  bool SetSEBR(std::u16string_view frameID, double bitRateValue);
  // Sample cache (SESC): the reader holds the frame plain afterwards.
  TID3v2SampleCache GetSampleCache(int frameIndex, bool forceDecompression, uint8_t& version, int& channels);
  bool SetSampleCache(int frameIndex, const TID3v2SampleCache& cache, int channels);
  // Sample frame count (SEFC): -1 when there is none.
  int64_t GetSEFC(int frameIndex);
  bool SetSEFC(int frameIndex, int64_t sefc);
  // Two album colours; the by-identifier getter adds no frame.
  bool GetAlbumColors(int frameIndex, uint32_t& titleColor, uint32_t& textColor);
  bool GetAlbumColors(std::u16string_view frameID, uint32_t& titleColor, uint32_t& textColor);
  bool SetAlbumColors(int frameIndex, uint32_t titleColor, uint32_t textColor);
  bool SetAlbumColors(std::u16string_view frameID, uint32_t titleColor, uint32_t textColor);
  // Audio encryption (AENC).
  std::vector<uint8_t> GetAENC(int frameIndex, std::u16string& ownerIdentifier, uint16_t& previewStart,
                               uint16_t& previewLength);
  std::vector<uint8_t> GetAENC(std::u16string_view frameID, std::u16string& ownerIdentifier, uint16_t& previewStart,
                               uint16_t& previewLength);
  bool SetAENC(int frameIndex, std::u16string_view ownerIdentifier, uint16_t previewStart, uint16_t previewLength,
               const std::vector<uint8_t>& encryptionInfo);
  bool SetAENC(std::u16string_view frameID, std::u16string_view ownerIdentifier, uint16_t previewStart,
               uint16_t previewLength, const std::vector<uint8_t>& encryptionInfo);
  // What would make the frame unfit for writing in the tag's version; empty for a bad index.
  TID3v2FrameErrors CheckValidFrame(int frameIndex) const;

  // A copy of the whole body.
  std::vector<uint8_t> GetBytes(int frameIndex);
  // Rebuilds every CHAP and CTOC body (inner ones first) from its fields; run before a save
  // whenever chapter fields were changed.
  void SetAllFrameDataStreams();

 protected:
  // By-identifier setters: the first frame with that ID, or a new one; -1 when none.
  int FindOrAddFrame(std::u16string_view frameID);
};

// One frame: identifier, flags, optional extras and the body as held (which may still be
// unsynchronised or compressed, as the flags say).
class TID3v2Frame {
 public:
  explicit TID3v2Frame(TID3v2Frames* parent);
  virtual ~TID3v2Frame();
  TID3v2Frame(const TID3v2Frame&) = delete;
  TID3v2Frame& operator=(const TID3v2Frame&) = delete;

  TFrameID ID{};
  TID3v2Frames* Parent;
  // The size field of the header less the extras that followed it; writers do not use it.
  uint32_t Size = 0;
  // The body; accessors and writers use its size, never Size.
  MemoryStream Stream;
  // The two flag bytes, the first file byte high.
  uint16_t Flags = 0;
  bool TagAlterPreservation = false;
  bool FileAlterPreservation = false;
  bool ReadOnly = false;
  bool Compressed = false;
  bool Encrypted = false;
  bool GroupingIdentity = false;
  bool Unsynchronised = false;
  bool DataLengthIndicator = false;
  uint8_t GroupIdentifier = 0;
  uint8_t EncryptionMethod = 0;
  // The decompressed size or data length carried in the header extras.
  uint32_t DataLengthIndicatorValue = 0;
  // A marker for the tag front-end.
  bool AlreadyParsed = false;

  bool WasUnsynchronised() const { return FWasUnsynchronised; }
  int Index() const;
  std::vector<uint8_t>& Body() { return Stream.Bytes(); }
  const std::vector<uint8_t>& Body() const { return Stream.Bytes(); }

  void Clear();
  // True after a copy (chapter fields and sub-frames included), false for a null source.
  bool Assign(const TID3v2Frame* source);
  void Delete();

  void DecodeFlags3();
  void EncodeFlags3();
  void DecodeFlags4();
  void EncodeFlags4();
  // zlib at level 9; false for an empty body or a failure, the body then unchanged.
  bool Compress();
  bool DeCompress();
  bool RemoveUnsynchronisation();
  bool ApplyUnsynchronisation();
  // A setter that rebuilds the body: empties it and clears the flags that describe a
  // transformed body (compression, encryption, data length, unsynchronisation).
  void BeginNewBody();
  // Private frames holding an iXML or XMP document.
  bool IsiXML() const;
  bool IsXMP() const;

 protected:
  friend class TID3v2Frames;
  bool FWasUnsynchronised = false;
};

// A frame that embeds further frames (CHAP, CTOC).
class TID3v2FrameWithSubFrames : public TID3v2Frame {
 public:
  explicit TID3v2FrameWithSubFrames(TID3v2Frames* parent);
  ~TID3v2FrameWithSubFrames() override;
  // Root is the enclosing tag.
  TID3v2Frames SubFrames;
  // Body to fields and sub-frames, and back.
  virtual bool Parse() = 0;
  virtual bool SetData() = 0;
  // Copies the parsed fields of a frame of the same kind.
  virtual void AssignFields(const TID3v2FrameWithSubFrames& source) = 0;

 protected:
  void ParseSubFrames(vocamo::Stream& body);
};

class TID3v2FrameCHAP : public TID3v2FrameWithSubFrames {
 public:
  using TID3v2FrameWithSubFrames::TID3v2FrameWithSubFrames;
  std::u16string ElementID;
  uint32_t StartTime = 0, EndTime = 0;      // milliseconds
  uint32_t StartOffset = 0, EndOffset = 0;  // byte offsets
  bool Parse() override;
  bool SetData() override;
  void AssignFields(const TID3v2FrameWithSubFrames& source) override;
};

class TID3v2FrameCTOC : public TID3v2FrameWithSubFrames {
 public:
  using TID3v2FrameWithSubFrames::TID3v2FrameWithSubFrames;
  std::u16string ElementID;
  uint8_t CTOCFlags = 0;  // bit 1 top level, bit 0 ordered
  std::vector<std::u16string> ChildElementIDs;
  void SetFlagBits(bool topLevelBit, bool orderedBit);
  bool TopLevelBit() const { return (CTOCFlags & 2) != 0; }
  bool OrderedBit() const { return (CTOCFlags & 1) != 0; }
  bool AddChapter(std::u16string_view elementID);
  bool DeleteChapter(std::u16string_view elementID);
  bool Parse() override;
  bool SetData() override;
  void AssignFields(const TID3v2FrameWithSubFrames& source) override;
};

class TID3v2ExtendedHeader3 {
 public:
  uint32_t Size = 0, CodedSize = 0;
  MemoryStream Data;  // the bytes after the flags
  uint16_t Flags = 0; // first byte high
  bool CRCPresent = false;
  void DecodeExtendedHeaderSize();
  void DecodeExtendedHeaderFlags();
};

enum TID3v2ExtendedHeader4TagSizeRestriction {
  NoMoreThan128FramesAnd1MBTotalTagSize, NoMoreThan64FramesAnd128KBTotalTagSize,
  NoMoreThan32FramesAnd40KBTotalTagSize, NoMoreThan32FramesAnd4KBTotalTagSize
};
enum TID3v2ExtendedHeader4TextEncodingRestriction { NoTextEncodingRestrictions, OnlyEncodedWithISO88591OrUTF8 };
enum TID3v2ExtendedHeader4TextFieldsSizeRestriction {
  NoTextFieldsSizeRestrictions, NoStringIsLongerThan1024Characters,
  NoStringIsLongerThan128Characters, NoStringIsLongerThan30Characters
};
enum TID3v2ExtendedHeader4ImageEncodingRestriction { NoImageEncodingRestrictions, ImagesAreEncodedOnlyWithPNGOrJPEG };
enum TID3v2ExtendedHeader4ImageSizeRestriction {
  NoImageSizeRestrictions, AllImagesAre256x256PixelsOrSmaller,
  AllImagesAre64x64PixelsOrSmaller, AllImagesAreExactly64x64PixelsUnlessRequiredOtherwise
};

class TID3v2ExtendedHeader4 {
 public:
  uint32_t Size = 0, CodedSize = 0;
  uint8_t FlagBytes = 0, Flags = 0;
  uint32_t ExtendedFlagsDataSize = 0;
  std::vector<uint8_t> ExtendedFlagsData;
  bool TagIsAnUpdate = false, CRCPresent = false, TagRestrictions = false;
  // Never decoded; they stay at their first values.
  TID3v2ExtendedHeader4TagSizeRestriction TagRestrictionsData = NoMoreThan128FramesAnd1MBTotalTagSize;
  TID3v2ExtendedHeader4TextEncodingRestriction TextEncodingRestrictions = NoTextEncodingRestrictions;
  TID3v2ExtendedHeader4TextFieldsSizeRestriction TextFieldsSizeRestriction = NoTextFieldsSizeRestrictions;
  TID3v2ExtendedHeader4ImageEncodingRestriction ImageEncodingRestriction = NoImageEncodingRestrictions;
  TID3v2ExtendedHeader4ImageSizeRestriction ImageSizeRestriction = NoImageSizeRestrictions;
  void DecodeExtendedHeaderSize();
  void DecodeExtendedHeaderFlags();
  void CalculateExtendedFlagsDataSize();
  void DecodeExtendedHeaderFlagData() {}
};

// One tag of a file or stream.
class TID3v2Tag : public TID3v2Frames {
 public:
  TID3v2Tag();
  ~TID3v2Tag() override;

  std::filesystem::path SourceFileName;
  bool Loaded = false;
  uint8_t Flags = 0;
  // After a v2.2/v2.3 load the bodies are plain; this flag then only says "unsynchronise on
  // write". In v2.4 each frame carries its own flag.
  bool Unsynchronised = false;
  bool Compressed = false;  // v2.2 header bit
  bool ExtendedHeader = false;
  bool Experimental = false;
  bool FooterPresent = false;
  std::unique_ptr<TID3v2ExtendedHeader3> ExtendedHeader3;
  std::unique_ptr<TID3v2ExtendedHeader4> ExtendedHeader4;
  uint32_t PaddingSize = 0;     // padding written by the last save
  // Padding wanted when a save rebuilds the space. Clear (and so every load) sets it back to
  // 4096: set it after loading.
  uint32_t PaddingToWrite = 4096;

  // Options, copied from ID3v2Defaults by the constructor.
  bool ParseAudioAttributes;
  uint32_t BeginningSearchLength;
  int MPEGSearchLength;
  bool AutoRemoveUnsynchronisation;
  bool UseTLENForPlaytime;
  int APEv2TagSize = 0;
  uint8_t MajorVersion = 3, MinorVersion = 0;
  bool FError = false;
  // The tag's size including the 10-byte header, as read from the header.
  uint32_t Size = 0;
  // Only tells the front-end whether to take pictures over; picture bodies are always read.
  bool ParseCoverArts;
  bool TrimText;
  TAPICTextEncoding APICTextEncodingToWrite;
  bool PreserveFileDateTime;

  // Audio properties, read by a load with ParseAudioAttributes.
  TMPEGHeader MPEGInfo;
  TWaveFmt WAVInfo;
  TAIFFInformation AIFFInfo;
  TDSFInfo DSFInfo;
  TDFFInfo DFFInfo;
  // Seconds and samples per channel: what the container readers stored, or for MPEG derived
  // from the VBR header or the bit rate on first use. 0 when unknown.
  double PlayTime();
  int64_t SampleCount();
  int BitRate() const { return FBitRate; }
  // Seconds per MPEG frame; 0 for other sources.
  double GetFramePlayTime() const;
  // Container readers; each keeps the stream position.
  void ReadWAVInfo(vocamo::Stream& stream);
  void ParseWAVFmt(vocamo::Stream& stream, TWaveFmt& fmt);
  bool ReadDSFInfo(vocamo::Stream& stream);
  // The frame length of a valid MPEG audio header at the stream position, else 0.
  int DecodeMPEGHeader(vocamo::Stream& stream);

  int64_t Position() const { return FPosition; }
  TSourceFileType SourceFileType() const { return FSourceFileType; }
  int64_t FileSize() const { return FFileSize; }
  bool Error() const { return FError; }
  bool WasUnsynchronised() const { return FWasUnsynchronised; }
  uint32_t CodedSize() const { return FCodedSize; }

  void Clear();
  void Assign(const TID3v2Tag& source);
  void ReSetAlreadyParsedState();
  bool RewriteCoverArts();

  // Load: 0 a tag was read (a frame that overran the tag sets Error, still 0), 1 no tag,
  // 4 (files only) missing, not a regular file or cannot be opened, 8 major version below 2
  // or above 4, 65535 failure while reading the tag header.
  int LoadFromFile(const std::filesystem::path& fileName, bool buffered = true);
  // Reads the tag at the stream's current position.
  int LoadFromStream(vocamo::Stream& stream, bool buffered = true);
  // The tag at the start of a block of `blockSize` bytes; 1 for null or no "ID3". A header that
  // claims more than the block holds is read only as far as the block goes.
  int LoadFromMemory(const void* memoryAddress, size_t blockSize);

  // Save: 0 written, 2 no frames, 3 no frame with content, 4 the file cannot be opened or a
  // missing one cannot be created, 5 failure while recognising the container, 6 writing
  // failed (the file is unchanged unless an in-place write failed midway), 7 Ogg or MP4
  // content, 8 version to write not 3 or 4, 10 a size would overflow, 11 exclusive access
  // failed, 65535 anything else. A tag that fits the old one within PaddingToWrite is written
  // in place; otherwise the file is rebuilt beside itself and renamed over the old one.
  int SaveToFile(const std::filesystem::path& fileName, bool buffered = true);
  // The same on a stream that holds a whole file from offset 0 (never 4 or 11).
  int SaveToStream(vocamo::Stream& stream, bool buffered = true);

  // Codec.
  int LoadTagFromStream(vocamo::Stream& stream);
  int SaveTagToStream(vocamo::Stream& stream, int paddingSizeToWrite);
  // The bytes SaveTagToStream writes with that padding (after unsynchronisation).
  uint32_t CalculateTagSize(uint32_t paddingSize);
  int CalculateTotalFramesSize() const;
  bool RemoveUnsynchronisationOnAllFrames();
  bool ApplyUnsynchronisationOnAllFrames();
  bool DeCompressAllFrames();
  uint32_t CalculateTagCRC32();

  // Answers whether the file may be rebuilt (nobody else holds it); Linux has no share modes,
  // so it answers true unless a test replaces it.
  static std::function<bool(const std::filesystem::path&)> ExclusiveAccessProbe;

 private:
  friend class TID3v2Frames;
  int SaveToStreamImpl(vocamo::Stream& stream, bool buffered, const std::filesystem::path* fileName);
  // LoadFromStream from a position and size already known (-1 when not), as after an open.
  int LoadFromStreamAt(vocamo::Stream& stream, bool buffered, int64_t position, int64_t size);
  uint32_t FCodedSize = 0;
  int64_t FPosition = 0;
  TSourceFileType FSourceFileType = sftUnknown;
  int64_t FFileSize = 0;
  bool FWasUnsynchronised = false;
  // The load's container probes: true with the stream at a tag's "ID3" inside a container.
  bool LocateContainerTag(vocamo::Stream& stream, int64_t p0);
  // The save's container branches; -1 when the stream holds no container.
  int SaveToContainer(vocamo::Stream& stream, bool buffered, const std::filesystem::path* fileName);
  friend void ReadAIFFCommChunk(TID3v2Tag& tag, vocamo::Stream& stream, TAIFFInformation& info);
  friend void ReadMPEGProperties(TID3v2Tag& tag, vocamo::Stream& stream);
  int64_t FSampleCount = 0;
  double FPlayTime = 0;
  int FBitRate = 0;
  // Bytes of an ID3v1 block and a Lyrics3 block in front of it at the end, measured at load.
  int64_t FID3v1Size = 0;
  // While a v2.2/v2.3 tag is read in the older form: each body's unsynchronisation is taken
  // off on its own.
  bool FDeUnsyncEachBody = false;
};

// The AIFF/AIFC "COMM" data of the stream (from offset 0), with the tag's play time and bit
// rate; the stream position is kept.
void ReadAIFFCommChunk(TID3v2Tag& tag, vocamo::Stream& stream, TAIFFInformation& info);
// At a plain file's first MPEG frame: the APEv2 size, the frame header, the VBR header and the
// bit rate.
void ReadMPEGProperties(TID3v2Tag& tag, vocamo::Stream& stream);
// True when MPEG audio starts within the tag's MPEGSearchLength bytes; the stream is then at
// the first frame.
bool IsMPEGAudio(TID3v2Tag& tag, vocamo::Stream& stream);
// The size of an APEv2 tag at the end (footer included), 0 when none.
int GetAPEv2TagSize(vocamo::Stream& stream);

// Defaults copied into every new TID3v2Tag.
struct TID3v2Defaults {
  bool ParseAudioAttributes = true;
  bool TrimText = true;
  uint32_t BeginningSearchLength = 0;
  int MPEGSearchLength = 4096;
  bool AutoRemoveUnsynchronisation = true;
  bool ParseCoverArts = true;
  TAPICTextEncoding APICTextEncodingToWrite = ateUnicode;
  bool PreserveFileDateTime = false;
  bool UseTLENForPlaytime = false;
};
extern TID3v2Defaults ID3v2Defaults;

// Identifier and text routines.
TFrameID StringToFrameID(std::u16string_view s);
TFrameID FourCharsToFrameID(std::u16string_view s);
std::u16string FrameIDToString(const TFrameID& id);
bool SameFrameID(const TFrameID& a, const TFrameID& b);
bool IsSameFrameID(const TFrameID& id, std::u16string_view s);
bool ValidFrameID(const TFrameID& id);
bool ValidFrameIDv22(const TFrameID& id);
TLanguageID StringToLanguageID(std::u16string_view s);
std::u16string LanguageIDToString(const TLanguageID& l);
void ClearFrameID(TFrameID& id);
void ClearLanguageID(TLanguageID& l);
TID3v2FrameKind GetID3v2FrameKind(const TFrameID& id);

// Body readers: an encoding byte above 3 is put back and counts as encoding 0.
uint8_t ReadTextEncodingByte(vocamo::Stream& stream);
// True for big-endian; without a BOM the stream is rewound and `defaultBigEndian` returned.
bool ReadUnicodeBOM(vocamo::Stream& stream, bool defaultBigEndian);
// One string in `encoding` up to its terminator (stream left after it) or the end.
void ReadID3v2String(vocamo::Stream& stream, uint8_t encoding, bool& bigEndian, std::u16string& text,
                     bool& terminatorFound);
void ReadID3v2String(vocamo::Stream& stream, uint8_t encoding, std::u16string& text);
TDateTime ParseYYYYMMDD(std::u16string_view text, bool& error);

uint16_t SwapBytes16(uint16_t v);
uint32_t SwapBytes32(uint32_t v);
int64_t MakeInt64(uint32_t lo, uint32_t hi);
uint32_t Int64Lo(int64_t v);
uint32_t Int64Hi(int64_t v);

uint32_t DecodeSynchsafeInt(uint32_t coded);
uint32_t EncodeSynchsafeInt(uint32_t value);
// 10 + the synchsafe size when the 10 bytes there begin with "ID3", else 0.
uint32_t GetID3v2SizeFromMemory(const void* address);
// The same for the 10 bytes at the stream position, which is restored in every case.
uint32_t GetID3v2SizeAtPosition(vocamo::Stream& stream);
// The standard CRC-32 (0xEDB88320, start and final xor 0xFFFFFFFF).
uint32_t UpdateCRC32(uint32_t crc, const void* data, size_t size);
uint32_t CalculateStreamCRC32(vocamo::Stream& stream);

// Unsynchronisation of a byte run: insertion of 00 after FF followed by 00 or >= E0, and its
// removal (every 00 right after FF).
std::vector<uint8_t> ApplyUnsynchronisationToBytes(const uint8_t* data, size_t size);
std::vector<uint8_t> RemoveUnsynchronisationFromBytes(const uint8_t* data, size_t size);
void ApplyUnsynchronisationToStream(vocamo::Stream& source, vocamo::Stream& target);
void RemoveUnsynchronisationFromStream(vocamo::Stream& source, vocamo::Stream& target);

// ISO 8601 time texts ("2024-03-05T07:08:09").
std::u16string DateTimeToISO8601(TDateTime dateTime);
TDateTime TryISO8601ToDateTime(std::u16string_view text, int& validParts);
TDateTime ISO8601ToDateTime(std::u16string_view text);
// The readable genre of a TCON value ("(17)" gives "Rock").
std::u16string ID3v2TCONToGenre(std::u16string_view text);

}  // namespace vocamo::id3
