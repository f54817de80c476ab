// Merging the loaded MP4, WAV and WMA objects into the common lists.
//
// The replacement rule and the number split are those of the other mergers. Free-form MP4
// items, the Xtra attributes, the bext and cart records and the WMA list attributes are added
// without replacing anything.
#include <cstdint>

#include "merge_steps.h"
#include "vocamo/tag_names.h"
#include "vocamo/tags.h"
#include "vocamo/text.h"

namespace vocamo::tags {
namespace {

// The Xtra attributes read into the common list, under their short names.
constexpr std::u16string_view kXtraNames[] = {
    u"WM/SharedUserRating", u"WM/AuthorURL", u"WM/PromotionURL", u"WM/SubTitle", u"WM/Category",
    u"WM/Producer", u"WM/EncodedBy", u"WM/Conductor", u"WM/ParentalRating", u"WM/Writer",
    u"WM/Director", u"WM/Publisher", u"WM/Mood", u"WM/ContentDistributor", u"WM/InitialKey",
    u"WM/Period", u"WM/PartOfSet", u"WM/MediaClassPrimaryID", u"WM/MediaClassSecondaryID",
    u"WM/WMContentID", u"WM/WMCollectionID", u"WM/WMCollectionGroupID",
};

std::u16string_view ShortXtraName(std::u16string_view attribute) { return attribute.substr(3); }

std::u16string MIMETypeOf(TTagPictureFormat format) {
  switch (format) {
    case tpfJPEG: return u"image/jpeg";
    case tpfPNG: return u"image/png";
    case tpfGIF: return u"image/gif";
    case tpfBMP: return u"image/bmp";
    default: return {};
  }
}

// An item whose first value holds bytes that do not read as text (mis-encoded UTF-8, UTF-16,
// a binary type): it gives no common tag, so that a re-save leaves it as it stands instead of
// writing the empty text, which would delete it.
bool UnreadableText(mp4::TMP4Atom& atom, const std::u16string& text) {
  return text.empty() && !atom.Datas.empty() && !atom.Datas.front()->Data.empty();
}

std::u16string Unsigned(uint64_t value) { return text::FromUtf8(std::to_string(value)); }

}  // namespace

// --- MP4 --------------------------------------------------------------------------------------

bool TTags::AddMP4CoverArts(mp4::TMP4Atom& atom) {
  bool added = false;
  for (size_t j = 0; j < atom.Datas.size(); ++j) {
    TCoverArt* coverArt = AddCoverArt(CoverArtName(int(j) + 1));
    if (!coverArt) continue;
    const std::vector<uint8_t>& bytes = atom.Datas[j]->Data;
    coverArt->Stream.WriteBuffer(bytes.data(), bytes.size());
    coverArt->Stream.SetPosition(0);
    coverArt->PictureFormat = PictureStreamType(&coverArt->Stream);
    coverArt->MIMEType = MIMETypeOf(coverArt->PictureFormat);
    coverArt->CoverType = 3;
    added = true;
  }
  return added;
}

bool TTags::LoadMP4CoverArts(mp4::TMP4Tag& fromMP4Tag) {
  if (!ParseCoverArts) return false;
  bool added = false;
  for (const auto& atom : fromMP4Tag.Atoms)
    if (atom->ID == mp4::AtomName(u"covr")) added |= AddMP4CoverArts(*atom);
  return added;
}

void TTags::LoadMP4Tags() {
  mp4::TMP4Tag& m = *MP4Tag;
  for (const auto& atom : m.Atoms) {
    std::u16string name = MP4AtomIDToTagName(atom->ID);
    if (!name.empty()) RemoveByName(name);
  }
  if (m.FindAtom(u"covr")) DeleteAllCoverArts();

  // Nothing here deletes MP4 atoms, so a plain walk reads each once.
  for (const auto& atomPointer : m.Atoms) {
    mp4::TMP4Atom& atom = *atomPointer;
    std::u16string name = MP4AtomIDToTagName(atom.ID);
    if (IsListName(name)) {
      TStrings lines;
      atom.GetAsList(lines);
      if (TTag* tag = Add(mp4::AtomNameText(atom.ID))) tag->Value = ListText(lines);
    } else if (!name.empty()) {
      std::u16string value = atom.GetAsText();
      if (UnreadableText(atom, value)) continue;
      if (TTag* tag = Add(name)) tag->Value = std::move(value);
    } else if (atom.ID == mp4::AtomName(u"covr")) {
      if (ParseCoverArts) AddMP4CoverArts(atom);
    } else if (atom.ID == mp4::AtomName(u"----")) {
      std::u16string value = atom.GetAsText();
      if (UnreadableText(atom, value)) continue;
      if (TTag* tag = Add(atom.name.GetAsText())) tag->Value = std::move(value);
    }
  }

  auto put = [&](std::u16string_view tagName, const std::u16string& value) {
    RemoveByName(tagName);
    if (TTag* tag = Add(tagName)) tag->Value = value;
  };
  if (std::u16string genre = m.GetGenre(); !genre.empty()) put(u"GENRE", genre);
  if (std::u16string media = m.GetMediaType(); !media.empty()) put(u"MEDIA", media);
  if (uint16_t track = m.GetTrack()) {
    RemoveByName(u"TRACK");
    put(u"TRACKNUMBER", text::FromInt(track));
  }
  if (uint16_t total = m.GetTotalTracks()) put(u"TOTALTRACKS", text::FromInt(total));
  if (uint16_t disc = m.GetDisc()) {
    RemoveByName(u"DISC");
    put(u"DISCNUMBER", text::FromInt(disc));
  }
  if (uint16_t total = m.GetTotalDiscs()) put(u"TOTALDISCS", text::FromInt(total));
  if (std::u16string country = m.GetPurchaseCountry(); !country.empty()) put(u"PURCHASECOUNTRY", country);

  if (!m.Xtras.empty()) {
    for (std::u16string_view attribute : kXtraNames) {
      std::u16string value = m.GetTextXtra(attribute, attribute == u"WM/Category");
      if (value.empty()) continue;
      if (attribute == u"WM/SharedUserRating") {
        // 0..99 to 0..255, truncated: 99 reads 255, 50 reads 128. A text that is no 32-bit
        // integer counts as 0.
        int64_t rating = 0;
        if (!text::ToInt(value, rating) || rating < INT32_MIN || rating > INT32_MAX) rating = 0;
        value = text::FromInt(rating * 255 / 99);
      }
      if (TTag* tag = Add(ShortXtraName(attribute))) tag->Value = std::move(value);
    }
  }
  Loaded = true;
}

// --- WAV --------------------------------------------------------------------------------------

void TTags::LoadWAVTags() {
  wav::TWAVTag& w = *WAVTag;
  for (const auto& item : w.Frames) {
    std::u16string name = RIFFINFOIDToTagName(item->Name);
    if (!name.empty()) RemoveByName(name);
  }
  for (const wav::TWAVTagFrame* frame : Snapshot(w.Frames)) {
    int i = Find(w.Frames, frame);
    if (i < 0) continue;
    wav::TWAVTagFrame& item = *w.Frames[size_t(i)];
    std::u16string name = RIFFINFOIDToTagName(item.Name);
    if (name.empty()) continue;
    if (item.Name == u"TIPL" || item.Name == u"TMCL") {
      TStrings lines;
      item.GetAsList(lines);
      if (TTag* tag = Add(item.Name)) tag->Value = ListText(lines);
      continue;
    }
    std::u16string value = item.GetAsText();
    if (IsTrackName(name) && value.find(u'/') != std::u16string::npos) AddSplit(u"TRACKNUMBER", value, u"TOTALTRACKS");
    else if (TTag* tag = Add(name)) tag->Value = std::move(value);
  }

  auto put = [&](std::u16string_view name, std::u16string value) {
    if (TTag* tag = Add(name)) tag->Value = std::move(value);
  };
  if (w.BEXT.Loaded) {
    const wav::TBEXT& b = w.BEXT;
    put(u"BEXT Description", b.Description());
    put(u"BEXT Originator", b.Originator());
    put(u"BEXT OriginatorReference", b.OriginatorReference());
    put(u"BEXT OriginationDate", b.OriginationDate());
    put(u"BEXT OriginationTime", b.OriginationTime());
    put(u"BEXT TimeReference", text::FromInt(int64_t(b.TimeReference())));
    put(u"BEXT Version", text::FromInt(b.Version()));
    put(u"BEXT UMID", b.UMID());
    put(u"BEXT LoudnessValue", text::FromInt(b.LoudnessValue()));
    put(u"BEXT LoudnessRange", text::FromInt(b.LoudnessRange()));
    put(u"BEXT MaxTruePeakLevel", text::FromInt(b.MaxTruePeakLevel()));
    put(u"BEXT MaxMomentaryLoudness", text::FromInt(b.MaxMomentaryLoudness()));
    put(u"BEXT MaxShortTermLoudness", text::FromInt(b.MaxShortTermLoudness()));
    put(u"BEXT CodingHistory", b.CodingHistory());
  }
  if (w.CART.Loaded) {
    const wav::TCART& c = w.CART;
    put(u"CART Version", c.Version());
    put(u"CART Title", c.Title());
    put(u"CART Artist", c.Artist());
    put(u"CART CutID", c.CutID());
    put(u"CART ClientID", c.ClientID());
    put(u"CART Category", c.Category());
    put(u"CART Classification", c.Classification());
    put(u"CART OutCue", c.OutCue());
    put(u"CART StartDate", c.StartDate());
    put(u"CART StartTime", c.StartTime());
    put(u"CART EndDate", c.EndDate());
    put(u"CART EndTime", c.EndTime());
    put(u"CART ProducerAppID", c.ProducerAppID());
    put(u"CART ProducerAppVersion", c.ProducerAppVersion());
    put(u"CART UserDef", c.UserDef());
    put(u"CART LevelReference", Unsigned(c.LevelReference()));
    for (int i = 0; i < wav::kCARTTimerCount; ++i) {
      wav::TCART_TIMER timer;
      c.GetPostTimer(i, timer);
      put(u"CART PostTimer" + text::FromInt(i), timer.Usage + u" " + Unsigned(timer.Value));
    }
    put(u"CART URL", c.URL());
    put(u"CART Reserved", c.Reserved());
    put(u"CART TagText", c.TagText());
  }
  Loaded = true;
}

// --- WMA --------------------------------------------------------------------------------------

bool TTags::AddWMACoverArt(wma::TWMATag& tag, int frameIndex) {
  TCoverArt* coverArt = AddCoverArt(CoverArtName(CoverArtCount() + 1));
  if (!coverArt) return false;
  uint8_t pictureType = 0;
  tag.GetCoverArtFromFrame(frameIndex, &coverArt->Stream, coverArt->MIMEType, pictureType, coverArt->Description);
  coverArt->Stream.SetPosition(0);
  coverArt->CoverType = pictureType;
  coverArt->PictureFormat = PictureStreamType(&coverArt->Stream);
  return true;
}

bool TTags::LoadWMACoverArts(wma::TWMATag& fromWMATag) {
  bool added = false;
  for (int i = 0; i < fromWMATag.Count(); ++i)
    if (fromWMATag.Frames[size_t(i)]->Name == u"WM/Picture") added |= AddWMACoverArt(fromWMATag, i);
  return added;
}

void TTags::LoadWMATags() {
  wma::TWMATag& w = *WMATag;
  bool pictures = false;
  for (const auto& attribute : w.Frames) {
    std::u16string name = WMAAttributeToTagName(attribute->Name);
    if (!name.empty()) RemoveByName(name);
    pictures |= attribute->Name == u"WM/Picture";
  }
  if (pictures) DeleteAllCoverArts();

  for (const wma::TWMATagFrame* frame : Snapshot(w.Frames)) {
    int i = Find(w.Frames, frame);
    if (i < 0) continue;
    wma::TWMATagFrame& attribute = *w.Frames[size_t(i)];
    const std::u16string attributeName = attribute.Name;
    if (attributeName == u"WM/Track") {
      // Counted from 0; used only when no track number has come yet.
      if (Exists(u"TRACKNUMBER") >= 0) continue;
      int64_t track = 0;
      if (!text::ToInt(attribute.GetAsText(), track) || track < INT32_MIN || track > INT32_MAX) track = 0;
      if (TTag* tag = Add(u"TRACKNUMBER")) tag->Value = text::FromInt(track + 1);
      continue;
    }
    if (attributeName == u"WM/TIPL" || attributeName == u"WM/TMCL") {
      TStrings lines;
      attribute.GetAsList(lines);
      if (TTag* tag = Add(attributeName)) tag->Value = ListText(lines);
      continue;
    }
    std::u16string name = WMAAttributeToTagName(attributeName);
    if (!name.empty()) {
      std::u16string value = attribute.GetAsText();
      const bool split = value.find(u'/') != std::u16string::npos;
      if (split && SameTagName(name, u"TRACKNUMBER")) AddSplit(u"TRACKNUMBER", value, u"TOTALTRACKS");
      else if (split && IsDiscName(name)) AddSplit(u"DISCNUMBER", value, u"TOTALDISCS");
      else if (TTag* tag = Add(name)) tag->Value = std::move(value);
    }
    if (ParseCoverArts && attributeName == u"WM/Picture") {
      // The split above may have removed attributes before this one.
      int at = Find(w.Frames, frame);
      if (at >= 0) AddWMACoverArt(w, at);
    }
  }
  Loaded = true;
}

}  // namespace vocamo::tags
