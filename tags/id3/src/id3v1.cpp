// ID3v1/ID3v1.1 blocks and the Lyrics3 v2 block in front of them.
#include "vocamo/id3v1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "vocamo/rewrite.h"
#include "vocamo/text.h"

namespace vocamo::id3 {

// Turns the last 128 bytes of a stream into the fields of a tag and back, and does the same for
// the lyrics block that may stand in front of them. Loading reads the fixed-width fields first;
// the lyrics block can then replace a cut title, artist or album with its longer text. Saving with
// lyrics runs the other way: the old blocks are cut off, the lyrics block is appended, and the
// 128-byte block goes last, because loading finds the lyrics by stepping back from it. The file
// functions wrap the stream functions and can carry the modification time across the change. This
// global holds the option values that a new tag copies.
TID3v1Defaults ID3v1Defaults;

namespace {

constexpr int kOK = 0, kCannotOpen = 3, kReadFailed = 4, kWriteFailed = 5, kNotFound = 65535;
constexpr int kBlock = 128;
constexpr uint32_t kMaxFieldSize = 99999;
constexpr uint32_t kMaxLyricsSize = 999999;

// The characters of a field taken one byte each up to its first zero byte.
std::u16string Field(const uint8_t* p, size_t width) {
  // A field that fills its whole width has no zero byte, so the width must end the scan as well.
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return text::FromLatin1(std::span<const uint8_t>(p, n));
}

// Without SetANSIText only the low byte of each character is stored; with it the text is
// ISO-8859-1 with "?" for what it cannot hold.
void PutField(uint8_t* p, size_t width, std::u16string_view s, bool ansi) {
  std::string bytes;
  if (ansi) {
    bytes = text::ToLatin1(s);
  } else {
    for (char16_t c : s) bytes.push_back(char(uint8_t(c)));
  }
  // Longer text is cut at the width and no terminator is added. Shorter text leaves the rest of
  // the field as it was, so BuildBlock zeroes the block before it calls this.
  std::memcpy(p, bytes.data(), std::min(width, bytes.size()));
}

// Accepts digits alone: a space or sign makes it fail, while leading zeros are fine. The callers
// pass 5 or 6 digits, so the value stays at or below 999999 and cannot overflow.
bool ParseDecimal(const uint8_t* p, size_t n, uint32_t& value) {
  value = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    value = value * 10 + uint32_t(p[i] - '0');
  }
  return true;
}

// Appends exactly `digits` characters, padded with zeros: 42 with 5 digits gives "00042". The
// value must fit that width, which LyricsTagSaveToStream ensures by limiting field and block sizes
// first.
void PutDecimal(std::vector<uint8_t>& out, uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*u", digits, value);
  out.insert(out.end(), buffer, buffer + digits);
}

// Reads from an absolute position and succeeds only when all bytes were there. The buffer is
// cleared first, so it has defined contents even after a failed seek; SaveToStream relies on that
// for streams shorter than a block.
bool At(Stream& s, int64_t position, void* out, size_t count) {
  std::memset(out, 0, count);
  if (position < 0 || s.Seek(position, SeekOrigin::Begin) != position) return false;
  return s.ReadZeroed(out, count) == count;
}

// The offset where a Lyrics3 v2 block ends that stands in front of the last `tail` bytes, and
// its start, when "LYRICS200" and "LYRICSBEGIN" are both in their places.
std::optional<int64_t> LyricsStart(Stream& s, int64_t end) {
  uint8_t marker[9];
  if (!At(s, end - 9, marker, 9) || std::memcmp(marker, "LYRICS200", 9) != 0) return std::nullopt;
  uint8_t digits[6];
  uint32_t size = 0;
  if (!At(s, end - 15, digits, 6) || !ParseDecimal(digits, 6, size)) return std::nullopt;
  // The six digits count the bytes from "LYRICSBEGIN" up to the digits themselves, so the 15 bytes
  // of digits and end marker come off separately. With the end at 1000 and "000100" as digits, the
  // start is 1000 - 15 - 100 = 885.
  int64_t start = end - 15 - int64_t(size);
  uint8_t begin[11];
  if (start < 0 || !At(s, start, begin, 11) || std::memcmp(begin, "LYRICSBEGIN", 11) != 0) return std::nullopt;
  return start;
}

bool HasTagAt(Stream& s, int64_t position) {
  uint8_t tag[3];
  return At(s, position, tag, 3) && std::memcmp(tag, "TAG", 3) == 0;
}

}  // namespace

// The options are copied once, so a later change to the defaults does not reach a tag that exists
// already. Clear leaves them alone, which lets a tag be loaded again under the same options.
TID3v1Tag::TID3v1Tag()
    : TrimText(ID3v1Defaults.TrimText),
      TreatUnknownGenresAsOther(ID3v1Defaults.TreatUnknownGenresAsOther),
      ReturnANSIText(ID3v1Defaults.ReturnANSIText),
      SetANSIText(ID3v1Defaults.SetANSIText),
      PreserveFileDateTime(ID3v1Defaults.PreserveFileDateTime) {
  Clear();
}

TID3v1Tag::~TID3v1Tag() = default;

void TID3v1Tag::Clear() {
  SourceFileName.clear();
  Title.clear();
  Artist.clear();
  Album.clear();
  Year.clear();
  Comment.clear();
  Genre.clear();
  TrackString.clear();
  Loaded = Revision1 = false;
  Track = 0;
  LyricsFrames.clear();
  LyricsHasTimeStamp = InhibitTracksForRandomSelection = false;
  FLyricsTagSize = 0;
  FFileSize = 0;
}

bool TID3v1Tag::Assign(const TID3v1Tag& source) {
  // Without this test, assigning a tag to itself would clear the source before it is copied.
  if (&source == this) return true;
  Clear();
  SourceFileName = source.SourceFileName;
  Loaded = source.Loaded;
  Revision1 = source.Revision1;
  Title = source.Title;
  Artist = source.Artist;
  Album = source.Album;
  Year = source.Year;
  Comment = source.Comment;
  Track = source.Track;
  TrackString = source.TrackString;
  Genre = source.Genre;
  // The frames are owned through unique pointers, so each is copied into a new object and the two
  // tags share none. The options of this tag keep their own values.
  for (const auto& frame : source.LyricsFrames) LyricsFrames.push_back(std::make_unique<TID3LyricsFrame>(*frame));
  LyricsHasTimeStamp = source.LyricsHasTimeStamp;
  InhibitTracksForRandomSelection = source.InhibitTracksForRandomSelection;
  return true;
}

// The stream may be shorter than a block: it is then read from 0 and the missing bytes count as
// zeros. Loaded becomes true only at the very end, so every early return leaves it false.
int TID3v1Tag::LoadFromStream(Stream& tagStream) {
  Loaded = false;
  Clear();
  int64_t size = tagStream.Size();
  if (size < 0) return kReadFailed;
  FFileSize = size;
  uint8_t block[kBlock];
  int64_t at = size <= kBlock ? 0 : size - kBlock;
  std::memset(block, 0, sizeof block);
  if (tagStream.Seek(at, SeekOrigin::Begin) != at) {
    Clear();
    return kReadFailed;
  }
  // Expects 128 bytes, or the whole stream when that is smaller; fewer than that is a read failure
  // and not a missing tag.
  if (tagStream.ReadZeroed(block, kBlock) < size_t(std::min<int64_t>(size, kBlock))) {
    Clear();
    return kReadFailed;
  }
  if (std::memcmp(block, "TAG", 3) != 0) return kNotFound;
  // Single bytes are ISO-8859-1 in both modes, so the two read alike.
  Title = Field(block + 3, 30);
  Artist = Field(block + 33, 30);
  Album = Field(block + 63, 30);
  Year = Field(block + 93, 4);
  Comment = Field(block + 97, 30);
  Genre = TreatUnknownGenresAsOther ? ID3v1GenreNameOrOther(block[127]) : ID3v1GenreName(block[127]);
  if (TrimText) {
    for (std::u16string* f : {&Title, &Artist, &Album, &Year, &Comment, &Genre}) *f = text::Trim(*f);
  }
  // A zero at byte 125, the 29th byte of the comment, marks the form with a track number in byte
  // 126. Otherwise both bytes belong to the comment, which then fills up to 30 characters.
  if (block[125] == 0) {
    Track = block[126];
    TrackString = text::FromInt(Track);
    Revision1 = true;
  }
  // The result is ignored on purpose of the flow: a tag without lyrics, or with a damaged lyrics
  // block, still loads. This must follow the field reads, since the lyrics block is compared with
  // their text.
  if (size > kBlock) LoadLyricsTag(tagStream);
  FFileSize = size;
  Loaded = true;
  return kOK;
}

int TID3v1Tag::LoadLyricsTag(Stream& tagStream) {
  int64_t size = tagStream.Size();
  int64_t end = size - kBlock;
  std::optional<int64_t> start = LyricsStart(tagStream, end);
  if (!start) return kNotFound;
  // A damaged block drops its fields only; the ID3v1 fields stay.
  std::vector<std::unique_ptr<TID3LyricsFrame>> frames;
  bool timeStamp = false, inhibit = false;
  // The first field starts behind the 11 characters of "LYRICSBEGIN", and the last one must end
  // where the six size digits begin.
  int64_t position = *start + 11;
  const int64_t fieldsEnd = end - 15;
  while (position < fieldsEnd) {
    // A field is a 3-character ID, 5 digits of length and the data. "ETT00010" with its 10 bytes
    // moves the position by 18. The length is checked against the room left before anything is
    // allocated for it.
    uint8_t header[8];
    uint32_t length = 0;
    if (fieldsEnd - position < 8 || !At(tagStream, position, header, 8) || !ParseDecimal(header + 3, 5, length) ||
        int64_t(length) > fieldsEnd - position - 8)
      return kNotFound;
    std::vector<uint8_t> data(length);
    // No seek is needed here, because the header read has left the stream at the first data byte.
    if (tagStream.ReadZeroed(data.data(), length) != length) return kNotFound;
    auto frame = std::make_unique<TID3LyricsFrame>();
    frame->ID = text::FromLatin1(std::span<const uint8_t>(header, 3));
    frame->Data = text::FromLatin1(data);
    if (frame->ID == u"IND") {
      // The character at index 0 tells whether lyrics are present and is not kept; saving works it
      // out again. Missing characters count as off.
      timeStamp = frame->Data.size() > 1 && frame->Data[1] == u'1';
      inhibit = frame->Data.size() > 2 && frame->Data[2] == u'1';
    }
    frames.push_back(std::move(frame));
    position += 8 + int64_t(length);
  }
  for (const auto& frame : frames) {
    std::u16string* field = frame->ID == u"EAL" ? &Album : frame->ID == u"EAR" ? &Artist : frame->ID == u"ETT" ? &Title : nullptr;
    // The longer text is taken only when the short field is not empty and occurs within it:
    // "Night" is replaced by "Night Train" but not by "Morning". A lyrics block that no longer
    // matches the fields therefore does not override them.
    if (field && !field->empty() && frame->Data.find(*field) != std::u16string::npos) *field = frame->Data;
  }
  // Everything was collected in locals up to here, so the early returns above leave the tag's
  // lyrics members untouched.
  LyricsFrames = std::move(frames);
  LyricsHasTimeStamp = timeStamp;
  InhibitTracksForRandomSelection = inhibit;
  // Counts the whole block with both markers and the size digits: 115 bytes for a block from 885
  // to 1000.
  FLyricsTagSize = uint32_t(end - *start);
  return kOK;
}

// Works on a stream that has no 128-byte block at its end, which SaveToFile arranges first. A
// lyrics block found at the very end is cut off, so saving again does not stack a second one.
int TID3v1Tag::LyricsTagSaveToStream(Stream& tagStream) {
  int64_t size = tagStream.Size();
  if (size < 0) return kNotFound;
  if (std::optional<int64_t> start = LyricsStart(tagStream, size)) {
    if (!tagStream.SetSize(*start)) return kNotFound;
    size = *start;
  }
  std::vector<uint8_t> block;
  auto put = [&](const char* s) { block.insert(block.end(), s, s + std::strlen(s)); };
  put("LYRICSBEGIN");
  put("IND00003");
  block.push_back(FindLyricsFrame(u"LYR") ? '1' : '0');
  block.push_back(LyricsHasTimeStamp ? '1' : '0');
  block.push_back(InhibitTracksForRandomSelection ? '1' : '0');
  for (const auto& frame : LyricsFrames) {
    // The indicator field has just been written from the current flags, so a loaded IND frame is
    // skipped to avoid a duplicate.
    if (frame->Data.empty() || frame->ID == u"IND") continue;
    // These three frames act as markers: their own data must not be empty, but what gets written
    // is the tag's current field, so an edited title reaches the lyrics block too.
    const std::u16string& content = frame->ID == u"EAL"   ? Album
                                    : frame->ID == u"EAR" ? Artist
                                    : frame->ID == u"ETT" ? Title
                                                          : frame->Data;
    std::string bytes = text::ToLatin1(content);
    if (bytes.size() > kMaxFieldSize) bytes.resize(kMaxFieldSize);
    // Fields that would take the block past its 6-digit size are left out.
    if (block.size() + 8 + bytes.size() > kMaxLyricsSize) continue;
    std::string id = text::ToLatin1(frame->ID);
    // The field header has a fixed width, so a shorter ID is padded with spaces and a longer one
    // is cut.
    id.resize(3, ' ');
    block.insert(block.end(), id.begin(), id.end());
    PutDecimal(block, uint32_t(bytes.size()), 5);
    block.insert(block.end(), bytes.begin(), bytes.end());
  }
  // The size is taken before its own digits are appended, as LyricsStart expects. With no frames
  // the block is 11 + 11 = 22 bytes, written as "000022", and the finished block has 37.
  PutDecimal(block, uint32_t(block.size()), 6);
  put("LYRICS200");
  if (tagStream.Seek(size, SeekOrigin::Begin) != size || !tagStream.WriteBuffer(block.data(), block.size()))
    return kNotFound;
  return kOK;
}

int TID3v1Tag::SaveToStream(Stream& tagStream) {
  int64_t size = tagStream.Size();
  if (size < 0) return kReadFailed;
  int64_t at = size <= kBlock ? 0 : size - kBlock;
  uint8_t old[kBlock];
  if (!At(tagStream, at, old, kBlock) && size >= kBlock) return kReadFailed;
  // An existing block is overwritten in place; otherwise the new one goes to the end. A stream of
  // 3 to 127 bytes that starts with "TAG" counts as a cut block and is overwritten from 0.
  int64_t target = size >= 3 && std::memcmp(old, "TAG", 3) == 0 ? at : size;
  uint8_t block[kBlock];
  BuildBlock(block);
  if (tagStream.Seek(target, SeekOrigin::Begin) != target || !tagStream.WriteBuffer(block, kBlock)) return kWriteFailed;
  return kOK;
}

void TID3v1Tag::BuildBlock(uint8_t* block) const {
  std::memset(block, 0, kBlock);
  std::memcpy(block, "TAG", 3);
  PutField(block + 3, 30, Title, SetANSIText);
  PutField(block + 33, 30, Artist, SetANSIText);
  PutField(block + 63, 30, Album, SetANSIText);
  PutField(block + 93, 4, Year, SetANSIText);
  PutField(block + 97, 30, Comment, SetANSIText);
  block[127] = uint8_t(ID3v1GenreIndex(Genre));
  // The track number is stored only if the comment left byte 125 at zero. A comment of 28
  // characters ends at byte 124 and keeps the track; one of 29 or more takes its place. The
  // comment must therefore be written first.
  if (block[125] == 0) block[126] = Track;
}

int TID3v1Tag::LoadFromFile(const std::filesystem::path& fileName) {
  Clear();
  std::unique_ptr<FileStream> file = FileStream::Open(fileName, FileStream::Mode::Read);
  if (!file) return kCannotOpen;
  int result = LoadFromStream(*file);
  // Set after the load, because LoadFromStream clears the name along with the other fields.
  if (result == kOK) SourceFileName = fileName;
  return result;
}

// The address must have 128 readable bytes. As the view is exactly one block long, no lyrics block
// is looked for. A null address returns before anything is cleared.
int TID3v1Tag::LoadFromMemory(const void* memoryAddress) {
  if (!memoryAddress) return kNotFound;
  std::unique_ptr<MemoryStream> view = MemoryStream::View(memoryAddress, kBlock);
  return LoadFromStream(*view);
}

int TID3v1Tag::SaveToFile(const std::filesystem::path& fileName, bool writeLyricsTag) {
  std::optional<ModificationTime> kept;
  // The time has to be read before the removal below, which already changes the file.
  if (PreserveFileDateTime) kept = ModificationTime::Read(fileName);
  // Takes off the old 128-byte block and the lyrics in front of it. The result is not checked,
  // since a new file or one without a tag has nothing to remove.
  if (writeLyricsTag) RemoveID3v1TagFromFile(fileName, false);
  int result;
  {
    std::unique_ptr<FileStream> file;
    struct stat st {};
    // An existing file is opened for changes and is never created anew. Creation happens only when
    // the path does not exist; other errors leave the pointer empty and end as kCannotOpen.
    if (::stat(fileName.c_str(), &st) == 0)
      file = FileStream::Open(fileName, FileStream::Mode::ReadWrite);
    else if (errno == ENOENT)
      file = FileStream::Open(fileName, FileStream::Mode::Create);
    if (!file) {
      result = kCannotOpen;
    } else {
      result = kOK;
      if (writeLyricsTag && LyricsTagSaveToStream(*file) != kOK) result = kWriteFailed;
      // Behind a new Lyrics3 block the ID3v1 block is always appended, never written over the
      // lyrics' last bytes.
      if (result == kOK && writeLyricsTag) {
        // SaveToStream would look 128 bytes back, which is now inside the lyrics, and would take
        // the letters "TAG" at that spot for an old block.
        uint8_t block[kBlock];
        BuildBlock(block);
        int64_t end = file->Size();
        if (file->Seek(end, SeekOrigin::Begin) != end || !file->WriteBuffer(block, kBlock)) result = kWriteFailed;
      } else if (result == kOK) {
        result = SaveToStream(*file);
      }
      if (result == kOK) SourceFileName = fileName;
    }
  }
  // The inner scope has closed the file by now, so no later write or close can change the restored
  // time.
  if (kept) kept->Restore(fileName);
  return result;
}

int RemoveID3v1TagFromFile(const std::filesystem::path& fileName, bool keepFileDate) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return kNotFound;
  std::optional<ModificationTime> kept;
  if (keepFileDate) kept = ModificationTime::Read(fileName);
  int result = kOK;
  {
    std::unique_ptr<FileStream> file = FileStream::Open(fileName, FileStream::Mode::ReadWrite);
    if (!file) return kCannotOpen;
    int64_t size = file->Size();
    if (size < kBlock || !HasTagAt(*file, size - kBlock)) return kNotFound;
    // Without "LYRICSBEGIN" in its place only the ID3v1 block goes.
    int64_t cut = LyricsStart(*file, size - kBlock).value_or(size - kBlock);
    // One cut removes both blocks. In a file of 5128 bytes with 115 bytes of lyrics, the new size
    // is 5128 - 128 - 115 = 4885.
    if (!file->SetSize(cut)) result = kNotFound;
  }
  if (kept) kept->Restore(fileName);
  return result;
}

// The returned pointer stays valid while further frames are added, because the list moves its
// owning pointers and not the frames. It ends with the frame's deletion or with Clear. An ID that
// is already present gets a second frame.
TID3LyricsFrame* TID3v1Tag::AddLyricsFrame(std::u16string_view id) {
  auto frame = std::make_unique<TID3LyricsFrame>();
  frame->ID = id;
  LyricsFrames.push_back(std::move(frame));
  return LyricsFrames.back().get();
}

// The frames behind the deleted one move down by one index, so a loop that deletes must allow for
// that; SetLyrics returns right after its deletion.
bool TID3v1Tag::DeleteLyricsFrame(int index) {
  if (index < 0 || index >= int(LyricsFrames.size())) return false;
  LyricsFrames.erase(LyricsFrames.begin() + index);
  return true;
}

TID3LyricsFrame* TID3v1Tag::FindLyricsFrame(std::u16string_view id) {
  for (auto& frame : LyricsFrames)
    if (frame->ID == id) return frame.get();
  return nullptr;
}

// The search runs from the back, so the last of several LYR frames is returned, and an empty
// string when there is none.
std::u16string TID3v1Tag::Lyrics() const {
  for (auto it = LyricsFrames.rbegin(); it != LyricsFrames.rend(); ++it)
    if ((*it)->ID == u"LYR") return (*it)->Data;
  return {};
}

// Empty text removes the frame instead of emptying it, and never creates one. That matters for
// saving, where the indicator field reports lyrics as soon as a LYR frame exists.
void TID3v1Tag::SetLyrics(std::u16string_view text) {
  for (size_t i = 0; i < LyricsFrames.size(); ++i) {
    if (LyricsFrames[i]->ID != u"LYR") continue;
    if (text.empty())
      DeleteLyricsFrame(int(i));
    else
      LyricsFrames[i]->Data = text;
    return;
  }
  if (!text.empty()) AddLyricsFrame(u"LYR")->Data = text;
}

}  // namespace vocamo::id3
