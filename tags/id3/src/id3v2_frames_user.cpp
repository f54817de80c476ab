// Typed accessors of the frames that carry a description or owner next to their value:
// user-defined text, popularimeter, involved-people lists, unique file identifiers, and the
// look-ups of custom frames and chapters.
#include "id3v2_body.h"

namespace vocamo::id3 {

using namespace body;

namespace {

const TFrameID kTXXX{'T', 'X', 'X', 'X'};
const TFrameID kPOPM{'P', 'O', 'P', 'M'};
const TFrameID kUFID{'U', 'F', 'I', 'D'};
const TFrameID kCHAP{'C', 'H', 'A', 'P'};

// The index of the first frame of that ID whose key, as read by get(index, key) with the value
// returned, equals key (ASCII case folded), its value in value; -1 when none.
template <class Get>
int FindByKey(const std::vector<std::unique_ptr<TID3v2Frame>>& frames, const TFrameID& id, std::u16string_view key,
              std::u16string& value, Get get) {
  // Cleared before the search, so a failed one leaves an empty value. key is a view and must not
  // refer to the text of value, which this line wipes.
  value.clear();
  for (int i = 0; i < int(frames.size()); ++i) {
    if (frames[size_t(i)]->ID != id) continue;
    std::u16string found;
    // get receives an index because the getters behind it take one. It fills the key and returns
    // the value in a single read of the frame.
    std::u16string frameValue = get(i, found);
    if (text::EqualsIgnoringAsciiCase(found, key)) {
      value = frameValue;
      return i;
    }
  }
  return -1;
}

// Encoding byte, description, then the values joined with CR LF.
std::u16string ReadUserDefined(TID3v2Frame& frame, std::u16string& description) {
  MemoryStream& s = frame.Stream;
  // Rewinds by itself because FindCustomFrame passes a frame straight from the list, whose stream
  // may stand anywhere.
  s.Seek(0, SeekOrigin::Begin);
  bool bigEndian = false, found = false;
  uint8_t encoding = ReadTextEncodingByte(s);
  ReadID3v2String(s, encoding, bigEndian, description, found);
  std::u16string result, value;
  bool first = true;
  // Goes on while the last read set found and bytes remain, so a terminator at the very end adds
  // no empty line. Encoding 3 with "mood", 0, "calm", 0, "slow", 0 gives the description "mood"
  // and the text "calm", CR LF, "slow". A description read without found gives an empty text.
  while (found && s.Position() < s.Size()) {
    ReadID3v2String(s, encoding, bigEndian, value, found);
    if (!first) result += u"\r\n";
    result += value;
    first = false;
  }
  s.Seek(0, SeekOrigin::Begin);
  return result;
}

// The start shared by the single and the multiple writer. Encoding byte 1 binds what they append:
// it has to be UTF-16, each text ended by two zero bytes.
void PutUnicodeUserDefined(std::vector<uint8_t>& b, std::u16string_view description) {
  b.push_back(1);
  PutUtf16(b, description, true);
  PutZero(b, 2);
}

}  // namespace

// --- User-defined text ---

std::u16string TID3v2Frames::GetUnicodeUserDefinedTextInformation(int frameIndex, std::u16string& description) {
  description.clear();
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame || frame->Body().empty()) return {};
  std::u16string value = ReadUserDefined(*frame, description);
  // Trimming applies to the value alone; the description comes back as it was read, and that is
  // what FindByKey compares.
  return Root && Root->TrimText ? text::Trim(value) : value;
}

bool TID3v2Frames::GetUnicodeUserDefinedTextInformationMultiple(int frameIndex, std::u16string& description,
                                                                TStrings& list) {
  // Splits the joined text at its line breaks again, so a stored value that itself contains a line
  // break comes back as several entries.
  list = text::SplitLines(GetUnicodeUserDefinedTextInformation(frameIndex, description));
  return !list.empty();
}

bool TID3v2Frames::GetUnicodeUserDefinedTextInformationMultiple(std::u16string_view frameID,
                                                                std::u16string& description, TStrings& list) {
  // Both are cleared here because an absent ID never reaches the index overload, which would
  // otherwise set them.
  list.clear();
  description.clear();
  int index = FrameExists(StringToFrameID(frameID));
  return index >= 0 && GetUnicodeUserDefinedTextInformationMultiple(index, description, list);
}

bool TID3v2Frames::SetUserDefinedTextInformation(int frameIndex, std::u16string_view description,
                                                 std::u16string_view text) {
  // The 0 is the encoding byte, Latin-1; the UTF-8 setter goes through the same helper with 3.
  return SetDescribedValue(*this, frameIndex, 0, description, text);
}

bool TID3v2Frames::SetUserDefinedTextInformation(std::u16string_view frameID, std::u16string_view description,
                                                 std::u16string_view text) {
  return SetUserDefinedTextInformation(FindOrAddFrame(frameID), description, text);
}

bool TID3v2Frames::SetUnicodeUserDefinedTextInformation(int frameIndex, std::u16string_view description,
                                                        std::u16string_view text) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  PutUnicodeUserDefined(b, description);
  PutUtf16(b, text, true);
  PutZero(b, 2);
  return true;
}

bool TID3v2Frames::SetUnicodeUserDefinedTextInformation(std::u16string_view frameID, std::u16string_view description,
                                                        std::u16string_view text) {
  return SetUnicodeUserDefinedTextInformation(FindOrAddFrame(frameID), description, text);
}

bool TID3v2Frames::SetUnicodeTXXX(int index, std::u16string_view description, std::u16string_view text) {
  return SetUnicodeUserDefinedTextInformation(index, description, text);
}

bool TID3v2Frames::SetUTF8UserDefinedTextInformation(int frameIndex, std::u16string_view description,
                                                     std::u16string_view text) {
  // Where UTF-8 is not allowed for this tag, the text is written as UTF-16 instead, so the call
  // still stores it and the caller need not check first.
  if (!Utf8Allowed(*this)) return SetUnicodeUserDefinedTextInformation(frameIndex, description, text);
  return SetDescribedValue(*this, frameIndex, 3, description, text);
}

bool TID3v2Frames::SetUTF8UserDefinedTextInformation(std::u16string_view frameID, std::u16string_view description,
                                                     std::u16string_view text) {
  return SetUTF8UserDefinedTextInformation(FindOrAddFrame(frameID), description, text);
}

bool TID3v2Frames::SetUnicodeUserDefinedTextInformationMultiple(int frameIndex, std::u16string_view description,
                                                                const TStrings& list) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  PutUnicodeUserDefined(b, description);
  // One byte-order mark serves every value.
  b.insert(b.end(), {0xFF, 0xFE});
  for (const auto& line : list) {
    // Written without a mark of its own. ReadUserDefined copes with this because it hands the same
    // bigEndian variable to each read of the frame.
    PutUtf16(b, line, false);
    PutZero(b, 2);
  }
  return true;
}

bool TID3v2Frames::SetUnicodeUserDefinedTextInformationMultiple(std::u16string_view frameID,
                                                                std::u16string_view description,
                                                                const TStrings& list) {
  return SetUnicodeUserDefinedTextInformationMultiple(FindOrAddFrame(frameID), description, list);
}

bool TID3v2Frames::SetUTF8UserDefinedTextInformationMultiple(int frameIndex, std::u16string_view description,
                                                             const TStrings& list) {
  if (!Utf8Allowed(*this)) return SetUnicodeUserDefinedTextInformationMultiple(frameIndex, description, list);
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(3);
  PutUtf8(b, description);
  PutZero(b, 1);
  // UTF-8 has no byte order, so no mark is needed, and one zero byte ends each value where the
  // UTF-16 form takes two.
  for (const auto& line : list) {
    PutUtf8(b, line);
    PutZero(b, 1);
  }
  return true;
}

bool TID3v2Frames::SetUTF8UserDefinedTextInformationMultiple(std::u16string_view frameID,
                                                             std::u16string_view description, const TStrings& list) {
  return SetUTF8UserDefinedTextInformationMultiple(FindOrAddFrame(frameID), description, list);
}

int TID3v2Frames::FindTXXXByDescription(std::u16string_view description, std::u16string& text) {
  // The getter fills key with the description and returns the value, trimmed if the tag asks for
  // it. FindByKey folds ASCII case, so "mood" finds "MOOD"; the first match in list order wins.
  return FindByKey(Frames, kTXXX, description, text,
                   [this](int i, std::u16string& key) { return GetUnicodeUserDefinedTextInformation(i, key); });
}

int TID3v2Frames::FindTXXXByDescriptionMultiple(std::u16string_view description, TStrings& list) {
  std::u16string value;
  int index = FindTXXXByDescription(description, value);
  list = text::SplitLines(value);
  return index;
}

// The first "TXXX" frame with that description (ASCII case folded), else a new one.
static int TXXXForDescription(TID3v2Frames& frames, std::u16string_view description) {
  std::u16string value;
  int index = frames.FindTXXXByDescription(description, value);
  // As the match ignores case, a setter called with "MOOD" reuses a frame described as "Mood" and
  // rewrites the description in the new spelling. The old value is read just for the search and
  // then dropped.
  return index >= 0 ? index : frames.AddFrame(kTXXX);
}

bool TID3v2Frames::SetUnicodeTXXXByDescription(std::u16string_view description, std::u16string_view text) {
  return SetUnicodeTXXX(TXXXForDescription(*this, description), description, text);
}

bool TID3v2Frames::SetUnicodeTXXXByDescriptionMultiple(std::u16string_view description, const TStrings& list) {
  return SetUnicodeUserDefinedTextInformationMultiple(TXXXForDescription(*this, description), description, list);
}

bool TID3v2Frames::SetUTF8TXXXByDescriptionMultiple(std::u16string_view description, const TStrings& list) {
  return SetUTF8UserDefinedTextInformationMultiple(TXXXForDescription(*this, description), description, list);
}

int TID3v2Frames::FindCustomFrame(std::u16string_view frameID, std::u16string_view description) {
  const TFrameID id = StringToFrameID(frameID);
  for (int i = 0; i < int(Frames.size()); ++i) {
    if (Frames[size_t(i)]->ID != id) continue;
    std::u16string found;
    ReadUserDefined(*Frames[size_t(i)], found);
    // Compared exactly, unlike in FindTXXXByDescription: "Mood" does not match "mood". The frame
    // ID is the caller's choice, so this serves other frames with the same layout too.
    if (found == description) return i;
  }
  return -1;
}

// --- Popularimeter ---

bool TID3v2Frames::GetPopularimeter(int frameIndex, std::u16string& email, uint8_t& rating, uint32_t& playCounter) {
  email.clear();
  rating = 0;
  playCounter = 0;
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame || frame->Body().empty()) return false;
  MemoryStream& s = frame->Stream;
  ReadID3v2String(s, 0, email);
  const std::vector<uint8_t>& b = frame->Body();
  // From here on the body is read directly, starting at the position where the email ended. The
  // limit to the stream's size guards the index.
  size_t p = size_t(std::min(s.Position(), s.Size()));
  if (p < b.size()) rating = b[p++];
  // The counter is big-endian and takes whatever bytes are left: 00 00 01 2C gives 300, and no
  // bytes give 0. With more than four bytes the low 32 bits remain, as unsigned arithmetic wraps.
  for (; p < b.size(); ++p) playCounter = playCounter * 256 + b[p];
  s.Seek(0, SeekOrigin::Begin);
  return true;
}

int TID3v2Frames::FindPopularimeter(std::u16string_view email, uint8_t& rating, uint32_t& playCounter) {
  rating = 0;
  playCounter = 0;
  for (int i = 0; i < int(Frames.size()); ++i) {
    if (Frames[size_t(i)]->ID != kPOPM) continue;
    std::u16string found;
    if (!GetPopularimeter(i, found, rating, playCounter)) continue;
    if (found == email) return i;
    // Another user's numbers were just read into the outputs. They are reset so that a search
    // without a match ends with zeros. The email comparison is exact, including case.
    rating = 0;
    playCounter = 0;
  }
  return -1;
}

bool TID3v2Frames::SetPopularimeterByEmail(std::u16string_view email, uint8_t rating, uint32_t playCounter) {
  uint8_t r = 0;
  uint32_t c = 0;
  // r and c merely receive the old numbers; the new ones replace them, in the frame found or in a
  // new one.
  int index = FindPopularimeter(email, r, c);
  return SetPopularimeter(index >= 0 ? index : AddFrame(kPOPM), email, rating, playCounter);
}

bool TID3v2Frames::SetPopularimeter(int frameIndex, std::u16string_view email, uint8_t rating, uint32_t playCounter) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  PutLatin1(b, email);
  PutZero(b, 1);
  b.push_back(rating);
  // A counter of 0 is left out, and GetPopularimeter reads its absence as 0. Any other value takes
  // four bytes, high byte first: 300 becomes 00 00 01 2C.
  if (playCounter != 0)
    b.insert(b.end(), {uint8_t(playCounter >> 24), uint8_t(playCounter >> 16), uint8_t(playCounter >> 8),
                       uint8_t(playCounter)});
  return true;
}

// --- Involved-people lists ---

std::u16string TID3v2Frames::GetUnicodeListFrameText(int frameIndex) {
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame || frame->Body().empty()) return {};
  MemoryStream& s = frame->Stream;
  bool bigEndian = false, found = true;
  uint8_t encoding = ReadTextEncodingByte(s);
  std::u16string result, value;
  // The strings alternate between name and value, and n counts them from 1: "=" follows an odd
  // one, CR LF an even one. "mixer", "Ann", "editor", "Bob" gives "mixer=Ann", CR LF,
  // "editor=Bob". No separator is added once the data has run out.
  for (int n = 1; found && s.Position() < s.Size(); ++n) {
    ReadID3v2String(s, encoding, bigEndian, value, found);
    result += value;
    if (found && s.Position() < s.Size()) result += n % 2 ? u"=" : u"\r\n";
  }
  s.Seek(0, SeekOrigin::Begin);
  return Root && Root->TrimText ? text::Trim(result) : result;
}

bool TID3v2Frames::GetUnicodeListFrame(int frameIndex, TStrings& list) {
  list = text::SplitLines(GetUnicodeListFrameText(frameIndex));
  return !list.empty();
}

bool TID3v2Frames::GetUnicodeListFrame(std::u16string_view frameID, TStrings& list) {
  list.clear();
  int index = FrameExists(StringToFrameID(frameID));
  return index >= 0 && GetUnicodeListFrame(index, list);
}

// Name before the first "=", value after it; a line without one gives two empty strings.
static std::pair<std::u16string_view, std::u16string_view> SplitPair(std::u16string_view line) {
  // Just the first "=" splits, so "a=b=c" gives the name "a" and the value "b=c". The results are
  // views into line and must not outlive it.
  size_t eq = line.find(u'=');
  if (eq == std::u16string_view::npos) return {};
  return {line.substr(0, eq), line.substr(eq + 1)};
}

bool TID3v2Frames::SetUnicodeListFrame(int index, const TStrings& list) {
  std::vector<uint8_t>* body = NewBody(*this, index);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  // Encoding byte 1 and a single byte-order mark for the whole list; the strings below are
  // therefore written without one.
  b.insert(b.end(), {1, 0xFF, 0xFE});
  for (const auto& line : list) {
    // A line without "=" still writes two empty strings. Writing none or one would be a different
    // layout: a single string would shift the name and value roles of the pairs after it.
    auto [name, value] = SplitPair(line);
    PutUtf16(b, name, false);
    PutZero(b, 2);
    PutUtf16(b, value, false);
    PutZero(b, 2);
  }
  return true;
}

bool TID3v2Frames::SetUnicodeListFrame(std::u16string_view frameID, const TStrings& list) {
  return SetUnicodeListFrame(FindOrAddFrame(frameID), list);
}

bool TID3v2Frames::SetUTF8ListFrame(int index, const TStrings& list) {
  if (!Utf8Allowed(*this)) return SetUnicodeListFrame(index, list);
  std::vector<uint8_t>* body = NewBody(*this, index);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(3);
  for (const auto& line : list) {
    auto [name, value] = SplitPair(line);
    PutUtf8(b, name);
    PutZero(b, 1);
    PutUtf8(b, value);
    PutZero(b, 1);
  }
  return true;
}

bool TID3v2Frames::SetUTF8ListFrame(std::u16string_view frameID, const TStrings& list) {
  return SetUTF8ListFrame(FindOrAddFrame(frameID), list);
}

// --- Unique file identifiers ---

std::vector<uint8_t> TID3v2Frames::GetUFIDBytes(int frameIndex, std::u16string& ownerIdentifier) {
  ownerIdentifier.clear();
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame || frame->Body().empty()) return {};
  MemoryStream& s = frame->Stream;
  ReadID3v2String(s, 0, ownerIdentifier);
  const std::vector<uint8_t>& b = frame->Body();
  // Taken before the stream is rewound, since this position marks where the owner ended and the
  // identifier begins.
  size_t p = size_t(std::min(s.Position(), s.Size()));
  s.Seek(0, SeekOrigin::Begin);
  return std::vector<uint8_t>(b.begin() + std::ptrdiff_t(p), b.end());
}

std::u16string TID3v2Frames::GetUFID(int frameIndex, std::u16string& ownerIdentifier) {
  std::u16string result;
  // Zero bytes are dropped and the others become one character each, so a binary identifier can
  // come out shorter. GetUFIDBytes returns it unchanged.
  for (uint8_t c : GetUFIDBytes(frameIndex, ownerIdentifier))
    if (c != 0) result += char16_t(c);
  return result;
}

std::u16string TID3v2Frames::GetUFID(std::u16string_view frameID, std::u16string& ownerIdentifier) {
  return GetUFID(FrameExists(StringToFrameID(frameID)), ownerIdentifier);
}

int TID3v2Frames::FindUFIDByOwnerIdentifier(std::u16string_view ownerIdentifier, std::u16string& identifier) {
  return FindByKey(Frames, kUFID, ownerIdentifier, identifier,
                   [this](int i, std::u16string& key) { return GetUFID(i, key); });
}

bool TID3v2Frames::SetUFID(int frameIndex, std::u16string_view ownerIdentifier, std::u16string_view identifier) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  PutLatin1(b, ownerIdentifier);
  PutZero(b, 1);
  // The identifier is the last field and ends with the body, so it gets no terminator; the zero
  // byte above separates it from the owner.
  PutLatin1(b, identifier);
  return true;
}

bool TID3v2Frames::SetUFID(std::u16string_view frameID, std::u16string_view ownerIdentifier,
                           std::u16string_view identifier) {
  return SetUFID(FindOrAddFrame(frameID), ownerIdentifier, identifier);
}

bool TID3v2Frames::SetUFIDByOwnerIdentifier(std::u16string_view ownerIdentifier, std::u16string_view identifier) {
  std::u16string old;
  int index = FindUFIDByOwnerIdentifier(ownerIdentifier, old);
  // The owner is matched with ASCII case folded. A frame that is found gets the owner text as
  // passed in; without one, a new frame is added.
  return SetUFID(index >= 0 ? index : AddFrame(kUFID), ownerIdentifier, identifier);
}

// --- Chapters ---

int TID3v2Frames::FindChapterElementID(std::u16string_view chapterElementID) const {
  for (size_t i = 0; i < Frames.size(); ++i) {
    if (Frames[i]->ID != kCHAP) continue;
    // The ID alone does not prove the object's type, so the cast is tested and a frame of another
    // class is passed over. Element IDs are compared exactly, including case.
    auto* chapter = dynamic_cast<const TID3v2FrameCHAP*>(Frames[i].get());
    if (chapter && chapter->ElementID == chapterElementID) return int(i);
  }
  return -1;
}

}  // namespace vocamo::id3
