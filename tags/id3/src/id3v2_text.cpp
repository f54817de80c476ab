// Typed accessors of the text, comment, lyrics, URL, time, length, play-counter and picture
// frames, and the time and genre text routines.
#include <algorithm>
#include <cstdio>

#include "id3v2_body.h"
#include "vocamo/id3v1.h"
#include "vocamo/id3v2.h"
#include "vocamo/text.h"

namespace vocamo::id3 {

using namespace body;

namespace {

// Translates between frame bodies and typed values such as text, comments, links, counters and
// pictures. Getters read the fields of a body in order through the frame's stream; setters obtain
// a body from NewBody and append an encoding byte where the layout has one, then the fields with
// their terminators. Overloads that take an identifier resolve it to an index first: getters only
// search, while setters use FindOrAddFrame and so may create the frame. Setters that write UTF-8
// switch to UTF-16 when Utf8Allowed refuses it. At the end, date and genre text is parsed
// leniently, keeping what can be understood.
const TFrameID kCOMM{'C', 'O', 'M', 'M'};
const TFrameID kWXXX{'W', 'X', 'X', 'X'};

}  // namespace

// --- Text information frames ---

std::u16string TID3v2Frames::GetUnicodeText(int frameIndex, bool returnNativeText) {
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  // An index without a frame and an empty body both read as empty text.
  if (!frame || frame->Body().empty()) return {};
  MemoryStream& s = frame->Stream;
  // Declared outside the loop so that the byte order found in the first value also applies to
  // later values that carry no mark of their own.
  bool bigEndian = false;
  uint8_t encoding = ReadTextEncodingByte(s);
  // Native text means the UTF-8 bytes are returned undecoded, one character per byte: an e with
  // acute accent, stored as C3 A9, comes back as two characters.
  if (returnNativeText && encoding == 3) encoding = 0;
  std::u16string result, value;
  for (;;) {
    bool found = false;
    ReadID3v2String(s, encoding, bigEndian, value, found);
    result += value;
    // Stopping at the end of the body keeps a final terminator from adding an empty line. A, zero,
    // B, zero gives A and B with one line break between them.
    if (!found || s.Position() >= s.Size()) break;
    result += u"\r\n";
  }
  // Leaves the stream at its start for the next reader of this frame.
  s.Seek(0, SeekOrigin::Begin);
  // A list without a tag has no settings, so its text is returned untrimmed. Trimming applies to
  // the joined text and not to each value.
  if (Root && Root->TrimText) result = text::Trim(result);
  return result;
}

std::u16string TID3v2Frames::GetUnicodeText(std::u16string_view frameID, bool returnNativeText) {
  // The frame is only looked up; a missing one passes on the index -1 and is not created.
  return GetUnicodeText(FrameExists(StringToFrameID(frameID)), returnNativeText);
}

// Stores encoding 1, the text as UTF-16 and a two-byte terminator. The result is false if no body
// could be obtained for the index.
bool TID3v2Frames::SetUnicodeText(int frameIndex, std::u16string_view text) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(1);
  PutUtf16(b, text, true);
  // A UTF-16 terminator is two bytes wide; the reader looks for a zero pair at an even offset from
  // the start of the text.
  PutZero(b, 2);
  return true;
}

bool TID3v2Frames::SetUnicodeText(std::u16string_view frameID, std::u16string_view text) {
  return SetUnicodeText(FindOrAddFrame(frameID), text);
}

// Stores encoding 0 and a one-byte terminator. Latin-1 ends at U+00FF, so text beyond that needs
// the UTF-16 or UTF-8 setter.
bool TID3v2Frames::SetText(int frameIndex, std::u16string_view text) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(0);
  PutLatin1(b, text);
  PutZero(b, 1);
  return true;
}

bool TID3v2Frames::SetText(std::u16string_view frameID, std::u16string_view text) {
  return SetText(FindOrAddFrame(frameID), text);
}

bool TID3v2Frames::SetRawText(int frameIndex, std::u16string_view text) { return SetText(frameIndex, text); }
bool TID3v2Frames::SetRawText(std::u16string_view frameID, std::u16string_view text) { return SetText(frameID, text); }

bool TID3v2Frames::SetUTF8Text(int frameIndex, std::u16string_view text) {
  // The fallback sits before NewBody, so the UTF-16 setter starts from an untouched frame.
  if (!Utf8Allowed(*this)) return SetUnicodeText(frameIndex, text);
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(3);
  PutUtf8(b, text);
  PutZero(b, 1);
  return true;
}

bool TID3v2Frames::SetUTF8Text(std::u16string_view frameID, std::u16string_view text) {
  return SetUTF8Text(FindOrAddFrame(frameID), text);
}

bool TID3v2Frames::GetUnicodeTextMultiple(int frameIndex, TStrings& list) {
  // Splits at the line breaks that GetUnicodeText puts between values, so a value that itself
  // contains a line break comes back as several entries.
  list = text::SplitLines(GetUnicodeText(frameIndex, false));
  return !list.empty();
}

bool TID3v2Frames::GetUnicodeTextMultiple(std::u16string_view frameID, TStrings& list) {
  // Cleared before the search so that a missing frame does not leave the caller's old entries in
  // place.
  list.clear();
  int index = FrameExists(StringToFrameID(frameID));
  return index >= 0 && GetUnicodeTextMultiple(index, list);
}

bool TID3v2Frames::SetUnicodeTextMultiple(int frameIndex, const TStrings& list) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  // One byte order mark, FF FE for little-endian, serves the whole list. The lines that follow are
  // written without one, and GetUnicodeText carries the order on from value to value.
  b.insert(b.end(), {1, 0xFF, 0xFE});
  for (const auto& line : list) {
    PutUtf16(b, line, false);
    // Each value gets its own terminator, also the last one. An empty list leaves just the
    // encoding byte and the mark.
    PutZero(b, 2);
  }
  return true;
}

bool TID3v2Frames::SetUnicodeTextMultiple(std::u16string_view frameID, const TStrings& list) {
  return SetUnicodeTextMultiple(FindOrAddFrame(frameID), list);
}

bool TID3v2Frames::SetUTF8TextMultiple(int frameIndex, const TStrings& list) {
  if (!Utf8Allowed(*this)) return SetUnicodeTextMultiple(frameIndex, list);
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(3);
  for (const auto& line : list) {
    PutUtf8(b, line);
    // The zero separates the values and also closes the last; GetUnicodeText turns the inner ones
    // into line breaks.
    PutZero(b, 1);
  }
  return true;
}

bool TID3v2Frames::SetUTF8TextMultiple(std::u16string_view frameID, const TStrings& list) {
  return SetUTF8TextMultiple(FindOrAddFrame(frameID), list);
}

bool TID3v2Frames::SetTLEN(int frameIndex, int tlen) { return SetDecimalText(*this, frameIndex, tlen); }

bool TID3v2Frames::SetTLEN(std::u16string_view frameID, int tlen) { return SetTLEN(FindOrAddFrame(frameID), tlen); }

TDateTime TID3v2Frames::GetTime(int frameIndex, int& validParts) {
  validParts = 0;
  // A missing frame gives 0, while a frame with unreadable text gives the parser's replacement
  // date in the year 2000. In both cases validParts is 0, so callers should check that and not the
  // date.
  if (!Frame(frameIndex)) return 0;
  return TryISO8601ToDateTime(GetUnicodeText(frameIndex, false), validParts);
}

TDateTime TID3v2Frames::GetTime(std::u16string_view frameID, int& validParts) {
  return GetTime(FrameExists(StringToFrameID(frameID)), validParts);
}

TDateTime TID3v2Frames::GetTime(int frameIndex) {
  int parts = 0;
  return GetTime(frameIndex, parts);
}

TDateTime TID3v2Frames::GetTime(std::u16string_view frameID) {
  int parts = 0;
  return GetTime(frameID, parts);
}

bool TID3v2Frames::SetTime(int frameIndex, TDateTime dateTime) {
  // The formatted date holds only ASCII characters, so the Latin-1 setter loses nothing.
  return SetText(frameIndex, DateTimeToISO8601(dateTime));
}

bool TID3v2Frames::SetTime(std::u16string_view frameID, TDateTime dateTime) {
  return SetTime(FindOrAddFrame(frameID), dateTime);
}

// --- Comment and lyrics frames ---

std::u16string TID3v2Frames::GetUnicodeContent(int frameIndex, TLanguageID& languageID, std::u16string& description) {
  // The outputs are reset before the first return, so a missing frame cannot leave values from an
  // earlier call in them.
  ClearLanguageID(languageID);
  description.clear();
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame || frame->Body().empty()) return {};
  MemoryStream& s = frame->Stream;
  bool bigEndian = false, found = false;
  uint8_t encoding = ReadTextEncodingByte(s);
  // The language is three raw bytes between the encoding byte and the description, and has no
  // terminator.
  s.ReadZeroed(languageID.data(), 3);
  std::u16string content;
  // Both strings share bigEndian, so content without a mark is read in the byte order of the
  // description.
  ReadID3v2String(s, encoding, bigEndian, description, found);
  // Only the text up to the next terminator is taken; unlike in GetUnicodeText, further values are
  // not joined.
  ReadID3v2String(s, encoding, bigEndian, content, found);
  s.Seek(0, SeekOrigin::Begin);
  return content;
}

std::u16string TID3v2Frames::GetUnicodeContent(std::u16string_view frameID, TLanguageID& languageID,
                                               std::u16string& description) {
  return GetUnicodeContent(FrameExists(StringToFrameID(frameID)), languageID, description);
}

// Comments and lyrics have the same body layout, so both pairs of getters forward to the content
// reader. The frame's identifier is not checked against the kind of content.
std::u16string TID3v2Frames::GetUnicodeComment(int frameIndex, TLanguageID& languageID, std::u16string& description) {
  return GetUnicodeContent(frameIndex, languageID, description);
}
std::u16string TID3v2Frames::GetUnicodeComment(std::u16string_view frameID, TLanguageID& languageID,
                                               std::u16string& description) {
  return GetUnicodeContent(frameID, languageID, description);
}
std::u16string TID3v2Frames::GetUnicodeLyrics(int frameIndex, TLanguageID& languageID, std::u16string& description) {
  return GetUnicodeContent(frameIndex, languageID, description);
}
std::u16string TID3v2Frames::GetUnicodeLyrics(std::u16string_view frameID, TLanguageID& languageID,
                                              std::u16string& description) {
  return GetUnicodeContent(frameID, languageID, description);
}

bool TID3v2Frames::SetContent(int frameIndex, std::u16string_view content, const TLanguageID& languageID,
                              std::u16string_view description) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(0);
  // The language goes in unconverted between the encoding byte and the description, as
  // GetUnicodeContent expects.
  b.insert(b.end(), languageID.begin(), languageID.end());
  PutLatin1(b, description);
  // This terminator separates description and content and is needed even if the description is
  // empty; otherwise the content would be read as the description.
  PutZero(b, 1);
  PutLatin1(b, content);
  PutZero(b, 1);
  return true;
}

bool TID3v2Frames::SetContent(std::u16string_view frameID, std::u16string_view content, const TLanguageID& languageID,
                              std::u16string_view description) {
  return SetContent(FindOrAddFrame(frameID), content, languageID, description);
}

bool TID3v2Frames::SetUTF8Content(int frameIndex, std::u16string_view content, const TLanguageID& languageID,
                                  std::u16string_view description) {
  // All arguments are handed on unchanged, so the fallback differs only in the encoding of the
  // stored text.
  if (!Utf8Allowed(*this)) return SetUnicodeContent(frameIndex, content, languageID, description);
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(3);
  b.insert(b.end(), languageID.begin(), languageID.end());
  PutUtf8(b, description);
  PutZero(b, 1);
  PutUtf8(b, content);
  PutZero(b, 1);
  return true;
}

bool TID3v2Frames::SetUTF8Content(std::u16string_view frameID, std::u16string_view content,
                                  const TLanguageID& languageID, std::u16string_view description) {
  return SetUTF8Content(FindOrAddFrame(frameID), content, languageID, description);
}

bool TID3v2Frames::SetUnicodeContent(int frameIndex, std::u16string_view content, const TLanguageID& languageID,
                                     std::u16string_view description) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(1);
  b.insert(b.end(), languageID.begin(), languageID.end());
  // Description and content each get their own byte order mark, because each is read as a separate
  // string that may begin with one.
  PutUtf16(b, description, true);
  PutZero(b, 2);
  PutUtf16(b, content, true);
  PutZero(b, 2);
  return true;
}

bool TID3v2Frames::SetUnicodeContent(std::u16string_view frameID, std::u16string_view content,
                                     const TLanguageID& languageID, std::u16string_view description) {
  return SetUnicodeContent(FindOrAddFrame(frameID), content, languageID, description);
}

bool TID3v2Frames::SetUnicodeComment(int frameIndex, std::u16string_view comment, const TLanguageID& languageID,
                                     std::u16string_view description) {
  return SetUnicodeContent(frameIndex, comment, languageID, description);
}
bool TID3v2Frames::SetUnicodeComment(std::u16string_view frameID, std::u16string_view comment,
                                     const TLanguageID& languageID, std::u16string_view description) {
  return SetUnicodeContent(frameID, comment, languageID, description);
}
bool TID3v2Frames::SetUnicodeLyrics(int frameIndex, std::u16string_view lyrics, const TLanguageID& languageID,
                                    std::u16string_view description) {
  return SetUnicodeContent(frameIndex, lyrics, languageID, description);
}
bool TID3v2Frames::SetUnicodeLyrics(std::u16string_view frameID, std::u16string_view lyrics,
                                    const TLanguageID& languageID, std::u16string_view description) {
  return SetUnicodeContent(frameID, lyrics, languageID, description);
}

// Returns the first comment whose description matches, ignoring the case of ASCII letters. The
// language takes no part in the search; it is reported for the match. Without a match the result
// is -1 and both outputs are cleared.
int TID3v2Frames::FindUnicodeCommentByDescription(std::u16string_view description, TLanguageID& languageID,
                                                  std::u16string& comment) {
  for (size_t i = 0; i < Frames.size(); ++i) {
    if (Frames[i]->ID != kCOMM) continue;
    TLanguageID language;
    std::u16string found;
    std::u16string text = GetUnicodeContent(int(i), language, found);
    // The local variable called text does not hide the namespace here, because a name before :: is
    // looked up among namespaces and types only.
    if (text::EqualsIgnoringAsciiCase(found, description)) {
      languageID = language;
      comment = std::move(text);
      return int(i);
    }
  }
  ClearLanguageID(languageID);
  comment.clear();
  return -1;
}

// Replaces the matching comment or adds one. A reused frame takes over the new language and the
// new spelling of the description: storing "Notes" over "notes" leaves "Notes".
bool TID3v2Frames::SetUnicodeCommentByDescription(std::u16string_view description, const TLanguageID& languageID,
                                                  std::u16string_view comment) {
  TLanguageID oldLanguage;
  std::u16string oldComment;
  int index = FindUnicodeCommentByDescription(description, oldLanguage, oldComment);
  if (index < 0) index = AddFrame(kCOMM);
  return SetUnicodeComment(index, comment, languageID, description);
}

// --- URL frames ---

std::u16string TID3v2Frames::GetURL(int frameIndex) { return GetUnicodeText(frameIndex, false); }
std::u16string TID3v2Frames::GetURL(std::u16string_view frameID) { return GetUnicodeText(frameID, false); }

// A plain URL body has neither encoding byte nor terminator. GetURL can still read it through the
// text getter, because a first letter such as h is above 3 and is therefore put back as text.
bool TID3v2Frames::SetURL(int frameIndex, std::u16string_view url) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  PutLatin1(*body, url);
  return true;
}

bool TID3v2Frames::SetURL(std::u16string_view frameID, std::u16string_view url) {
  return SetURL(FindOrAddFrame(frameID), url);
}

std::u16string TID3v2Frames::GetUnicodeUserDefinedURLLink(int frameIndex, std::u16string& description) {
  description.clear();
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame || frame->Body().empty()) return {};
  MemoryStream& s = frame->Stream;
  uint8_t encoding = ReadTextEncodingByte(s);
  std::u16string url;
  // Only the description follows the encoding byte.
  ReadID3v2String(s, encoding, description);
  // The URL is read as Latin-1 whatever the encoding of the description, and ends at a zero or at
  // the end of the body.
  ReadID3v2String(s, 0, url);
  s.Seek(0, SeekOrigin::Begin);
  return url;
}

std::u16string TID3v2Frames::GetUnicodeUserDefinedURLLink(std::u16string_view frameID, std::u16string& description) {
  description.clear();
  return GetUnicodeUserDefinedURLLink(FrameExists(StringToFrameID(frameID)), description);
}

bool TID3v2Frames::SetUserDefinedURLLink(int frameIndex, std::u16string_view url, std::u16string_view description) {
  // The helper takes the description before the value, the reverse of the parameter order here,
  // which follows the order of the fields in the body.
  return SetDescribedValue(*this, frameIndex, 0, description, url);
}

bool TID3v2Frames::SetUserDefinedURLLink(std::u16string_view frameID, std::u16string_view url,
                                         std::u16string_view description) {
  return SetUserDefinedURLLink(FindOrAddFrame(frameID), url, description);
}

bool TID3v2Frames::SetUTF8UserDefinedURLLink(int frameIndex, std::u16string_view url, std::u16string_view description) {
  // The fallback setter stores the description as UTF-16.
  if (!Utf8Allowed(*this)) return SetUnicodeUserDefinedURLLink(frameIndex, url, description);
  return SetDescribedValue(*this, frameIndex, 3, description, url);
}

bool TID3v2Frames::SetUTF8UserDefinedURLLink(std::u16string_view frameID, std::u16string_view url,
                                             std::u16string_view description) {
  return SetUTF8UserDefinedURLLink(FindOrAddFrame(frameID), url, description);
}

bool TID3v2Frames::SetUnicodeUserDefinedURLLink(int frameIndex, std::u16string_view url,
                                                std::u16string_view description) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(1);
  PutUtf16(b, description, true);
  PutZero(b, 2);
  // The URL stays Latin-1 even behind a UTF-16 description, and needs no terminator because it
  // runs to the end of the body.
  PutLatin1(b, url);
  return true;
}

bool TID3v2Frames::SetUnicodeUserDefinedURLLink(std::u16string_view frameID, std::u16string_view url,
                                                std::u16string_view description) {
  return SetUnicodeUserDefinedURLLink(FindOrAddFrame(frameID), url, description);
}

int TID3v2Frames::FindUnicodeUserDefinedURLLinkByDescription(std::u16string_view description, std::u16string& url) {
  for (size_t i = 0; i < Frames.size(); ++i) {
    if (Frames[i]->ID != kWXXX) continue;
    std::u16string found;
    std::u16string link = GetUnicodeUserDefinedURLLink(int(i), found);
    // The comparison is exact, including case, unlike the search for comments: "Home" and "home"
    // are two different links.
    if (found == description) {
      url = std::move(link);
      return int(i);
    }
  }
  url.clear();
  return -1;
}

// Updates the first link with exactly this description or appends a new frame, so repeated calls
// with one description keep a single entry.
bool TID3v2Frames::SetUnicodeUserDefinedURLLinkByDescription(std::u16string_view description, std::u16string_view url) {
  std::u16string old;
  int index = FindUnicodeUserDefinedURLLinkByDescription(description, old);
  if (index < 0) index = AddFrame(kWXXX);
  return SetUnicodeUserDefinedURLLink(index, url, description);
}

bool TID3v2Frames::SetUTF8UserDefinedURLLinkByDescription(std::u16string_view description, std::u16string_view url) {
  std::u16string old;
  // The search decodes the stored description first, so an entry written as UTF-16 or Latin-1 is
  // found and then replaced with the UTF-8 form.
  int index = FindUnicodeUserDefinedURLLinkByDescription(description, old);
  if (index < 0) index = AddFrame(kWXXX);
  return SetUTF8UserDefinedURLLink(index, url, description);
}

// --- Play counter ---

uint32_t TID3v2Frames::GetPlayCount(int frameIndex) {
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame) return 0;
  uint32_t value = 0;
  // Reads the body as one big-endian number of any length: 00 00 01 02 gives 258. Unsigned
  // arithmetic wraps, so a body longer than four bytes keeps its low 32 bits, and an empty one
  // gives 0.
  for (uint8_t b : frame->Body()) value = value * 256 + b;
  return value;
}

uint32_t TID3v2Frames::GetPlayCount(std::u16string_view frameID) {
  return GetPlayCount(FrameExists(StringToFrameID(frameID)));
}

// Writes exactly four bytes, highest first, so 258 becomes 00 00 01 02, with the leading zeros
// kept.
bool TID3v2Frames::SetPlayCount(int frameIndex, uint32_t playCount) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  *body = {uint8_t(playCount >> 24), uint8_t(playCount >> 16), uint8_t(playCount >> 8), uint8_t(playCount)};
  return true;
}

bool TID3v2Frames::SetPlayCount(std::u16string_view frameID, uint32_t playCount) {
  return SetPlayCount(FindOrAddFrame(frameID), playCount);
}

// --- Pictures ---

bool TID3v2Frames::GetUnicodeCoverPictureStream(int frameIndex, vocamo::Stream& pictureStream, std::u16string& mimeType,
                                                std::u16string& description, int& coverType) {
  // Reset first, so after a failure the caller sees empty texts and type 0.
  mimeType.clear();
  description.clear();
  coverType = 0;
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame || frame->Body().empty()) return false;
  MemoryStream& s = frame->Stream;
  uint8_t encoding = ReadTextEncodingByte(s);
  // The MIME type is Latin-1 in every case; the encoding byte applies to the description alone.
  ReadID3v2String(s, 0, mimeType);
  uint8_t type = 0;
  s.ReadZeroed(&type, 1);
  coverType = type;
  ReadID3v2String(s, encoding, description);
  // The picture is whatever follows the description's terminator. The limit keeps the offset
  // inside the body, so the length computed from it cannot become negative.
  int64_t start = std::min(s.Position(), s.Size());
  const std::vector<uint8_t>& body = frame->Body();
  // Writing starts at offset 0 and nothing here shortens the stream, so the caller should pass an
  // empty one, as RewriteCoverArts does.
  pictureStream.Seek(0, SeekOrigin::Begin);
  bool ok = pictureStream.WriteBuffer(body.data() + start, body.size() - size_t(start));
  // Rewound so that the caller can read the picture straight away.
  pictureStream.Seek(0, SeekOrigin::Begin);
  s.Seek(0, SeekOrigin::Begin);
  return ok;
}

bool TID3v2Frames::SetUnicodeCoverPictureFromStream(int frameIndex, std::u16string_view description,
                                                    vocamo::Stream& pictureStream, std::u16string_view mimeType,
                                                    int coverType) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  // A list without a tag has no setting to follow and uses UTF-16.
  TAPICTextEncoding encoding = Root ? Root->APICTextEncodingToWrite : ateUnicode;
  // This has to be settled before the encoding byte is written, since that byte and the switch
  // below must agree on the form of the description.
  if (encoding == ateUTF8 && !Utf8Allowed(*this)) encoding = ateUnicode;
  b.push_back(encoding == ateUnicode ? 1 : encoding == ateUTF8 ? 3 : 0);
  PutLatin1(b, mimeType);
  PutZero(b, 1);
  // The type occupies one byte, so only the low eight bits of coverType are stored.
  b.push_back(uint8_t(coverType));
  switch (encoding) {
    case ateUnicode: PutUtf16(b, description, true); PutZero(b, 2); break;
    case ateUTF8: PutUtf8(b, description); PutZero(b, 1); break;
    case ateANSI: PutLatin1(b, description); PutZero(b, 1); break;
  }
  // The whole stream is stored, wherever the caller left its position.
  pictureStream.Seek(0, SeekOrigin::Begin);
  int64_t size = pictureStream.Size();
  // An empty stream is accepted: the frame then holds its header fields without picture data, and
  // the result is true.
  if (size > 0) {
    size_t old = b.size();
    b.resize(old + size_t(size));
    if (!pictureStream.ReadBuffer(b.data() + old, size_t(size))) {
      // After a failed read the body is cut back to the header fields, so no half-filled picture
      // remains. The frame's earlier content is not restored.
      b.resize(old);
      return false;
    }
  }
  return true;
}

// --- Time and genre texts ---

std::u16string DateTimeToISO8601(TDateTime dateTime) {
  datetime::Parts p = datetime::Decode(dateTime);
  char buffer[64];
  // Fixed widths with leading zeros put each part at the offset where TryISO8601ToDateTime looks
  // for it, as in "2024-03-05T07:08:09". Fractions of a second are not written.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return text::FromLatin1(std::string_view(buffer));
}

// Parses as much as it can and replaces bad parts with defaults. validParts counts the good parts
// from the year on without a gap: "2024-03" gives 1 March 2024 and 2, while "2024-13-05" gives 5
// January 2024 and 1, because the day is used but no longer counted.
TDateTime TryISO8601ToDateTime(std::u16string_view text, int& validParts) {
  auto part = [&](size_t pos, size_t len, int64_t& value) {
    // Text that ends early simply lacks its later parts; substr would throw for a position past
    // the end.
    if (pos >= text.size()) return false;
    return text::ToInt(text.substr(pos, len), value);
  };
  validParts = 0;
  // No initial values are needed: a range test runs only after part has succeeded, and a failed
  // part gets its default at once.
  int64_t year, month, day, hour, minute, second;
  bool ok = part(0, 4, year) && year >= 1 && year <= 9999;
  if (!ok) year = 2000;
  int run = ok ? 1 : 0;
  // The offsets allow for one separator after each part, but the separator itself is not checked,
  // so a blank in place of the T is accepted.
  ok = part(5, 2, month) && month >= 1 && month <= 12;
  if (!ok) month = 1;
  // The count moves on only if all earlier parts were valid; later parts follow the same pattern.
  if (ok && run == 1) run = 2;
  // Year and month already hold usable values here, so the month length is defined even if either
  // was bad.
  ok = part(8, 2, day) && day >= 1 && day <= datetime::DaysInMonth(int(year), int(month));
  if (!ok) day = 1;
  if (ok && run == 2) run = 3;
  ok = part(11, 2, hour) && hour >= 0 && hour <= 23;
  if (!ok) hour = 0;
  if (ok && run == 3) run = 4;
  ok = part(14, 2, minute) && minute >= 0 && minute <= 59;
  if (!ok) minute = 0;
  if (ok && run == 4) run = 5;
  ok = part(17, 2, second) && second >= 0 && second <= 59;
  if (!ok) second = 0;
  if (ok && run == 5) run = 6;
  validParts = run;
  return datetime::EncodeDateTime(int(year), int(month), int(day), int(hour), int(minute), int(second), 0).value_or(0);
}

TDateTime ISO8601ToDateTime(std::u16string_view text) {
  int parts = 0;
  return TryISO8601ToDateTime(text, parts);
}

// Resolves leading bracketed references, then appends the free text behind them. "(4)(RX)Live"
// adds the name of genre 4, Disco, then Remix, then Live, giving "Disco Remix Live".
std::u16string ID3v2TCONToGenre(std::u16string_view s) {
  std::u16string result;
  auto add = [&](std::u16string_view x) {
    // An empty name adds nothing, so no doubled blank appears.
    if (x.empty()) return;
    if (!result.empty()) result += u' ';
    result += x;
  };
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  const size_t length = s.size();
  size_t p = 0;  // 0-based position of the "(" under examination
  size_t freeStart = 0;
  bool stopped = false;
  while (p + 1 < length && s[p] == u'(') {
    char16_t next = s[p + 1];
    // A doubled bracket is the escape for free text that begins with one. Starting at the second
    // keeps it: "((Live)" yields "(Live)".
    if (next == u'(') {
      freeStart = p + 1;
      stopped = true;
      break;
    }
    if (next == u')') {
      p += 2;
      continue;
    }
    if (digit(next)) {
      size_t q = p + 1;
      while (q < length && digit(s[q])) ++q;
      // Digits without a closing bracket right behind them are ordinary text, as in "(2024 mix)".
      // The limit of nine digits keeps the number small enough to convert without overflow.
      if (q >= length || s[q] != u')' || q - (p + 1) > 9) {
        freeStart = p;
        stopped = true;
        break;
      }
      int64_t n = 0;
      text::ToInt(s.substr(p + 1, q - (p + 1)), n);
      // Genre numbers are one byte wide, so "(300)" stays in the text as written and is not
      // wrapped to some other genre.
      if (n > 255) {
        freeStart = p;
        stopped = true;
        break;
      }
      add(ID3v1GenreName(uint8_t(n)));
      p = q + 1;
      continue;
    }
    // The length test comes first, because the comparisons read up to three characters past the
    // bracket.
    if (p + 3 < length && s[p + 3] == u')' && ((s[p + 1] == u'R' && s[p + 2] == u'X') || (s[p + 1] == u'C' && s[p + 2] == u'R'))) {
      add(s[p + 1] == u'R' ? u"Remix" : u"Cover");
      p += 4;
      continue;
    }
    // Any other bracket, as in "(Live)", belongs to the free text and ends the references.
    freeStart = p;
    stopped = true;
    break;
  }
  // The loop ended by itself, so the free text starts after the last reference. For "(4)" that is
  // the end of the string and the free text is empty.
  if (!stopped) freeStart = p;
  std::u16string freeText = text::Trim(freeStart < length ? s.substr(freeStart) : std::u16string_view());
  // ID3v2.4 stores genres as bare numbers ("121"), also among several values (one per line);
  // each becomes its name as "(121)" does.
  std::u16string named;
  // Runs once even for empty text. With "17", a line break and "Live", the first pass turns 17
  // into Rock, at moves to 4, and the second pass copies Live.
  for (size_t at = 0; at <= freeText.size();) {
    size_t end = std::min(freeText.find(u"\r\n", at), freeText.size());
    std::u16string_view value = std::u16string_view(freeText).substr(at, end - at);
    int64_t n = -1;
    // At most three digits count as a genre number, so a value such as "2000" stays text.
    bool number = !value.empty() && value.size() <= 3 && std::all_of(value.begin(), value.end(), digit) &&
                  text::ToInt(value, n) && n <= 255;
    // Testing at as well keeps the line break when the first value turned out empty.
    if (!named.empty() || at > 0) named += u"\r\n";
    named += number ? ID3v1GenreName(uint8_t(n)) : std::u16string(value);
    at = end + 2;
  }
  freeText = text::Trim(named);
  // A refinement that repeats the resolved name is dropped, so "(17)Rock" gives "Rock" once.
  if (!freeText.empty() && freeText != result) add(freeText);
  return result;
}

}  // namespace vocamo::id3
