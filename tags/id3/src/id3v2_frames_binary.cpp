// Typed accessors of the frames whose content is not plain text: pictures, encapsulated
// objects, ownership, terms of use, iXML/XMP documents, the sample-cache frames, album colours,
// audio encryption, and the validity check of one frame.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "id3v2_body.h"
#include "vocamo/bytes.h"
#include "vocamo/float80.h"

namespace vocamo::id3 {

using namespace body;

namespace {

const TFrameID kAPIC{'A', 'P', 'I', 'C'};

// The bytes of the body from the stream's position on.
std::vector<uint8_t> Rest(TID3v2Frame& frame) {
  const std::vector<uint8_t>& b = frame.Body();
  // The clamp keeps the start inside the body: a position at or past the end gives an empty
  // vector, not an iterator beyond the end.
  size_t p = size_t(std::clamp<int64_t>(frame.Stream.Position(), 0, int64_t(b.size())));
  // The position is already taken, so the stream can go back to the start for the frame's next
  // reader.
  frame.Stream.Seek(0, SeekOrigin::Begin);
  return std::vector<uint8_t>(b.begin() + std::ptrdiff_t(p), b.end());
}

// A decimal number with "." as separator, whatever the locale; 0 when it does not parse.
double ParseNumber(std::u16string_view text) {
  std::string ascii = text::ToLatin1(text);
  double value = 0;
  // from_chars takes the longest valid number at the start, so "192.5x" gives 192.5. A leading
  // blank or plus sign is not accepted and a value out of range sets ec, so these give 0.
  auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  return ec == std::errc() ? value : 0;
}

std::u16string NumberText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? text::FromLatin1(std::string_view(buffer, size_t(end - buffer))) : u"0";
}

// Looks the ID up once and hands back both the frame and its index, so that the caller can test
// the one and pass on the other.
TID3v2Frame* ExistingFrame(TID3v2Frames& frames, std::u16string_view frameID, int& index) {
  index = frames.FrameExists(StringToFrameID(frameID));
  return frames.Frame(index);
}

}  // namespace

// --- Pictures ---

bool TID3v2Frames::GetUnicodeCoverPictureStream(std::u16string_view frameID, vocamo::Stream& pictureStream,
                                                std::u16string& mimeType, std::u16string& description,
                                                int& coverType) {
  return GetUnicodeCoverPictureStream(FrameExists(StringToFrameID(frameID)), pictureStream, mimeType, description,
                                      coverType);
}

// Runs the stream reader into a memory stream and moves its buffer out, which saves a second copy
// of the picture. bytes may be null when just the texts and the type are wanted; otherwise it is
// empty on failure.
bool TID3v2Frames::GetUnicodeCoverPictureInfo(int frameIndex, std::u16string& mimeType, std::u16string& description,
                                              int& coverType, std::vector<uint8_t>* bytes) {
  if (bytes) bytes->clear();
  MemoryStream picture;
  if (!GetUnicodeCoverPictureStream(frameIndex, picture, mimeType, description, coverType)) return false;
  if (bytes) *bytes = std::move(picture.Bytes());
  return true;
}

bool TID3v2Frames::GetUnicodeCoverPictureInfo(std::u16string_view frameID, std::u16string& mimeType,
                                              std::u16string& description, int& coverType,
                                              std::vector<uint8_t>* bytes) {
  return GetUnicodeCoverPictureInfo(FrameExists(StringToFrameID(frameID)), mimeType, description, coverType, bytes);
}

// Walks the body in place and returns pointers into it, not copies: encoding byte, MIME type,
// picture type byte, description, then the picture up to the end. The pointers hold only as long
// as the frame's body is neither changed nor freed. On failure coverType is the one output that is
// set.
bool TID3v2Frames::GetCoverPictureInfoPointer(int frameIndex, const uint8_t*& data, int64_t& dataSize,
                                              const uint8_t*& mimeType, const uint8_t*& description, int& encoding,
                                              int& coverType) {
  coverType = 0;
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame || frame->Body().empty()) return false;
  const std::vector<uint8_t>& b = frame->Body();
  const size_t n = b.size();
  size_t p = 0;
  // A first byte above 3 is taken as the start of the MIME type: p stays at 0 and the encoding
  // counts as 0.
  encoding = b[p] <= 3 ? b[p++] : 0;
  // Moves p behind the terminator, which is one zero byte, or a pair of them at an even distance
  // from the string's start when wide. Without a terminator p ends at n, so the fields that follow
  // are empty.
  auto skipString = [&](bool wide) {
    if (!wide) {
      while (p < n && b[p] != 0) ++p;
      p = std::min(n, p + 1);
    } else {
      while (p + 1 < n && (b[p] | b[p + 1]) != 0) p += 2;
      p = std::min(n, p + 2);
    }
  };
  mimeType = b.data() + p;
  skipString(false);
  coverType = p < n ? b[p++] : 0;
  // The description pointer starts behind the byte-order mark. With 01, "image/png", 00, 03, FF
  // FE, 00 00 the picture type is at 11, this step moves p from 12 to 14, and the picture starts
  // at 16.
  if (encoding == 1 && p + 1 < n && ((b[p] == 0xFF && b[p + 1] == 0xFE) || (b[p] == 0xFE && b[p + 1] == 0xFF))) p += 2;
  description = b.data() + p;
  skipString(encoding == 1 || encoding == 2);
  data = b.data() + p;
  dataSize = int64_t(n - p);
  return true;
}

bool TID3v2Frames::SetUnicodeCoverPictureFromStream(std::u16string_view frameID, std::u16string_view description,
                                                    vocamo::Stream& pictureStream, std::u16string_view mimeType,
                                                    int coverType) {
  return SetUnicodeCoverPictureFromStream(FindOrAddFrame(frameID), description, pictureStream, mimeType, coverType);
}

// Tests the frame before it opens the file. The file stays owned by this function while the stream
// overload reads from it, and is released on return.
bool TID3v2Frames::SetUnicodeCoverPictureFromFile(int frameIndex, std::u16string_view description,
                                                  const std::filesystem::path& pictureFileName,
                                                  std::u16string_view mimeType, int coverType) {
  if (!Frame(frameIndex)) return false;
  std::unique_ptr<FileStream> file = FileStream::Open(pictureFileName, FileStream::Mode::Read);
  if (!file) return false;
  return SetUnicodeCoverPictureFromStream(frameIndex, description, *file, mimeType, coverType);
}

bool TID3v2Frames::SetUnicodeCoverPictureFromFile(std::u16string_view frameID, std::u16string_view description,
                                                  const std::filesystem::path& pictureFileName,
                                                  std::u16string_view mimeType, int coverType) {
  return SetUnicodeCoverPictureFromFile(FindOrAddFrame(frameID), description, pictureFileName, mimeType, coverType);
}

// Counts picture frames from 0 in list order. n++ stands behind the ID test, so other frames do
// not move the count: with APIC, TIT2, APIC, cover 1 is frame 2. A negative or too large index
// gives -1.
int TID3v2Frames::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const {
  int n = 0;
  for (size_t i = 0; i < Frames.size(); ++i)
    if (Frames[i]->ID == kAPIC && n++ == coverArtIndex) return int(i);
  return -1;
}

// --- Encapsulated objects ---

std::vector<uint8_t> TID3v2Frames::GetGEOB(int frameIndex, std::u16string& mimeType, std::u16string& fileName,
                                           std::u16string& contentDescription) {
  mimeType.clear();
  fileName.clear();
  contentDescription.clear();
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame || frame->Body().empty()) return {};
  MemoryStream& s = frame->Stream;
  uint8_t encoding = ReadTextEncodingByte(s);
  // The MIME type is read with encoding 0 whatever the encoding byte says; that byte applies to
  // the file name and the description.
  ReadID3v2String(s, 0, mimeType);
  // Both reads below share these variables, so a byte order learnt from the file name is still at
  // hand for a description without its own mark.
  bool bigEndian = false, found = false;
  ReadID3v2String(s, encoding, bigEndian, fileName, found);
  ReadID3v2String(s, encoding, bigEndian, contentDescription, found);
  return Rest(*frame);
}

std::vector<uint8_t> TID3v2Frames::GetGEOB(std::u16string_view frameID, std::u16string& mimeType,
                                           std::u16string& fileName, std::u16string& contentDescription) {
  return GetGEOB(FrameExists(StringToFrameID(frameID)), mimeType, fileName, contentDescription);
}

// Writes the layout that GetGEOB reads. Encoding byte 1 means UTF-16 with a byte-order mark, so
// the two texts end in two zero bytes while the Latin-1 MIME type ends in one. The object comes
// last and runs to the end of the body, so it needs neither length nor terminator.
bool TID3v2Frames::SetGEOB(int frameIndex, std::u16string_view mimeType, std::u16string_view fileName,
                           std::u16string_view contentDescription, const std::vector<uint8_t>& object) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(1);
  PutLatin1(b, mimeType);
  PutZero(b, 1);
  PutUtf16(b, fileName, true);
  PutZero(b, 2);
  PutUtf16(b, contentDescription, true);
  PutZero(b, 2);
  b.insert(b.end(), object.begin(), object.end());
  return true;
}

bool TID3v2Frames::SetGEOB(std::u16string_view frameID, std::u16string_view mimeType, std::u16string_view fileName,
                           std::u16string_view contentDescription, const std::vector<uint8_t>& object) {
  return SetGEOB(FindOrAddFrame(frameID), mimeType, fileName, contentDescription, object);
}

// --- Ownership ---

bool TID3v2Frames::GetOWNE(int frameIndex, std::u16string& pricePaid, std::u16string& dateOfPurchase,
                           std::u16string& seller) {
  pricePaid.clear();
  dateOfPurchase.clear();
  seller.clear();
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame || frame->Body().empty()) return false;
  MemoryStream& s = frame->Stream;
  uint8_t encoding = ReadTextEncodingByte(s);
  ReadID3v2String(s, 0, pricePaid);
  // The date is a fixed field of 8 bytes without a terminator. got limits the text to the bytes
  // that a shorter body really held.
  uint8_t date[8];
  size_t got = s.ReadZeroed(date, 8);
  dateOfPurchase = text::FromLatin1(std::span<const uint8_t>(date, got));
  ReadID3v2String(s, encoding, seller);
  s.Seek(0, SeekOrigin::Begin);
  return true;
}

bool TID3v2Frames::GetOWNE(std::u16string_view frameID, std::u16string& pricePaid, std::u16string& dateOfPurchase,
                           std::u16string& seller) {
  return GetOWNE(FrameExists(StringToFrameID(frameID)), pricePaid, dateOfPurchase, seller);
}

bool TID3v2Frames::GetOWNE(int frameIndex, std::u16string& pricePaid, TDateTime& dateOfPurchase,
                           std::u16string& seller) {
  dateOfPurchase = 0;
  std::u16string date;
  if (!GetOWNE(frameIndex, pricePaid, date, seller)) return false;
  bool error = false;
  dateOfPurchase = ParseYYYYMMDD(date, error);
  return true;
}

bool TID3v2Frames::GetOWNE(std::u16string_view frameID, std::u16string& pricePaid, TDateTime& dateOfPurchase,
                           std::u16string& seller) {
  return GetOWNE(FrameExists(StringToFrameID(frameID)), pricePaid, dateOfPurchase, seller);
}

bool TID3v2Frames::SetOWNE(int frameIndex, std::u16string_view pricePaid, std::u16string_view dateOfPurchase,
                           std::u16string_view seller) {
  // The reader takes exactly 8 date characters; another length would shift the seller.
  if (dateOfPurchase.size() != 8) return false;
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(1);
  PutLatin1(b, pricePaid);
  PutZero(b, 1);
  PutLatin1(b, dateOfPurchase);
  // The seller is the last field and runs to the end of the body, so it gets no terminator.
  PutUtf16(b, seller, true);
  return true;
}

bool TID3v2Frames::SetOWNE(std::u16string_view frameID, std::u16string_view pricePaid,
                           std::u16string_view dateOfPurchase, std::u16string_view seller) {
  // Tested here too, before FindOrAddFrame, so that a refused date does not leave a newly added
  // frame behind.
  if (dateOfPurchase.size() != 8) return false;
  return SetOWNE(FindOrAddFrame(frameID), pricePaid, dateOfPurchase, seller);
}

// YYYYMMDD, or empty for a year the 8 characters cannot hold.
static std::u16string DateText(TDateTime date) {
  datetime::Parts p = datetime::Decode(date);
  // An empty text then fails the length check in SetOWNE, so such a date is refused, not written
  // with another width. Smaller numbers are padded: year 987, month 3, day 5 gives "09870305".
  if (p.year > 9999 || p.year < 0) return {};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", p.year, p.month, p.day);
  return text::FromLatin1(std::string_view(buffer));
}

bool TID3v2Frames::SetOWNE(int frameIndex, std::u16string_view pricePaid, TDateTime dateOfPurchase,
                           std::u16string_view seller) {
  return SetOWNE(frameIndex, pricePaid, DateText(dateOfPurchase), seller);
}

bool TID3v2Frames::SetOWNE(std::u16string_view frameID, std::u16string_view pricePaid, TDateTime dateOfPurchase,
                           std::u16string_view seller) {
  return SetOWNE(frameID, pricePaid, std::u16string_view(DateText(dateOfPurchase)), seller);
}

// --- Terms of use ---

std::u16string TID3v2Frames::GetUSER(int frameIndex, TLanguageID& languageID) {
  languageID = {' ', ' ', ' '};
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame || frame->Body().empty()) return {};
  MemoryStream& s = frame->Stream;
  uint8_t encoding = ReadTextEncodingByte(s);
  s.ReadZeroed(languageID.data(), 3);
  std::u16string terms;
  ReadID3v2String(s, encoding, terms);
  s.Seek(0, SeekOrigin::Begin);
  return terms;
}

std::u16string TID3v2Frames::GetUSER(std::u16string_view frameID, TLanguageID& languageID) {
  return GetUSER(FrameExists(StringToFrameID(frameID)), languageID);
}

// The language is three raw bytes between the encoding byte and the text. It has no terminator, as
// GetUSER takes exactly three bytes there.
bool TID3v2Frames::SetUSER(int frameIndex, const TLanguageID& languageID, std::u16string_view termsOfUse) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(1);
  b.insert(b.end(), languageID.begin(), languageID.end());
  PutUtf16(b, termsOfUse, true);
  return true;
}

bool TID3v2Frames::SetUSER(std::u16string_view frameID, const TLanguageID& languageID,
                           std::u16string_view termsOfUse) {
  return SetUSER(FindOrAddFrame(frameID), languageID, termsOfUse);
}

// --- iXML and XMP ---

bool TID3v2Frame::IsiXML() const {
  const std::vector<uint8_t>& b = Body();
  return b.size() >= 4 && std::memcmp(b.data(), "iXML", 4) == 0;
}

bool TID3v2Frame::IsXMP() const {
  const std::vector<uint8_t>& b = Body();
  std::string head;
  // Zero bytes are dropped, but no more than three bytes are looked at, so head equals "XMP" just
  // when these are the first three. A shorter body, or a zero among them, fails the test.
  for (size_t i = 0; i < 3 && i < b.size(); ++i)
    if (b[i] != 0) head += char(b[i]);
  return !b.empty() && head == "XMP";
}

// The text from `offset` up to a zero byte or the end.
static std::string_view TextFrom(const TID3v2Frame& frame, size_t offset) {
  const std::vector<uint8_t>& b = frame.Body();
  if (offset >= b.size()) return {};
  const char* start = reinterpret_cast<const char*>(b.data()) + offset;
  // strnlen stops at the end of the body, so a text without a terminator stays in bounds. The view
  // points into the body and must be used before that changes.
  return std::string_view(start, strnlen(start, b.size() - offset));
}

std::u16string TID3v2Frames::GetiXML(int frameIndex) {
  TID3v2Frame* frame = Frame(frameIndex);
  // Offset 5 skips the "iXML" mark and its zero byte as SetiXML writes them. The mark itself is
  // not tested here.
  return frame ? text::FromUtf8(TextFrom(*frame, 5)) : std::u16string();
}

std::u16string TID3v2Frames::GetiXML(std::u16string_view frameID) { return GetiXML(FrameExists(StringToFrameID(frameID))); }

bool TID3v2Frames::SetiXML(int frameIndex, std::u16string_view xmlText) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.insert(b.end(), {'i', 'X', 'M', 'L', 0});
  PutUtf8(b, xmlText);
  PutZero(b, 1);
  return true;
}

bool TID3v2Frames::SetiXML(std::u16string_view frameID, std::u16string_view xmlText) {
  // The index comes from FrameExists, not FindOrAddFrame, so this overload adds no frame for an
  // absent ID. SetXMP by ID works the same way.
  return SetiXML(FrameExists(StringToFrameID(frameID)), xmlText);
}

std::u16string TID3v2Frames::GetXMP(int frameIndex) {
  TID3v2Frame* frame = Frame(frameIndex);
  // Offset 4 skips "XMP" and its zero byte; the text ends at the first of the two zeros that
  // SetXMP appends.
  return frame ? text::FromLatin1(TextFrom(*frame, 4)) : std::u16string();
}

std::u16string TID3v2Frames::GetXMP(std::u16string_view frameID) { return GetXMP(FrameExists(StringToFrameID(frameID))); }

bool TID3v2Frames::SetXMP(int frameIndex, std::u16string_view xmpText) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.insert(b.end(), {'X', 'M', 'P', 0});
  PutLatin1(b, xmpText);
  PutZero(b, 2);
  return true;
}

bool TID3v2Frames::SetXMP(std::u16string_view frameID, std::u16string_view xmpText) {
  return SetXMP(FrameExists(StringToFrameID(frameID)), xmpText);
}

// --- Sample bit rate, sample cache, sample frame count ---

std::u16string TID3v2Frames::GetSEBRString(int frameIndex) {
  TID3v2Frame* frame = Frame(frameIndex);
  std::u16string result;
  if (!frame) return result;
  const std::vector<uint8_t>& b = frame->Body();
  // The text starts behind the 10-byte binary number and runs to the end of the body, with zero
  // bytes left out. A body of 10 bytes or fewer gives an empty text.
  for (size_t i = 10; i < b.size(); ++i)
    if (b[i] != 0) result += char16_t(b[i]);
  return result;
}

double TID3v2Frames::GetSEBR(int frameIndex) {
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame) return 0;
  uint8_t value[10] = {};
  const std::vector<uint8_t>& b = frame->Body();
  // Copied into a zeroed buffer so that the conversion has its 10 bytes even when the body is
  // shorter.
  std::memcpy(value, b.data(), std::min<size_t>(10, b.size()));
  double stored = float80::FromX87LE(value);
  if (stored != 0) return stored;
  std::u16string textValue = GetSEBRString(frameIndex);
  // The text is consulted when the binary number is 0, and counts as a number just behind a "~":
  // "~192.5" gives 192.5, while "192.5" gives 0.
  return !textValue.empty() && textValue[0] == u'~' ? ParseNumber(std::u16string_view(textValue).substr(1)) : 0;
}

double TID3v2Frames::GetSEBR(std::u16string_view frameID) { return GetSEBR(FrameExists(StringToFrameID(frameID))); }

// Common end of the SetSEBR overloads. It puts the number in bytes 0 to 9 and the text from byte
// 10 on, where GetSEBRString starts; the text has no terminator.
static bool WriteSEBR(TID3v2Frame* frame, double value, std::u16string_view textValue) {
  if (!frame) return false;
  frame->BeginNewBody();
  std::vector<uint8_t>& b = frame->Body();
  b.resize(10);
  float80::ToX87LE(value, b.data());
  PutLatin1(b, textValue);
  return true;
}

bool TID3v2Frames::SetSEBR(int frameIndex, std::u16string_view bitRateStr) {
  // A text without a leading "~" is stored with the number 0, so GetSEBR returns 0 for it and the
  // text itself is read through GetSEBRString.
  double value = !bitRateStr.empty() && bitRateStr[0] == u'~' ? ParseNumber(bitRateStr.substr(1)) : 0;
  return WriteSEBR(Frame(frameIndex), value, bitRateStr);
}

bool TID3v2Frames::SetSEBR(std::u16string_view frameID, std::u16string_view bitRateStr) {
  return SetSEBR(FindOrAddFrame(frameID), bitRateStr);
}

bool TID3v2Frames::SetSEBR(int frameIndex, double bitRateValue) {
  return WriteSEBR(Frame(frameIndex), bitRateValue, NumberText(bitRateValue));
}

bool TID3v2Frames::SetSEBR(std::u16string_view frameID, double bitRateValue) {
  return SetSEBR(FindOrAddFrame(frameID), bitRateValue);
}

// Undoes the frame's storage steps, then parses an optional header. Those steps work on the frame
// itself, so its body stays decoded after the call. version and channels are left untouched when
// the frame is missing or empty; otherwise they start as 1 and 2, which stand for a body without
// the header.
TID3v2SampleCache TID3v2Frames::GetSampleCache(int frameIndex, bool forceDecompression, uint8_t& version,
                                               int& channels) {
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame || frame->Body().empty()) return {};
  version = 1;
  channels = 2;
  // Unsynchronisation is applied over the compressed bytes, so it has to be removed before they
  // are decompressed. The body is looked at after both steps, as they change it.
  if (frame->Unsynchronised) frame->RemoveUnsynchronisation();
  if (frame->Compressed || forceDecompression) frame->DeCompress();
  const std::vector<uint8_t>& b = frame->Body();
  size_t p = 0;
  if (b.size() >= 4 && std::memcmp(b.data(), "\x55\x55\x55\x55", 4) == 0) {
    // The header goes into 13 zeroed bytes, so the fields of a body that is cut off inside it read
    // as zero, not from beyond its end.
    uint8_t h[13] = {};
    std::memcpy(h, b.data(), std::min<size_t>(13, b.size()));
    version = h[4];
    const uint32_t length = bytes::GetLE32(h + 5);
    // The mark, version byte and length take 4 + 1 + 4 = 9 bytes. The length covers the header
    // bytes after it, beginning with the channel count: length 4 puts the cache data at 13, length
    // 8 at 17.
    p = 9;
    if (version == 2 && length >= 4) {
      channels = int(bytes::GetLE32(h + 9));
      // The sum is made in 64 bits so that a huge length cannot wrap round where size_t has 32. A
      // length beyond the body gives an empty cache.
      p = uint64_t(p) + length > b.size() ? b.size() : p + length;
    }
  }
  frame->Stream.Seek(0, SeekOrigin::Begin);
  // p can still be 9 in a body of 4 to 8 bytes, hence the second limit.
  return TID3v2SampleCache(b.begin() + std::ptrdiff_t(std::min(p, b.size())), b.end());
}

// Writes the version 2 header that GetSampleCache parses: mark, version, the length 4 and the
// channel count, 13 bytes with little-endian numbers. Compress comes last because it has to cover
// header and data together; the getter decompresses before it looks for the mark.
bool TID3v2Frames::SetSampleCache(int frameIndex, const TID3v2SampleCache& cache, int channels) {
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame) return false;
  frame->BeginNewBody();
  std::vector<uint8_t>& b = frame->Body();
  b.resize(13);
  std::memcpy(b.data(), "\x55\x55\x55\x55\x02", 5);
  bytes::PutLE32(b.data() + 5, 4);
  bytes::PutLE32(b.data() + 9, uint32_t(channels));
  b.insert(b.end(), cache.begin(), cache.end());
  frame->Compress();
  return true;
}

// Returns -1 for a missing or empty frame and for an encoding byte other than 0 or 1. Digits that
// do not parse give 0, the same as a stored 0.
int64_t TID3v2Frames::GetSEFC(int frameIndex) {
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame || frame->Body().empty()) return -1;
  const std::vector<uint8_t>& b = frame->Body();
  std::u16string digits;
  if (b[0] == 0) {
    digits = text::FromLatin1(std::span<const uint8_t>(b.data() + 1, b.size() - 1));
  } else if (b[0] == 1) {
    digits = text::FromUtf16LE(std::span<const uint8_t>(b.data() + 1, b.size() - 1));
  } else {
    return -1;
  }
  int64_t value = 0;
  return text::ToInt(digits, value) ? value : 0;
}

bool TID3v2Frames::SetSEFC(int frameIndex, int64_t sefc) { return SetDecimalText(*this, frameIndex, sefc); }

// --- Album colours, audio encryption ---

bool TID3v2Frames::GetAlbumColors(int frameIndex, uint32_t& titleColor, uint32_t& textColor) {
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame || frame->Body().empty()) return false;
  // A short body is padded with zeros: with four bytes the title colour is read and the text
  // colour is 0.
  uint8_t v[8] = {};
  std::memcpy(v, frame->Body().data(), std::min<size_t>(8, frame->Body().size()));
  titleColor = bytes::GetLE32(v);
  textColor = bytes::GetLE32(v + 4);
  return true;
}

bool TID3v2Frames::GetAlbumColors(std::u16string_view frameID, uint32_t& titleColor, uint32_t& textColor) {
  int index = -1;
  // The left side of && sets index, so it has to stay in front of the call that uses it.
  return ExistingFrame(*this, frameID, index) && GetAlbumColors(index, titleColor, textColor);
}

bool TID3v2Frames::SetAlbumColors(int frameIndex, uint32_t titleColor, uint32_t textColor) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.resize(8);
  bytes::PutLE32(b.data(), titleColor);
  bytes::PutLE32(b.data() + 4, textColor);
  return true;
}

bool TID3v2Frames::SetAlbumColors(std::u16string_view frameID, uint32_t titleColor, uint32_t textColor) {
  return SetAlbumColors(FindOrAddFrame(frameID), titleColor, textColor);
}

std::vector<uint8_t> TID3v2Frames::GetAENC(int frameIndex, std::u16string& ownerIdentifier, uint16_t& previewStart,
                                           uint16_t& previewLength) {
  ownerIdentifier.clear();
  previewStart = previewLength = 0;
  TID3v2Frame* frame = FrameAt(*this, frameIndex);
  if (!frame || frame->Body().empty()) return {};
  MemoryStream& s = frame->Stream;
  ReadID3v2String(s, 0, ownerIdentifier);
  uint8_t v[4];
  // Two big-endian numbers follow the owner: 01 2C gives 300. v has no initial value, so
  // ReadZeroed must fill all four bytes, also where the body ends early.
  s.ReadZeroed(v, 4);
  previewStart = bytes::GetBE16(v);
  previewLength = bytes::GetBE16(v + 2);
  return Rest(*frame);
}

std::vector<uint8_t> TID3v2Frames::GetAENC(std::u16string_view frameID, std::u16string& ownerIdentifier,
                                           uint16_t& previewStart, uint16_t& previewLength) {
  return GetAENC(FrameExists(StringToFrameID(frameID)), ownerIdentifier, previewStart, previewLength);
}

bool TID3v2Frames::SetAENC(int frameIndex, std::u16string_view ownerIdentifier, uint16_t previewStart,
                           uint16_t previewLength, const std::vector<uint8_t>& encryptionInfo) {
  std::vector<uint8_t>* body = NewBody(*this, frameIndex);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  PutLatin1(b, ownerIdentifier);
  PutZero(b, 1);
  // Written high byte first to match GetBE16 in the getter: 300 becomes 01 2C. The encryption data
  // then takes the rest of the body.
  b.insert(b.end(), {uint8_t(previewStart >> 8), uint8_t(previewStart), uint8_t(previewLength >> 8),
                     uint8_t(previewLength)});
  b.insert(b.end(), encryptionInfo.begin(), encryptionInfo.end());
  return true;
}

bool TID3v2Frames::SetAENC(std::u16string_view frameID, std::u16string_view ownerIdentifier, uint16_t previewStart,
                           uint16_t previewLength, const std::vector<uint8_t>& encryptionInfo) {
  return SetAENC(FindOrAddFrame(frameID), ownerIdentifier, previewStart, previewLength, encryptionInfo);
}

// --- Validity ---

TID3v2FrameErrors TID3v2Frames::CheckValidFrame(int frameIndex) const {
  const TID3v2Frame* frame = Frame(frameIndex);
  if (!frame) return 0;
  TID3v2FrameErrors errors = 0;
  // The enumerator is a bit number, not a mask: a value of 3 sets the bit 8.
  auto add = [&](TID3v2FrameError e) { errors |= 1u << e; };
  const int version = Root ? Root->MajorVersion : 3;
  const size_t bodySize = frame->Body().size();
  // A version 2 header keeps the size in three bytes, hence 0xFFFFFF. Other versions are held to
  // the largest number that four bytes of seven bits can carry.
  const uint32_t limit = version == 2 ? 0xFFFFFF : bytes::kMaxSyncSafe32;
  if (version != 2) {
    if (!ValidFrameID(frame->ID)) add(id3v2feInvalidFrameID);
    // The masks cover the flag bits that versions 3 and 4 leave undefined. Version 2 frames have
    // no flags and skip this block.
    if ((version == 3 && (frame->Flags & 0x1F1F)) || (version == 4 && (frame->Flags & 0x8FB0)))
      add(id3v2feInvalidFlags);
  }
  if (bodySize > limit) add(id3v2feContentToLarge);
  // Size is tested apart from the body because the two are separate values and can differ.
  if (frame->Size > limit) add(id3v2feSizeSpecifiedToLarge);
  if (frame->ID[0] == 'T' && bodySize > 0 && frame->Body()[0] > 3) add(id3v2feInvalidTextEncoding);
  if (bodySize == 0) add(id3v2feNoContent);
  return errors;
}

}  // namespace vocamo::id3
