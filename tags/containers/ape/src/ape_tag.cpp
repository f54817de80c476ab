/*
 * Reads an APEv1 or APEv2 tag from the end of a stream into a list of frames and writes that list
 * back as one APEv2 block. Loading finds the footer, takes the start of the items from its size
 * field and turns text and binary items into frames, after clearing the earlier ones. Both saves
 * go through PlanSave, which checks the old tag and builds the new end of the file in memory;
 * SaveToStream writes it in place, while SaveToFile writes in place or hands a shorter end to
 * RewriteTail. Edits to frames stay in memory until a save.
 */
#include "vocamo/ape_tag.h"

#include <cstring>
#include <optional>
#include <system_error>

#include "vocamo/bytes.h"
#include "vocamo/frame_list.h"
#include "vocamo/rewrite.h"
#include "vocamo/tag_toolkit.h"
#include "vocamo/text.h"

namespace vocamo::ape {

TAPEv2TagDefaults APEv2TagDefaults;

namespace {

const char kPreamble[8] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
const char kID3v1Marker[3] = {'T', 'A', 'G'};
// Length of the footer and of the header alike: the 8-byte preamble and 24 bytes after it.
constexpr size_t kFooterSize = 32;
constexpr int64_t kID3v1Size = 128;
// Set in both records that a save writes. In an old footer it tells PlanSave to step back over one
// more record.
constexpr uint32_t kFlagHasHeader = 0x80000000u;
constexpr uint32_t kFlagIsHeader = 0x20000000u;

// The text rule: UTF-8, or ISO-8859-1 when that is not valid UTF-8 or decodes to nothing.
std::u16string DecodeText(std::span<const uint8_t> v) {
  std::string_view s(reinterpret_cast<const char*>(v.data()), v.size());
  // The choice covers the whole value: a lone 0xE9 makes every byte ISO-8859-1, so a valid pair C3
  // A9 elsewhere in the same value then reads as two characters.
  if (text::IsValidUtf8(s)) {
    std::u16string t = text::FromUtf8(s);
    if (!t.empty()) return t;
  }
  return text::FromLatin1(v);
}

std::vector<uint8_t> Utf8Bytes(std::u16string_view t) {
  std::string s = text::ToUtf8(t);
  return std::vector<uint8_t>(s.begin(), s.end());
}

struct Footer {
  uint32_t version, size, count, flags;
};

// Expects p just behind the preamble and reads 16 of the 24 bytes there; the last 8 play no part
// in loading or saving.
Footer ParseFooter(const uint8_t* p) {
  return {bytes::GetLE32(p), bytes::GetLE32(p + 4), bytes::GetLE32(p + 8), bytes::GetLE32(p + 12)};
}

// Legal APEv2 keys: 2 to 255 characters of ASCII 0x20..0x7E, none of the reserved words.
bool IsLegalKey(const std::string& key) {
  // The length is counted in bytes of the UTF-8 key. A non-ASCII letter fails the range check
  // below in any case, as its bytes lie above 0x7E.
  if (key.size() < 2 || key.size() > 255) return false;
  for (unsigned char c : key)
    if (c < 0x20 || c > 0x7E) return false;
  // Folded first, so that "id3" or "Tag" is refused as well.
  std::u16string folded = text::AsciiUpper(text::FromLatin1(key));
  return folded != u"ID3" && folded != u"TAG" && folded != u"OGGS" && folded != u"MP+";
}

// Requires at <= v.size(), or the unsigned subtraction below would wrap; SplitCoverArt passes
// smaller offsets only.
TAPEv2PictureFormat SignatureAt(std::span<const uint8_t> v, size_t at) {
  auto starts = [&](std::initializer_list<uint8_t> sig) {
    if (v.size() - at < sig.size()) return false;
    return std::equal(sig.begin(), sig.end(), v.begin() + at);
  };
  if (starts({0xFF, 0xD8})) return pfJPEG;
  if (starts({0x89, 0x50, 0x4E, 0x47})) return pfPNG;
  if (starts({0x47, 0x49, 0x46, 0x38})) return pfGIF;
  if (starts({0x42, 0x4D})) return pfBMP;
  return pfUnknown;
}

// Offsets into the frame's value. pictureStart is greater than descriptionEnd, because no
// signature begins with a 0 byte.
struct CoverArtSplit {
  size_t descriptionEnd;  // the 0 byte
  size_t pictureStart;
  TAPEv2PictureFormat format;
};

// The description ends at the first 0 byte; the picture begins at the first signature from there.
std::optional<CoverArtSplit> SplitCoverArt(std::span<const uint8_t> v) {
  if (v.empty()) return std::nullopt;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(v.data(), 0, v.size()));
  if (!nul) return std::nullopt;
  size_t end = size_t(nul - v.data());
  // Bytes between the 0 and the signature are stepped over. For 'a' 'b' 00 FF D8 the 0 is at 2 and
  // the match at 3, giving {2, 3, pfJPEG}. A value with a 0 byte but no known signature counts as
  // no cover art.
  for (size_t at = end; at < v.size(); ++at) {
    TAPEv2PictureFormat f = SignatureAt(v, at);
    if (f != pfUnknown) return CoverArtSplit{end, at, f};
  }
  return std::nullopt;
}

// Puts a stream's position back on every way out.
struct PositionKeeper {
  Stream& stream;
  int64_t position;
  ~PositionKeeper() { stream.SetPosition(position); }
};

// Where an existing tag begins, once every bound has been checked; the tag before the ID3v1 tag.
struct OldTag {
  bool found = false;
  int64_t start = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
TAPEv2Frame::TAPEv2Frame(TAPEv2Tag* parent) : TagFrame(parent) {}

// A binary value is not decoded but described by its size. The frame is marked as parsed even when
// the value is binary or empty.
std::u16string TAPEv2Frame::GetAsText() {
  AlreadyParsed = true;
  if (Format == ffBinary) return u"BINARY " + toolkit::FormatByteSize(int64_t(Bytes().size()));
  if (Bytes().empty()) return {};
  return text::TrimRight(DecodeText(Bytes()));
}

// Skips the UTF-8 test of DecodeText: the bytes C3 A9 come back as two characters here and as one
// from GetAsText.
std::u16string TAPEv2Frame::GetAsTextANSI() {
  AlreadyParsed = true;
  if (Format == ffBinary) return u"BINARY " + toolkit::FormatByteSize(int64_t(Bytes().size()));
  if (Bytes().empty()) return {};
  return text::TrimRight(text::FromLatin1(Bytes()));
}

// Also turns a binary frame into a text frame; the name stays as it is.
bool TAPEv2Frame::SetAsText(std::u16string_view value) {
  Bytes() = Utf8Bytes(value);
  Stream.SetPosition(0);
  Format = ffText;
  return true;
}

// {"Composer=Bach"} is stored as "Composer", CR LF, "Bach", CR LF. An empty list leaves an empty
// value, and RemoveEmptyFrames drops such a frame at the next save.
bool TAPEv2Frame::SetAsList(const std::vector<std::u16string>& list) {
  std::vector<uint8_t> v;
  for (const std::u16string& entry : list) {
    auto [name, value] = toolkit::SplitNameValue(entry);
    for (const std::u16string* part : {&name, &value}) {
      std::vector<uint8_t> bytes = Utf8Bytes(*part);
      v.insert(v.end(), bytes.begin(), bytes.end());
      v.insert(v.end(), {'\r', '\n'});
    }
  }
  Bytes() = std::move(v);
  Stream.SetPosition(0);
  Format = ffText;
  return true;
}

// Splits at CR LF and pairs the lines up again: "A", "1", "B" gives "A=1" and "B=". The list is
// cleared even when the frame is not text, and an empty value returns false.
bool TAPEv2Frame::GetAsList(std::vector<std::u16string>& list) {
  list.clear();
  if (Format != ffText) return false;
  AlreadyParsed = true;
  const std::vector<uint8_t>& v = Bytes();
  std::vector<std::vector<uint8_t>> lines(1);
  for (size_t i = 0; i < v.size(); ++i) {
    // A CR without an LF behind it is dropped; an LF without a CR before it stays part of the
    // line.
    if (v[i] != '\r') {
      lines.back().push_back(v[i]);
    } else if (i + 1 < v.size() && v[i + 1] == '\n') {
      lines.emplace_back();
      ++i;
    }
  }
  // The closing CR LF leaves one empty line too many. Just one is removed, so an empty last value
  // survives: "A" CR LF CR LF still gives "A=".
  if (lines.back().empty()) lines.pop_back();
  for (size_t i = 0; i < lines.size(); i += 2) {
    std::u16string name = text::TrimRight(DecodeText(lines[i]));
    std::u16string value = i + 1 < lines.size() ? text::TrimRight(DecodeText(lines[i + 1])) : std::u16string();
    list.push_back(name + u"=" + value);
  }
  return !list.empty();
}

// The front cover name is enough by itself, even if no picture can be found in the value, so
// GetCoverArtInfo can still return false for a frame counted here. Under another name the value
// must split into description and picture.
bool TAPEv2Frame::IsCoverArt() const {
  if (Format != ffBinary) return false;
  return text::EqualsIgnoringAsciiCase(Name, u"Cover Art (Front)") || SplitCoverArt(Bytes()).has_value();
}

// A null source leaves this frame unchanged and returns false, unlike TAPEv2Tag::Assign, which
// clears the tag and returns true.
bool TAPEv2Frame::Assign(const TAPEv2Frame* frame) {
  if (!frame) return false;
  Format = frame->Format;
  Bytes() = frame->Bytes();
  Stream.SetPosition(0);
  return true;
}

// ---------------------------------------------------------------------------------------------
TAPEv2Tag::TAPEv2Tag()
    : UpperCaseFieldNamesToWrite(APEv2TagDefaults.UpperCaseFieldNamesToWrite),
      PreserveFileDateTime(APEv2TagDefaults.PreserveFileDateTime) {
  // Saves reallocations for ordinary tags. Frame pointers do not depend on it, as the vector holds
  // unique_ptrs and the frames themselves do not move when it grows.
  Frames.reserve(256);
  Clear();
}

TAPEv2Tag::~TAPEv2Tag() { Clear(); }

int TAPEv2Tag::LoadFromFile(const std::filesystem::path& fileName) {
  try {
    Clear();
    Loaded = false;
    std::unique_ptr<FileStream> file = FileStream::Open(fileName, FileStream::Mode::Read);
    if (!file) return kResultCannotOpen;
    int result = LoadFromStream(*file);
    // Set after the load because LoadFromStream calls Clear, which would empty the name again.
    // After kResultDamaged the name stays empty, though frames read before the damage are kept.
    if (result == kResultOK || result == kResultVersion) FileName = fileName;
    return result;
  } catch (...) {
    return kResultFailure;
  }
}

int TAPEv2Tag::LoadFromStream(Stream& tagStream) {
  bool pendingDamage = false;
  try {
    Loaded = false;
    Clear();
    // Covers each return below, so the caller's stream position survives failed loads too.
    PositionKeeper keep{tagStream, tagStream.Position()};
    int64_t size = tagStream.Size();
    FFileSize = size;
    int64_t footerAt = size - int64_t(kFooterSize);
    // In a 1000-byte file the footer is expected at 968, or at 840 when "TAG" stands at 872.
    if (size >= kID3v1Size) {
      char marker[3];
      if (tagStream.SetPosition(size - kID3v1Size) && tagStream.ReadBuffer(marker, 3) &&
          std::memcmp(marker, kID3v1Marker, 3) == 0)
        footerAt -= kID3v1Size;
    }
    // The negative check catches streams too short for a footer, with or without an ID3v1 tag.
    char preamble[8];
    if (footerAt < 0 || !tagStream.SetPosition(footerAt) || !tagStream.ReadBuffer(preamble, 8) ||
        std::memcmp(preamble, kPreamble, 8) != 0)
      return kResultNoTag;
    uint8_t rest[24];
    if (tagStream.Read(rest, 24) < 24) return kResultShortFooter;
    Footer footer = ParseFooter(rest);
    Version = footer.version;
    Flags = footer.flags;
    Size = footer.size;
    if (Version != 2000 && Version != 1000) return kResultVersion;

    // The items lie between the tag's start and the footer, and nowhere else.
    int64_t footerEnd = footerAt + int64_t(kFooterSize);
    // The size counts the items and the footer but not a header. With the footer ending at 1000
    // and a size of 232, the items start at 768 and fill 200 bytes. A size below 32 would put
    // their start behind the footer.
    if (footer.size < kFooterSize || int64_t(footer.size) > footerEnd) return kResultDamaged;
    int64_t itemsStart = footerEnd - int64_t(footer.size);
    std::vector<uint8_t> items(size_t(footerAt - itemsStart));
    if (!tagStream.SetPosition(itemsStart) || !tagStream.ReadBuffer(items.data(), items.size())) return kResultFailure;
    size_t pos = 0;
    for (uint32_t i = 0; i < footer.count; ++i) {
      // pos never passes items.size(), because each step forward is checked first; the unsigned
      // differences in this loop rely on that.
      if (items.size() - pos < 8) return kResultDamaged;
      uint32_t valueSize = bytes::GetLE32(items.data() + pos);
      uint32_t itemFlags = bytes::GetLE32(items.data() + pos + 4);
      pos += 8;
      // Unknown flag bits do not stop the load. They matter if an exception follows, which is then
      // reported as kResultDamaged and not as kResultFailure.
      if (itemFlags & 0xFFFFFFF8u) pendingDamage = true;
      if (valueSize > footer.size) return kResultDamaged;
      const uint8_t* keyEnd = static_cast<const uint8_t*>(std::memchr(items.data() + pos, 0, items.size() - pos));
      if (!keyEnd) return kResultDamaged;
      size_t keyLength = size_t(keyEnd - (items.data() + pos));
      std::u16string key = DecodeText(std::span<const uint8_t>(items.data() + pos, keyLength));
      pos += keyLength + 1;
      // The exact bound, which can be tested only now that the length of the key is known.
      if (items.size() - pos < valueSize) return kResultDamaged;
      // Bits 1 and 2 hold the type: flags 0 are text and flags 2 give type 1, binary. Types 2 and
      // 3 get no frame, but their bytes are still stepped over to reach the next item.
      uint32_t type = (itemFlags >> 1) & 3;
      if (type == 0 || type == 1) {
        TAPEv2Frame* frame = AddFrame(key);
        frame->Bytes().assign(items.begin() + pos, items.begin() + pos + valueSize);
        frame->Format = type == 0 ? ffText : ffBinary;
      } else if (type == 3) {
        pendingDamage = true;
      }
      pos += valueSize;
      // Set per item: a tag with a count of 0 returns kResultOK with Loaded false, and damage in a
      // later item leaves it true.
      Loaded = true;
    }
    // APEv1 text is taken as ISO-8859-1 and stored again as UTF-8, so 0xE9 becomes C3 A9 and later
    // reads need not know the version. Binary values stay untouched.
    if (Version == 1000) {
      for (const auto& frame : Frames)
        if (frame->Format == ffText) frame->SetAsText(text::TrimRight(text::FromLatin1(frame->Bytes())));
    }
    return kResultOK;
  } catch (...) {
    return pendingDamage ? kResultDamaged : kResultFailure;
  }
}

// Does not write to the stream, but moves its position and removes empty frames from this object.
// writeAt and out may be used only after kResultOK.
int TAPEv2Tag::PlanSave(Stream& stream, int64_t& writeAt, std::vector<uint8_t>& out) {
  try {
    RemoveEmptyFrames();
    if (Frames.empty()) return kResultNothingToWrite;
    int64_t size = stream.Size();
    if (size < 0) return kResultFailure;
    // Keeps the old ID3v1 tag, as the new tag is written over its place; it is added again at the
    // end of out.
    std::vector<uint8_t> id3v1;
    int64_t footerAt = size - int64_t(kFooterSize);
    if (size >= kID3v1Size) {
      std::vector<uint8_t> last(kID3v1Size);
      if (!stream.SetPosition(size - kID3v1Size) || !stream.ReadBuffer(last.data(), last.size())) return kResultFailure;
      if (std::memcmp(last.data(), kID3v1Marker, 3) == 0) {
        id3v1 = std::move(last);
        footerAt -= kID3v1Size;
      }
    }
    // Every bound of an old tag is checked before anything is written: a damaged footer must not
    // point the new tag into the audio.
    writeAt = id3v1.empty() ? size : size - kID3v1Size;
    // Without a preamble here the file counts as untagged, and the new tag goes in at the end or
    // where the ID3v1 tag began.
    char preamble[8];
    if (footerAt >= 0 && stream.SetPosition(footerAt) && stream.ReadBuffer(preamble, 8) &&
        std::memcmp(preamble, kPreamble, 8) == 0) {
      uint8_t rest[24];
      if (stream.Read(rest, 24) < 24) return kResultShortFooter;
      Footer footer = ParseFooter(rest);
      if (footer.version != 2000 && footer.version != 1000) return kResultVersion;
      int64_t footerEnd = footerAt + int64_t(kFooterSize);
      if (footer.size < kFooterSize || int64_t(footer.size) > footerEnd) return kResultShortFooter;
      writeAt = footerEnd - int64_t(footer.size);
      // The size leaves out the header, so the start moves back 32 more: from 768 to 736 in a
      // 1000-byte file with a size of 232. The preamble is checked there because a wrong flag
      // would otherwise cost 32 bytes in front of the tag.
      if (footer.flags & kFlagHasHeader) {
        writeAt -= int64_t(kFooterSize);
        char headerPreamble[8];
        if (writeAt < 0 || !stream.SetPosition(writeAt) || !stream.ReadBuffer(headerPreamble, 8) ||
            std::memcmp(headerPreamble, kPreamble, 8) != 0)
          return kResultShortFooter;
      }
    }

    // The whole new end of the file, written with one write.
    std::vector<uint8_t> body;
    // Counts the items really written, which can be fewer than Frames holds.
    uint32_t count = 0;
    for (const auto& frame : Frames) {
      std::u16string name = UpperCaseFieldNamesToWrite ? text::AsciiUpper(frame->Name) : frame->Name;
      std::string key = text::ToUtf8(name);
      // Items under keys that strict readers refuse stay out of the file (the object keeps them).
      if (!IsLegalKey(key)) continue;
      uint8_t head[8];
      bytes::PutLE32(head, uint32_t(frame->Bytes().size()));
      // The value 2 is type 1 shifted up by one bit, as LoadFromStream reads it. A frame still at
      // ffUnknown is therefore written as binary.
      bytes::PutLE32(head + 4, frame->Format == ffText ? 0u : 2u);
      body.insert(body.end(), head, head + 8);
      body.insert(body.end(), key.begin(), key.end());
      body.push_back(0);
      body.insert(body.end(), frame->Bytes().begin(), frame->Bytes().end());
      ++count;
    }
    // This limit also covers the 32-bit value sizes stored above, since no single value is larger
    // than the body.
    if (body.size() + kFooterSize > UINT32_MAX) return kResultFailure;
    uint32_t tagSize = uint32_t(body.size() + kFooterSize);
    // Header and footer differ in their flags alone. One item "Title" with value "x" takes 8 + 5 +
    // 1 + 1 = 15 bytes, so both records give the size 47 while the whole tag takes 79.
    auto record = [&](uint32_t flags) {
      std::vector<uint8_t> r(kFooterSize, 0);
      std::memcpy(r.data(), kPreamble, 8);
      bytes::PutLE32(r.data() + 8, 2000);
      bytes::PutLE32(r.data() + 12, tagSize);
      bytes::PutLE32(r.data() + 16, count);
      bytes::PutLE32(r.data() + 20, flags);
      return r;
    };
    out = record(kFlagHasHeader | kFlagIsHeader);
    out.insert(out.end(), body.begin(), body.end());
    std::vector<uint8_t> footer = record(kFlagHasHeader);
    out.insert(out.end(), footer.begin(), footer.end());
    out.insert(out.end(), id3v1.begin(), id3v1.end());
    return kResultOK;
  } catch (...) {
    return kResultFailure;
  }
}

int TAPEv2Tag::SaveToStream(Stream& stream) {
  try {
    int64_t writeAt = 0;
    std::vector<uint8_t> out;
    int result = PlanSave(stream, writeAt, out);
    if (result != kResultOK) return result;
    if (!stream.SetPosition(writeAt) || !stream.WriteBuffer(out)) return kResultFailure;
    // A write that reached or passed the old end needs no resize. With 79 bytes written at 736 in
    // a 1000-byte stream, the new end is 815 and the 185 old bytes behind it are cut off.
    if (stream.Size() != writeAt + int64_t(out.size()) && !stream.SetSize(writeAt + int64_t(out.size())))
      return kResultFailure;
    return kResultOK;
  } catch (...) {
    return kResultFailure;
  }
}

int TAPEv2Tag::SaveToFile(const std::filesystem::path& fileName) {
  std::optional<ModificationTime> time;
  int result = kResultFailure;
  try {
    // Read before the file is opened for writing, while it still has its old time.
    if (PreserveFileDateTime) time = ModificationTime::Read(fileName);
    RemoveEmptyFrames();
    // Tested before the file is opened: Mode::Create would otherwise leave a new file behind for a
    // tag with nothing to write. PlanSave's own test would come too late for that.
    if (Frames.empty()) return kResultNothingToWrite;
    std::error_code ec;
    bool exists = std::filesystem::exists(fileName, ec);
    std::unique_ptr<FileStream> file =
        FileStream::Open(fileName, exists ? FileStream::Mode::ReadWrite : FileStream::Mode::Create);
    if (file) {
      int64_t writeAt = 0;
      std::vector<uint8_t> out;
      result = PlanSave(*file, writeAt, out);
      if (result == kResultOK) {
        // With an old end of 1000 and writeAt at 736, 300 new bytes end at 1036 and go in place;
        // 79 end at 815 and take the other branch, without a call to Reserve.
        const int64_t newEnd = writeAt + int64_t(out.size());
        // The new end reaches at least as far as the old one: one write, no cut. A write that
        // grows the file starts over the old tag, so the space behind the end is secured first;
        // a disk that runs full half-way would leave neither the old tag nor the new one.
        if (newEnd >= file->Size() && file->Reserve(newEnd)) {
          if (!file->SetPosition(writeAt) || !file->WriteBuffer(out)) result = kResultFailure;
        } else {
          // A shorter tag needs the file cut behind it; a cut after the write could fail and leave
          // the old tag's remains at the end. That file, and a longer one whose space could not
          // be secured, is built beside the old one.
          file.reset();
          // The handle on fileName is closed by now, and out already holds everything from writeAt
          // on, the ID3v1 tag included.
          result = RewriteTail(fileName, writeAt, out);
        }
      }
      file.reset();
    }
  } catch (...) {
    result = kResultFailure;
  }
  // Comes after the file is closed, and runs after failed saves too, as an attempt may have
  // changed the time.
  if (time) time->Restore(fileName);
  return result;
}

// Builds the new file from the first keep bytes of the old one and the tail. Every failure before
// Commit returns without calling it.
int TAPEv2Tag::RewriteTail(const std::filesystem::path& fileName, int64_t keep, const std::vector<uint8_t>& tail) {
  FileRewrite::Error error;
  FileRewrite::Options options;
  options.keepModificationTime = PreserveFileDateTime;
  std::unique_ptr<FileRewrite> rewrite = FileRewrite::Begin(fileName, FileRewrite::DotTmpPattern(), options, error);
  if (!rewrite || !rewrite->Original()) return kResultFailure;
  // keep is 0 when the old tag began at the start of the file; there is then nothing to copy. A
  // short copy counts as failure, as it would lose audio.
  if (keep > 0 && (!rewrite->Original()->SetPosition(0) || rewrite->Output().CopyFrom(*rewrite->Original(), keep) != keep))
    return kResultFailure;
  if (!rewrite->Output().WriteBuffer(tail)) return kResultFailure;
  return rewrite->Commit() == FileRewrite::Error::None ? kResultOK : kResultFailure;
}

// The new frame goes to the end of Frames; AddTextFrame and AddBinaryFrame rely on that when they
// return Count() - 1.
TAPEv2Frame* TAPEv2Tag::AddFrame(std::u16string_view name) { return toolkit::Append(Frames, this, name); }

bool TAPEv2Tag::DeleteFrame(int frameIndex) { return toolkit::Delete(Frames, frameIndex); }

void TAPEv2Tag::DeleteAllFrames() { toolkit::DeleteAll(Frames); }

bool TAPEv2Tag::DeleteFrameByName(std::u16string_view name) { return DeleteFrame(FindFolded(name)); }

void TAPEv2Tag::DeleteAllCoverArts() { toolkit::DeleteAllCoverArts(Frames); }

// UpperCaseFieldNamesToWrite and PreserveFileDateTime are left alone, so a caller's settings
// survive the Clear inside each load.
void TAPEv2Tag::Clear() {
  DeleteAllFrames();
  FileName.clear();
  Loaded = false;
  Version = Flags = Size = 0;
  FFileSize = 0;
}

int TAPEv2Tag::CoverArtCount() const { return toolkit::CoverArtCount(Frames); }

int TAPEv2Tag::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const { return toolkit::IndexOfCoverArt(Frames, coverArtIndex); }

int TAPEv2Tag::FrameExists(std::u16string_view name) const {
  for (size_t i = 0; i < Frames.size(); ++i)
    if (Frames[i]->Name == name) return int(i);
  return -1;
}

int TAPEv2Tag::FindFolded(std::u16string_view name) const { return toolkit::FindByName(Frames, name); }

int TAPEv2Tag::FrameTypeCount(std::u16string_view name) const {
  int n = 0;
  for (const auto& frame : Frames) n += text::EqualsIgnoringAsciiCase(frame->Name, name);
  return n;
}

// The 9 is the 8-byte item head and the 0 byte after the key: "Title" with "x" gives 5 + 1 + 9 =
// 15. Frames that PlanSave would leave out, empty or with a refused key, are counted too.
int TAPEv2Tag::CalculateTotalFramesSize() const {
  int64_t total = 0;
  for (const auto& frame : Frames) total += int64_t(text::ToUtf8(frame->Name).size() + frame->Bytes().size()) + 9;
  return int(std::min<int64_t>(total, INT32_MAX));
}

// Matches the footer's size field, 47 for that one item; the header of a saved tag is another 32
// bytes.
int TAPEv2Tag::CalculateTagSize() const { return CalculateTotalFramesSize() + int(kFooterSize); }

int TAPEv2Tag::AddTextFrame(std::u16string_view name, std::u16string_view value) {
  AddFrame(name)->SetAsText(value);
  return Count() - 1;
}

// A positive dataSize takes that many bytes from the current position; zero or less takes the
// whole stream from its start. The caller's position is put back afterwards.
int TAPEv2Tag::AddBinaryFrame(std::u16string_view name, Stream& binaryStream, int64_t dataSize) {
  TAPEv2Frame* frame = AddFrame(name);
  int64_t position = binaryStream.Position();
  int64_t from = dataSize > 0 ? position : 0;
  int64_t count = dataSize > 0 ? dataSize : binaryStream.Size();
  int64_t available = binaryStream.Size() - from;
  // Limits the request to what is there: 50 bytes asked for at position 90 of 100 become 10. A
  // position behind the end gives a negative number, which becomes 0.
  count = std::max<int64_t>(0, std::min(count, available));
  std::vector<uint8_t>& v = frame->Bytes();
  v.resize(size_t(count));
  if (binaryStream.SetPosition(from)) v.resize(binaryStream.Read(v.data(), v.size()));
  binaryStream.SetPosition(position);
  frame->Format = ffBinary;
  return Count() - 1;
}

// Reuses a frame whose name differs in ASCII case and keeps its spelling: setting "title" changes
// the value of "Title".
void TAPEv2Tag::SetTextFrameText(std::u16string_view name, std::u16string_view value) {
  int i = FindFolded(name);
  if (i < 0)
    AddTextFrame(name, value);
  else
    Frames[i]->SetAsText(value);
}

void TAPEv2Tag::SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list) {
  int i = FindFolded(name);
  TAPEv2Frame* frame = i < 0 ? AddFrame(name) : Frames[i].get();
  frame->SetAsList(list);
}

std::u16string TAPEv2Tag::ReadFrameByNameAsText(std::u16string_view name) {
  int i = FindFolded(name);
  // Without the format test a binary frame would return the size description from GetAsText as if
  // it were its text.
  if (i < 0 || Frames[i]->Format != ffText) return {};
  return Frames[i]->GetAsText();
}

bool TAPEv2Tag::ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list) {
  int i = FindFolded(name);
  // Returns before GetAsList, so the caller's list keeps its old content here, whereas GetAsList
  // would clear it.
  if (i < 0 || Frames[i]->Format != ffText) return false;
  return Frames[i]->GetAsList(list);
}

// Runs from the back so that a deletion does not shift frames still to be visited. As the saves
// call this, frame indices held by a caller can change with a save.
void TAPEv2Tag::RemoveEmptyFrames() {
  for (int i = Count() - 1; i >= 0; --i)
    if (Frames[i]->Bytes().empty()) DeleteFrame(i);
}

void TAPEv2Tag::ReSetAlreadyParsedState() { toolkit::ResetAlreadyParsed(Frames); }

namespace {
// The description in UTF-8, a 0 byte, the whole picture stream (rewound before and after).
std::vector<uint8_t> CoverArtValue(Stream* pictureStream, std::u16string_view description) {
  std::vector<uint8_t> v = Utf8Bytes(description);
  v.push_back(0);
  // Without a picture the value is still the description and its 0 byte, so it is not empty and
  // RemoveEmptyFrames keeps the frame.
  if (pictureStream) {
    pictureStream->SetPosition(0);
    int64_t size = pictureStream->Size();
    size_t at = v.size();
    v.resize(at + size_t(std::max<int64_t>(size, 0)));
    // Shrinks the value to the bytes really read when the stream delivers fewer than its size
    // promised.
    v.resize(at + pictureStream->Read(v.data() + at, v.size() - at));
    pictureStream->SetPosition(0);
  }
  return v;
}
}  // namespace

int TAPEv2Tag::AddCoverArtFrame(std::u16string_view name, Stream* pictureStream, std::u16string_view description) {
  MemoryStream value(CoverArtValue(pictureStream, description));
  // The size 0 makes AddBinaryFrame take the whole value.
  return AddBinaryFrame(name, value, 0);
}

bool TAPEv2Tag::SetCoverArtFrame(int index, Stream* pictureStream, std::u16string_view description) {
  if (index < 0 || index >= Count()) return false;
  Frames[index]->Bytes() = CoverArtValue(pictureStream, description);
  Frames[index]->Stream.SetPosition(0);
  return true;
}

bool TAPEv2Tag::GetCoverArtFromFrame(int index, Stream& pictureStream, TAPEv2PictureFormat& pictureFormat,
                                     std::u16string& description) {
  // Reset first, so that each false return leaves pfUnknown and an empty description.
  pictureFormat = pfUnknown;
  description.clear();
  try {
    if (index < 0 || index >= Count()) return false;
    const std::vector<uint8_t>& v = Frames[index]->Bytes();
    std::optional<CoverArtSplit> split = SplitCoverArt(v);
    if (!split) return false;
    // Written at the stream's current position, which is then set to 0; earlier content of the
    // stream is not cleared here.
    if (!pictureStream.WriteBuffer(v.data() + split->pictureStart, v.size() - split->pictureStart)) return false;
    pictureStream.SetPosition(0);
    pictureFormat = split->format;
    description = DecodeText(std::span<const uint8_t>(v.data(), split->descriptionEnd));
    return true;
  } catch (...) {
    // Needed again because decoding the description can throw after the format has been set.
    pictureFormat = pfUnknown;
    description.clear();
    return false;
  }
}

bool TAPEv2Tag::GetCoverArtInfo(int index, TAPEv2PictureFormat& pictureFormat, std::u16string& description) {
  pictureFormat = pfUnknown;
  description.clear();
  if (index < 0 || index >= Count()) return false;
  const std::vector<uint8_t>& v = Frames[index]->Bytes();
  std::optional<CoverArtSplit> split = SplitCoverArt(v);
  if (!split) return false;
  pictureFormat = split->format;
  description = DecodeText(std::span<const uint8_t>(v.data(), split->descriptionEnd));
  return true;
}

// Hands out pointers into the frame's own bytes, valid until that frame is changed or deleted. The
// description is raw and ends at its 0 byte when the result is true.
bool TAPEv2Tag::GetCoverArtInfoPointer(int index, TAPEv2PictureFormat& pictureFormat, const uint8_t*& description,
                                       const uint8_t*& data, int64_t& dataSize) {
  pictureFormat = pfUnknown;
  // With a bad index the description, data and dataSize keep the caller's values; just the format
  // is reset.
  if (index < 0 || index >= Count()) return false;
  const std::vector<uint8_t>& v = Frames[index]->Bytes();
  description = v.data();
  std::optional<CoverArtSplit> split = SplitCoverArt(v);
  if (!split) {
    data = v.data() + v.size();
    dataSize = 0;
    return false;
  }
  pictureFormat = split->format;
  data = v.data() + split->pictureStart;
  dataSize = int64_t(v.size() - split->pictureStart);
  return true;
}

// The source must be a different tag, because Clear runs before anything is read from it. The two
// write settings of this tag are not copied.
bool TAPEv2Tag::Assign(const TAPEv2Tag* source) {
  try {
    Clear();
    if (!source) return true;
    FileName = source->FileName;
    Loaded = source->Loaded;
    Version = source->Version;
    Flags = source->Flags;
    Size = source->Size;
    toolkit::CopyTextAndBinaryFrames(*this, source->Frames, ffText, ffBinary);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace vocamo::ape
