// The common lists and the whole-set operations.
#include "vocamo/tags.h"

#include <algorithm>

#include "vocamo/frame_list.h"
#include "vocamo/text.h"

namespace vocamo::tags {
using namespace vocamo::id3;
using namespace vocamo::ape;
namespace {

// Fixed values copied by every new set; the padding overrides the format units' own defaults in
// the objects that the set owns.
struct Defaults {
  bool UpperCaseFieldNamesToWrite = true;
  uint32_t PaddingToWrite = 4096;
  bool OggParsePlayTime = false;
  bool ParseWavPackAudioAttributes = false;
  bool ParseMusePackAudioAttributes = false;
  bool ParseMonkeyAudioAttributes = false;
  bool ParseAudioAttributes = true;
  bool ParseCoverArts = true;
  bool MP4KeepPadding = true;
  bool ID3v2WriteUTF8Text = false;
  bool PreserveFileDateTime = false;
  // TSourceAudioAttributes asks the format objects in this order as well, so it decides whose
  // channel count or bit rate is reported. ttNone fills the last place and gives no answer there.
  TTagPriority TagLoadPriority = {ttFlac, ttOpusVorbis, ttMP4, ttWAV, ttID3v2, ttAPEv2, ttID3v1, ttWMA, ttNone};
};
const Defaults kDefaults;

constexpr size_t kCoverArtCapacity = 128;

template <class Item>
int IndexIn(const std::vector<std::unique_ptr<Item>>& list, const Item* item) {
  return toolkit::IndexOf(list, item);
}

// The WAV object's own Assign keeps one item per name and drops the broadcast records; a copy
// that is merged again must hold exactly what the source holds.
void CopyWAVTag(wav::TWAVTag& target, const wav::TWAVTag& source) {
  target.Clear();
  target.FileName = source.FileName;
  target.Size = source.Size;
  for (const auto& frame : source.Frames) {
    wav::TWAVTagFrame* copy = target.AddFrame(frame->Name);
    copy->Format = frame->Format;
    copy->Bytes() = frame->Bytes();
    copy->Stream.SetPosition(0);
  }
  target.BEXT = source.BEXT;
  target.CART = source.CART;
  target.EVNT = source.EVNT;
  target.Loaded = source.Loaded;
}

}  // namespace

// Folds ASCII letters alone: "Artist" equals "ARTIST", but é and É differ. The look-ups by name
// and the duplicate test of GetMultipleList both rest on it.
bool SameTagName(std::u16string_view a, std::u16string_view b) { return text::EqualsIgnoringAsciiCase(a, b); }

// --- TTag -------------------------------------------------------------------------------------

int TTag::Index() const { return Parent ? IndexIn(Parent->Tags, this) : -1; }

bool TTag::GetAsList(TStrings& list) const {
  list.clear();
  // Value holds a list as alternating key and value lines: "mixing", CR LF, "Band", CR LF becomes
  // "mixing=Band". The step of two with the i + 1 test drops a last key that has no value line.
  TStrings lines = text::SplitLines(Value);
  for (size_t i = 0; i + 1 < lines.size(); i += 2) list.push_back(lines[i] + u"=" + lines[i + 1]);
  return true;
}

bool TTag::SetAsList(const TStrings& list) {
  std::u16string value;
  for (const auto& line : list) {
    // The split is at the first equals sign, so "a=b=c" becomes the lines "a" and "b=c", and
    // GetAsList joins them back unchanged.
    size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) {
      // An empty key line and an empty value line: an even number of lines keeps the keys and
      // values that follow in step for GetAsList.
      value += u"\r\n\r\n";
      continue;
    }
    value += line.substr(0, eq) + u"\r\n" + line.substr(eq + 1) + u"\r\n";
  }
  Value = std::move(value);
  return true;
}

void TTag::Clear() {
  Name.clear();
  Value.clear();
  Language.clear();
  Description.clear();
}

bool TTag::Assign(const TTag* tag) {
  Clear();
  if (tag) {
    Name = tag->Name;
    Value = tag->Value;
    Language = tag->Language;
    Description = tag->Description;
  }
  return true;
}

// Without a Parent both calls give false. The set owns the item, so treat the pointer as gone
// after a true result.
bool TTag::Delete() { return Parent && Parent->Delete(Index()); }
bool TTag::Remove() { return Parent && Parent->Remove(Index()); }

// --- TCoverArt --------------------------------------------------------------------------------

int TCoverArt::Index() const { return Parent ? IndexIn(Parent->CoverArts, this) : -1; }

void TCoverArt::Clear() {
  Name.clear();
  Description.clear();
  MIMEType.clear();
  Stream.SetSize(0);
  CoverType = 0;
  PictureFormat = tpfUnknown;
  Width = Height = ColorDepth = NoOfColors = 0;
}

bool TCoverArt::Assign(const TCoverArt* coverArt) {
  Clear();
  if (coverArt) {
    Name = coverArt->Name;
    Stream.Bytes() = coverArt->Stream.Bytes();
    // Just the bytes were assigned, so the position of this stream is set separately; the data
    // could otherwise be read from the middle.
    Stream.SetPosition(0);
    CoverType = coverArt->CoverType;
    Description = coverArt->Description;
    MIMEType = coverArt->MIMEType;
    PictureFormat = coverArt->PictureFormat;
    Width = coverArt->Width;
    Height = coverArt->Height;
    ColorDepth = coverArt->ColorDepth;
    NoOfColors = coverArt->NoOfColors;
  }
  return true;
}

bool TCoverArt::Delete() { return Parent && Parent->DeleteCoverArt(Index()); }

// --- TTags: construction and the whole set ---------------------------------------------------

TTags::TTags()
    : APEv2Tag(std::make_unique<TAPEv2Tag>()),
      FlacTag(std::make_unique<flac::TFlacTag>()),
      ID3v1Tag(std::make_unique<TID3v1Tag>()),
      ID3v2Tag(std::make_unique<TID3v2Tag>()),
      MP4Tag(std::make_unique<mp4::TMP4Tag>()),
      OggVorbisAndOpusTag(std::make_unique<ogg::TOpusTag>()),
      WAVTag(std::make_unique<wav::TWAVTag>()),
      WMATag(std::make_unique<wma::TWMATag>()),
      SourceAudioAttributes(std::make_unique<TSourceAudioAttributes>(this)) {
  Tags.reserve(toolkit::kListGrowth);
  CoverArts.reserve(kCoverArtCapacity);
  // Runs before the settings below, because a format object's own Clear may put back its defaults,
  // as ID3v2's does with its padding.
  Clear();
  UpperCaseFieldNamesToWrite = kDefaults.UpperCaseFieldNamesToWrite;
  FlacTag->PaddingSizeToWrite = kDefaults.PaddingToWrite;
  ID3v2Tag->PaddingToWrite = kDefaults.PaddingToWrite;
  MP4Tag->PaddingToWrite = kDefaults.PaddingToWrite;
  OggVorbisAndOpusTag->PaddingSizeToWrite = kDefaults.PaddingToWrite;
  OggVorbisAndOpusTag->ParsePlayTime = kDefaults.OggParsePlayTime;
  ParseWavPackAudioAttributes = kDefaults.ParseWavPackAudioAttributes;
  ParseMusePackAudioAttributes = kDefaults.ParseMusePackAudioAttributes;
  ParseMonkeyAudioAttributes = kDefaults.ParseMonkeyAudioAttributes;
  ParseAudioAttributes = kDefaults.ParseAudioAttributes;
  ParseCoverArts = kDefaults.ParseCoverArts;
  MP4KeepPadding = kDefaults.MP4KeepPadding;
  ID3v2WriteUTF8Text = kDefaults.ID3v2WriteUTF8Text;
  PreserveFileDateTime = kDefaults.PreserveFileDateTime;
  TagLoadPriority = kDefaults.TagLoadPriority;
  // A borrowed pointer to an object that this set owns; it must be set again if ID3v2Tag is ever
  // replaced.
  ID3v2FramesContext = ID3v2Tag.get();
}

// The owned objects free their items themselves.
TTags::~TTags() = default;

// Empties the content but keeps options such as the parse flags and TagLoadPriority, so a set can
// take another file with the same settings.
void TTags::Clear() {
  DeleteAllTags();
  DeleteAllCoverArts();
  APEv2Tag->Clear();
  FlacTag->Clear();
  ID3v1Tag->Clear();
  // The ID3v2 object's Clear sets its padding back to its own default; the set's stays.
  uint32_t padding = ID3v2Tag->PaddingToWrite;
  ID3v2Tag->Clear();
  ID3v2Tag->PaddingToWrite = padding;
  MP4Tag->Clear();
  OggVorbisAndOpusTag->Clear();
  WAVTag->Clear();
  WMATag->Clear();
  // A reader left here would be asked before the format objects and would answer for the previous
  // file.
  SourceAudioAttributes->FreeReaders();
  FileName.clear();
  Loaded = false;
}

// The loaded format objects are copied, and LoadTags then builds the common lists from them, so
// those lists are not copied directly. The options are not taken over from the source. After an
// exception the result is false and the set holds what was copied up to then.
bool TTags::Assign(const TTags& source) {
  Clear();
  try {
    FileName = source.FileName;
    Loaded = source.Loaded;
    // A format object's own Assign copies its items, not always its Loaded mark; the copy of a
    // loaded object is loaded, so that the merge below takes it.
    auto copy = [](auto& target, const auto& from, auto assign) {
      if (!from.Loaded) return;
      assign(target, from);
      target.Loaded = true;
    };
    copy(*APEv2Tag, *source.APEv2Tag, [](auto& t, const auto& f) { t.Assign(&f); });
    copy(*FlacTag, *source.FlacTag, [](auto& t, const auto& f) { t.Assign(f); });
    copy(*ID3v1Tag, *source.ID3v1Tag, [](auto& t, const auto& f) { t.Assign(f); });
    copy(*ID3v2Tag, *source.ID3v2Tag, [](auto& t, const auto& f) { t.Assign(f); });
    if (source.MP4Tag->Loaded()) MP4Tag->Assign(source.MP4Tag.get());
    copy(*OggVorbisAndOpusTag, *source.OggVorbisAndOpusTag, [](auto& t, const auto& f) { t.Assign(f); });
    if (source.WAVTag->Loaded) CopyWAVTag(*WAVTag, *source.WAVTag);
    copy(*WMATag, *source.WMATag, [](auto& t, const auto& f) { t.Assign(&f); });
    LoadTags();
  } catch (...) {
    return false;
  }
  return true;
}

// Adds up the objects marked as loaded: an APEv2 tag of 300 bytes and an ID3v1 tag give 428, since
// ID3v1 has a fixed 128 bytes. ID3v2 and WAV contribute their stored Size, the other formats a
// calculated one.
int64_t TTags::Size() const {
  int64_t size = 0;
  if (APEv2Tag->Loaded) size += APEv2Tag->CalculateTagSize();
  if (FlacTag->Loaded) size += FlacTag->CalculateTagSize(true);
  if (ID3v1Tag->Loaded) size += 128;
  if (ID3v2Tag->Loaded) size += ID3v2Tag->Size;
  if (MP4Tag->Loaded()) size += MP4Tag->CalculateSize();
  if (OggVorbisAndOpusTag->Loaded) size += OggVorbisAndOpusTag->CalculateTagSize(true);
  if (WAVTag->Loaded) size += WAVTag->Size;
  if (WMATag->Loaded) size += WMATag->CalculateTagSize();
  return size;
}

void TTags::ReSetAlreadyParsedState() {
  for (auto& tag : Tags) tag->AlreadyParsed = false;
  for (auto& coverArt : CoverArts) coverArt->AlreadyParsed = false;
}

// --- Tags by name and index -------------------------------------------------------------------

TTag* TTags::Add(std::u16string_view name) {
  // Appends even when the name is already there; Tag and Exists then find the earlier one. Null
  // means that the item could not be made.
  try {
    return toolkit::Append(Tags, this, std::u16string(name));
  } catch (...) {
    return nullptr;
  }
}

TTag* TTags::Tag(std::u16string_view name) const {
  int i = Exists(name);
  return i < 0 ? nullptr : Tags[size_t(i)].get();
}

int TTags::Exists(std::u16string_view name) const {
  for (size_t i = 0; i < Tags.size(); ++i)
    if (SameTagName(Tags[i]->Name, name)) return int(i);
  return -1;
}

int TTags::TypeCount(std::u16string_view name) const {
  return int(std::count_if(Tags.begin(), Tags.end(), [&](const auto& t) { return SameTagName(t->Name, name); }));
}

std::u16string TTags::GetTag(std::u16string_view name) const {
  TTag* tag = Tag(name);
  return tag ? tag->Value : std::u16string();
}

// Changes the first tag of that name and leaves later ones of the same name as they are; without a
// match it adds one. Gives the index, or -1 when adding failed.
int TTags::SetTag(std::u16string_view name, std::u16string_view text) {
  int i = Exists(name);
  if (i >= 0) {
    Tags[size_t(i)]->Value = std::u16string(text);
    return i;
  }
  TTag* tag = Add(name);
  if (!tag) return -1;
  tag->Value = std::u16string(text);
  return tag->Index();
}

int TTags::SetList(std::u16string_view name, const TStrings& list) {
  int i = Exists(name);
  if (i < 0) {
    if (!Add(name)) return -1;
    i = Count() - 1;
  }
  Tags[size_t(i)]->SetAsList(list);
  return i;
}

bool TTags::GetMultipleList(std::u16string_view name, TStrings& list) const {
  list.clear();
  // Values that differ in ASCII case alone count as one: "Rock", "rock", "Jazz" gives Rock and
  // Jazz, the first spelling kept. An empty value is an entry too, so the result can be true with
  // one empty line.
  for (const auto& tag : Tags)
    if (SameTagName(tag->Name, name) && !ItemAlreadyOnList(list, tag->Value)) list.push_back(tag->Value);
  return !list.empty();
}

bool TTags::ItemAlreadyOnList(const TStrings& list, std::u16string_view item) {
  return std::any_of(list.begin(), list.end(), [&](const auto& line) { return SameTagName(line, item); });
}

bool TTags::Remove(int index) { return toolkit::Delete(Tags, index); }

// Takes out the first match; Clear(name) goes on to the others.
bool TTags::Delete(std::u16string_view name) {
  TTag* tag = Tag(name);
  return tag && tag->Delete();
}

int TTags::Clear(std::u16string_view name) {
  int deleted = 0;
  // Backwards, so that a deletion does not shift the items still to be visited. The size test
  // covers a Delete that takes out more than one item, which would leave i past the end.
  for (int i = Count() - 1; i >= 0; --i)
    if (size_t(i) < Tags.size() && SameTagName(Tags[size_t(i)]->Name, name) && Delete(i)) ++deleted;
  return deleted;
}

void TTags::RemoveEmptyTags() {
  for (int i = Count() - 1; i >= 0; --i)
    if (size_t(i) < Tags.size() && Tags[size_t(i)]->Value.empty()) Delete(i);
}

void TTags::DeleteAllTags() { toolkit::DeleteAll(Tags); }

// --- Pictures ---------------------------------------------------------------------------------

TCoverArt* TTags::CoverArt(std::u16string_view name) const {
  for (const auto& coverArt : CoverArts)
    if (SameTagName(coverArt->Name, name)) return coverArt.get();
  return nullptr;
}

TCoverArt* TTags::AddCoverArt(std::u16string_view name) {
  try {
    CoverArts.push_back(std::make_unique<TCoverArt>(this));
    TCoverArt* coverArt = CoverArts.back().get();
    coverArt->Name = std::u16string(name);
    coverArt->Description = u"No description";
    return coverArt;
  } catch (...) {
    return nullptr;
  }
}

// Null means that no picture could be added. An exception while copying stays inside, and the
// picture remains in the list with what it had received by then.
TCoverArt* TTags::AddCoverArt(std::u16string_view name, Stream& stream, std::u16string_view mimeType) {
  TCoverArt* coverArt = AddCoverArt(name);
  if (!coverArt) return nullptr;
  try {
    coverArt->MIMEType = std::u16string(mimeType);
    coverArt->PictureFormat = MIMETypeToPictureFormat(mimeType);
    if (stream.SetPosition(0)) coverArt->Stream.CopyFrom(stream, 0);
    coverArt->Stream.SetPosition(0);
  } catch (...) {
  }
  return coverArt;
}

TCoverArt* TTags::AddCoverArt(std::u16string_view name, const std::filesystem::path& fileName) {
  auto file = FileStream::Open(fileName, FileStream::Mode::Read);
  if (!file) return nullptr;
  uint8_t head[4] = {};
  size_t got = file->Read(head, sizeof head);
  std::u16string mime;
  // The type comes from the leading bytes, not from the file extension: FF D8 starts JPEG, 89 50
  // PNG, "GI" GIF and "BM" BMP, while TIFF has a little-endian (II) and a big-endian (MM) form.
  // Other content leaves the MIME type empty, and the picture is still added.
  if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) mime = u"image/jpeg";
  else if (got >= 2 && head[0] == 0x89 && head[1] == 0x50) mime = u"image/png";
  else if (got >= 2 && head[0] == 0x47 && head[1] == 0x49) mime = u"image/gif";
  else if (got >= 2 && head[0] == 0x42 && head[1] == 0x4D) mime = u"image/bmp";
  else if (got >= 4 && ((head[0] == 0x49 && head[1] == 0x49 && head[2] == 0x2A && head[3] == 0) ||
                        (head[0] == 0x4D && head[1] == 0x4D && head[2] == 0 && head[3] == 0x2A)))
    mime = u"image/tiff";
  // Reading the first bytes has moved the file position; the stream overload goes back to 0 before
  // copying.
  TCoverArt* coverArt = AddCoverArt(name, *file, mime);
  if (coverArt) coverArt->Description = fileName.filename().u16string();
  return coverArt;
}

bool TTags::DeleteCoverArt(int index) { return toolkit::Delete(CoverArts, index); }

void TTags::DeleteAllCoverArts() {
  // clear alone keeps the capacity, so shrinking and reserving again is meant to give back the
  // memory of an unusually long list. Pointers to the pictures are dangling from here on.
  CoverArts.clear();
  CoverArts.shrink_to_fit();
  CoverArts.reserve(kCoverArtCapacity);
}

}  // namespace vocamo::tags
