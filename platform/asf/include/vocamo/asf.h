// Our own ASF (WMA/WMV) header reader and writer. It reads the header objects of a file and
// builds a new file with changed Content Description, Extended Content Description, Metadata and
// Metadata Library objects; the Data Object and everything behind it are copied unchanged, and
// the new file replaces the old one only when complete (FileRewrite).
//
// Two layers:
//   - AsfHeader: the parsed header objects of one file, editable as plain values.
//   - AsfMetadataEditor: the attribute calls of a metadata editor (count, get by index, add,
//     delete, flush) over an AsfHeader, with the attribute types and the result convention the
//     WMA tag class and the WMA encoder use.
//
// All numbers on disk are little-endian, text is UTF-16LE.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vocamo/rewrite.h"
#include "vocamo/stream.h"

namespace vocamo::asf {

// ---------------------------------------------------------------------------------------------
// Result convention of the editor calls: 0 success, negative failure.
constexpr int32_t kOk = 0;
constexpr int32_t kFail = -1;             // anything not listed below
constexpr int32_t kInvalidArgument = -2;  // a bad stream number, index, type or buffer
constexpr int32_t kNotOpen = -3;          // no file is open
constexpr int32_t kBadFile = -4;          // the file is missing, unreadable or not a sound ASF file
constexpr int32_t kBufferTooSmall = -5;   // a caller's buffer cannot hold the value
constexpr int32_t kReadOnly = -6;         // a derived attribute cannot be deleted
constexpr int32_t kProtected = -7;        // the file is encrypted or signed: its header is not rewritten
constexpr int32_t kWriteFailed = -8;      // the new file could not be written or renamed
constexpr int32_t kNotWritable = -9;      // the target may not be written
inline bool Failed(int32_t result) { return result < 0; }

// The attribute data types exchanged with the editor (not the on-disk codes).
enum WMT_ATTR_DATATYPE : int32_t {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
};

// Codec types of the Codec List.
enum WMT_CODEC_INFO_TYPE : int32_t {
  WMT_CODECINFO_AUDIO = 0,
  WMT_CODECINFO_VIDEO = 1,
  WMT_CODECINFO_UNKNOWN = -1,
};

// ---------------------------------------------------------------------------------------------
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  // From/to the 16 bytes on disk: data1, data2, data3 little-endian, then data4 as it is.
  static Guid FromBytes(const uint8_t* p);
  void ToBytes(uint8_t* p) const;
  // "{15CC68E3-27CC-4ECD-B222-3F5D02D80BD5}", upper-case hex.
  std::u16string ToText() const;
  // Braced text in either case; nullopt for anything else.
  static std::optional<Guid> FromText(std::u16string_view text);
  bool operator==(const Guid&) const = default;
};

namespace guids {
extern const Guid kHeader, kData, kFileProperties, kStreamProperties, kStreamBitrateProperties,
    kContentDescription, kExtendedContentDescription, kCodecList, kHeaderExtension, kMetadata,
    kMetadataLibrary, kLanguageList, kPadding, kContentEncryption, kExtendedContentEncryption,
    kDigitalSignature, kAdvancedContentEncryption;
extern const Guid kAudioMedia, kVideoMedia, kCommandMedia, kJfifMedia, kDegradableJpegMedia,
    kFileTransferMedia, kBinaryMedia;
}  // namespace guids

// ---------------------------------------------------------------------------------------------
// Data types as stored in the Extended Content Description, Metadata and Metadata Library.
enum class DiskType : uint16_t { String = 0, Bytes = 1, Bool = 2, Dword = 3, Qword = 4, Word = 5, Guid = 6 };

// The five strings of the Content Description Object, without their NUL terminators.
struct ContentDescription {
  std::u16string title, author, copyright, description, rating;
  bool Empty() const { return title.empty() && author.empty() && copyright.empty() && description.empty() && rating.empty(); }
  bool operator==(const ContentDescription&) const = default;
};

// One descriptor of the Extended Content Description Object. `value` holds the bytes as stored:
// strings in UTF-16LE with their NUL, BOOL as 4 bytes.
struct Descriptor {
  std::u16string name;
  DiskType type = DiskType::String;
  std::vector<uint8_t> value;
  // A Unicode string descriptor (the NUL is added).
  static Descriptor Text(std::u16string name, std::u16string_view text);
  bool operator==(const Descriptor&) const = default;
};

// One record of the Metadata or Metadata Library Object. `value` as stored: strings in UTF-16LE
// with their NUL, BOOL as 2 bytes. `language` is 0 in the Metadata Object.
struct MetadataRecord {
  uint16_t language = 0;
  uint16_t stream = 0;
  std::u16string name;
  DiskType type = DiskType::String;
  std::vector<uint8_t> value;
  bool operator==(const MetadataRecord&) const = default;
};

struct FileProperties {
  uint64_t fileSize = 0;
  uint64_t creationDate = 0;  // FILETIME
  uint64_t packets = 0;
  uint64_t playDuration = 0;  // 100 ns
  uint64_t sendDuration = 0;  // 100 ns
  uint64_t preroll = 0;       // ms
  uint32_t flags = 0;         // bit 0 broadcast, bit 1 seekable
  uint32_t maxBitrate = 0;
};

struct StreamInfo {
  uint16_t number = 0;
  Guid type;
};

struct CodecEntry {
  uint16_t type = 0;  // 1 video, 2 audio, 0xFFFF unknown
  std::u16string name, description;
  std::vector<uint8_t> info;
};

// The header objects of one ASF file. Objects the header does not model are kept as their
// bytes and written back unchanged and in order.
class AsfHeader {
 public:
  // Parses the Header Object at the start of `file` and checks that the Data Object follows it.
  // kBadFile when the file breaks a size or layout rule; nothing larger than the header is
  // allocated.
  static std::unique_ptr<AsfHeader> Read(Stream& file, int32_t& result);
  static std::unique_ptr<AsfHeader> Parse(const uint8_t* data, size_t size, int64_t fileSize, int32_t& result);

  // The editable objects. An absent object is nullopt; an object that ends up empty (all five
  // strings empty, no descriptors, no records) is left out of the new header.
  std::optional<ContentDescription> contentDescription;
  std::optional<std::vector<Descriptor>> extendedContent;
  std::optional<std::vector<MetadataRecord>> metadata;         // in the Header Extension
  std::optional<std::vector<MetadataRecord>> metadataLibrary;  // in the Header Extension
  std::optional<std::vector<std::u16string>> languages;        // Language List, in the extension

  // Read-only facts.
  const std::optional<FileProperties>& Properties() const { return properties_; }
  const std::vector<StreamInfo>& Streams() const { return streams_; }
  // Sum of the Stream Bitrate Properties' averages; nullopt when there is no such object.
  std::optional<uint64_t> StreamBitrateSum() const { return bitrateSum_; }
  const std::vector<CodecEntry>& Codecs() const { return codecs_; }
  // A Content Encryption, Extended Content Encryption, Advanced Content Encryption or Digital
  // Signature object is present.
  bool IsProtected() const { return protected_; }
  // Bytes of the Header Object in the file read, so where the Data Object starts.
  int64_t OriginalSize() const { return originalSize_; }
  int64_t FileSize() const { return fileSize_; }

  // The new Header Object for a file whose part from the Data Object on is `restSize` bytes.
  // Objects left unchanged keep their bytes; File Properties "File Size" is set to the new total.
  std::vector<uint8_t> Serialize(int64_t restSize) const;
  // False when an edited object cannot be stored: a descriptor value above 65535 bytes, a name
  // or string above 32767 characters, more than 65535 entries, a language id above 127
  // characters.
  bool CanSerialize() const;

 private:
  struct Object {
    Guid guid;
    std::vector<uint8_t> bytes;  // the whole object, its 24-byte head included
  };
  AsfHeader() = default;
  bool ParseChild(const Object& object);
  bool ParseExtension(const uint8_t* p, size_t size);
  bool ExtensionChanged() const;
  std::vector<uint8_t> SerializeExtension(const std::vector<uint8_t>* original) const;

  std::vector<Object> children_;    // top-level children in file order
  std::vector<Object> extension_;   // children of the Header Extension in file order
  std::array<uint8_t, 2> reserved_{1, 2};
  std::array<uint8_t, 18> extensionHead_{};  // reserved GUID and field of the Header Extension
  std::vector<uint8_t> tail_;                // bytes behind the last child, kept as they are
  // Positions of the modelled objects in children_ and extension_; -1 when absent.
  int propertiesIndex_ = -1, contentDescriptionIndex_ = -1, extendedContentIndex_ = -1, extensionIndex_ = -1;
  int metadataIndex_ = -1, libraryIndex_ = -1, languageIndex_ = -1;
  std::optional<FileProperties> properties_;
  std::vector<StreamInfo> streams_;
  std::optional<uint64_t> bitrateSum_;
  std::vector<CodecEntry> codecs_;
  bool protected_ = false;
  int64_t originalSize_ = 0;
  int64_t fileSize_ = 0;
  // The editable objects as read, so that unchanged ones are written back byte for byte.
  std::optional<ContentDescription> readContentDescription_;
  std::optional<std::vector<Descriptor>> readExtendedContent_;
  std::optional<std::vector<MetadataRecord>> readMetadata_;
  std::optional<std::vector<MetadataRecord>> readMetadataLibrary_;
  std::optional<std::vector<std::u16string>> readLanguages_;
};

// Writes `target` anew: `header`, then everything of `source` from `header.OriginalSize()` on,
// in blocks of at most 1 MiB, through a temporary file beside the target renamed over it.
// `source` may be the target itself (read before the rename). kProtected for a protected header,
// kInvalidArgument when the header cannot be serialised, kNotWritable when the target exists and
// may not be written, kWriteFailed on any write failure; the target is then unchanged.
int32_t WriteFile(const AsfHeader& header, Stream& source, const std::filesystem::path& target, bool keepModificationTime);

// ---------------------------------------------------------------------------------------------
// The "WM/Picture" value as the editor exchanges it: a 17-byte head (offset of the MIME text,
// picture type at 4, offset of the description at 5, data length at 9, offset of the data at
// 13; offsets from the value's start), then MIME type and description in UTF-16LE with NUL,
// then the data. Readers ignore the offsets and take the parts one after the other.
constexpr size_t kPictureRecordHead = 17;
struct PictureRecord {
  uint8_t type = 0;
  std::u16string mimeType, description;
  size_t descriptionOffset = 0, dataOffset = 0;
  uint32_t dataLength = 0;
};
// nullopt when the head is short or a text lacks its NUL; a data length beyond the value is
// cut to the value with `clampData`, else refused.
std::optional<PictureRecord> ParsePictureRecord(std::span<const uint8_t> value, bool clampData);
std::vector<uint8_t> BuildPictureRecord(uint8_t type, std::u16string_view mimeType, std::u16string_view description,
                                        std::span<const uint8_t> data);

// ---------------------------------------------------------------------------------------------
// The attribute calls of a metadata editor over one file. Only file-level attributes (stream 0)
// are served, except by GetAttributeIndices, which also takes 0xFFFF for every stream.
//
// The attribute list of stream 0, in this order: the derived, read-only attributes ("Duration",
// "Bitrate", "FileSize", "Seekable", "Broadcast", "HasAudio", "HasVideo", "HasImage",
// "HasScript", "HasFileTransferStream", "HasArbitraryDataStream", "Is_Protected",
// "WM/ContainerFormat"); the non-empty Content Description strings ("Title", "Author",
// "Copyright", "Description", "Rating"); the Extended Content Description descriptors; the
// stream-0 records of the Metadata and then the Metadata Library Object.
//
// Values are exchanged in the editor's form: strings as UTF-16LE with a NUL on reading (without
// one or with one on adding), BOOL always as 4 bytes, "WM/Picture" as the 17-byte-head picture
// record (head: 4 bytes offset of the MIME text, 1 byte picture type, 4 bytes offset of the
// description, 4 bytes data length, 4 bytes offset of the data; then MIME type and description
// in UTF-16LE with NUL, then the data). Offsets are counted from the value's start.
//
// Tagging a file another program wrote (the WMA encoder): Open it, AddAttribute each tag as a
// WMT_TYPE_STRING ("Title", "Author", "Copyright", "Description" and "Rating" land in the Content
// Description, other names in the Extended Content Description), then FlushTo the final name.
class AsfMetadataEditor {
 public:
  AsfMetadataEditor();
  ~AsfMetadataEditor();

  // Reads the header of `path`. kBadFile when it cannot be read or is not a sound ASF file.
  int32_t Open(const std::filesystem::path& path);
  // Forgets the file without writing.
  int32_t Close();
  // Writes the changed header into the opened file (FlushTo the same path).
  int32_t Flush();
  // Writes the opened file with the changed header to `target` (which may be the opened file).
  int32_t FlushTo(const std::filesystem::path& target);
  // Keep the modification time of the target on Flush/FlushTo.
  void SetKeepModificationTime(bool keep) { keepModificationTime_ = keep; }

  int32_t GetAttributeCountEx(uint16_t stream, uint16_t* count);
  // With null buffers: the name length in characters (NUL included), the type and the value
  // length in bytes. With buffers: also the name with its NUL and the value; kBufferTooSmall
  // when a given length is too small. `language` receives the record's language index.
  int32_t GetAttributeByIndexEx(uint16_t stream, uint16_t index, char16_t* name, uint16_t* nameLength,
                                WMT_ATTR_DATATYPE* type, uint16_t* language, uint8_t* value, uint32_t* valueLength);
  // Adds an attribute (see the .cpp for where it is stored); `index` receives its list index.
  // Adding a derived attribute's name succeeds without storing anything.
  int32_t AddAttribute(uint16_t stream, const char16_t* name, uint16_t* index, WMT_ATTR_DATATYPE type,
                       uint16_t language, const uint8_t* value, uint32_t length);
  // Removes stored attribute `index`; kReadOnly for a derived one.
  int32_t DeleteAttribute(uint16_t stream, uint16_t index);
  // The indices of attributes named `name` (exactly). `language` null: any language, else only
  // that one. With a null `indices`, `count` receives the number found; otherwise at most
  // *count indices are written and *count is set to the number found.
  int32_t GetAttributeIndices(uint16_t stream, const char16_t* name, const uint16_t* language, uint16_t* indices,
                              uint16_t* count);
  // Codec List entry `index`: name and description cut to the given lengths (characters, NUL
  // included); null buffers ask for the lengths. The codec-specific bytes likewise.
  int32_t GetCodecInfo(uint32_t index, uint16_t* nameLength, char16_t* name, uint16_t* descriptionLength,
                       char16_t* description, WMT_CODEC_INFO_TYPE* codecType, uint16_t* infoLength, uint8_t* info);

  // The header being edited; nullptr when nothing is open.
  AsfHeader* Header() { return header_.get(); }

 private:
  struct Derived {
    std::u16string name;
    WMT_ATTR_DATATYPE type;
    uint64_t value;
  };
  struct Locator;  // where stored attribute i lives
  bool Locate(uint16_t index, Locator& where);
  uint16_t StoredCount() const;

  std::filesystem::path path_;
  std::unique_ptr<FileStream> file_;
  std::unique_ptr<AsfHeader> header_;
  std::vector<Derived> derived_;
  bool keepModificationTime_ = false;
};

}  // namespace vocamo::asf
