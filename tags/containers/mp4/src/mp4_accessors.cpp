/*
 * Maps item names to values and back over the tag's in-memory lists, Atoms and Xtras; a change
 * reaches a file through a later save. Getters take the first entry that matches and answer with
 * an empty text, zero or false when there is none. Setters reuse that entry or add a new one, and
 * some of them delete on empty input. The special items build on these lookups and add a table or
 * a byte layout for media type, track, disc, genre and country. GetCommon and SetCommon tie
 * free-form items to Xtra attributes, steered by XtraUsageConversion and XtraPriority.
 */
#include <cmath>

#include "mp4_layout.h"
#include "vocamo/id3v1.h"
#include "vocamo/mp4_tag.h"
#include "vocamo/text.h"

namespace vocamo::mp4 {

namespace {

const TAtomName kFreeForm = {'-', '-', '-', '-'};

struct MediaType {
  uint16_t value;
  const char16_t* name;
};
// "Movie" stands for two values, so reading maps both 0 and 9 to it, while the other names map one
// to one.
constexpr MediaType kMediaTypes[] = {{0, u"Movie"},       {1, u"Music"},   {2, u"Audiobook"}, {6, u"Music Video"},
                                     {9, u"Movie"},       {10, u"TV Show"}, {11, u"Booklet"}, {14, u"Ringtone"}};

struct Country {
  uint32_t value;
  const char16_t* name;
};
// Names are compared exactly, case included. A number outside this table is still usable: the
// country accessors pass it through as decimal digits.
constexpr Country kCountries[] = {
    {143441, u"United States"}, {143442, u"France"},      {143443, u"Germany"},   {143444, u"United Kingdom"},
    {143445, u"Austria"},       {143446, u"Belgium"},     {143447, u"Finland"},   {143448, u"Greece"},
    {143449, u"Ireland"},       {143450, u"Italy"},       {143451, u"Luxembourg"}, {143452, u"Netherlands"},
    {143453, u"Portugal"},      {143454, u"Spain"},       {143455, u"Canada"},    {143456, u"Sweden"},
    {143457, u"Norway"},        {143458, u"Denmark"},     {143459, u"Switzerland"}, {143460, u"Australia"},
    {143461, u"New Zealand"},   {143462, u"Japan"}};

// Selects the conversion between the common text and the attribute: Rating rescales 0..255 to
// 0..99, MultiText passes multipleValues on as true, GUID requires the braced form, and Text is
// handed over unchanged.
enum class XtraKind { Rating, Text, MultiText, GUID };
struct CommonName {
  const char16_t* name;
  const char16_t* other;  // a second accepted free-form name, or nullptr
  const char16_t* attribute;
  XtraKind kind;
};
// The first row that matches wins, so a name must not occur in two rows, neither as a main nor as
// a second name.
constexpr CommonName kCommonNames[] = {
    {u"RATING", u"SharedUserRating", u"WM/SharedUserRating", XtraKind::Rating},
    {u"AuthorURL", nullptr, u"WM/AuthorURL", XtraKind::Text},
    {u"PromotionURL", nullptr, u"WM/PromotionURL", XtraKind::Text},
    {u"SubTitle", nullptr, u"WM/SubTitle", XtraKind::Text},
    {u"Category", nullptr, u"WM/Category", XtraKind::MultiText},
    {u"Producer", nullptr, u"WM/Producer", XtraKind::Text},
    {u"EncodedBy", nullptr, u"WM/EncodedBy", XtraKind::Text},
    {u"Conductor", nullptr, u"WM/Conductor", XtraKind::Text},
    {u"ParentalRating", nullptr, u"WM/ParentalRating", XtraKind::Text},
    {u"Writer", u"WRITTEN_BY", u"WM/Writer", XtraKind::Text},
    {u"Director", u"DIRECTED_BY", u"WM/Director", XtraKind::Text},
    {u"Publisher", nullptr, u"WM/Publisher", XtraKind::Text},
    {u"Mood", nullptr, u"WM/Mood", XtraKind::Text},
    {u"ContentDistributor", u"DISTRIBUTED_BY", u"WM/ContentDistributor", XtraKind::Text},
    {u"InitialKey", u"KEY", u"WM/InitialKey", XtraKind::Text},
    {u"Period", nullptr, u"WM/Period", XtraKind::Text},
    {u"PartOfSet", nullptr, u"WM/PartOfSet", XtraKind::Text},
    {u"MediaClassPrimaryID", nullptr, u"WM/MediaClassPrimaryID", XtraKind::GUID},
    {u"MediaClassSecondaryID", nullptr, u"WM/MediaClassSecondaryID", XtraKind::GUID},
    {u"WMContentID", nullptr, u"WM/WMContentID", XtraKind::GUID},
    {u"WMCollectionID", nullptr, u"WM/WMCollectionID", XtraKind::GUID},
    {u"WMCollectionGroupID", nullptr, u"WM/WMCollectionGroupID", XtraKind::GUID},
};

// Takes either spelling in any ASCII case: "key" finds the InitialKey row through its second name.
// A null result means the name has no Xtra counterpart and lives in a free-form item alone.
const CommonName* FindCommonName(std::u16string_view name) {
  for (const CommonName& entry : kCommonNames)
    if (text::EqualsIgnoringAsciiCase(name, entry.name) || (entry.other && text::EqualsIgnoringAsciiCase(name, entry.other)))
      return &entry;
  return nullptr;
}

bool ParseWholeNumber(std::u16string_view text, int64_t& value) { return text::ToInt(text, value); }

}  // namespace

// ---- find ----

TMP4Atom* TMP4Tag::FindAtom(const TAtomName& name) const {
  // The first of several items with the same name wins. The tag keeps ownership, so the pointer is
  // good only until that item is deleted.
  for (const auto& atom : Atoms)
    if (atom->ID == name) return atom.get();
  return nullptr;
}

TMP4Atom* TMP4Tag::FindAtomCommon(const TAtomName& name, std::u16string_view name_, std::u16string_view mean_) const {
  // Free-form items all share one ID, so name and mean are both needed to tell them apart.
  for (const auto& atom : Atoms)
    if (atom->ID == name && text::EqualsIgnoringAsciiCase(atom->name.GetAsText(), name_) &&
        text::EqualsIgnoringAsciiCase(atom->mean.GetAsText(), mean_))
      return atom.get();
  return nullptr;
}

TMP4Xtra* TMP4Tag::FindAtomXtra(std::u16string_view fieldName) const {
  int index = FindAtomXtraIndex(fieldName);
  return index < 0 ? nullptr : Xtras[size_t(index)].get();
}

int TMP4Tag::FindAtomXtraIndex(std::u16string_view fieldName) const {
  // The first match wins here too, so a later entry with the same field name is out of reach of
  // the accessors by field name.
  for (size_t i = 0; i < Xtras.size(); ++i)
    if (text::EqualsIgnoringAsciiCase(Xtras[i]->Name, fieldName)) return int(i);
  return -1;
}

int TMP4Tag::CoverArtCount() const {
  // Pictures are counted as the "data" children of the first "covr" item; a second "covr" item
  // would not add to the count.
  TMP4Atom* covr = FindAtom(AtomName(u"covr"));
  return covr ? int(covr->Count()) : 0;
}

uint32_t TMP4Tag::XtraCount(std::u16string_view fieldName, bool onlyValid) const {
  uint32_t count = 0;
  for (const auto& entry : Xtras) {
    if (entry->Name != fieldName) continue;
    // With onlyValid, an entry without a name or with nothing valid to write does not count.
    // Repeated names count once per entry.
    if (onlyValid && (entry->Name.empty() || entry->GetTotalSize(true) == 0)) continue;
    ++count;
  }
  return count;
}

// ---- typed accessors ----

namespace {
// Base of the plain setters: they change the first item of the name and leave later duplicates
// alone. Callers dereference the result unchecked, so AddAtom must not return null.
TMP4Atom* FirstOrNew(TMP4Tag& tag, const TAtomName& name) {
  TMP4Atom* atom = tag.FindAtom(name);
  return atom ? atom : tag.AddAtom(name);
}
}  // namespace

std::u16string TMP4Tag::GetText(const TAtomName& name) const {
  TMP4Atom* atom = FindAtom(name);
  return atom ? atom->GetAsText() : std::u16string();
}

bool TMP4Tag::SetText(const TAtomName& name, std::u16string_view value) {
  // Empty text means removal, and it succeeds whether or not the item existed.
  if (value.empty()) {
    DeleteAtom(name);
    return true;
  }
  return FirstOrNew(*this, name)->SetAsText(value);
}

bool TMP4Tag::GetInteger(const TAtomName& name, uint64_t& value) const {
  // Cleared up front so that a missing item leaves 0 and not the caller's old value.
  value = 0;
  TMP4Atom* atom = FindAtom(name);
  return atom && atom->GetAsInteger(value);
}
// The sized getters return 0 for a missing item as well as for a stored 0; GetInteger tells the
// two apart by its result.
uint8_t TMP4Tag::GetInteger8(const TAtomName& n) const { TMP4Atom* a = FindAtom(n); return a ? a->GetAsInteger8() : 0; }
uint16_t TMP4Tag::GetInteger16(const TAtomName& n) const { TMP4Atom* a = FindAtom(n); return a ? a->GetAsInteger16() : 0; }
uint32_t TMP4Tag::GetInteger32(const TAtomName& n) const { TMP4Atom* a = FindAtom(n); return a ? a->GetAsInteger32() : 0; }
bool TMP4Tag::GetInteger48(const TAtomName& n, uint32_t& low, uint16_t hi, uint64_t& value) const {
  TMP4Atom* a = FindAtom(n);
  // The comma expression clears value and then returns false; low keeps whatever the caller had in
  // it.
  if (!a) return value = 0, false;
  return a->GetAsInteger48(low, hi, value);
}
bool TMP4Tag::GetInteger64(const TAtomName& n, uint32_t& low, uint32_t& hi, uint64_t& value) const {
  TMP4Atom* a = FindAtom(n);
  if (!a) return value = 0, false;
  return a->GetAsInteger64(low, hi, value);
}
bool TMP4Tag::GetBool(const TAtomName& n) const { TMP4Atom* a = FindAtom(n); return a && a->GetAsBool(); }
// A missing item leaves the list as passed in, unlike GetMultipleValuesMultipleAtoms, which clears
// it first.
bool TMP4Tag::GetList(const TAtomName& n, std::vector<std::u16string>& list) const {
  TMP4Atom* a = FindAtom(n);
  return a && a->GetAsList(list);
}
// The integer, bool and list setters have no delete case: 0 and false are passed on like other
// values, so an item has to be removed with DeleteAtom.
bool TMP4Tag::SetInteger8(const TAtomName& n, uint8_t v) { return FirstOrNew(*this, n)->SetAsInteger8(v); }
bool TMP4Tag::SetInteger16(const TAtomName& n, uint16_t v) { return FirstOrNew(*this, n)->SetAsInteger16(v); }
bool TMP4Tag::SetInteger32(const TAtomName& n, uint32_t v) { return FirstOrNew(*this, n)->SetAsInteger32(v); }
bool TMP4Tag::SetInteger48(const TAtomName& n, uint64_t v) { return FirstOrNew(*this, n)->SetAsInteger48(v); }
bool TMP4Tag::SetInteger48(const TAtomName& n, uint32_t l, uint16_t h) { return FirstOrNew(*this, n)->SetAsInteger48(l, h); }
bool TMP4Tag::SetInteger64(const TAtomName& n, uint64_t v) { return FirstOrNew(*this, n)->SetAsInteger64(v); }
bool TMP4Tag::SetInteger64(const TAtomName& n, uint32_t l, uint32_t h) { return FirstOrNew(*this, n)->SetAsInteger64(l, h); }
bool TMP4Tag::SetBool(const TAtomName& n, bool v) { return FirstOrNew(*this, n)->SetAsBool(v); }
bool TMP4Tag::SetList(const TAtomName& n, const std::vector<std::u16string>& l) { return FirstOrNew(*this, n)->SetAsList(l); }

// ---- several values ----

bool TMP4Tag::GetMultipleValuesMultipleAtoms(const TAtomName& name, std::vector<std::u16string>& list) const {
  // Yields one entry per item of that name, in the order of Atoms, even where an item's text is
  // empty. False means that no such item exists.
  list.clear();
  for (const auto& atom : Atoms)
    if (atom->ID == name) list.push_back(atom->GetAsText());
  return !list.empty();
}

void TMP4Tag::SetMultipleValuesMultipleAtoms(const TAtomName& name, const std::vector<std::u16string>& list) {
  DeleteAllAtoms(name);
  // AddAtom is needed here: SetText would find the item just added and overwrite it with the next
  // value. An empty list leaves no item of this name.
  for (const auto& entry : list) AddAtom(name)->SetAsText(entry);
}

void TMP4Tag::SetMultipleValuesCommaSeparated(const TAtomName& name, const std::vector<std::u16string>& list) {
  DeleteAllAtoms(name);
  std::u16string joined;
  // The separator goes before all entries but the first: "a" and "b" become the single text "a,
  // b". A value that itself contains ", " cannot be told apart afterwards.
  for (size_t i = 0; i < list.size(); ++i) joined += (i ? u", " : u"") + list[i];
  AddAtom(name)->SetAsText(joined);
}

bool TMP4Tag::DeleteAllAtoms(const TAtomName& name) {
  size_t before = Atoms.size();
  // Destroys the items as well, so pointers to them obtained earlier dangle after this call. The
  // result tells whether the list shrank.
  std::erase_if(Atoms, [&](const std::unique_ptr<TMP4Atom>& atom) { return atom->ID == name; });
  return Atoms.size() != before;
}

// ---- special items ----

std::u16string TMP4Tag::GetMediaType() const {
  // A value outside the table gives the same empty text as a missing item; GetInteger16 shows the
  // raw number.
  TMP4Atom* stik = FindAtom(AtomName(u"stik"));
  if (!stik) return {};
  uint16_t value = stik->GetAsInteger16();
  for (const MediaType& type : kMediaTypes)
    if (type.value == value) return type.name;
  return {};
}

// The name must match a table entry exactly, case included. An unknown or empty name returns false
// and leaves the stored value alone.
bool TMP4Tag::SetMediaType(std::u16string_view media) {
  // "Movie" writes 9: the first table row (0) is only read.
  for (const MediaType& type : kMediaTypes)
    if (type.value != 0 && media == type.name) return SetInteger16(AtomName(u"stik"), type.value);
  return false;
}

namespace {
// Reads one big-endian 16-bit number at the given byte offset of the first "data" child. In a
// "disk" payload of 00 00 00 02 00 05, offset 2 gives 2 and offset 4 gives 5. A type other than 0
// or 21 counts as absent.
uint16_t PairField(const TMP4Tag& tag, const char16_t* atomName, size_t offset) {
  TMP4Atom* atom = tag.FindAtom(AtomName(atomName));
  if (!atom || atom->Datas.empty()) return 0;
  TMP4AtomData& data = *atom->Datas.front();
  if (data.DataType != 0 && data.DataType != 21) return 0;
  // The payload is read directly, so the item and its child are marked as parsed here. This
  // changes the item even though the tag is const.
  atom->AlreadyParsed = data.AlreadyParsed = true;
  // Bytes past the end read as 0, so a short payload still gives a number.
  uint8_t hi = offset < data.Data.size() ? data.Data[offset] : 0;
  uint8_t lo = offset + 1 < data.Data.size() ? data.Data[offset + 1] : 0;
  return uint16_t((hi << 8) | lo);
}

// Both numbers are written together, so a caller changing one must pass the current value of the
// other. The item goes away only when both are 0; track 3 with total 0 is kept. The length must be
// at least 6, because bytes 2 to 5 are written.
bool SetPair(TMP4Tag& tag, const char16_t* atomName, uint16_t first, uint16_t second, size_t length) {
  if (first == 0 && second == 0) {
    tag.DeleteAtom(AtomName(atomName));
    return true;
  }
  TMP4Atom* atom = FirstOrNew(tag, AtomName(atomName));
  TMP4AtomData* data = atom->Datas.empty() ? atom->AddData() : atom->Datas.front().get();
  // Replaces the old payload completely, so bytes outside the two numbers become 0: track 3 of 12
  // is stored as 00 00 00 03 00 0C 00 00.
  data->Data.assign(length, 0);
  data->Data[2] = uint8_t(first >> 8), data->Data[3] = uint8_t(first);
  data->Data[4] = uint8_t(second >> 8), data->Data[5] = uint8_t(second);
  data->DataType = 0;
  return true;
}
}  // namespace

uint16_t TMP4Tag::GetTrack() const { return PairField(*this, u"trkn", 2); }
uint16_t TMP4Tag::GetTotalTracks() const { return PairField(*this, u"trkn", 4); }
uint16_t TMP4Tag::GetDisc() const { return PairField(*this, u"disk", 2); }
uint16_t TMP4Tag::GetTotalDiscs() const { return PairField(*this, u"disk", 4); }
// The "trkn" payload carries two zero bytes after the total, which "disk" does not have; hence the
// lengths 8 and 6.
bool TMP4Tag::SetTrack(uint16_t track, uint16_t total) { return SetPair(*this, u"trkn", track, total, 8); }
bool TMP4Tag::SetDisc(uint16_t disc, uint16_t total) { return SetPair(*this, u"disk", disc, total, 6); }

std::u16string TMP4Tag::GetGenre() const {
  TMP4Atom* gnre = FindAtom(AtomName(u"gnre"));
  if (gnre) {
    uint16_t value = gnre->GetAsInteger16();
    // The stored number is one above the table index: 1 is entry 0. With 0 or a number past the
    // table, the text item below decides.
    if (value >= 1 && value <= id3::kID3v1GenreCount) return id3::ID3v1Genres[value - 1];
  }
  return GetText(AtomName(u"\u00A9gen"));
}

bool TMP4Tag::SetGenre(std::u16string_view genre) {
  // Both forms are removed first, because GetGenre prefers "gnre" and a leftover number would hide
  // a new text.
  DeleteAllAtoms(AtomName(u"gnre"));
  DeleteAllAtoms(AtomName(u"\u00A9gen"));
  if (genre.empty()) return true;
  // A listed genre is stored as its number, index plus 1, in any ASCII case; other names go into
  // the text item as given.
  for (int i = 0; i < id3::kID3v1GenreCount; ++i)
    if (text::EqualsIgnoringAsciiCase(genre, id3::ID3v1Genres[i])) return SetInteger16(AtomName(u"gnre"), uint16_t(i + 1));
  return SetText(AtomName(u"\u00A9gen"), genre);
}

std::u16string TMP4Tag::GetPurchaseCountry() const {
  uint64_t value = 0;
  if (!GetInteger(AtomName(u"sfID"), value) || value == 0) return {};
  for (const Country& c : kCountries)
    if (c.value == value) return c.name;
  // An unlisted number is returned as digits, a form that SetPurchaseCountry accepts again.
  return text::FromUtf8(std::to_string(value));
}

bool TMP4Tag::SetPurchaseCountry(std::u16string_view country) {
  for (const Country& c : kCountries)
    if (country == c.name) return SetInteger32(AtomName(u"sfID"), c.value);
  // Neither a listed name nor a number: the stored country stays.
  int64_t value = 0;
  // The value has to fit the unsigned 32-bit item, hence the upper limit of 0xFFFFFFFF.
  if (country.empty() || !text::ToInt(country, value) || value < 0 || value > 0xFFFFFFFFLL) return false;
  // Only plain digits pass, which shuts out a leading sign or other notation whatever ToInt
  // accepts.
  for (char16_t ch : country)
    if (ch < u'0' || ch > u'9') return false;
  return SetInteger32(AtomName(u"sfID"), uint32_t(value));
}

// ---- Xtra by field name ----

TMP4Xtra* TMP4Tag::FindOrAddXtra(std::u16string_view fieldName) {
  // Matches regardless of ASCII case, so an existing entry keeps its own spelling of the name and
  // no second one is added.
  TMP4Xtra* entry = FindAtomXtra(fieldName);
  return entry ? entry : AddXtra(fieldName);
}

std::u16string TMP4Tag::GetTextXtra(std::u16string_view fieldName, bool multipleValues) const {
  TMP4Xtra* entry = FindAtomXtra(fieldName);
  return entry ? entry->GetAsText(multipleValues) : std::u16string();
}

bool TMP4Tag::SetTextXtra(std::u16string_view fieldName, std::u16string_view value, bool multipleValues) {
  // Without this check an empty name would add a nameless entry, which XtraCount does not regard
  // as valid.
  if (fieldName.empty()) return false;
  // Unlike SetText, removal passes on the result of DeleteXtra.
  if (value.empty()) return DeleteXtra(fieldName);
  return FindOrAddXtra(fieldName)->SetAsText(value, multipleValues);
}

bool TMP4Tag::GetIntegerXtra(std::u16string_view fieldName, int64_t& value) const {
  value = 0;
  TMP4Xtra* entry = FindAtomXtra(fieldName);
  return entry && entry->GetAsInteger(value);
}
bool TMP4Tag::SetIntegerXtra(std::u16string_view fieldName, int64_t value) { return FindOrAddXtra(fieldName)->SetAsInteger(value); }
bool TMP4Tag::GetGUIDXtra(std::u16string_view fieldName, TGUID& value) const {
  value = TGUID{};
  TMP4Xtra* entry = FindAtomXtra(fieldName);
  return entry && entry->GetAsGUID(value);
}
bool TMP4Tag::SetGUIDXtra(std::u16string_view fieldName, const TGUID& value) { return FindOrAddXtra(fieldName)->SetAsGUID(value); }
bool TMP4Tag::GetFileTimeXtra(std::u16string_view fieldName, datetime::TDateTime& value) const {
  value = 0;
  TMP4Xtra* entry = FindAtomXtra(fieldName);
  return entry && entry->GetAsDateTime(value);
}
bool TMP4Tag::SetFileTimeXtra(std::u16string_view fieldName, datetime::TDateTime value) {
  if (fieldName.empty()) return false;
  // A date of 0 means no value: it deletes the entry, and GetFileTimeXtra gives 0 where it finds
  // none.
  if (value == 0) return DeleteXtra(fieldName);
  return FindOrAddXtra(fieldName)->SetAsDateTime(value);
}

// ---- free-form items and the common map ----

std::u16string TMP4Tag::GetCommon(std::u16string_view name_, std::u16string_view mean_) const {
  TMP4Atom* atom = FindAtomCommon(kFreeForm, name_, mean_);
  std::u16string result = atom ? atom->GetAsText() : std::u16string();
  // With priority on the common side, a non-empty item text ends the search; an empty one still
  // lets the attribute fill in.
  if (XtraPriority == TMP4XtraPriority::mp4epCommonHasPriority && !result.empty()) return result;
  // Attributes are consulted only in the two modes that parse; in the others the item text is the
  // whole answer.
  if (XtraUsageConversion != TMP4XtraUsageConversion::mp4eucParse &&
      XtraUsageConversion != TMP4XtraUsageConversion::mp4eucParseAndWrite)
    return result;
  const CommonName* map = FindCommonName(name_);
  if (!map) return result;
  // The attribute depends on the name alone: mean_ plays no part, so different means share one
  // attribute.
  std::u16string xtra = GetTextXtra(map->attribute, map->kind == XtraKind::MultiText);
  if (map->kind == XtraKind::Rating && !xtra.empty()) {
    int64_t rating = 0;
    // A text that is no 32-bit integer counts as 0 (the scaling of a larger one would overflow).
    if (!ParseWholeNumber(xtra, rating) || rating < INT32_MIN || rating > INT32_MAX) rating = 0;
    xtra = text::FromInt(rating * 255 / 99);  // truncated toward zero: 99 reads 255, 50 reads 128
  }
  // An absent or empty attribute falls back to the item text, even when Xtra has priority.
  return xtra.empty() ? result : xtra;
}

// Works in a fixed order: check a GUID, remove the item on empty input, write the attribute, then
// write the free-form item. The Xtra part applies only to mapped names in a writing mode; other
// names go straight to the item.
bool TMP4Tag::SetCommon(std::u16string_view name_, std::u16string_view mean_, std::u16string_view value) {
  const CommonName* map = FindCommonName(name_);
  bool writeXtra = map && (XtraUsageConversion == TMP4XtraUsageConversion::mp4eucWrite ||
                           XtraUsageConversion == TMP4XtraUsageConversion::mp4eucParseAndWrite ||
                           XtraUsageConversion == TMP4XtraUsageConversion::mp4eucWriteJustXtra);
  // A GUID is checked before anything changes, so that bad text leaves the tag as it was.
  TGUID guid;
  if (writeXtra && map->kind == XtraKind::GUID && !TextToGUID(value, guid)) return false;
  if (value.empty()) DeleteAtomCommon(u"----", name_, mean_);
  bool xtraWritten = false;
  if (writeXtra) {
    switch (map->kind) {
      case XtraKind::Rating: {
        std::u16string_view number = value;
        size_t eq = number.find(u'=');
        // Only the part after the first "=" is parsed, so "x=128" counts as 128. That scales to
        // 49.69 and is stored as 50, which GetCommon reads as 128 again; cutting off to 49 would
        // read back as 126.
        if (eq != number.npos) number = number.substr(eq + 1);
        int64_t rating = 0;
        // Rounded to nearest, so that reading back and writing again does not drift.
        if (ParseWholeNumber(number, rating) && rating >= 0)
          xtraWritten = SetIntegerXtra(map->attribute, int64_t(std::llround(double(rating) * 99.0 / 255.0)));
        break;
      }
      case XtraKind::Text: xtraWritten = SetTextXtra(map->attribute, value, false); break;
      case XtraKind::MultiText: xtraWritten = SetTextXtra(map->attribute, value, true); break;
      case XtraKind::GUID: xtraWritten = SetGUIDXtra(map->attribute, guid); break;
    }
  }
  // The item is skipped only after the attribute was really written. An unmapped name or a rating
  // that is no number therefore still ends up in a free-form item, even in this mode.
  if (XtraUsageConversion == TMP4XtraUsageConversion::mp4eucWriteJustXtra && xtraWritten) return true;
  // The item was already removed above; going on would add it again with an empty value.
  if (value.empty()) return true;
  TMP4Atom* atom = FindAtomCommon(kFreeForm, name_, mean_);
  if (!atom) atom = AddAtom(kFreeForm);
  return atom->SetAsCommonText(name_, mean_, value);
}

bool TMP4Tag::Assign(const TMP4Tag* source) {
  // Clearing comes first, so a null source gives an empty tag. The source must be another tag,
  // since its lists are read after this.
  Clear();
  if (!source) return true;
  FileName = source->FileName;
  valid_ = source->valid_;
  loaded_ = source->loaded_;
  Version = source->Version;
  Flags = source->Flags;
  PaddingToWrite = source->PaddingToWrite;
  // Adds one new item per source item, which keeps duplicates and their order; a lookup by name
  // would merge them. The items are copied, not shared, since each tag owns its own.
  for (const auto& atom : source->Atoms) AddAtom(atom->ID)->Assign(atom.get());
  for (const auto& entry : source->Xtras) AddXtra(entry->Name)->Assign(entry.get());
  return true;
}

}  // namespace vocamo::mp4
