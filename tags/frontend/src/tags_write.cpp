// Turning the common lists into the native items of the ID3v1, ID3v2, APEv2, FLAC and Ogg
// objects and writing them, and deleting a common tag together with its native items.
//
// A writer replaces only the native items that a common tag names; everything else an object
// loaded from a file holds is written back as it was. With ParseCoverArts off the common list
// holds no pictures, so no writer touches the native pictures then.
#include <set>

#include "frame_text.h"
#include "merge_steps.h"
#include "vocamo/tag_names.h"
#include "vocamo/tags.h"
#include "vocamo/text.h"

namespace vocamo::tags {
using namespace vocamo::id3;
using namespace vocamo::ape;
namespace {

// Items scanned from the last to the first, so that deleting keeps the rest in place.
template <class Object, class Match>
void DeleteItems(Object& object, Match match) {
  for (int i = object.Count() - 1; i >= 0; --i)
    if (match(i)) object.DeleteFrame(i);
}

// A common tag value that only stands for a binary APEv2 item as the merger shows it; a real text
// such as "BINARY SOLO" is a text.
bool IsBinaryMarker(const TAPEv2Tag& ape, const TTag& tag) {
  if (tag.Value.compare(0, 6, u"BINARY") != 0) return false;
  for (const auto& item : ape.Frames)
    if (item->Format == ffBinary && SameTagName(item->Name, tag.Name)) return true;
  return false;
}

// The decimal track byte of ID3v1, 0 when the text is not a number of 1 to 255.
uint8_t TrackByte(std::u16string_view value) {
  int64_t n = 0;
  if (!text::ToInt(value, n) || n < 1 || n > 255) return 0;
  return uint8_t(n);
}

template <class Info>
Info PictureInfo(const TCoverArt& coverArt, Info info) {
  info.PictureType = coverArt.CoverType;
  info.MIMEType = coverArt.MIMEType;
  info.Description = coverArt.Description;
  info.Width = coverArt.Width;
  info.Height = coverArt.Height;
  info.ColorDepth = coverArt.ColorDepth;
  info.NoOfColors = coverArt.NoOfColors;
  return info;
}

// The Vorbis-comment writers of FLAC and Ogg share their text steps.
template <class Object, class AddField>
void PrepareComments(Object& object, const std::vector<std::unique_ptr<TTag>>& tags, AddField add) {
  for (const auto& tag : tags)
    DeleteItems(object, [&](int i) { return SameTagName(object.Frames()[size_t(i)]->Name, tag->Name); });
  for (const auto& tag : tags) {
    auto* field = add(tag->Name);
    if (!field) continue;
    if (IsListName(tag->Name)) field->SetAsList(text::SplitLines(tag->Value));
    else field->SetAsText(tag->Value);
  }
}

// Uniform access to the item lists of the three comment objects.
struct FlacItems {
  flac::TFlacTag& tag;
  int Count() const { return tag.Count(); }
  std::vector<std::unique_ptr<flac::TVorbisComment>>& Frames() { return tag.Tags; }
  void DeleteFrame(int i) { tag.DeleteFrame(i); }
};
struct OggItems {
  ogg::TOpusTag& tag;
  int Count() const { return tag.Count(); }
  std::vector<std::unique_ptr<ogg::TOpusTagFrame>>& Frames() { return tag.Frames; }
  void DeleteFrame(int i) { tag.DeleteFrame(i); }
};
struct APEItems {
  TAPEv2Tag& tag;
  int Count() const { return tag.Count(); }
  std::vector<std::unique_ptr<TAPEv2Frame>>& Frames() { return tag.Frames; }
  void DeleteFrame(int i) { tag.DeleteFrame(i); }
};

}  // namespace

// --- APEv2 ------------------------------------------------------------------------------------

void TTags::PrepareAPEv2Tag() {
  TAPEv2Tag& ape = *APEv2Tag;
  ape.UpperCaseFieldNamesToWrite = UpperCaseFieldNamesToWrite;
  std::vector<bool> binary;
  for (const auto& tag : Tags) binary.push_back(IsBinaryMarker(ape, *tag));
  APEItems items{ape};
  for (size_t t = 0; t < Tags.size(); ++t)
    if (!binary[t])
      DeleteItems(items, [&](int i) { return SameTagName(ape.Frames[size_t(i)]->Name, Tags[t]->Name); });
  for (size_t t = 0; t < Tags.size(); ++t) {
    if (binary[t]) continue;
    TAPEv2Frame* item = ape.AddFrame(Tags[t]->Name);
    if (!item) continue;
    if (IsListName(Tags[t]->Name)) item->SetAsList(text::SplitLines(Tags[t]->Value));
    else item->SetAsText(Tags[t]->Value);
  }
  if (!ParseCoverArts) return;
  ape.DeleteAllCoverArts();
  for (const auto& coverArt : CoverArts) {
    coverArt->Stream.SetPosition(0);
    // A back cover keeps its own key; every other picture goes under the usual front-cover key.
    ape.AddCoverArtFrame(coverArt->CoverType == 4 ? u"Cover Art (Back)" : u"Cover Art (Front)", &coverArt->Stream,
                         coverArt->Description);
  }
}

int TTags::SaveAPEv2Tag(const std::filesystem::path& fileName, Stream* stream) {
  return PrepareAndSave([&] { PrepareAPEv2Tag(); }, TAPEv2Tag::kResultFailure, stream,
                        [&](Stream& s) { return APEv2Tag->SaveToStream(s); }, [&] { return APEv2Tag->SaveToFile(fileName); });
}

// --- FLAC and Ogg -----------------------------------------------------------------------------

void TTags::PrepareFlacTag() {
  flac::TFlacTag& f = *FlacTag;
  f.UpperCaseFieldNamesToWrite = UpperCaseFieldNamesToWrite;
  FlacItems items{f};
  PrepareComments(items, Tags, [&](const std::u16string& name) { return f.AddTag(name); });
  if (!ParseCoverArts) return;
  f.DeleteAllCoverArts();
  for (const auto& coverArt : CoverArts) {
    coverArt->Stream.SetPosition(0);
    flac::TFlacTagCoverArtInfo info = PictureInfo(*coverArt, flac::TFlacTagCoverArtInfo());
    info.SizeOfPictureData = uint32_t(coverArt->Stream.Size());
    int index = f.AddMetaDataCoverArt(nullptr, 0);
    if (index >= 0) f.SetCoverArt(index, coverArt->Stream, info);
  }
}

int TTags::SaveFlacTag(const std::filesystem::path& fileName, bool buffered, Stream* stream) {
  return PrepareAndSave([&] { PrepareFlacTag(); }, flac::kFlacUnexpected, stream,
                        [&](Stream& s) { return FlacTag->SaveToStream(s, buffered); },
                        [&] { return FlacTag->SaveToFile(fileName, buffered); });
}

void TTags::PrepareOggVorbisAndOpusTag() {
  ogg::TOpusTag& o = *OggVorbisAndOpusTag;
  o.UpperCaseFieldNamesToWrite = UpperCaseFieldNamesToWrite;
  OggItems items{o};
  PrepareComments(items, Tags, [&](const std::u16string& name) { return o.AddFrame(name); });
  if (!ParseCoverArts) return;
  o.DeleteAllCoverArts();
  for (const auto& coverArt : CoverArts) {
    coverArt->Stream.SetPosition(0);
    ogg::TOpusVorbisCoverArtInfo info = PictureInfo(*coverArt, ogg::TOpusVorbisCoverArtInfo());
    info.SizeOfPictureData = uint32_t(coverArt->Stream.Size());
    o.AddCoverArtFrame(&coverArt->Stream, info);
  }
}

int TTags::SaveOggVorbisAndOpusTag(const std::filesystem::path& fileName, Stream* stream) {
  return PrepareAndSave([&] { PrepareOggVorbisAndOpusTag(); }, ogg::kOggUnexpected, stream,
                        [&](Stream& s) { return OggVorbisAndOpusTag->SaveToStream(s); },
                        [&] { return OggVorbisAndOpusTag->SaveToFile(fileName); });
}

// --- ID3v1 ------------------------------------------------------------------------------------

void TTags::PrepareID3v1Tag() {
  TID3v1Tag& v1 = *ID3v1Tag;
  v1.Revision1 = true;
  v1.Title = GetTag(u"TITLE");
  v1.Artist = GetTag(u"ARTIST");
  v1.Album = GetTag(u"ALBUM");
  v1.Year = GetTag(u"YEAR");
  if (v1.Year.empty()) v1.Year = GetTag(u"RELEASEDATE");
  if (v1.Year.empty()) v1.Year = GetTag(u"RECORDINGDATE");
  v1.Comment = GetTag(u"COMMENT");
  v1.Track = TrackByte(GetTag(u"TRACKNUMBER"));
  if (v1.Track == 0) v1.Track = TrackByte(GetTag(u"TRACK"));
  v1.Genre = GetTag(u"GENRE");
}

int TTags::SaveID3v1Tag(const std::filesystem::path& fileName, Stream* stream) {
  return PrepareAndSave([&] { PrepareID3v1Tag(); }, 65535, stream, [&](Stream& s) { return ID3v1Tag->SaveToStream(s); },
                        [&] { return ID3v1Tag->SaveToFile(fileName, false); });
}

// --- ID3v2 ------------------------------------------------------------------------------------

bool TTags::ClearAllID3v2FramesByID(TID3v2Tag& id3v2Tag, std::u16string_view frameID) {
  bool deleted = false;
  for (int i = int(id3v2Tag.Frames.size()) - 1; i >= 0; --i)
    if (IsSameFrameID(id3v2Tag.Frames[size_t(i)]->ID, frameID)) deleted |= id3v2Tag.DeleteFrame(i);
  return deleted;
}

bool TTags::ClearAllID3v2FramesTXXXByDescription(TID3v2Tag& id3v2Tag, std::u16string_view description) {
  bool deleted = false;
  for (int i = int(id3v2Tag.Frames.size()) - 1; i >= 0; --i) {
    if (!IsSameFrameID(id3v2Tag.Frames[size_t(i)]->ID, u"TXXX")) continue;
    std::u16string found;
    id3v2Tag.GetUnicodeUserDefinedTextInformation(i, found);
    if (SameTagName(found, description)) deleted |= id3v2Tag.DeleteFrame(i);
  }
  return deleted;
}

void TTags::PrepareID3v2Tag() {
  TID3v2Tag& v2 = *ID3v2Tag;
  const bool utf8 = ID3v2WriteUTF8Text;
  auto setText = [&](std::u16string_view id, std::u16string_view value) {
    utf8 ? v2.SetUTF8Text(id, value) : v2.SetUnicodeText(id, value);
  };
  // The number with its total, unless the value already carries one.
  auto withTotal = [&](const std::u16string& value, std::u16string_view total, std::u16string_view alternative) {
    if (value.find(u'/') != std::u16string::npos) return value;
    std::u16string count = GetTag(total);
    if (count.empty()) count = GetTag(alternative);
    return count.empty() ? value : value + u"/" + count;
  };
  // Content frames are cleared once, at their first tag, and then hold one frame per language
  // and description: several comments (the recorder's "Notes" among them) all survive.
  std::set<std::u16string> clearedContent;

  for (const auto& tag : Tags) {
    const std::u16string& name = tag->Name;
    std::u16string frameID = TagNameToID3v2FrameName(name);
    if (SameTagName(name, u"TRACKNUMBER") || SameTagName(name, u"TRACK")) {
      ClearAllID3v2FramesByID(v2, frameID);
      ClearAllID3v2FramesTXXXByDescription(v2, name);
      setText(frameID, withTotal(tag->Value, u"TOTALTRACKS", u"TRACKTOTAL"));
      continue;
    }
    if (SameTagName(name, u"DISCNUMBER") || SameTagName(name, u"DISC")) {
      ClearAllID3v2FramesByID(v2, frameID);
      ClearAllID3v2FramesTXXXByDescription(v2, name);
      setText(frameID, withTotal(tag->Value, u"TOTALDISCS", u"DISCTOTAL"));
      continue;
    }
    if (!frameID.empty()) {
      TLanguageID language = StringToLanguageID(tag->Language.size() == 3 ? std::u16string_view(tag->Language) : u"eng");
      TID3v2FrameKind kind = GetID3v2FrameKind(StringToFrameID(frameID));
      if (kind == fkContent) {
        if (clearedContent.insert(frameID).second) ClearAllID3v2FramesByID(v2, frameID);
        int index = -1;
        for (int i = 0; i < int(v2.Frames.size()) && index < 0; ++i) {
          if (!IsSameFrameID(v2.Frames[size_t(i)]->ID, frameID)) continue;
          TLanguageID l{};
          std::u16string d;
          v2.GetUnicodeContent(i, l, d);
          if (l == language && d == tag->Description) index = i;
        }
        if (index < 0) index = v2.AddFrame(frameID);
        if (index >= 0)
          utf8 ? v2.SetUTF8Content(index, tag->Value, language, tag->Description)
               : v2.SetUnicodeContent(index, tag->Value, language, tag->Description);
        continue;
      }
      ClearAllID3v2FramesByID(v2, frameID);
      if (kind == fkList) {
        TStrings lines = text::SplitLines(tag->Value);
        utf8 ? v2.SetUTF8ListFrame(frameID, lines) : v2.SetUnicodeListFrame(frameID, lines);
      } else if (kind == fkURL) {
        v2.SetURL(frameID, tag->Value);
      } else {
        // A value read from a user-defined frame of this name would otherwise come back.
        ClearAllID3v2FramesTXXXByDescription(v2, name);
        TStrings values;
        GetMultipleList(name, values);
        utf8 ? v2.SetUTF8TextMultiple(frameID, values) : v2.SetUnicodeTextMultiple(frameID, values);
      }
      continue;
    }
    if (SameTagName(name, u"PLAYCOUNT")) {
      ClearAllID3v2FramesByID(v2, u"PCNT");
      int64_t count = 0;
      if (!text::ToInt(tag->Value, count) || count < 0 || count > 0xFFFFFFFF) count = 0;
      v2.SetPlayCount(u"PCNT", uint32_t(count));
      continue;
    }
    if (tag->ExtTagType == ettWXXX) {
      utf8 ? v2.SetUTF8UserDefinedURLLinkByDescription(tag->Description, tag->Value)
           : v2.SetUnicodeUserDefinedURLLinkByDescription(tag->Description, tag->Value);
      continue;
    }
    ClearAllID3v2FramesTXXXByDescription(v2, name);
    TStrings values;
    GetMultipleList(name, values);
    utf8 ? v2.SetUTF8TXXXByDescriptionMultiple(name, values) : v2.SetUnicodeTXXXByDescriptionMultiple(name, values);
  }

  if (!ParseCoverArts) return;
  v2.DeleteAllCoverArts();
  for (const auto& coverArt : CoverArts) {
    coverArt->Stream.SetPosition(0);
    int index = v2.AddFrame(u"APIC");
    if (index >= 0)
      v2.SetUnicodeCoverPictureFromStream(index, coverArt->Description, coverArt->Stream, coverArt->MIMEType,
                                          int(coverArt->CoverType));
  }
}

int TTags::SaveID3v2Tag(const std::filesystem::path& fileName, bool buffered, Stream* stream) {
  return PrepareAndSave(
      [&] {
        PrepareID3v2Tag();
        ID3v2Tag->SetAllFrameDataStreams();
      },
      id3v2result::kUnexpected, stream, [&](Stream& s) { return ID3v2Tag->SaveToStream(s, buffered); },
      [&] { return ID3v2Tag->SaveToFile(fileName, buffered); });
}

// --- Deleting a common tag with its native items ----------------------------------------------

bool TTags::Delete(int index) {
  if (index < 0 || index >= Count()) return false;
  const TTag& tag = *Tags[size_t(index)];
  const std::u16string upper = text::AsciiUpper(tag.Name);
  const std::u16string& value = tag.Value;

  APEItems ape{*APEv2Tag};
  DeleteItems(ape, [&](int i) {
    auto& item = *APEv2Tag->Frames[size_t(i)];
    return SameTagName(item.Name, upper) && item.GetAsText() == value;
  });
  FlacItems flacItems{*FlacTag};
  DeleteItems(flacItems, [&](int i) {
    auto& item = *FlacTag->Tags[size_t(i)];
    return SameTagName(item.Name, upper) && item.GetAsText() == value;
  });
  OggItems oggItems{*OggVorbisAndOpusTag};
  DeleteItems(oggItems, [&](int i) {
    auto& item = *OggVorbisAndOpusTag->Frames[size_t(i)];
    return SameTagName(item.Name, upper) && item.GetAsText() == value;
  });

  TID3v1Tag& v1 = *ID3v1Tag;
  if (upper == u"TITLE") v1.Title.clear();
  else if (upper == u"ARTIST") v1.Artist.clear();
  else if (upper == u"ALBUM") v1.Album.clear();
  else if (upper == u"YEAR") v1.Year.clear();
  else if (upper == u"COMMENT") v1.Comment.clear();
  else if (upper == u"GENRE") v1.Genre.clear();
  else if (upper == u"TRACKNUMBER" || upper == u"TRACK") v1.Track = 0;

  TID3v2Tag& v2 = *ID3v2Tag;
  if (tag.ExtTagType == ettTXXX || tag.ExtTagType == ettWXXX) {
    const bool url = tag.ExtTagType == ettWXXX;
    for (int i = int(v2.Frames.size()) - 1; i >= 0; --i) {
      if (!IsSameFrameID(v2.Frames[size_t(i)]->ID, url ? u"WXXX" : u"TXXX")) continue;
      std::u16string description;
      std::u16string found = url ? v2.GetUnicodeUserDefinedURLLink(i, description)
                                 : v2.GetUnicodeUserDefinedTextInformation(i, description);
      // A URL frame without a description was read as "URL"; its tag carries the empty one.
      bool named = SameTagName(description, tag.Name) || (url && description == tag.Description);
      if (named && found == value) v2.DeleteFrame(i);
    }
  } else if (std::u16string frameID = TagNameToID3v2FrameName(tag.Name); !frameID.empty()) {
    // Only the frame that holds this tag's own text: deleting the second of two comments must
    // not remove the first. A split number matches the frame's text before its "/".
    const bool number = frameID == u"TRCK" || frameID == u"TPOS";
    for (int i = 0; i < int(v2.Frames.size()); ++i) {
      if (!IsSameFrameID(v2.Frames[size_t(i)]->ID, frameID)) continue;
      TLanguageID language = {' ', ' ', ' '};
      std::u16string description;
      std::u16string found = ID3v2FrameValue(v2, i, language, description);
      if (frameID == u"TCON") found = ID3v2TCONToGenre(v2.GetUnicodeText(i, false));
      if (number) found = found.substr(0, found.find(u'/'));
      bool same = found == value;
      if (GetID3v2FrameKind(StringToFrameID(frameID)) == fkContent)
        same = same && description == tag.Description &&
               (tag.Language.size() != 3 || LanguageIDToString(language) == tag.Language);
      if (same) {
        v2.DeleteFrame(i);
        break;
      }
    }
  }
  DeleteNativeItems(tag);
  return Remove(index);
}

}  // namespace vocamo::tags
