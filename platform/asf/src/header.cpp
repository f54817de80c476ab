/*
 * Reads an ASF header into editable metadata and writes it back with as little change as possible.
 * Read loads the header bytes and hands them to Parse, which walks the child objects through
 * ParseChild and ParseExtension. Children are kept as raw bytes, and the index of an object that
 * has an editable form is remembered. Parse ends by copying the editable values, so Serialize can
 * compare against them and reuse the raw bytes of whatever did not change. Call CanSerialize
 * before Serialize, because the writers narrow lengths and counts without checking them.
 */
#include <algorithm>
#include <cstring>

#include "vocamo/asf.h"
#include "vocamo/bytes.h"
#include "vocamo/text.h"

namespace vocamo::asf {

namespace {

constexpr size_t kObjectHead = 24;       // GUID + u64 size
constexpr size_t kHeaderHead = 30;       // + u32 child count + two reserved bytes
constexpr size_t kExtensionHead = 46;    // + reserved GUID + u16 + u32 data size
// 67,108,864 bytes. Read checks the stored size against this before it allocates a buffer.
constexpr int64_t kMaxHeaderSize = 64 << 20;
const Guid kExtensionReserved{0xABD3D211, 0xA9BA, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};

// Bounded little-endian reading over one object's bytes.
class Cursor {
 public:
  // Keeps a pointer and copies nothing, so the buffer must outlive the cursor.
  Cursor(const uint8_t* p, size_t size) : p_(p), size_(size) {}
  size_t Left() const { return size_ - pos_; }
  bool U8(uint8_t& v) { return Take(1, [&](const uint8_t* q) { v = q[0]; }); }
  bool U16(uint16_t& v) { return Take(2, [&](const uint8_t* q) { v = bytes::GetLE16(q); }); }
  bool U32(uint32_t& v) { return Take(4, [&](const uint8_t* q) { v = bytes::GetLE32(q); }); }
  bool U64(uint64_t& v) { return Take(8, [&](const uint8_t* q) { v = bytes::GetLE64(q); }); }
  bool GuidAt(Guid& g) { return Take(16, [&](const uint8_t* q) { g = Guid::FromBytes(q); }); }
  bool Bytes(size_t n, std::vector<uint8_t>& out) {
    return Take(n, [&](const uint8_t* q) { out.assign(q, q + n); });
  }
  bool Text(size_t n, std::u16string& out) {
    return Take(n, [&](const uint8_t* q) { out = DecodeText(q, n); });
  }
  bool Skip(size_t n) { return Take(n, [](const uint8_t*) {}); }

  // UTF-16LE up to the first NUL character.
  static std::u16string DecodeText(const uint8_t* q, size_t n) {
    // The caller has already consumed all n bytes, so an early NUL shortens the text without
    // shifting the fields that follow.
    std::u16string s = text::FromUtf16LE(std::span<const uint8_t>(q, n));
    size_t nul = s.find(u'\0');
    if (nul != std::u16string::npos) s.resize(nul);
    return s;
  }

 private:
  // Every read goes through here. Comparing n with what is left, rather than adding it to pos_,
  // cannot overflow even for a huge length from the file. On failure neither the position nor the
  // target changes, and pos_ never passes size_, so Left() cannot wrap.
  template <class F>
  bool Take(size_t n, F f) {
    if (Left() < n) return false;
    f(p_ + pos_);
    pos_ += n;
    return true;
  }
  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
};

class Writer {
 public:
  void U8(uint8_t v) { out.push_back(v); }
  void U16(uint16_t v) { uint8_t b[2]; bytes::PutLE16(b, v); out.insert(out.end(), b, b + 2); }
  void U32(uint32_t v) { uint8_t b[4]; bytes::PutLE32(b, v); out.insert(out.end(), b, b + 4); }
  void U64(uint64_t v) { uint8_t b[8]; bytes::PutLE64(b, v); out.insert(out.end(), b, b + 8); }
  void GuidOf(const Guid& g) { uint8_t b[16]; g.ToBytes(b); out.insert(out.end(), b, b + 16); }
  void Raw(const std::vector<uint8_t>& v) { out.insert(out.end(), v.begin(), v.end()); }
  // Starts an object; Finish() fills in its size.
  size_t Begin(const Guid& g) {
    size_t at = out.size();
    GuidOf(g);
    U64(0);
    return at;
  }
  // The size sits 16 bytes in, after the GUID, and counts the object's own head: an object holding
  // just a zero u16 count gets 24 + 2 = 26. Call it after the last field is written. Begin returns
  // an offset, not a pointer, because out may reallocate as it grows.
  void Finish(size_t at) { bytes::PutLE64(out.data() + at + 16, out.size() - at); }
  std::vector<uint8_t> out;
};

// The terminator is part of the returned size: "A" gives 4 bytes and an empty text gives 2.
std::vector<uint8_t> TextWithNul(std::u16string_view s) {
  std::vector<uint8_t> v = text::ToUtf16LE(s);
  v.push_back(0);
  v.push_back(0);
  return v;
}

// Takes the whole object including its head, so size must be at least kObjectHead or the
// subtraction wraps; ParseExtension checks that first. On failure records may be partly filled,
// and the caller drops it.
bool ParseRecords(const uint8_t* p, size_t size, bool library, std::vector<MetadataRecord>& records) {
  Cursor c(p + kObjectHead, size - kObjectHead);
  uint16_t count;
  if (!c.U16(count)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    MetadataRecord r;
    uint16_t nameLength, type;
    uint32_t dataLength;
    // Both lengths come before the name, so they must be read in full before either payload.
    // nameLength is in bytes, not characters.
    if (!c.U16(r.language) || !c.U16(r.stream) || !c.U16(nameLength) || !c.U16(type) || !c.U32(dataLength) ||
        !c.Text(nameLength, r.name) || !c.Bytes(dataLength, r.value))
      return false;
    // Outside the library object this field is not exposed as a language, so its stored value is
    // replaced by 0.
    if (!library) r.language = 0;
    r.type = DiskType(type);
    records.push_back(std::move(r));
  }
  return true;
}

std::vector<uint8_t> SerializeRecords(const Guid& guid, const std::vector<MetadataRecord>& records) {
  Writer w;
  size_t at = w.Begin(guid);
  // The casts here and below drop high bits silently; CanSerialize rejects lists and names that
  // would not fit.
  w.U16(uint16_t(records.size()));
  for (const MetadataRecord& r : records) {
    std::vector<uint8_t> name = TextWithNul(r.name);
    w.U16(r.language);
    w.U16(r.stream);
    w.U16(uint16_t(name.size()));
    w.U16(uint16_t(r.type));
    w.U32(uint32_t(r.value.size()));
    w.Raw(name);
    w.Raw(r.value);
  }
  w.Finish(at);
  return w.out;
}

}  // namespace

// The stored value includes the two NUL bytes, so it has the same form as a value read from disk
// and can be written as it is.
Descriptor Descriptor::Text(std::u16string name, std::u16string_view value) {
  return Descriptor{std::move(name), DiskType::String, TextWithNul(value)};
}

std::unique_ptr<AsfHeader> AsfHeader::Read(Stream& file, int32_t& result) {
  // Set up front so that each early return reports a bad file; Parse sets kOk as its last step.
  result = kBadFile;
  int64_t fileSize = file.Size();
  uint8_t head[kHeaderHead];
  if (fileSize < int64_t(kHeaderHead) || !file.SetPosition(0) || !file.ReadBuffer(head, sizeof head)) return nullptr;
  if (Guid::FromBytes(head) != guids::kHeader) return nullptr;
  uint64_t size = bytes::GetLE64(head + 16);
  // Checked while still unsigned 64-bit and before the allocation, so a damaged size can neither
  // wrap nor ask for excessive memory.
  if (size < kHeaderHead || size > uint64_t(fileSize) || size > uint64_t(kMaxHeaderSize)) return nullptr;
  // The header and the GUID of the Data Object that must follow it.
  if (uint64_t(fileSize) - size < 16) return nullptr;
  // Includes the 16 bytes after the header so Parse can check the next GUID. A 100-byte header
  // therefore needs a file of at least 116 bytes.
  std::vector<uint8_t> data(size + 16);
  if (!file.SetPosition(0) || !file.ReadBuffer(data.data(), data.size())) return nullptr;
  return Parse(data.data(), data.size(), fileSize, result);
}

// Repeats the size checks made in Read, since it relies only on its own arguments. The buffer must
// reach at least 16 bytes past the header.
std::unique_ptr<AsfHeader> AsfHeader::Parse(const uint8_t* data, size_t size, int64_t fileSize, int32_t& result) {
  result = kBadFile;
  if (size < kHeaderHead || Guid::FromBytes(data) != guids::kHeader) return nullptr;
  uint64_t headerSize = bytes::GetLE64(data + 16);
  if (headerSize < kHeaderHead || headerSize > size || headerSize > uint64_t(kMaxHeaderSize) ||
      int64_t(headerSize) > fileSize)
    return nullptr;
  std::unique_ptr<AsfHeader> h(new AsfHeader);
  h->originalSize_ = int64_t(headerSize);
  h->fileSize_ = fileSize;
  h->reserved_ = {data[28], data[29]};
  uint32_t count = bytes::GetLE32(data + 24);
  size_t pos = kHeaderHead;
  for (uint32_t i = 0; i < count; ++i) {
    // pos never exceeds headerSize, so the subtraction cannot wrap. Since a child takes at least
    // 24 bytes, a false count runs out of data and fails instead of looping for long.
    if (headerSize - pos < kObjectHead) return nullptr;
    uint64_t childSize = bytes::GetLE64(data + pos + 16);
    if (childSize < kObjectHead || childSize > headerSize - pos) return nullptr;
    Object child{Guid::FromBytes(data + pos), std::vector<uint8_t>(data + pos, data + pos + childSize)};
    // Must run before push_back: ParseChild takes children_.size() as the index this child is
    // about to get.
    if (!h->ParseChild(child)) return nullptr;
    h->children_.push_back(std::move(child));
    pos += childSize;
  }
  // Bytes between the last counted child and the end of the header. They are kept so Serialize can
  // put them back.
  h->tail_.assign(data + pos, data + headerSize);
  if (size - headerSize < 16 || Guid::FromBytes(data + headerSize) != guids::kData) return nullptr;
  // Taken after all children are parsed. These copies are what later edits are compared with.
  h->readContentDescription_ = h->contentDescription;
  h->readExtendedContent_ = h->extendedContent;
  h->readMetadata_ = h->metadata;
  h->readMetadataLibrary_ = h->metadataLibrary;
  h->readLanguages_ = h->languages;
  result = kOk;
  return h;
}

// For objects with an editable form the first one wins, and later duplicates survive just as raw
// bytes in children_. Streams, codecs and bitrates add up across objects instead. Unknown GUIDs
// are accepted and kept raw. Returning false makes Parse reject the whole header.
bool AsfHeader::ParseChild(const Object& object) {
  const uint8_t* p = object.bytes.data();
  size_t size = object.bytes.size();
  Cursor c(p + kObjectHead, size - kObjectHead);
  const Guid& g = object.guid;
  size_t index = children_.size();
  if (g == guids::kFileProperties) {
    if (properties_) return true;
    FileProperties fp;
    uint32_t minPacket, maxPacket;
    // The 16 skipped bytes are the file ID, which puts fileSize at offset 24 + 16 = 40, where
    // Serialize later patches it. The packet sizes are read just to reach maxBitrate.
    if (!c.Skip(16) || !c.U64(fp.fileSize) || !c.U64(fp.creationDate) || !c.U64(fp.packets) ||
        !c.U64(fp.playDuration) || !c.U64(fp.sendDuration) || !c.U64(fp.preroll) || !c.U32(fp.flags) ||
        !c.U32(minPacket) || !c.U32(maxPacket) || !c.U32(fp.maxBitrate))
      return false;
    properties_ = fp;
    propertiesIndex_ = int(index);
  } else if (g == guids::kStreamProperties) {
    StreamInfo s;
    uint32_t typeLength, correctionLength;
    uint16_t flags;
    // The last two skips store nothing but confirm that both variable parts fit inside the object.
    if (!c.GuidAt(s.type) || !c.Skip(16 + 8) || !c.U32(typeLength) || !c.U32(correctionLength) || !c.U16(flags) ||
        !c.Skip(4) || !c.Skip(typeLength) || !c.Skip(correctionLength))
      return false;
    // The low seven bits hold the stream number: flags of 0x8002 give stream 2.
    s.number = flags & 0x7F;
    streams_.push_back(s);
  } else if (g == guids::kStreamBitrateProperties) {
    uint16_t count;
    if (!c.U16(count)) return false;
    uint64_t sum = 0;
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t flags;
      uint32_t average;
      if (!c.U16(flags) || !c.U32(average)) return false;
      // Up to 65,535 values of 32 bits stay below 2^48, so the 64-bit sum cannot overflow.
      sum += average;
    }
    // An object with no entries still sets the sum to 0, which stays distinct from having no such
    // object.
    bitrateSum_ = bitrateSum_.value_or(0) + sum;
  } else if (g == guids::kContentDescription) {
    uint16_t lengths[5];
    // All five lengths precede the five texts, hence two loops.
    for (uint16_t& l : lengths)
      if (!c.U16(l)) return false;
    ContentDescription cd;
    std::u16string* fields[5] = {&cd.title, &cd.author, &cd.copyright, &cd.description, &cd.rating};
    for (int i = 0; i < 5; ++i)
      if (!c.Text(lengths[i], *fields[i])) return false;
    if (!contentDescription) {
      contentDescription = std::move(cd);
      contentDescriptionIndex_ = int(index);
    }
  } else if (g == guids::kExtendedContentDescription) {
    uint16_t count;
    if (!c.U16(count)) return false;
    std::vector<Descriptor> list;
    for (uint16_t i = 0; i < count; ++i) {
      Descriptor d;
      uint16_t nameLength, type, valueLength;
      if (!c.U16(nameLength) || !c.Text(nameLength, d.name) || !c.U16(type) || !c.U16(valueLength) ||
          !c.Bytes(valueLength, d.value))
        return false;
      d.type = DiskType(type);
      list.push_back(std::move(d));
    }
    if (!extendedContent) {
      extendedContent = std::move(list);
      extendedContentIndex_ = int(index);
    }
  } else if (g == guids::kCodecList) {
    uint32_t count;
    if (!c.Skip(16) || !c.U32(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      CodecEntry e;
      uint16_t nameChars, descriptionChars, infoLength;
      // The name and description lengths count UTF-16 characters, so they are doubled, while
      // infoLength is already in bytes. Widening to size_t first keeps 65,535 * 2 from being cut
      // to 16 bits.
      if (!c.U16(e.type) || !c.U16(nameChars) || !c.Text(size_t(nameChars) * 2, e.name) || !c.U16(descriptionChars) ||
          !c.Text(size_t(descriptionChars) * 2, e.description) || !c.U16(infoLength) || !c.Bytes(infoLength, e.info))
        return false;
      codecs_.push_back(std::move(e));
    }
  } else if (g == guids::kHeaderExtension) {
    if (extensionIndex_ >= 0) return true;
    if (size < kExtensionHead) return false;
    uint32_t dataSize = bytes::GetLE32(p + 42);
    // The subtraction relies on the size check above. The data may be shorter than the object but
    // not longer.
    if (dataSize > size - kExtensionHead) return false;
    // Saves the fields between the object head and the data size, so a rebuilt extension repeats
    // them.
    std::memcpy(extensionHead_.data(), p + kObjectHead, extensionHead_.size());
    extensionIndex_ = int(index);
    if (!ParseExtension(p + kExtensionHead, dataSize)) return false;
  } else if (g == guids::kContentEncryption || g == guids::kExtendedContentEncryption || g == guids::kDigitalSignature) {
    protected_ = true;
  }
  return true;
}

// There is no child count here; objects follow each other until the data is used up. A remainder
// too short for an object head is an error. Indexes recorded here refer to extension_, not
// children_.
bool AsfHeader::ParseExtension(const uint8_t* p, size_t size) {
  size_t pos = 0;
  while (pos < size) {
    if (size - pos < kObjectHead) return false;
    uint64_t childSize = bytes::GetLE64(p + pos + 16);
    if (childSize < kObjectHead || childSize > size - pos) return false;
    Object child{Guid::FromBytes(p + pos), std::vector<uint8_t>(p + pos, p + pos + childSize)};
    const Guid& g = child.guid;
    size_t index = extension_.size();
    if (g == guids::kMetadata || g == guids::kMetadataLibrary) {
      bool library = g == guids::kMetadataLibrary;
      std::vector<MetadataRecord> records;
      if (!ParseRecords(child.bytes.data(), child.bytes.size(), library, records)) return false;
      auto& target = library ? metadataLibrary : metadata;
      int& targetIndex = library ? libraryIndex_ : metadataIndex_;
      // A later duplicate is still parsed and can fail the header, but its records are dropped and
      // its raw bytes stay in extension_.
      if (!target) {
        target = std::move(records);
        targetIndex = int(index);
      }
    } else if (g == guids::kLanguageList) {
      Cursor c(child.bytes.data() + kObjectHead, child.bytes.size() - kObjectHead);
      uint16_t count;
      if (!c.U16(count)) return false;
      std::vector<std::u16string> list;
      for (uint16_t i = 0; i < count; ++i) {
        uint8_t length;
        std::u16string id;
        if (!c.U8(length) || !c.Text(length, id)) return false;
        list.push_back(std::move(id));
      }
      if (!languages) {
        languages = std::move(list);
        languageIndex_ = int(index);
      }
    } else if (g == guids::kAdvancedContentEncryption) {
      protected_ = true;
    }
    extension_.push_back(std::move(child));
    pos += childSize;
  }
  return true;
}

// Compares values rather than tracking edits, so a change that is later undone counts as no
// change.
bool AsfHeader::ExtensionChanged() const {
  return metadata != readMetadata_ || metadataLibrary != readMetadataLibrary_ || languages != readLanguages_;
}

// A null original means the file had no header extension and a new one is built. Otherwise an
// unchanged extension is returned byte for byte.
std::vector<uint8_t> AsfHeader::SerializeExtension(const std::vector<uint8_t>* original) const {
  if (original && !ExtensionChanged()) return *original;
  auto records = [](const Guid& guid, const std::vector<MetadataRecord>& list) { return SerializeRecords(guid, list); };
  auto languageList = [this]() {
    Writer w;
    size_t at = w.Begin(guids::kLanguageList);
    w.U16(uint16_t(languages->size()));
    for (const std::u16string& id : *languages) {
      std::vector<uint8_t> bytes = TextWithNul(id);
      w.U8(uint8_t(bytes.size()));
      w.Raw(bytes);
    }
    w.Finish(at);
    return w.out;
  };
  Writer body;
  bool wroteMetadata = false, wroteLibrary = false, wroteLanguages = false;
  for (size_t i = 0; i < extension_.size(); ++i) {
    int index = int(i);
    if (index == metadataIndex_) {
      wroteMetadata = true;
      // An absent or empty list drops the object. If just the languages were edited, this one is
      // still copied from its raw bytes.
      if (metadata && !metadata->empty()) body.Raw(metadata == readMetadata_ ? extension_[i].bytes : records(guids::kMetadata, *metadata));
    } else if (index == libraryIndex_) {
      wroteLibrary = true;
      if (metadataLibrary && !metadataLibrary->empty())
        body.Raw(metadataLibrary == readMetadataLibrary_ ? extension_[i].bytes
                                                         : records(guids::kMetadataLibrary, *metadataLibrary));
    } else if (index == languageIndex_) {
      wroteLanguages = true;
      if (languages && !languages->empty()) body.Raw(languages == readLanguages_ ? extension_[i].bytes : languageList());
    } else {
      body.Raw(extension_[i].bytes);
    }
  }
  // Objects the file did not have go after the existing ones. The flags stop an object handled in
  // the loop from being written twice.
  if (!wroteLanguages && languages && !languages->empty()) body.Raw(languageList());
  if (!wroteMetadata && metadata && !metadata->empty()) body.Raw(records(guids::kMetadata, *metadata));
  if (!wroteLibrary && metadataLibrary && !metadataLibrary->empty())
    body.Raw(records(guids::kMetadataLibrary, *metadataLibrary));

  Writer w;
  size_t at = w.Begin(guids::kHeaderExtension);
  if (original) {
    // Reuses the stored fields when there are any; a new extension gets fixed values in the same
    // places.
    w.out.insert(w.out.end(), extensionHead_.begin(), extensionHead_.end());
  } else {
    w.GuidOf(kExtensionReserved);
    w.U16(6);
  }
  w.U32(uint32_t(body.out.size()));
  w.Raw(body.out);
  w.Finish(at);
  return w.out;
}

// Checks lengths against the width of the field that will hold them, because Serialize has no way
// to report failure.
bool AsfHeader::CanSerialize() const {
  constexpr size_t kMaxChars = 32767, kMaxCount = 65535;
  if (contentDescription) {
    const ContentDescription& cd = *contentDescription;
    // One character is left for the NUL: 32,766 + 1 characters take 65,534 bytes and fit a u16. At
    // 32,767 the size would be 65,536 and be stored as 0.
    for (const std::u16string* s : {&cd.title, &cd.author, &cd.copyright, &cd.description, &cd.rating})
      if (s->size() > kMaxChars - 1) return false;
  }
  if (extendedContent) {
    if (extendedContent->size() > kMaxCount) return false;
    // Names are counted in characters and gain a NUL, but values are already bytes and may fill
    // the u16.
    for (const Descriptor& d : *extendedContent)
      if (d.name.size() > kMaxChars - 1 || d.value.size() > 65535) return false;
  }
  for (const auto* list : {&metadata, &metadataLibrary}) {
    if (!*list) continue;
    if ((*list)->size() > kMaxCount) return false;
    for (const MetadataRecord& r : **list)
      if (r.name.size() > kMaxChars - 1 || r.value.size() > 0xFFFFFFFFu) return false;
  }
  if (languages) {
    if (languages->size() > kMaxCount) return false;
    // The length field is one byte: 126 characters plus the NUL take 254 bytes, while 127 would
    // take 256 and be stored as 0.
    for (const std::u16string& id : *languages)
      if (id.size() > 126) return false;
  }
  return true;
}

// restSize is the number of bytes that will follow this header in the file; it is used for the
// file size field. Nothing in the object changes, so the comparison copies still describe what was
// read.
std::vector<uint8_t> AsfHeader::Serialize(int64_t restSize) const {
  auto contentObject = [this]() {
    const ContentDescription& cd = *contentDescription;
    const std::u16string* fields[5] = {&cd.title, &cd.author, &cd.copyright, &cd.description, &cd.rating};
    Writer w;
    size_t at = w.Begin(guids::kContentDescription);
    std::vector<uint8_t> texts[5];
    for (int i = 0; i < 5; ++i) {
      // An empty field gets length 0 and no NUL, unlike descriptor names, which carry the
      // terminator even when empty.
      if (!fields[i]->empty()) texts[i] = TextWithNul(*fields[i]);
      w.U16(uint16_t(texts[i].size()));
    }
    for (const auto& t : texts) w.Raw(t);
    w.Finish(at);
    return w.out;
  };
  auto extendedObject = [this]() {
    Writer w;
    size_t at = w.Begin(guids::kExtendedContentDescription);
    w.U16(uint16_t(extendedContent->size()));
    for (const Descriptor& d : *extendedContent) {
      std::vector<uint8_t> name = TextWithNul(d.name);
      w.U16(uint16_t(name.size()));
      w.Raw(name);
      w.U16(uint16_t(d.type));
      w.U16(uint16_t(d.value.size()));
      w.Raw(d.value);
    }
    w.Finish(at);
    return w.out;
  };
  // Emptied metadata counts as removed, so its object is left out instead of being written with no
  // content.
  bool wantContent = contentDescription && !contentDescription->Empty();
  bool wantExtended = extendedContent && !extendedContent->empty();
  bool wantExtension = (metadata && !metadata->empty()) || (metadataLibrary && !metadataLibrary->empty()) ||
                       (languages && !languages->empty());

  Writer w;
  size_t at = w.Begin(guids::kHeader);
  // Placeholder for the child count, which is known after the last emit.
  w.U32(0);
  w.U8(reserved_[0]);
  w.U8(reserved_[1]);
  uint32_t count = 0;
  size_t propertiesAt = 0;
  bool havePropertiesAt = false;
  auto emit = [&](const std::vector<uint8_t>& object) {
    w.Raw(object);
    ++count;
  };
  // Handles just those objects the file did not have; the others are replaced in their old
  // position by the loop.
  auto emitNewObjects = [&]() {
    if (wantContent && contentDescriptionIndex_ < 0) emit(contentObject());
    if (wantExtended && extendedContentIndex_ < 0) emit(extendedObject());
  };
  for (size_t i = 0; i < children_.size(); ++i) {
    int index = int(i);
    const std::vector<uint8_t>& bytes = children_[i].bytes;
    if (index == propertiesIndex_) {
      propertiesAt = w.out.size();
      havePropertiesAt = true;
      emit(bytes);
      // New objects go right after the file properties. Without file properties they go after the
      // last child instead.
      emitNewObjects();
    } else if (index == contentDescriptionIndex_) {
      if (wantContent) emit(contentDescription == readContentDescription_ ? bytes : contentObject());
    } else if (index == extendedContentIndex_) {
      if (wantExtended) emit(extendedContent == readExtendedContent_ ? bytes : extendedObject());
    } else if (index == extensionIndex_) {
      // An existing extension is written even when its lists are now empty; wantExtension matters
      // just for creating one.
      emit(SerializeExtension(&bytes));
    } else {
      emit(bytes);
    }
  }
  if (propertiesIndex_ < 0) emitNewObjects();
  if (wantExtension && extensionIndex_ < 0) emit(SerializeExtension(nullptr));
  // Must come before Finish so that the header size covers these bytes. They are not a child and
  // do not raise the count.
  w.Raw(tail_);
  w.Finish(at);
  bytes::PutLE32(w.out.data() + at + 24, count);
  // Done last because the header's final length is part of the value: 5,000 header bytes and a
  // restSize of 1,000,000 store 1,005,000. The eight bytes at offset 40 exist because ParseChild
  // rejects a file properties object too short to hold them.
  if (havePropertiesAt) bytes::PutLE64(w.out.data() + propertiesAt + 40, uint64_t(w.out.size()) + uint64_t(restSize));
  return w.out;
}

}  // namespace vocamo::asf
