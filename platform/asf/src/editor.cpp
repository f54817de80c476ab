/*
 * Serves the metadata of one open ASF file as a flat, numbered attribute list and edits it in
 * memory. Open fills the header and a fixed set of derived values; the other calls answer kNotOpen
 * without a header. Locate turns an index into a place in the header's objects, and reading,
 * deleting and counting all depend on its order. Values are converted between their stored and
 * exchanged forms on the way in and out. Indices follow the current contents, so an add or delete
 * can renumber later attributes, and nothing reaches the disk before Flush or FlushTo.
 */
#include <algorithm>

#include "vocamo/asf.h"
#include "vocamo/bytes.h"
#include "vocamo/text.h"

namespace vocamo::asf {

namespace {

const std::u16string kContentNames[5] = {u"Title", u"Author", u"Copyright", u"Description", u"Rating"};
const std::u16string kPictureName = u"WM/Picture";
// With its NUL, such a string takes 32767 * 2 = 65534 bytes; one more character would need 65536,
// above the 65535 limit.
constexpr size_t kMaxContentChars = 32766;  // the NUL must still fit the 16-bit byte length

// The field order must match kContentNames, because a slot number selects both the name and the
// string. `slot` must be 0 to 4.
std::u16string* ContentField(ContentDescription& cd, int slot) {
  std::u16string* fields[5] = {&cd.title, &cd.author, &cd.copyright, &cd.description, &cd.rating};
  return fields[slot];
}

int ContentSlot(std::u16string_view name) {
  for (int i = 0; i < 5; ++i)
    if (name == kContentNames[i]) return i;
  return -1;
}

WMT_ATTR_DATATYPE FromDisk(DiskType t) {
  switch (t) {
    case DiskType::String: return WMT_TYPE_STRING;
    case DiskType::Bool: return WMT_TYPE_BOOL;
    case DiskType::Dword: return WMT_TYPE_DWORD;
    case DiskType::Qword: return WMT_TYPE_QWORD;
    case DiskType::Word: return WMT_TYPE_WORD;
    case DiskType::Guid: return WMT_TYPE_GUID;
    default: return WMT_TYPE_BINARY;  // bytes, and types this editor does not know
  }
}

DiskType ToDisk(WMT_ATTR_DATATYPE t) {
  switch (t) {
    case WMT_TYPE_STRING: return DiskType::String;
    case WMT_TYPE_BOOL: return DiskType::Bool;
    case WMT_TYPE_DWORD: return DiskType::Dword;
    case WMT_TYPE_QWORD: return DiskType::Qword;
    case WMT_TYPE_WORD: return DiskType::Word;
    case WMT_TYPE_GUID: return DiskType::Guid;
    default: return DiskType::Bytes;
  }
}

// Bytes of a value in exchanged form. 0 stands for variable length (strings and binary), and
// AddAttribute branches on that.
size_t FixedWidth(WMT_ATTR_DATATYPE t) {
  switch (t) {
    case WMT_TYPE_DWORD: case WMT_TYPE_BOOL: return 4;
    case WMT_TYPE_QWORD: return 8;
    case WMT_TYPE_WORD: return 2;
    case WMT_TYPE_GUID: return 16;
    default: return 0;
  }
}

uint64_t LittleEndianValue(const std::vector<uint8_t>& v) { return bytes::GetLE(v.data(), v.size()); }

// On disk: u8 type, u32 data length, MIME and description in UTF-16LE with NUL, data.
std::optional<std::vector<uint8_t>> DiskPictureToRecord(const std::vector<uint8_t>& v) {
  if (v.size() < 5) return std::nullopt;
  // The disk layout is the record's three parts behind a 5-byte head instead of the 17-byte one.
  std::vector<uint8_t> asRecord(kPictureRecordHead, 0);
  asRecord[4] = v[0];
  // The offsets in the head can stay zero, since the parser takes the parts one after the other.
  // Only the type and the data length are needed.
  bytes::PutLE32(asRecord.data() + 9, bytes::GetLE32(v.data() + 1));
  asRecord.insert(asRecord.end(), v.begin() + 5, v.end());
  // A data length beyond the stored bytes is refused here, and ToExchange then hands out the value
  // as stored.
  std::optional<PictureRecord> r = ParsePictureRecord(asRecord, false);
  if (!r) return std::nullopt;
  return BuildPictureRecord(r->type, r->mimeType, r->description,
                            std::span<const uint8_t>(asRecord).subspan(r->dataOffset, r->dataLength));
}

// Swaps the 17-byte head for the 5-byte one and keeps the rest. With MIME type "image/png" and no
// description the data starts at 17 + 20 + 2 = 39 in the record and at 5 + 20 + 2 = 27 on disk.
std::vector<uint8_t> RecordToDiskPicture(std::span<const uint8_t> value) {
  // Clamping limits dataLength to the bytes present, so the copies below stay inside `value`. A
  // value that does not parse is stored as given.
  std::optional<PictureRecord> r = ParsePictureRecord(value, true);
  if (!r) return std::vector<uint8_t>(value.begin(), value.end());
  std::vector<uint8_t> out(5);
  out[0] = r->type;
  bytes::PutLE32(out.data() + 1, r->dataLength);
  out.insert(out.end(), value.begin() + kPictureRecordHead, value.begin() + r->dataOffset);
  out.insert(out.end(), value.begin() + r->dataOffset, value.begin() + r->dataOffset + r->dataLength);
  return out;
}

// A stored value in the form the editor hands out.
std::vector<uint8_t> ToExchange(const std::u16string& name, DiskType diskType, const std::vector<uint8_t>& v) {
  WMT_ATTR_DATATYPE type = FromDisk(diskType);
  // An empty stored value stays empty for the fixed-width types too, so a caller can meet a DWORD
  // of length 0.
  if (v.empty()) return {};
  if (type == WMT_TYPE_STRING) {
    // An odd last byte is dropped to leave whole UTF-16 units: the three bytes 'A', 0, 'x' become
    // 'A', 0 and then gain the NUL.
    std::vector<uint8_t> out(v.begin(), v.begin() + (v.size() & ~size_t(1)));
    if (out.size() < 2 || out[out.size() - 1] != 0 || out[out.size() - 2] != 0) {
      out.push_back(0);
      out.push_back(0);
    }
    return out;
  }
  if (type == WMT_TYPE_BINARY) {
    if (name == kPictureName) {
      if (std::optional<std::vector<uint8_t>> record = DiskPictureToRecord(v)) return *record;
    }
    return v;
  }
  // A stored BOOL may have 2 or 4 bytes and leaves as a 4-byte 0 or 1. Other values are cut or
  // zero-padded at the high end: a DWORD stored as 34 12 becomes 34 12 00 00, the same number.
  std::vector<uint8_t> out(FixedWidth(type), 0);
  if (type == WMT_TYPE_BOOL)
    bytes::PutLE32(out.data(), LittleEndianValue(v) != 0 ? 1 : 0);
  else
    std::copy(v.begin(), v.begin() + std::min(v.size(), out.size()), out.begin());
  return out;
}

}  // namespace

// Where an index leads at the moment. A later add or delete can make the position stale, so it is
// looked up anew in each call.
struct AsfMetadataEditor::Locator {
  enum Kind { kDerived, kContent, kExtended, kMetadata, kLibrary } kind;
  size_t position;  // derived index, content slot or index in the object's list
};

AsfMetadataEditor::AsfMetadataEditor() = default;
AsfMetadataEditor::~AsfMetadataEditor() = default;

int32_t AsfMetadataEditor::Open(const std::filesystem::path& path) {
  // Closing first means that a failed Open leaves no file open. The new stream and header stay in
  // locals until nothing can fail any more.
  Close();
  std::unique_ptr<FileStream> file = FileStream::Open(path, FileStream::Mode::Read);
  if (!file) return kBadFile;
  int32_t result = kBadFile;
  std::unique_ptr<AsfHeader> header = AsfHeader::Read(*file, result);
  if (!header) return result;

  const std::optional<FileProperties>& fp = header->Properties();
  auto hasStream = [&](const Guid& type) {
    return std::any_of(header->Streams().begin(), header->Streams().end(),
                       [&](const StreamInfo& s) { return s.type == type; });
  };
  uint64_t duration = 0, bitrate = 0;
  if (fp) {
    // Preroll is in milliseconds and the durations in 100 ns units, hence 10000. A preroll of 3000
    // is 30000000 units, so a play duration of 50000000 gives 20000000, or 2 seconds. The
    // comparison keeps the unsigned difference from wrapping below zero.
    uint64_t preroll = fp->preroll * 10000;
    duration = fp->playDuration > preroll ? fp->playDuration - preroll : 0;
    bitrate = fp->maxBitrate;
  }
  // The sum over the streams, when the file has one, takes precedence over the maximum bitrate of
  // the File Properties.
  if (header->StreamBitrateSum()) bitrate = *header->StreamBitrateSum();
  uint32_t flags = fp ? fp->flags : 0;
  // These 13 entries take indices 0 to 12, so stored attributes start at 13. The values are taken
  // once here and do not follow later edits of the header.
  derived_ = {
      {u"Duration", WMT_TYPE_QWORD, duration},
      {u"Bitrate", WMT_TYPE_DWORD, std::min<uint64_t>(bitrate, 0xFFFFFFFFu)},
      {u"FileSize", WMT_TYPE_QWORD, uint64_t(header->FileSize())},
      {u"Seekable", WMT_TYPE_BOOL, (flags & 2) ? 1u : 0u},
      {u"Broadcast", WMT_TYPE_BOOL, (flags & 1) ? 1u : 0u},
      {u"HasAudio", WMT_TYPE_BOOL, hasStream(guids::kAudioMedia)},
      {u"HasVideo", WMT_TYPE_BOOL, hasStream(guids::kVideoMedia)},
      {u"HasImage", WMT_TYPE_BOOL, hasStream(guids::kJfifMedia) || hasStream(guids::kDegradableJpegMedia)},
      {u"HasScript", WMT_TYPE_BOOL, hasStream(guids::kCommandMedia)},
      {u"HasFileTransferStream", WMT_TYPE_BOOL, hasStream(guids::kFileTransferMedia)},
      {u"HasArbitraryDataStream", WMT_TYPE_BOOL, hasStream(guids::kBinaryMedia)},
      {u"Is_Protected", WMT_TYPE_BOOL, header->IsProtected()},
      {u"WM/ContainerFormat", WMT_TYPE_DWORD, 1},
  };
  path_ = path;
  // The stream stays open because FlushTo copies everything behind the header from it.
  file_ = std::move(file);
  header_ = std::move(header);
  return kOk;
}

int32_t AsfMetadataEditor::Close() {
  header_.reset();
  file_.reset();
  derived_.clear();
  path_.clear();
  return kOk;
}

int32_t AsfMetadataEditor::Flush() { return FlushTo(path_); }

int32_t AsfMetadataEditor::FlushTo(const std::filesystem::path& target) {
  if (!header_) return kNotOpen;
  // Nothing is reloaded afterwards: header_ and file_ still describe the file as it was opened.
  return WriteFile(*header_, *file_, target, keepModificationTime_);
}

// Must count exactly what Locate walks through: non-empty content strings, all descriptors, and
// records of stream 0. Otherwise an index below the count might lead nowhere. The caller checks
// that a header is present.
uint16_t AsfMetadataEditor::StoredCount() const {
  size_t n = 0;
  if (header_->contentDescription) {
    ContentDescription& cd = *header_->contentDescription;
    for (int i = 0; i < 5; ++i) n += !ContentField(cd, i)->empty();
  }
  if (header_->extendedContent) n += header_->extendedContent->size();
  for (const auto* list : {&header_->metadata, &header_->metadataLibrary})
    if (*list)
      n += std::count_if((*list)->begin(), (*list)->end(), [](const MetadataRecord& r) { return r.stream == 0; });
  return uint16_t(std::min<size_t>(n, 0xFFFF));
}

// Walks the groups in list order and takes the size of each group passed off the index. With 13
// derived entries, Title and Author set and three descriptors, index 16 leaves 3, then 1 behind
// the two strings, and so finds the second descriptor.
bool AsfMetadataEditor::Locate(uint16_t index, Locator& where) {
  size_t i = index;
  if (i < derived_.size()) {
    where = {Locator::kDerived, i};
    return true;
  }
  i -= derived_.size();
  if (header_->contentDescription) {
    for (int slot = 0; slot < 5; ++slot) {
      // An empty string takes no index, so filling or clearing one moves the attributes behind it.
      if (ContentField(*header_->contentDescription, slot)->empty()) continue;
      if (i == 0) {
        where = {Locator::kContent, size_t(slot)};
        return true;
      }
      --i;
    }
  }
  if (header_->extendedContent) {
    if (i < header_->extendedContent->size()) {
      where = {Locator::kExtended, i};
      return true;
    }
    i -= header_->extendedContent->size();
  }
  const std::pair<std::optional<std::vector<MetadataRecord>>*, Locator::Kind> lists[2] = {
      {&header_->metadata, Locator::kMetadata}, {&header_->metadataLibrary, Locator::kLibrary}};
  for (const auto& [list, kind] : lists) {
    if (!*list) continue;
    for (size_t j = 0; j < (*list)->size(); ++j) {
      // Records of other streams are skipped but keep their place, so `j` is the position in the
      // whole list, not among the stream-0 records.
      if ((**list)[j].stream != 0) continue;
      if (i == 0) {
        where = {kind, j};
        return true;
      }
      --i;
    }
  }
  return false;
}

int32_t AsfMetadataEditor::GetAttributeCountEx(uint16_t stream, uint16_t* count) {
  if (!header_) return kNotOpen;
  if (stream != 0 || !count) return kInvalidArgument;
  size_t total = derived_.size() + StoredCount();
  // Indices have 16 bits, so a larger total is refused instead of being cut to a wrong small
  // number. StoredCount's own cap still leads here, as 65535 + 13 is above the limit.
  if (total > 0xFFFF) return kFail;
  *count = uint16_t(total);
  return kOk;
}

namespace {
// One attribute in exchanged form, gathered completely before the caller's buffers are checked, so
// that the length rules are the same for all sources.
struct Entry {
  std::u16string name;
  WMT_ATTR_DATATYPE type;
  uint16_t language;
  std::vector<uint8_t> value;
};
}  // namespace

int32_t AsfMetadataEditor::GetAttributeByIndexEx(uint16_t stream, uint16_t index, char16_t* name,
                                                 uint16_t* nameLength, WMT_ATTR_DATATYPE* type, uint16_t* language,
                                                 uint8_t* value, uint32_t* valueLength) {
  if (!header_) return kNotOpen;
  Locator where;
  // Locate reads through header_, so it may run only after the check for an open file.
  if (stream != 0 || !nameLength || !type || !valueLength || !Locate(index, where)) return kInvalidArgument;
  Entry e;
  switch (where.kind) {
    case Locator::kDerived: {
      const Derived& d = derived_[where.position];
      e = {d.name, d.type, 0, std::vector<uint8_t>(FixedWidth(d.type))};
      bytes::PutLE(e.value.data(), e.value.size(), d.value);
      break;
    }
    case Locator::kContent: {
      std::vector<uint8_t> text = text::ToUtf16LE(*ContentField(*header_->contentDescription, int(where.position)));
      text.insert(text.end(), {0, 0});
      e = {kContentNames[where.position], WMT_TYPE_STRING, 0, std::move(text)};
      break;
    }
    case Locator::kExtended: {
      const Descriptor& d = (*header_->extendedContent)[where.position];
      e = {d.name, FromDisk(d.type), 0, ToExchange(d.name, d.type, d.value)};
      break;
    }
    case Locator::kMetadata:
    case Locator::kLibrary: {
      const auto& list = where.kind == Locator::kMetadata ? header_->metadata : header_->metadataLibrary;
      const MetadataRecord& r = (*list)[where.position];
      e = {r.name, FromDisk(r.type), r.language, ToExchange(r.name, r.type, r.value)};
      break;
    }
  }
  size_t needName = e.name.size() + 1;
  if (needName > 0xFFFF) return kFail;
  if (name) {
    // A short name buffer ends the call with only the needed name length set; type, language and
    // value stay untouched.
    if (*nameLength < needName) {
      *nameLength = uint16_t(needName);
      return kBufferTooSmall;
    }
    std::copy(e.name.begin(), e.name.end(), name);
    name[e.name.size()] = 0;
  }
  *nameLength = uint16_t(needName);
  *type = e.type;
  if (language) *language = e.language;
  if (value) {
    // At this point the name, the type and the language have already been handed over. Only the
    // value is held back, and its needed length is reported.
    if (*valueLength < e.value.size()) {
      *valueLength = uint32_t(e.value.size());
      return kBufferTooSmall;
    }
    std::copy(e.value.begin(), e.value.end(), value);
  }
  *valueLength = uint32_t(e.value.size());
  return kOk;
}

// Where an added attribute is stored:
//   - a derived name: nowhere, with success;
//   - "Title", "Author", "Copyright", "Description", "Rating" as a string, the first of its name
//     and short enough: the Content Description;
//   - a GUID, a value above 65535 bytes, a language other than 0, or a name already stored in the
//     Content Description or the Extended Content Description: the Metadata Library;
//   - everything else: the Extended Content Description, in the order added.
int32_t AsfMetadataEditor::AddAttribute(uint16_t stream, const char16_t* name, uint16_t* index,
                                        WMT_ATTR_DATATYPE type, uint16_t language, const uint8_t* value,
                                        uint32_t length) {
  if (!header_) return kNotOpen;
  if (stream != 0 || !name || type < WMT_TYPE_DWORD || type > WMT_TYPE_GUID || (!value && length > 0))
    return kInvalidArgument;
  std::u16string n(name);
  if (n.size() > kMaxContentChars) return kInvalidArgument;
  // This comes before the checks on the value, so a derived name is accepted with any length and
  // gets the index of the existing entry.
  for (size_t i = 0; i < derived_.size(); ++i) {
    if (derived_[i].name == n) {
      if (index) *index = uint16_t(i);
      return kOk;
    }
  }
  std::span<const uint8_t> given(value, length);
  std::vector<uint8_t> stored;
  size_t width = FixedWidth(type);
  if (width) {
    if (length != width) return kInvalidArgument;
    stored.assign(given.begin(), given.end());
  } else if (type == WMT_TYPE_STRING) {
    // The same trimming and ending as in ToExchange: 'x', 0 becomes four bytes, and an empty value
    // becomes a lone NUL.
    stored.assign(given.begin(), given.begin() + (length & ~uint32_t(1)));
    if (stored.size() < 2 || stored[stored.size() - 1] != 0 || stored[stored.size() - 2] != 0) stored.insert(stored.end(), {0, 0});
  } else {
    stored = n == kPictureName ? RecordToDiskPicture(given) : std::vector<uint8_t>(given.begin(), given.end());
  }

  std::optional<ContentDescription>& cd = header_->contentDescription;
  auto storedInContent = [&](int slot) { return cd && !ContentField(*cd, slot)->empty(); };
  int slot = ContentSlot(n);
  // stored.size() / 2 - 1 is the length without the NUL, so 65534 bytes are 32766 characters and
  // just fit. A string that fails one of these tests goes on to the descriptor or library branch.
  if (slot >= 0 && type == WMT_TYPE_STRING && !storedInContent(slot) && stored.size() / 2 - 1 <= kMaxContentChars) {
    std::u16string text = text::FromUtf16LE(stored);
    // The content strings are held without a NUL; GetAttributeByIndexEx adds it again.
    text.resize(text.size() - 1);
    if (!cd) cd.emplace();
    *ContentField(*cd, slot) = text;
    uint16_t at = uint16_t(derived_.size());
    for (int i = 0; i < slot; ++i) at += storedInContent(i);
    if (index) *index = at;
    return kOk;
  }

  // A content name counts as taken only while its string is filled; a cleared Title is free again.
  bool named = slot >= 0 && storedInContent(slot);
  if (header_->extendedContent)
    for (const Descriptor& d : *header_->extendedContent) named |= d.name == n;
  // A Descriptor has no language field and cannot hold a value above 65535 bytes, so such
  // attributes need a library record.
  if (type == WMT_TYPE_GUID || stored.size() > 0xFFFF || language != 0 || named) {
    // Library records store BOOL in 2 bytes. All four given bytes are tested first, so 00 00 01 00
    // becomes 01 00 and not false.
    if (type == WMT_TYPE_BOOL) {
      uint16_t flag = bytes::GetLE32(stored.data()) != 0 ? 1 : 0;
      stored.assign({uint8_t(flag), 0});
    }
    // The record refers to its language by position, so the list is extended until that position
    // exists: language 2 with one entry present adds two empty ones.
    if (language != 0) {
      if (!header_->languages) header_->languages.emplace();
      while (header_->languages->size() <= language) header_->languages->push_back(u"");
    }
    if (!header_->metadataLibrary) header_->metadataLibrary.emplace();
    header_->metadataLibrary->push_back({language, 0, n, ToDisk(type), std::move(stored)});
    // The library comes last in the attribute order, so a record appended there has the highest
    // index.
    if (index) *index = uint16_t(derived_.size() + StoredCount() - 1);
    return kOk;
  }
  if (!header_->extendedContent) header_->extendedContent.emplace();
  header_->extendedContent->push_back({n, ToDisk(type), std::move(stored)});
  if (index) {
    // The new descriptor lies behind the filled content strings and the older descriptors.
    // Metadata and library records move up by one.
    size_t at = derived_.size() + header_->extendedContent->size() - 1;
    for (int i = 0; i < 5; ++i) at += storedInContent(i);
    *index = uint16_t(std::min<size_t>(at, 0xFFFF));
  }
  return kOk;
}

int32_t AsfMetadataEditor::DeleteAttribute(uint16_t stream, uint16_t index) {
  if (!header_) return kNotOpen;
  Locator where;
  if (stream != 0 || !Locate(index, where)) return kInvalidArgument;
  switch (where.kind) {
    case Locator::kDerived: return kReadOnly;
    // Clearing the string is the whole removal, since Locate and StoredCount pass over empty ones.
    // As with the erased entries below, later attributes move down by one, so several are best
    // deleted from the highest index down.
    case Locator::kContent: ContentField(*header_->contentDescription, int(where.position))->clear(); break;
    case Locator::kExtended: header_->extendedContent->erase(header_->extendedContent->begin() + where.position); break;
    case Locator::kMetadata: header_->metadata->erase(header_->metadata->begin() + where.position); break;
    case Locator::kLibrary: header_->metadataLibrary->erase(header_->metadataLibrary->begin() + where.position); break;
  }
  return kOk;
}

int32_t AsfMetadataEditor::GetAttributeIndices(uint16_t stream, const char16_t* name, const uint16_t* language,
                                               uint16_t* indices, uint16_t* count) {
  if (!header_) return kNotOpen;
  // 0xFFFF asks for every stream; only file-level attributes have indices here.
  if ((stream != 0 && stream != 0xFFFF) || !name || !count) return kInvalidArgument;
  uint16_t total;
  if (Failed(GetAttributeCountEx(0, &total))) return kFail;
  std::vector<uint16_t> found;
  std::u16string wanted(name);
  for (uint16_t i = 0; i < total; ++i) {
    uint16_t nameLength = 0, lang = 0;
    uint32_t valueLength = 0;
    WMT_ATTR_DATATYPE type;
    if (Failed(GetAttributeByIndexEx(0, i, nullptr, &nameLength, &type, &lang, nullptr, &valueLength))) continue;
    std::u16string n(nameLength, u'\0');
    // The value pointer stays null: only the name is compared, so the value need not be copied
    // out.
    if (Failed(GetAttributeByIndexEx(0, i, n.data(), &nameLength, &type, &lang, nullptr, &valueLength))) continue;
    // The reported length includes the NUL, which would make the comparison with `wanted` fail.
    n.resize(nameLength - 1);
    if (n == wanted && (!language || *language == lang)) found.push_back(i);
  }
  if (indices) {
    // With room for 2 and 3 matches, the first two indices are written, *count becomes 3 and the
    // result is kBufferTooSmall. No match is a success with *count 0.
    std::copy_n(found.begin(), std::min<size_t>(found.size(), *count), indices);
    if (found.size() > *count) {
      *count = uint16_t(found.size());
      return kBufferTooSmall;
    }
  }
  *count = uint16_t(found.size());
  return kOk;
}

int32_t AsfMetadataEditor::GetCodecInfo(uint32_t index, uint16_t* nameLength, char16_t* name,
                                        uint16_t* descriptionLength, char16_t* description,
                                        WMT_CODEC_INFO_TYPE* codecType, uint16_t* infoLength, uint8_t* info) {
  if (!header_) return kNotOpen;
  if (index >= header_->Codecs().size()) return kInvalidArgument;
  const CodecEntry& c = header_->Codecs()[index];
  // Texts are cut to the caller's buffer, the NUL always included.
  auto text = [](const std::u16string& s, uint16_t* length, char16_t* buffer) {
    if (!length) return;
    if (!buffer) {
      *length = uint16_t(std::min<size_t>(s.size() + 1, 0xFFFF));
      return;
    }
    // A buffer of length 0 has no room even for the NUL, and *length - 1 below would be negative.
    if (*length == 0) return;
    // A 10-character name in a buffer of 5 gives 4 characters and the NUL. The call still
    // succeeds, unlike GetAttributeByIndexEx, so a caller who needs the full text asks for the
    // length first.
    size_t n = std::min<size_t>(s.size(), *length - 1);
    std::copy_n(s.begin(), n, buffer);
    buffer[n] = 0;
    *length = uint16_t(n + 1);
  };
  text(c.name, nameLength, name);
  text(c.description, descriptionLength, description);
  if (codecType)
    *codecType = c.type == 2 ? WMT_CODECINFO_AUDIO : c.type == 1 ? WMT_CODECINFO_VIDEO : WMT_CODECINFO_UNKNOWN;
  if (infoLength) {
    if (info) {
      // The length returned is the number of bytes copied, so a cut shows only by comparison with
      // an earlier call with null `info`.
      size_t n = std::min<size_t>(c.info.size(), *infoLength);
      std::copy_n(c.info.begin(), n, info);
      *infoLength = uint16_t(n);
    } else {
      *infoLength = uint16_t(c.info.size());
    }
  }
  return kOk;
}

}  // namespace vocamo::asf
