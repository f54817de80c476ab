// Merging the loaded ID3v1, ID3v2, APEv2, FLAC and Ogg objects into the common lists, and the
// picture helpers the mergers use.
//
// A merger first removes the common tags of every name it is about to add, so that the format
// merged last (the one of highest priority) wins. A split of "3/12" can delete native items of
// the very object being read (TTags::Delete), so the main passes walk a snapshot of the items
// and skip those that are gone: every item still present is read exactly once.
#include <algorithm>

#include "frame_text.h"
#include "merge_steps.h"
#include "vocamo/picture_block.h"
#include "vocamo/tag_names.h"
#include "vocamo/tag_toolkit.h"
#include "vocamo/tags.h"
#include "vocamo/text.h"

namespace vocamo::tags {
using namespace vocamo::id3;
using namespace vocamo::ape;
namespace {

// The 21 picture types as the ID3v2 standard words them.
constexpr std::u16string_view kPictureTypeNames[] = {
    u"Other", u"32x32 pixels 'file icon' (PNG only)", u"Other file icon", u"Cover (front)", u"Cover (back)",
    u"Leaflet page", u"Media (e.g. label side of CD)", u"Lead artist/lead performer/soloist", u"Artist/performer",
    u"Conductor", u"Band/Orchestra", u"Composer", u"Lyricist/text writer", u"Recording Location",
    u"During recording", u"During performance", u"Movie/video screen capture", u"A bright coloured fish",
    u"Illustration", u"Band/artist logotype", u"Publisher/Studio logotype",
};

// Two leading bytes settle GIF, BMP, PNG and JPEG, while TIFF needs four, in either byte order.
// The size is tested before the bytes are read, so short input is fine: the three bytes 'I', 'I',
// 0x2A give tpfUnknown.
TTagPictureFormat FormatOfBytes(const uint8_t* b, size_t size) {
  if (size >= 2) {
    if (b[0] == 'G' && b[1] == 'I') return tpfGIF;
    if (b[0] == 'B' && b[1] == 'M') return tpfBMP;
    if (b[0] == 0x89 && b[1] == 'P') return tpfPNG;
    if (b[0] == 0xFF && b[1] == 0xD8) return tpfJPEG;
  }
  if (size >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 0x2A && b[3] == 0) ||
                    (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 0x2A)))
    return tpfTIFF;
  return tpfUnknown;
}

// A picture's fields from the record of a PICTURE block (FLAC or Ogg), its format from its bytes.
template <class Info>
void FillFromPictureBlock(TCoverArt& coverArt, const Info& info) {
  coverArt.Stream.SetPosition(0);
  coverArt.CoverType = info.PictureType;
  coverArt.MIMEType = info.MIMEType;
  coverArt.Description = info.Description;
  coverArt.Width = info.Width;
  coverArt.Height = info.Height;
  coverArt.ColorDepth = info.ColorDepth;
  coverArt.NoOfColors = info.NoOfColors;
  // The format comes from the picture's own bytes, so a wrong MIME type in the record cannot
  // mislead it. The recorded MIME type is still kept as it stands.
  coverArt.PictureFormat = PictureStreamType(&coverArt.Stream);
}

}  // namespace

// --- Picture helpers --------------------------------------------------------------------------

TTagPictureFormat PictureStreamType(Stream* pictureStream) {
  // The stream is left at position 0 after the read, not where the caller had it. A null or empty
  // stream, or one that throws, gives tpfUnknown. Fewer than four bytes are no error, since only
  // the count really read is examined.
  try {
    if (!pictureStream || pictureStream->Size() <= 0) return tpfUnknown;
    uint8_t head[4] = {};
    pictureStream->SetPosition(0);
    size_t got = pictureStream->Read(head, sizeof head);
    pictureStream->SetPosition(0);
    return FormatOfBytes(head, got);
  } catch (...) {
    return tpfUnknown;
  }
}

TTagPictureFormat PicturePointerType(const void* picture, uint64_t dataSize) {
  if (!picture || dataSize <= 2) return tpfUnknown;
  // The size is cut to 4 before it is narrowed to size_t. The other way round, a size of
  // 0x100000000 would turn into 0 where size_t has 32 bits.
  return FormatOfBytes(static_cast<const uint8_t*>(picture), size_t(std::min<uint64_t>(dataSize, 4)));
}

// Only the listed types are recognised; an empty type, or a TIFF one, gives tpfUnknown.
TTagPictureFormat MIMETypeToPictureFormat(std::u16string_view mimeType) {
  if (SameTagName(mimeType, u"image/jpeg") || SameTagName(mimeType, u"image/jpg")) return tpfJPEG;
  if (SameTagName(mimeType, u"image/png")) return tpfPNG;
  if (SameTagName(mimeType, u"image/bmp")) return tpfBMP;
  if (SameTagName(mimeType, u"image/gif")) return tpfGIF;
  return tpfUnknown;
}

// The index in the table is the picture type's number, so the order of the names must not change:
// "Cover (front)" stands at index 3 and gives 3. A name found nowhere gives 0, the number of
// "Other".
int PictureTypeNameToCoverType(std::u16string_view name) {
  for (size_t i = 0; i < std::size(kPictureTypeNames); ++i)
    if (SameTagName(name, kPictureTypeNames[i])) return int(i);
  // The usual APEv2 keys, so that an APEv2 front cover stays a front cover in ID3v2 and FLAC.
  if (SameTagName(name, u"Cover Art (Front)")) return 3;
  if (SameTagName(name, u"Cover Art (Back)")) return 4;
  return 0;
}

// Goes from Base64 text to the bytes of a PICTURE block, then to its fields and the picture data.
// False does not mean that info is empty: a block that is cut short still passes on the fields
// that were parsed, but no picture bytes.
bool DecodeMetadataBlockPicture(std::u16string_view text, Stream& pictureStream, ogg::TOpusVorbisCoverArtInfo& info) {
  // Reset first, so that a failure at any later step cannot leave the fields of an earlier picture
  // in info.
  info = ogg::TOpusVorbisCoverArtInfo();
  try {
    // Base64 uses ASCII characters only, so text outside Latin-1 cannot be valid and is refused
    // before it is narrowed to bytes.
    if (!text::IsLatin1(text)) return false;
    std::string latin1 = text::ToLatin1(text);
    auto input = MemoryStream::View(latin1.data(), latin1.size());
    MemoryStream block;
    toolkit::DecodeBase64Stream(*input, block);
    const auto bytes = block.Contents();
    toolkit::PictureBlock picture;
    bool complete = toolkit::ParsePictureBlock(bytes.data(), bytes.size(), picture);
    // This stands before the test for completeness on purpose, because callers use the fields even
    // when the result is false.
    toolkit::FillCoverArtInfo(picture, info);
    if (!complete) return false;
    if (!pictureStream.WriteBuffer(bytes.data() + picture.dataOffset, picture.dataLength)) return false;
    pictureStream.SetPosition(0);
    return true;
  } catch (...) {
    return false;
  }
}

// --- Shared steps -----------------------------------------------------------------------------

void TTags::RemoveByName(std::u16string_view name) {
  // Walks backwards, because removing an entry shifts only those after it, which have been checked
  // already. All tags of the name go, not just the first.
  for (int i = Count() - 1; i >= 0; --i)
    if (SameTagName(Tags[size_t(i)]->Name, name)) Remove(i);
}

// Cuts at the first slash: "3/12" gives "3" under name and "12" under totalName. The value must
// contain a slash, since without one the whole text would land in both tags. Callers check this
// first.
void TTags::AddSplit(std::u16string_view name, std::u16string_view value, std::u16string_view totalName) {
  size_t slash = value.find(u'/');
  if (TTag* tag = Add(name)) tag->Value = std::u16string(value.substr(0, slash));
  int old = Exists(totalName);
  // Delete can also remove native items, so a caller must not rely on its frame index or item
  // reference after this call. For the same reason value has to view a string of the caller's own,
  // not text inside a native item.
  if (old >= 0) Delete(old);
  if (TTag* tag = Add(totalName)) tag->Value = std::u16string(value.substr(slash + 1));
}

// --- ID3v1 ------------------------------------------------------------------------------------

void TTags::LoadID3v1Tags() {
  TID3v1Tag& v1 = *ID3v1Tag;
  auto put = [&](std::u16string_view name, const std::u16string& value) {
    // An empty field is no information, so it leaves alone what a format merged earlier has
    // supplied.
    if (value.empty()) return;
    RemoveByName(name);
    if (TTag* tag = Add(name)) tag->Value = value;
  };
  put(u"TITLE", v1.Title);
  put(u"ARTIST", v1.Artist);
  put(u"ALBUM", v1.Album);
  put(u"YEAR", v1.Year);
  put(u"COMMENT", v1.Comment);
  // Track 0 stands for no track number. With a real one, any "TRACK" tag goes too, so that the
  // number is not left under two names.
  if (v1.Track != 0) {
    RemoveByName(u"TRACK");
    put(u"TRACKNUMBER", text::FromInt(v1.Track));
  }
  put(u"GENRE", v1.Genre);
  Loaded = true;
}

// --- ID3v2 ------------------------------------------------------------------------------------

std::u16string ID3v2FrameValue(TID3v2Tag& tag, int i, TLanguageID& language, std::u16string& description) {
  // Only the content branch passes on language and description; in the others both keep what the
  // caller put in. A text frame with several values comes back as one string with the values
  // joined.
  switch (GetID3v2FrameKind(tag.Frames[size_t(i)]->ID)) {
    case fkText: {
      TStrings values;
      tag.GetUnicodeTextMultiple(i, values);
      return text::JoinLines(values);
    }
    case fkContent:
      return tag.GetUnicodeContent(i, language, description);
    case fkList: {
      TStrings pairs;
      tag.GetUnicodeListFrame(i, pairs);
      return ListText(pairs);
    }
    case fkURL:
      return tag.GetURL(i);
    default:
      return tag.GetUnicodeText(i, false);
  }
}

// Appends one picture, named after the next free count. False means that the common list gave no
// entry, and then nothing has been read from the frame.
bool TTags::AddID3v2CoverArt(TID3v2Tag& tag, int frameIndex) {
  TCoverArt* coverArt = AddCoverArt(CoverArtName(CoverArtCount() + 1));
  if (!coverArt) return false;
  int coverType = 0;
  // Straight into the picture's bytes: one copy of exactly the picture's size.
  tag.GetUnicodeCoverPictureInfo(frameIndex, coverArt->MIMEType, coverArt->Description, coverType,
                                 &coverArt->Stream.Bytes());
  coverArt->Stream.SetPosition(0);
  coverArt->CoverType = uint32_t(coverType);
  coverArt->PictureFormat = PictureStreamType(&coverArt->Stream);
  return true;
}

// Adds the pictures of any given tag to those already in the set. Unlike LoadID3v2Tags it neither
// deletes the old ones first nor looks at ParseCoverArts. The result is true if at least one was
// added.
bool TTags::LoadID3v2CoverArts(TID3v2Tag& fromID3v2Tag) {
  bool added = false;
  for (int i = 0; i < int(fromID3v2Tag.Frames.size()); ++i)
    if (IsSameFrameID(fromID3v2Tag.Frames[size_t(i)]->ID, u"APIC")) added |= AddID3v2CoverArt(fromID3v2Tag, i);
  return added;
}

// Works in three passes: drop outdated frames from the native tag itself, remove the common tags
// about to be replaced, then add the new ones.
void TTags::LoadID3v2Tags() {
  TID3v2Tag& v2 = *ID3v2Tag;
  // Sample-cache, sample-frame-count and sample-bit-rate frames describe the old audio only.
  for (int i = int(v2.Frames.size()) - 1; i >= 0; --i) {
    const TFrameID& id = v2.Frames[size_t(i)]->ID;
    if (IsSameFrameID(id, u"SESC") || IsSameFrameID(id, u"SEFC") || IsSameFrameID(id, u"SEBR")) v2.DeleteFrame(i);
  }
  // Removal is finished for all frames before the first tag is added. If each frame removed and
  // added in one go, the second of two TXXX frames with the same description would wipe out the
  // first.
  for (int i = 0; i < int(v2.Frames.size()); ++i) {
    const TFrameID& id = v2.Frames[size_t(i)]->ID;
    std::u16string name = ID3v2FrameIDToTagName(id);
    std::u16string description;
    if (!name.empty()) {
      RemoveByName(name);
    } else if (IsSameFrameID(id, u"TXXX")) {
      v2.GetUnicodeUserDefinedTextInformation(i, description);
      RemoveByName(description);
    } else if (IsSameFrameID(id, u"WXXX")) {
      v2.GetUnicodeUserDefinedURLLink(i, description);
      RemoveByName(description);
    }
  }
  // Pictures are replaced as a whole, not one by one: a single APIC frame is enough to drop those
  // of the formats merged before.
  if (v2.FrameTypeCount(u"APIC") > 0) DeleteAllCoverArts();

  for (const TID3v2Frame* frame : Snapshot(v2.Frames)) {
    // The index is looked up afresh each time, since a split may have deleted frames. If frames A,
    // B, C lose B while A is merged, B is not found and is skipped, and C is found at index 1. The
    // pointer must not be followed before this test.
    int i = Find(v2.Frames, frame);
    if (i < 0) continue;
    const TFrameID id = frame->ID;
    std::u16string name = ID3v2FrameIDToTagName(id);
    if (name == u"GENRE") {
      if (TTag* tag = Add(name)) tag->Value = ID3v2TCONToGenre(v2.GetUnicodeText(i, false));
    } else if (!name.empty()) {
      std::u16string description;
      // Three spaces stand for no language and remain unless the frame is of the content kind.
      TLanguageID language = {' ', ' ', ' '};
      std::u16string value = ID3v2FrameValue(v2, i, language, description);
      // Only a value with a slash is split. A plain "3" takes the last branch and stays under its
      // mapped name, together with description and language.
      if (IsTrackName(name) && value.find(u'/') != std::u16string::npos) {
        AddSplit(u"TRACKNUMBER", value, u"TOTALTRACKS");
      } else if (IsDiscName(name) && value.find(u'/') != std::u16string::npos) {
        AddSplit(u"DISCNUMBER", value, u"TOTALDISCS");
      } else if (TTag* tag = Add(name)) {
        tag->Value = std::move(value);
        tag->Description = std::move(description);
        tag->Language = LanguageIDToString(language);
      }
    } else if (IsSameFrameID(id, u"TXXX")) {
      std::u16string description;
      TStrings values;
      v2.GetUnicodeUserDefinedTextInformationMultiple(i, description, values);
      // The description serves as the tag's name, so a frame without one cannot be added.
      if (description.empty()) continue;
      for (const auto& line : values) {
        // Trimming is only for the test: blank values are skipped, but the others are stored with
        // their spaces. Each value becomes a tag of its own under the same name.
        if (text::Trim(line).empty()) continue;
        if (TTag* tag = Add(description)) {
          tag->Value = line;
          tag->Description = description;
          tag->ExtTagType = ettTXXX;
        }
      }
    } else if (IsSameFrameID(id, u"WXXX")) {
      std::u16string description;
      std::u16string url = v2.GetUnicodeUserDefinedURLLink(i, description);
      if (url.empty()) continue;
      // Unlike TXXX, a link without a description is kept, under the name "URL".
      if (TTag* tag = Add(description.empty() ? u"URL" : description)) {
        tag->Value = url;
        tag->Description = description;
        tag->ExtTagType = ettWXXX;
      }
    } else if (IsSameFrameID(id, u"APIC")) {
      if (ParseCoverArts) AddID3v2CoverArt(v2, i);
    } else if (IsSameFrameID(id, u"PCNT")) {
      if (TTag* tag = Add(u"PLAYCOUNT")) tag->Value = text::FromInt(v2.GetPlayCount(i));
    } else if (IsSameFrameID(id, u"POPM")) {
      std::u16string email;
      uint8_t rating = 0;
      uint32_t counter = 0;
      // Only the rating, 0 to 255, goes into the common tag; the email and the counter are read
      // and dropped.
      v2.GetPopularimeter(i, email, rating, counter);
      if (TTag* tag = Add(u"RATING")) tag->Value = text::FromInt(rating);
    }
  }
  Loaded = true;
}

// --- APEv2, FLAC and Ogg comments -------------------------------------------------------------

namespace {

// The text items of APEv2, FLAC and Ogg share one reading: a number split, a line list, or the
// text under the item's own name.
template <class Item>
void MergeTextItem(TTags& set, Item& item, void (TTags::*split)(std::u16string_view, std::u16string_view,
                                                                 std::u16string_view)) {
  // A list item is stored as one tag holding all its lines, and is never examined for a slash.
  if (IsListName(item.Name)) {
    TStrings lines;
    item.GetAsList(lines);
    if (TTag* tag = set.Add(item.Name)) tag->Value = ListText(lines);
    return;
  }
  // The text is held in a local string because the split may delete the item it came from. That is
  // also why the split branch returns without touching item again.
  std::u16string value = item.GetAsText();
  if (IsTrackName(item.Name) && value.find(u'/') != std::u16string::npos) {
    (set.*split)(u"TRACKNUMBER", value, u"TOTALTRACKS");
    return;
  }
  if (TTag* tag = set.Add(item.Name)) tag->Value = std::move(value);
}

}  // namespace

// The picture takes its item's key as its name, and the cover type is derived from that name:
// "Cover Art (Front)" gives 3, an unknown key 0.
bool TTags::AddAPEv2CoverArt(TAPEv2Tag& tag, int frameIndex) {
  TCoverArt* coverArt = AddCoverArt(tag.Frames[size_t(frameIndex)]->Name);
  if (!coverArt) return false;
  TAPEv2PictureFormat format = pfUnknown;
  tag.GetCoverArtFromFrame(frameIndex, coverArt->Stream, format, coverArt->Description);
  coverArt->Stream.SetPosition(0);
  // The MIME type is made up from the format that the item reports. For an unknown format it is
  // cleared, so that no type is claimed.
  switch (format) {
    case pfJPEG: coverArt->MIMEType = u"image/jpeg"; coverArt->PictureFormat = tpfJPEG; break;
    case pfPNG: coverArt->MIMEType = u"image/png"; coverArt->PictureFormat = tpfPNG; break;
    case pfBMP: coverArt->MIMEType = u"image/bmp"; coverArt->PictureFormat = tpfBMP; break;
    case pfGIF: coverArt->MIMEType = u"image/gif"; coverArt->PictureFormat = tpfGIF; break;
    default: coverArt->MIMEType.clear(); coverArt->PictureFormat = tpfUnknown; break;
  }
  coverArt->CoverType = uint32_t(PictureTypeNameToCoverType(coverArt->Name));
  return true;
}

bool TTags::LoadAPEv2CoverArts(TAPEv2Tag& fromAPEv2Tag) {
  bool added = false;
  for (int i = 0; i < int(fromAPEv2Tag.Frames.size()); ++i)
    if (fromAPEv2Tag.Frames[size_t(i)]->IsCoverArt()) added |= AddAPEv2CoverArt(fromAPEv2Tag, i);
  return added;
}

void TTags::LoadAPEv2Tags() {
  TAPEv2Tag& ape = *APEv2Tag;
  // Only names of text items are removed, since only those are added again as tags. As with ID3v2,
  // this is done for all items before the first one is added.
  for (const auto& item : ape.Frames)
    if (item->Format == ffText) RemoveByName(item->Name);
  if (ape.CoverArtCount() > 0) DeleteAllCoverArts();
  for (const TAPEv2Frame* frame : Snapshot(ape.Frames)) {
    int i = Find(ape.Frames, frame);
    if (i < 0) continue;
    TAPEv2Frame& item = *ape.Frames[size_t(i)];
    // Items that are neither text nor a picture stay in the native object and get no common tag.
    if (item.Format == ffText) MergeTextItem(*this, item, &TTags::AddSplit);
    else if (ParseCoverArts && item.IsCoverArt()) AddAPEv2CoverArt(ape, i);
  }
}

bool TTags::AddFlacCoverArt(flac::TFlacTag& tag, int pictureIndex) {
  // Named by the picture's place in the FLAC tag, so index 0 asks for the name of number 1,
  // however many pictures the set already holds.
  TCoverArt* coverArt = AddCoverArt(CoverArtName(pictureIndex + 1));
  if (!coverArt) return false;
  flac::TFlacTagCoverArtInfo info;
  tag.GetCoverArtInfo(pictureIndex, info, &coverArt->Stream.Bytes());
  // The picture's bytes have gone into the stream, and the fields copied next do not include this
  // pointer.
  info.PictureData = nullptr;
  FillFromPictureBlock(*coverArt, info);
  return true;
}

bool TTags::LoadFlacCoverArts(flac::TFlacTag& fromFlacTag) {
  bool added = false;
  for (int k = 0; k < fromFlacTag.CoverArtCount(); ++k) added |= AddFlacCoverArt(fromFlacTag, k);
  return added;
}

void TTags::LoadFlacTags() {
  flac::TFlacTag& f = *FlacTag;
  for (const auto& comment : f.Tags)
    if (comment->Format == flac::vcfText) RemoveByName(comment->Name);
  if (f.CoverArtCount() > 0) DeleteAllCoverArts();
  for (const flac::TVorbisComment* comment : Snapshot(f.Tags)) {
    int i = Find(f.Tags, comment);
    if (i < 0) continue;
    flac::TVorbisComment& item = *f.Tags[size_t(i)];
    if (item.Format == flac::vcfText) MergeTextItem(*this, item, &TTags::AddSplit);
  }
  // FLAC pictures are counted apart from the comments, so they need a loop of their own after the
  // text items.
  if (ParseCoverArts)
    for (int k = 0; k < f.CoverArtCount(); ++k) AddFlacCoverArt(f, k);
}

bool TTags::AddOggCoverArt(ogg::TOpusTag& tag, int frameIndex) {
  // The name is taken from the Ogg item itself, while the other fields come from its decoded
  // picture record.
  TCoverArt* coverArt = AddCoverArt(tag.Frames[size_t(frameIndex)]->Name);
  if (!coverArt) return false;
  ogg::TOpusVorbisCoverArtInfo info;
  tag.GetCoverArtFromFrame(frameIndex, coverArt->Stream, info);
  FillFromPictureBlock(*coverArt, info);
  return true;
}

// Like the other loaders that take a tag as argument, it only appends and ignores ParseCoverArts.
bool TTags::LoadOggVorbisAndOpusCoverArts(ogg::TOpusTag& fromOggTag) {
  bool added = false;
  for (int i = 0; i < int(fromOggTag.Frames.size()); ++i)
    if (fromOggTag.Frames[size_t(i)]->IsCoverArt()) added |= AddOggCoverArt(fromOggTag, i);
  return added;
}

void TTags::LoadOggVorbisAndOpusTags() {
  ogg::TOpusTag& o = *OggVorbisAndOpusTag;
  for (const auto& item : o.Frames)
    if (item->Format == ogg::otffText) RemoveByName(item->Name);
  if (o.CoverArtCount() > 0) DeleteAllCoverArts();
  // Text and pictures share one list in Ogg, so a single walk handles both, with the same snapshot
  // and fresh lookup as for APEv2.
  for (const ogg::TOpusTagFrame* frame : Snapshot(o.Frames)) {
    int i = Find(o.Frames, frame);
    if (i < 0) continue;
    ogg::TOpusTagFrame& item = *o.Frames[size_t(i)];
    if (item.Format == ogg::otffText) MergeTextItem(*this, item, &TTags::AddSplit);
    else if (ParseCoverArts && item.IsCoverArt()) AddOggCoverArt(o, i);
  }
}

}  // namespace vocamo::tags
