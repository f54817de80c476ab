// Turning the common lists into the native items of the MP4, WAV and WMA objects and writing
// them, and the steps of deleting a common tag that reach those three objects.
//
// The MP4 writer writes a name that no atom stands for as a free-form item; WAV and WMA drop
// such names. Native items that no common tag names are written back as they were.
#include <cmath>
#include <cstdint>

#include "merge_steps.h"
#include "vocamo/tag_names.h"
#include "vocamo/tags.h"
#include "vocamo/text.h"

namespace vocamo::tags {
namespace {

constexpr std::u16string_view kITunesMean = u"com.apple.iTunes";
constexpr int kUnexpected = 65535;
// Files up to this size (250 MiB) keep the moved media data in memory during an MP4 save.
constexpr int64_t kMP4TempDataInMemoryMaxFileSize = 262144000;

// The text as a decimal 32-bit integer, 0 when it is not one.
int32_t Integer(std::u16string_view value) {
  int64_t n = 0;
  if (!text::ToInt(value, n) || n < INT32_MIN || n > INT32_MAX) return 0;
  return int32_t(n);
}

// A 16-bit number field (track, disc): a number outside its range is no number.
uint16_t Word(std::u16string_view value) {
  int32_t n = Integer(value);
  return n < 0 || n > 0xFFFF ? 0 : uint16_t(n);
}

// The Xtra attributes that the MP4 merger shows under their short names; a tag of such a name
// updates the file's own entry, so that an edit or a deletion reaches it.
enum class XtraKind { Text, MultiText, Rating, GUID };
struct XtraName {
  std::u16string_view shortName;
  XtraKind kind;
};
constexpr XtraName kXtraNames[] = {
    {u"SharedUserRating", XtraKind::Rating},   {u"AuthorURL", XtraKind::Text},
    {u"PromotionURL", XtraKind::Text},         {u"SubTitle", XtraKind::Text},
    {u"Category", XtraKind::MultiText},        {u"Producer", XtraKind::Text},
    {u"EncodedBy", XtraKind::Text},            {u"Conductor", XtraKind::Text},
    {u"ParentalRating", XtraKind::Text},       {u"Writer", XtraKind::Text},
    {u"Director", XtraKind::Text},             {u"Publisher", XtraKind::Text},
    {u"Mood", XtraKind::Text},                 {u"ContentDistributor", XtraKind::Text},
    {u"InitialKey", XtraKind::Text},           {u"Period", XtraKind::Text},
    {u"PartOfSet", XtraKind::Text},            {u"MediaClassPrimaryID", XtraKind::GUID},
    {u"MediaClassSecondaryID", XtraKind::GUID}, {u"WMContentID", XtraKind::GUID},
    {u"WMCollectionID", XtraKind::GUID},       {u"WMCollectionGroupID", XtraKind::GUID},
};

const XtraName* FindXtraName(std::u16string_view name) {
  for (const XtraName& entry : kXtraNames)
    if (SameTagName(name, entry.shortName)) return &entry;
  return nullptr;
}

std::u16string XtraAttribute(const XtraName& entry) { return u"WM/" + std::u16string(entry.shortName); }

// Writes `value` into the existing Xtra entry; false when the object has none for that name.
bool UpdateXtra(mp4::TMP4Tag& m, const XtraName& entry, std::u16string_view value) {
  const std::u16string attribute = XtraAttribute(entry);
  if (!m.FindAtomXtra(attribute)) return false;
  switch (entry.kind) {
    case XtraKind::Text: m.SetTextXtra(attribute, value, false); break;
    case XtraKind::MultiText: m.SetTextXtra(attribute, value, true); break;
    case XtraKind::Rating: {
      // 0..255 back to 0..99, rounded so that reading and writing again does not drift.
      int64_t rating = 0;
      if (text::ToInt(value, rating) && rating >= 0) m.SetIntegerXtra(attribute, std::llround(double(rating) * 99.0 / 255.0));
      else if (value.empty()) m.DeleteXtra(attribute);
      break;
    }
    case XtraKind::GUID: {
      mp4::TGUID guid;
      if (mp4::TextToGUID(value, guid)) m.SetGUIDXtra(attribute, guid);
      else if (value.empty()) m.DeleteXtra(attribute);
      break;
    }
  }
  return true;
}

// The MP4 data type of a picture as players read it.
uint32_t PictureDataType(TTagPictureFormat format) {
  switch (format) {
    case tpfPNG: return 14;
    case tpfBMP: return 27;
    case tpfGIF: return 12;
    default: return 13;
  }
}

// Integer atoms that hold identifiers: rewritten as integers of their own width, and only when
// the text is a number, so that neither their type nor their value is lost.
bool SetIdentifier(mp4::TMP4Tag& m, const mp4::TAtomName& id, std::u16string_view value) {
  int64_t n = 0;
  if (!text::ToInt(value, n)) return false;
  if (id == mp4::AtomName(u"plID")) return m.SetInteger64(id, uint64_t(n));
  if (n < 0 || n > int64_t(UINT32_MAX)) return false;
  return m.SetInteger32(id, uint32_t(n));
}

bool IsIdentifierAtom(const mp4::TAtomName& id) {
  for (std::u16string_view name : {u"plID", u"atID", u"cmID", u"geID", u"sfID"})
    if (id == mp4::AtomName(name)) return true;
  return false;
}

// The bext and cart fields by their common names.
struct TextField {
  std::u16string_view name;
  void (wav::TBEXT::*bext)(std::u16string_view);
  void (wav::TCART::*cart)(std::u16string_view);
};
constexpr TextField kTextFields[] = {
    {u"BEXT Description", &wav::TBEXT::SetDescription, nullptr},
    {u"BEXT Originator", &wav::TBEXT::SetOriginator, nullptr},
    {u"BEXT OriginatorReference", &wav::TBEXT::SetOriginatorReference, nullptr},
    {u"BEXT OriginationDate", &wav::TBEXT::SetOriginationDate, nullptr},
    {u"BEXT OriginationTime", &wav::TBEXT::SetOriginationTime, nullptr},
    {u"BEXT UMID", &wav::TBEXT::SetUMID, nullptr},
    {u"BEXT CodingHistory", &wav::TBEXT::SetCodingHistory, nullptr},
    {u"CART Version", nullptr, &wav::TCART::SetVersion},
    {u"CART Title", nullptr, &wav::TCART::SetTitle},
    {u"CART Artist", nullptr, &wav::TCART::SetArtist},
    {u"CART CutID", nullptr, &wav::TCART::SetCutID},
    {u"CART ClientID", nullptr, &wav::TCART::SetClientID},
    {u"CART Category", nullptr, &wav::TCART::SetCategory},
    {u"CART Classification", nullptr, &wav::TCART::SetClassification},
    {u"CART OutCue", nullptr, &wav::TCART::SetOutCue},
    {u"CART StartDate", nullptr, &wav::TCART::SetStartDate},
    {u"CART StartTime", nullptr, &wav::TCART::SetStartTime},
    {u"CART EndDate", nullptr, &wav::TCART::SetEndDate},
    {u"CART EndTime", nullptr, &wav::TCART::SetEndTime},
    {u"CART ProducerAppID", nullptr, &wav::TCART::SetProducerAppID},
    {u"CART ProducerAppVersion", nullptr, &wav::TCART::SetProducerAppVersion},
    {u"CART UserDef", nullptr, &wav::TCART::SetUserDef},
    {u"CART URL", nullptr, &wav::TCART::SetURL},
    {u"CART Reserved", nullptr, &wav::TCART::SetReserved},
    {u"CART TagText", nullptr, &wav::TCART::SetTagText},
};
struct WordField {
  std::u16string_view name;
  void (wav::TBEXT::*set)(uint16_t);
};
constexpr WordField kWordFields[] = {
    {u"BEXT Version", &wav::TBEXT::SetVersion},
    {u"BEXT LoudnessValue", &wav::TBEXT::SetLoudnessValue},
    {u"BEXT LoudnessRange", &wav::TBEXT::SetLoudnessRange},
    {u"BEXT MaxTruePeakLevel", &wav::TBEXT::SetMaxTruePeakLevel},
    {u"BEXT MaxMomentaryLoudness", &wav::TBEXT::SetMaxMomentaryLoudness},
    {u"BEXT MaxShortTermLoudness", &wav::TBEXT::SetMaxShortTermLoudness},
};

// "CART PostTimer0" to "CART PostTimer7": the timer's index, else -1.
int PostTimerIndex(std::u16string_view name) {
  constexpr std::u16string_view prefix = u"CART PostTimer";
  if (name.size() != prefix.size() + 1 || !SameTagName(name.substr(0, prefix.size()), prefix)) return -1;
  char16_t digit = name.back();
  return digit >= u'0' && digit <= u'7' ? int(digit - u'0') : -1;
}

// A bext or cart field set from its common tag (or emptied with an empty text); false for any
// other name.
bool SetRecordField(wav::TWAVTag& w, std::u16string_view name, std::u16string_view value) {
  for (const TextField& field : kTextFields) {
    if (!SameTagName(name, field.name)) continue;
    if (field.bext) (w.BEXT.*field.bext)(value);
    else (w.CART.*field.cart)(value);
    return true;
  }
  for (const WordField& field : kWordFields) {
    if (!SameTagName(name, field.name)) continue;
    // The field keeps the low 16 bits of the number.
    (w.BEXT.*field.set)(uint16_t(Integer(value)));
    return true;
  }
  if (SameTagName(name, u"BEXT TimeReference")) {
    int64_t reference = 0;
    if (!text::ToInt(value, reference)) reference = 0;
    w.BEXT.SetTimeReference(uint64_t(reference));
    return true;
  }
  if (SameTagName(name, u"CART LevelReference")) {
    w.CART.SetLevelReference(uint32_t(Integer(value)));
    return true;
  }
  if (int timer = PostTimerIndex(name); timer >= 0) {
    wav::TCART_TIMER t;
    size_t blank = value.find(u' ');
    if (blank != std::u16string_view::npos) {
      t.Usage = std::u16string(value.substr(0, blank));
      t.Value = uint32_t(Integer(value.substr(blank + 1)));
    } else {
      t.Value = uint32_t(Integer(value));
    }
    w.CART.SetPostTimer(timer, t);
    return true;
  }
  return false;
}

}  // namespace

// --- MP4 --------------------------------------------------------------------------------------

void TTags::PrepareMP4Tag() {
  mp4::TMP4Tag& m = *MP4Tag;
  // The reader shows these as RATING, PLAYCOUNT and list tags, which go back as free-form items.
  for (std::u16string_view id : {u"SErg", u"SEpc", u"TIPL", u"TMCL"}) m.DeleteAtom(id);

  auto freeForm = [&](std::u16string_view name, bool add) -> mp4::TMP4Atom* {
    mp4::TMP4Atom* atom = m.FindAtomCommon(u"----", name, kITunesMean);
    if (!atom && add) {
      atom = m.AddAtom(u"----");
      atom->name.SetAsText(name);
      atom->mean.SetAsText(kITunesMean);
    }
    return atom;
  };
  auto numberPair = [&](const TTag& tag, std::u16string_view total, std::u16string_view alternative,
                        bool (mp4::TMP4Tag::*set)(uint16_t, uint16_t)) {
    const std::u16string& value = tag.Value;
    size_t slash = value.find(u'/');
    uint16_t number = 0, count = 0;
    if (slash == std::u16string::npos) {
      number = Word(value);
      std::u16string totalText = GetTag(total);
      count = Word(totalText.empty() ? GetTag(alternative) : totalText);
    } else {
      number = Word(std::u16string_view(value).substr(0, slash));
      count = Word(std::u16string_view(value).substr(slash + 1));
    }
    (m.*set)(number, count);
  };

  for (const auto& tagPointer : Tags) {
    const TTag& tag = *tagPointer;
    const std::u16string& name = tag.Name;
    if (SameTagName(name, u"TOTALTRACKS") || SameTagName(name, u"TOTALDISCS")) continue;
    if (SameTagName(name, u"GENRE")) {
      m.SetGenre(tag.Value);
      continue;
    }
    if (SameTagName(name, u"MEDIA")) {
      m.SetMediaType(tag.Value);
      continue;
    }
    if (IsTrackName(name)) {
      numberPair(tag, u"TOTALTRACKS", u"TRACKTOTAL", &mp4::TMP4Tag::SetTrack);
      continue;
    }
    if (IsDiscName(name)) {
      numberPair(tag, u"TOTALDISCS", u"DISCTOTAL", &mp4::TMP4Tag::SetDisc);
      continue;
    }
    if (SameTagName(name, u"PURCHASECOUNTRY")) {
      m.SetPurchaseCountry(tag.Value);
      continue;
    }
    std::optional<TAtomBytes> id = TagNameToMP4AtomName(name);
    // A name the merger read from an Xtra entry updates that entry (from the first tag of the
    // name, the one that GetTag and SetTag reach) instead of adding a free-form item beside it.
    bool xtra = false;
    if (const XtraName* entry = FindXtraName(name)) xtra = UpdateXtra(m, *entry, GetTag(name));
    if (!id) {
      if (xtra) {
        if (mp4::TMP4Atom* atom = freeForm(name, false)) atom->SetAsCommonText(name, kITunesMean, GetTag(name));
        continue;
      }
      // Several tags of one such name leave the last value.
      freeForm(name, true)->SetAsCommonText(name, kITunesMean, tag.Value);
      continue;
    }
    const mp4::TAtomName atomID = *id;
    const std::u16string idText = mp4::AtomNameText(atomID);
    if (idText == u"pgap" || idText == u"cpil" || idText == u"pcst") {
      m.SetBool(atomID, tag.Value != u"0");
    } else if (idText == u"hdvd") {
      // 0 standard, 1 720p, 2 1080p: a number, not a flag.
      m.SetInteger8(atomID, uint8_t(Integer(tag.Value)));
    } else if (idText == u"tmpo") {
      m.SetInteger16(atomID, uint16_t(Integer(tag.Value)));
    } else if (idText == u"tvsn" || idText == u"tves") {
      m.SetInteger32(atomID, uint32_t(Integer(tag.Value)));
    } else if (idText == u"akID") {
      m.SetInteger8(atomID, uint8_t(Integer(tag.Value)));
    } else if (IsIdentifierAtom(atomID)) {
      SetIdentifier(m, atomID, tag.Value);
    } else if (IsListName(idText)) {
      freeForm(idText, true)->SetAsList(text::SplitLines(tag.Value));
    } else if (TypeCount(name) < 2) {
      m.SetText(atomID, tag.Value);
    } else {
      TStrings values;
      GetMultipleList(name, values);
      m.SetMultipleValuesMultipleAtoms(atomID, values);
    }
  }

  if (!ParseCoverArts) return;
  m.DeleteAtom(u"covr");
  mp4::TMP4Atom* covr = nullptr;
  for (const auto& coverArt : CoverArts) {
    if (!covr) covr = m.AddAtom(u"covr");
    mp4::TMP4AtomData* data = covr->AddData();
    data->DataType = PictureDataType(coverArt->PictureFormat);
    data->Data = coverArt->Stream.Bytes();
    coverArt->Stream.SetPosition(0);
  }
}

int TTags::SaveMP4Tag(const std::filesystem::path& fileName, bool /*buffered*/, Stream* stream) {
  // The MP4 object's stream save may raise; nothing leaves the set's saves.
  try {
    return PrepareAndSave([&] { PrepareMP4Tag(); }, kUnexpected, stream,
                          [&](Stream& s) { return MP4Tag->SaveToStream(s, MP4KeepPadding); },
                          [&] { return MP4Tag->SaveToFile(fileName, MP4KeepPadding, kMP4TempDataInMemoryMaxFileSize); });
  } catch (...) {
    return kUnexpected;
  }
}

// --- WAV --------------------------------------------------------------------------------------

void TTags::PrepareWAVTag() {
  wav::TWAVTag& w = *WAVTag;
  for (const auto& tagPointer : Tags) {
    const TTag& tag = *tagPointer;
    if (SetRecordField(w, tag.Name, tag.Value)) continue;
    std::u16string id = TagNameToRIFFINFOID(tag.Name);
    if (id.empty()) continue;
    if (TypeCount(tag.Name) >= 2) {
      TStrings values;
      GetMultipleList(tag.Name, values);
      std::u16string joined;
      for (size_t i = 0; i < values.size(); ++i) joined += (i ? u", " : u"") + values[i];
      w.SetTextFrameText(id, joined);
    } else if (IsListName(id)) {
      // Into the item that is there, so that a re-save does not add one more.
      w.SetListFrameText(id, text::SplitLines(tag.Value));
    } else {
      w.SetTextFrameText(id, tag.Value);
    }
  }
}

int TTags::SaveWAVTag(const std::filesystem::path& fileName, Stream* stream) {
  return PrepareAndSave([&] { PrepareWAVTag(); }, wav::kWAVUnexpected, stream,
                        [&](Stream& s) { return WAVTag->SaveToStream(s); }, [&] { return WAVTag->SaveToFile(fileName); });
}

// --- WMA --------------------------------------------------------------------------------------

void TTags::PrepareWMATag() {
  wma::TWMATag& w = *WMATag;
  // Only names that the map gives an attribute: a custom attribute of the file (read as a common
  // tag of its own name) is neither deleted nor written, and so survives as it was.
  for (const auto& tag : Tags) {
    if (!HasWMAAttribute(tag->Name)) continue;
    const std::u16string attribute = TagNameToWMAAttribute(tag->Name);
    for (int i = w.Count() - 1; i >= 0; --i)
      if (SameTagName(w.Frames[size_t(i)]->Name, attribute)) w.DeleteFrame(i);
  }
  // A number with its total, unless it already carries one.
  auto withTotal = [&](const std::u16string& value, std::u16string_view total) {
    std::u16string count = GetTag(total);
    if (count.empty() || value.find(u'/') != std::u16string::npos) return value;
    return value + u"/" + count;
  };
  for (const auto& tagPointer : Tags) {
    const TTag& tag = *tagPointer;
    if (IsTrackName(tag.Name)) {
      std::u16string_view number = std::u16string_view(tag.Value).substr(0, tag.Value.find(u'/'));
      int64_t track = 0;
      if (!text::ToInt(number, track) || track < INT32_MIN || track > INT32_MAX) track = 1;
      w.SetTextFrameText(u"WM/Track", text::FromInt(track - 1));
      w.SetTextFrameText(u"WM/TrackNumber", withTotal(tag.Value, u"TOTALTRACKS"));
      continue;
    }
    if (IsDiscName(tag.Name)) {
      w.SetTextFrameText(u"WM/PartOfSet", withTotal(tag.Value, u"TOTALDISCS"));
      continue;
    }
    if (!HasWMAAttribute(tag.Name)) continue;
    const std::u16string attribute = TagNameToWMAAttribute(tag.Name);
    wma::TWMATagFrame* frame = w.AddFrame(attribute);
    if (!frame) continue;
    if (IsListName(tag.Name)) frame->SetAsList(text::SplitLines(tag.Value));
    else frame->SetAsText(tag.Value);
  }
  if (!ParseCoverArts) return;
  w.DeleteAllCoverArts();
  for (const auto& coverArt : CoverArts) {
    coverArt->Stream.SetPosition(0);
    w.AddCoverArtFrame(&coverArt->Stream, coverArt->MIMEType, uint8_t(coverArt->CoverType & 0xFF),
                       coverArt->Description);
  }
}

int TTags::SaveWMATag(const std::filesystem::path& fileName) {
  try {
    PrepareWMATag();
  } catch (...) {
    return wma::TWMATag::kResultFailure;
  }
  return WMATag->SaveToFile(fileName);
}

// --- Deleting ---------------------------------------------------------------------------------

void TTags::DeleteNativeItems(const TTag& tag) {
  const std::u16string upper = text::AsciiUpper(tag.Name);

  mp4::TMP4Tag& m = *MP4Tag;
  if (std::optional<TAtomBytes> id = TagNameToMP4AtomName(tag.Name)) m.DeleteAtom(*id);
  m.DeleteAtomCommon(u"----", tag.Name, kITunesMean);
  if (const XtraName* entry = FindXtraName(tag.Name)) m.DeleteXtra(XtraAttribute(*entry));

  wav::TWAVTag& w = *WAVTag;
  if (!SetRecordField(w, tag.Name, u"")) {
    // A mapped name is stored under its INFO identifier; any other under its own name.
    std::u16string id = TagNameToRIFFINFOID(tag.Name);
    w.DeleteFrameByName(id.empty() ? upper : id);
  } else if (int timer = PostTimerIndex(tag.Name); timer >= 0) {
    w.CART.ClearPostTimer(timer);
  }

  wma::TWMATag& a = *WMATag;
  const std::u16string attribute = TagNameToWMAAttribute(upper);
  for (int i = a.Count() - 1; i >= 0; --i)
    if (SameTagName(a.Frames[size_t(i)]->Name, attribute)) a.DeleteFrame(i);
}

}  // namespace vocamo::tags
