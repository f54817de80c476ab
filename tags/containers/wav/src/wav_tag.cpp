/*
 * Loads the tag chunks and audio properties of a RIFF or RF64 stream into one object and edits the
 * INFO items held in it. LoadFromFile hands an opened file to LoadFromStream, which buffers the
 * stream and calls Load. Load clears the object, searches for each tag chunk from the start of the
 * stream, so these may come in any order, and reads the audio format last. INFO items become
 * entries of Frames, which the editing methods find by index or exact name. The size calculations
 * must agree byte for byte with what BuildTagChunks writes, because their results go into the size
 * fields.
 */
#include "vocamo/wav_tag.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "riff_chunks.h"
#include "vocamo/bufferedstream.h"
#include "vocamo/frame_list.h"
#include "vocamo/tag_toolkit.h"
#include "vocamo/text.h"

namespace vocamo::wav {

// The constructor copies these values, so a change affects only tags created afterwards.
TWAVTagDefaults WAVTagDefaults;

namespace riff {

// With infoList set, id is not used and may be null. A stream whose form type is not "WAVE" counts
// as holding no such chunk.
FoundChunk SearchChunk(Stream& s, bool rf64, const char* id, bool infoList) {
  const int64_t size = s.Size();
  uint8_t header[12];
  if (!ReadAt(s, 0, header, 12) || !Is(header + 8, "WAVE")) return {};
  int64_t pos = 12;
  uint64_t dataSize = 0;
  while (pos + 8 < size) {
    uint8_t c[8];
    if (!ReadAt(s, pos, c, 8)) return {};
    uint64_t length = bytes::GetLE32(c + 4);
    // The size from "ds64" has to be known before "data" is reached; without it an audio chunk of
    // unknown size would be stepped over as if it were empty.
    if (rf64 && Is(c, "ds64")) dataSize = ReadDS64(s, pos + 8, length).dataSize;
    if (rf64 && Is(c, "data") && length == kUnknownSize) length = dataSize;
    // A chunk of length 5 has one pad byte, so its total is 8 + 6 = 14 and the next header is
    // found at an even distance.
    const uint64_t total = 8 + Padded(length);
    if (infoList && Is(c, "LIST")) {
      uint8_t type[4];
      if (!ReadAt(s, pos + 8, type, 4)) return {};
      if (Is(type, "INFO")) return {total, pos, pos + 12};
      pos += 12;  // the sub-chunks of other lists are walked like chunks
      continue;
    }
    if (!infoList && Is(c, id)) return {total, pos, pos + 8};
    pos = Advance(pos, total);
  }
  return {};
}

}  // namespace riff

namespace {

// Value bytes without their trailing zeros: text stored without a terminator keeps its last
// character.
std::span<const uint8_t> WithoutTrailingZeros(const std::vector<uint8_t>& v) {
  size_t n = v.size();
  while (n > 0 && v[n - 1] == 0) --n;
  return {v.data(), n};
}

void AppendBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }

}  // namespace

// --- items ---

std::u16string TWAVTagFrame::GetAsText() {
  // The item's stream is rewound even when the item is not text and the result is empty.
  Stream.SetPosition(0);
  if (Format != ffText) return {};
  return WAVBytesToText(WithoutTrailingZeros(Bytes()));
}

// An empty text leaves the item without bytes and its format unchanged; RemoveEmptyFrames then
// drops the item at the next save.
bool TWAVTagFrame::SetAsText(std::u16string_view text) {
  Bytes().clear();
  Stream.SetPosition(0);
  if (text.empty()) return true;
  Bytes() = WAVTextToBytes(text, -1);
  Bytes().push_back(0);
  Format = ffText;
  return true;
}

// Reverses SetAsList: the bytes of "a" CR LF "b" CR LF and a zero give the one entry "a=b". The
// trailing zeros go first, or they would be read as another name.
bool TWAVTagFrame::GetAsList(std::vector<std::u16string>& list) {
  list.clear();
  if (Format != ffText) return false;
  std::span<const uint8_t> v = WithoutTrailingZeros(Bytes());
  size_t pos = 0;
  // One element: up to a CR LF pair or the end; a CR followed by anything else is dropped.
  auto element = [&]() {
    std::vector<uint8_t> out;
    while (pos < v.size()) {
      uint8_t c = v[pos++];
      if (c == '\r') {
        if (pos < v.size() && v[pos] == '\n') {
          ++pos;
          break;
        }
        continue;
      }
      out.push_back(c);
    }
    return WAVBytesToText(out);
  };
  // Elements are taken in pairs. A name at the very end without a value finds no bytes left for
  // its second element and is listed as "name=".
  while (pos < v.size()) {
    std::u16string name = element();
    std::u16string value = element();
    list.push_back(name + u"=" + value);
  }
  return !list.empty();
}

bool TWAVTagFrame::SetAsList(const std::vector<std::u16string>& list) {
  std::vector<uint8_t> out;
  for (const std::u16string& entry : list) {
    auto [name, value] = toolkit::SplitNameValue(entry);
    AppendBytes(out, WAVTextToBytes(name, -1));
    out.insert(out.end(), {'\r', '\n'});
    AppendBytes(out, WAVTextToBytes(value, -1));
    out.insert(out.end(), {'\r', '\n'});
  }
  // An empty list must leave no bytes at all, not a lone zero, so that RemoveEmptyFrames
  // recognises the item as empty.
  if (!out.empty()) out.push_back(0);
  Bytes() = std::move(out);
  Stream.SetPosition(0);
  Format = ffText;
  return true;
}

// Takes over format and bytes but not the name. A null source leaves the item cleared and still
// returns true.
bool TWAVTagFrame::Assign(const TWAVTagFrame* frame) {
  Clear();
  if (frame) {
    Format = frame->Format;
    Bytes() = frame->Bytes();
  }
  Stream.SetPosition(0);
  return true;
}

// --- the tag object ---

TWAVTag::TWAVTag()
    : AutomaticallyFix(WAVTagDefaults.AutomaticallyFix), PreserveFileDateTime(WAVTagDefaults.PreserveFileDateTime) {
  Frames.reserve(toolkit::kListGrowth);
  Clear();
}

TWAVTag::~TWAVTag() { Clear(); }

// Frames owns the returned item. It is held by unique_ptr, so its address stays valid while the
// list grows, until the item is deleted.
TWAVTagFrame* TWAVTag::AddFrame(std::u16string_view name) {
  return toolkit::Append(Frames, this, std::u16string(name));
}

bool TWAVTag::DeleteFrame(int frameIndex) { return toolkit::Delete(Frames, frameIndex); }
// Removes only the first item of the name; for an unknown name FrameExists supplies -1 as the
// index.
bool TWAVTag::DeleteFrame(std::u16string_view name) { return DeleteFrame(FrameExists(name)); }
void TWAVTag::DeleteAllFrames() { toolkit::DeleteAll(Frames); }

// Resets content and load results but not AutomaticallyFix and PreserveFileDateTime, which are
// settings and must survive the Clear inside every load.
void TWAVTag::Clear() {
  DeleteAllFrames();
  FileName.clear();
  Loaded = false;
  Size = 0;
  BEXT.Clear();
  CART.Clear();
  EVNT.Clear();
  Attributes = id3::TWaveFmt();
  PlayTime = 0;
  SampleCount = 0;
  BitRate = 0;
  FFileSize = 0;
  SampleDataStartPosition = 0;
  SampleDataSize = 0;
  FixedOnSave = fwrFalse;
}

int TWAVTag::FrameExists(std::u16string_view name) const {
  for (size_t i = 0; i < Frames.size(); ++i)
    if (Frames[i]->Name == name) return int(i);
  return -1;
}

int TWAVTag::FrameTypeCount(std::u16string_view name) const {
  return int(std::count_if(Frames.begin(), Frames.end(), [&](const auto& f) { return f->Name == name; }));
}

// Adds a new item even when the name is already present; SetTextFrameText is the one that replaces
// the first existing item.
int TWAVTag::AddTextFrame(std::u16string_view name, std::u16string_view text) {
  TWAVTagFrame* frame = AddFrame(name);
  frame->SetAsText(text);
  return frame->Index();
}

void TWAVTag::AddBinaryFrame(std::u16string_view name, vocamo::Stream& binaryStream, int64_t dataSize) {
  TWAVTagFrame* frame = AddFrame(name);
  const int64_t position = binaryStream.Position();
  if (dataSize > 0) {
    // The length is bounded by what the stream has left before memory is taken: asking for 100
    // bytes with 30 left allocates 30. The second resize trims to the count actually read.
    int64_t available = std::max<int64_t>(0, binaryStream.Size() - position);
    frame->Bytes().resize(size_t(std::min(dataSize, available)));
    frame->Bytes().resize(binaryStream.Read(frame->Bytes().data(), frame->Bytes().size()));
  }
  binaryStream.SetPosition(position);
  frame->Format = ffBinary;
}

void TWAVTag::SetTextFrameText(std::u16string_view name, std::u16string_view text) {
  int index = FrameExists(name);
  if (index < 0)
    AddTextFrame(name, text);
  else
    Frames[size_t(index)]->SetAsText(text);
}

void TWAVTag::SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list) {
  int index = FrameExists(name);
  TWAVTagFrame* frame = index < 0 ? AddFrame(name) : Frames[size_t(index)].get();
  frame->SetAsList(list);
}

std::u16string TWAVTag::ReadFrameByNameAsText(std::u16string_view name) {
  int index = FrameExists(name);
  if (index < 0 || Frames[size_t(index)]->Format != ffText) return {};
  return Frames[size_t(index)]->GetAsText();
}

bool TWAVTag::ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list) {
  int index = FrameExists(name);
  if (index < 0 || Frames[size_t(index)]->Format != ffText) return false;
  return Frames[size_t(index)]->GetAsList(list);
}

void TWAVTag::RemoveEmptyFrames() {
  // Runs from the back because a deletion shifts only the items behind it, which have been checked
  // already.
  for (size_t i = Frames.size(); i-- > 0;)
    if (Frames[i]->Bytes().empty()) DeleteFrame(int(i));
}

void TWAVTag::ReSetAlreadyParsedState() { toolkit::ResetAlreadyParsed(Frames); }

bool TWAVTag::Assign(const TWAVTag* source) {
  try {
    Clear();
    // A null source leaves this tag cleared and counts as success. An exception during the copy
    // returns false and can leave the tag partly filled.
    if (!source) return true;
    FileName = source->FileName;
    Loaded = source->Loaded;
    Size = source->Size;
    toolkit::CopyTextAndBinaryFrames(*this, source->Frames, ffText, ffBinary);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A record exists once one byte of it is not zero or its tail has bytes. A save must ask this
// before it sets a default version, since the version itself would make the record count as
// present.
bool TWAVTag::HaveBEXT() const {
  return !BEXT.CodingHistoryBytes.empty() ||
         std::any_of(BEXT.BEXTChunk.begin(), BEXT.BEXTChunk.end(), [](uint8_t b) { return b != 0; });
}

bool TWAVTag::HaveCART() const {
  return !CART.TagTextBytes.empty() ||
         std::any_of(CART.CARTChunk.begin(), CART.CARTChunk.end(), [](uint8_t b) { return b != 0; });
}

namespace {
// Mirrors AppendRecordChunk: record, tail, a zero if the tail lacks one, then the pad. With a
// record of even length, a tail of "abcd" adds 4 + 1 + 1 = 6 bytes. The pad is part of the size
// stored in the chunk.
int64_t RecordChunkSize(size_t record, const std::vector<uint8_t>& tail) {
  int64_t n = int64_t(record + tail.size());
  if (!tail.empty() && tail.back() != 0) ++n;
  return n + (n & 1);
}
}  // namespace

int64_t TWAVTag::CalculateBEXTSize() const { return RecordChunkSize(kBEXTRecordSize, BEXT.CodingHistoryBytes); }
int64_t TWAVTag::CalculateCARTSize() const { return RecordChunkSize(kCARTRecordSize, CART.TagTextBytes); }

int64_t TWAVTag::CalculateTotalFramesSize() const {
  int64_t n = 0;
  // An item has an 8-byte header and a value padded to even length, so 5 value bytes count as 8 +
  // 6 = 14. The list header and the "INFO" type are not included.
  for (const auto& frame : Frames) n += 8 + int64_t(riff::Padded(frame->Bytes().size()));
  return n;
}

int64_t TWAVTag::CalculateTagSize() const {
  // The 28 is 12 for the list header with its type plus 8 for each of the two record headers. Both
  // records are counted whether or not they hold anything.
  return CalculateTotalFramesSize() + CalculateBEXTSize() + CalculateCARTSize() + 28;
}

std::u16string TWAVTag::Codec() const {
  switch (Attributes.FormatTag) {
    case 1: return u"Windows PCM";
    case 2: return u"Microsoft ADPCM";
    case 3: return u"PCM Float or IEEE Float";
    case 6: return u"A-LAW";
    case 7: return u"MU-LAW";
    case 17: return u"DVI/IMA ADPCM";
    case 85: return u"MPEG Layer III";
    case 0xFFFE: return u"EXTENSIBLE";
    default: return u"Unknown";
  }
}

// --- reading ---

int TWAVTag::LoadFromFile(const std::filesystem::path& fileName) {
  try {
    // Clearing before the open means that a file that cannot be opened leaves an empty tag, not
    // the previous one.
    Clear();
    Loaded = false;
    auto file = FileStream::Open(fileName, FileStream::Mode::Read);
    if (!file) return kWAVCannotOpen;
    int result = LoadFromStream(*file);
    // The name is set last because Load clears it; after a failed load it stays empty.
    if (result == kWAVOk) FileName = fileName;
    return result;
  } catch (const std::exception&) {
    return kWAVUnexpected;
  }
}

int TWAVTag::LoadFromStream(vocamo::Stream& tagStream) {
  const int64_t position = tagStream.Position();
  int result = kWAVUnexpected;
  try {
    // The walks make many small reads at nearby offsets: one buffer serves them.
    id3::TBufferedStream buffered(tagStream);
    // The buffer goes out of scope before the position is put back, so restoring it is the last
    // thing done to the caller's stream.
    result = Load(buffered);
  } catch (const std::exception&) {
    result = kWAVUnexpected;
  }
  tagStream.SetPosition(position);
  return result;
}

int TWAVTag::Load(vocamo::Stream& s) {
  // Clearing a record empties its bytes but not its Loaded flag, so the flags are reset here;
  // otherwise a record from an earlier load would still be reported as loaded.
  Loaded = BEXT.Loaded = CART.Loaded = EVNT.Loaded = false;
  Clear();
  FFileSize = s.Size();
  uint8_t form[4];
  if (!riff::ReadAt(s, 0, form, 4)) return kWAVNotRIFF;
  const bool rf64 = riff::Is(form, "RF64");
  if (!rf64 && !riff::Is(form, "RIFF")) return kWAVNotRIFF;
  uint64_t tagSize = 0;

  // Only the first INFO list is read. Items of a second one do not appear in Frames, and a save
  // drops every INFO list at the top level of the form.
  riff::FoundChunk info = riff::SearchChunk(s, rf64, nullptr, true);
  if (info.total) {
    tagSize += info.total;
    ReadInfoList(s, info.start, info.total);
  }
  // A record shorter than its fixed size is filled from its own body only; the rest stays zero.
  auto readRecord = [&](const char* id, uint8_t* record, size_t recordSize, std::vector<uint8_t>& tail) {
    riff::FoundChunk c = riff::SearchChunk(s, rf64, id, false);
    if (!c.total) return false;
    tagSize += c.total;
    // A chunk that claims more than the stream holds is cut at the stream's end. The total
    // includes the pad byte, so the tail of an odd-sized chunk ends with that byte.
    const int64_t end = std::min(riff::Advance(c.start, c.total), FFileSize);
    const int64_t body = std::max<int64_t>(0, end - c.body);
    riff::ReadAt(s, c.body, record, size_t(std::min<int64_t>(body, int64_t(recordSize))));
    if (body > int64_t(recordSize)) {
      tail.resize(size_t(body) - recordSize);
      riff::ReadAt(s, c.body + int64_t(recordSize), tail.data(), tail.size());
    }
    return true;
  };
  BEXT.Loaded = readRecord("bext", BEXT.BEXTChunk.data(), kBEXTRecordSize, BEXT.CodingHistoryBytes);
  CART.Loaded = readRecord("cart", CART.CARTChunk.data(), kCARTRecordSize, CART.TagTextBytes);
  riff::FoundChunk events = riff::SearchChunk(s, rf64, "EVNT", false);
  if (events.total) {
    ReadEvents(s, events.body, std::min(riff::Advance(events.start, events.total), FFileSize));
    EVNT.Loaded = true;
  }
  // The sum is 64 bits wide and Size is 32, so a larger sum is capped instead of wrapping to a
  // small number.
  Size = uint32_t(std::min<uint64_t>(tagSize, UINT32_MAX));
  // The items and records read so far stay in the object when this fails, but Loaded remains
  // false.
  if (!ReadAudioAttributes(s)) return kWAVUnexpected;
  Loaded = true;
  return kWAVOk;
}

void TWAVTag::ReadInfoList(vocamo::Stream& s, int64_t listStart, uint64_t listTotal) {
  uint8_t sizeField[4];
  riff::ReadAt(s, listStart + 4, sizeField, 4);
  // The list ends where its own size says (not its padded length), and within the stream.
  const int64_t end = std::min(riff::Advance(listStart, 8 + uint64_t(bytes::GetLE32(sizeField))),
                               std::min(riff::Advance(listStart, listTotal), FFileSize));
  // Items begin behind the 8-byte header and the 4-byte "INFO" type.
  int64_t pos = listStart + 12;
  while (pos + 8 <= end) {
    uint8_t h[8];
    if (!riff::ReadAt(s, pos, h, 8)) return;
    const uint32_t size = bytes::GetLE32(h + 4);
    // The loop condition keeps the right side at zero or more. This check also bounds the resize
    // below, so a false size cannot claim more memory than the list has bytes.
    if (int64_t(size) > end - pos - 8) return;  // the items before it stay
    std::u16string name;
    // Zero bytes of the identifier are left out, so "ABC" and a zero become the name "ABC";
    // BuildTagChunks fills short names up to four bytes with zeros again.
    for (int i = 0; i < 4; ++i)
      if (h[i]) name += char16_t(h[i]);
    TWAVTagFrame* frame = AddFrame(name);
    frame->Bytes().resize(size);
    if (size && !riff::ReadAt(s, pos + 8, frame->Bytes().data(), size)) return;
    // The file does not say whether an item is text, so every one is marked as text, including
    // those that were added as binary before a save.
    frame->Format = ffText;
    pos = riff::Advance(pos, 8 + riff::Padded(size));
  }
}

void TWAVTag::ReadEvents(vocamo::Stream& s, int64_t body, int64_t end) {
  int64_t pos = body;
  while (pos < end) {
    TSPEVENT& e = EVNT.SPEVENTS.emplace_back();
    uint8_t b[kSPEventSize];
    // An event cut short by the chunk end keeps the bytes that are there.
    size_t have = size_t(std::min<int64_t>(end - pos, int64_t(kSPEventSize)));
    riff::ReadAt(s, pos, b, have);
    e.EventID = bytes::GetLE16(b);
    e.ParamType = bytes::GetLE16(b + 2);
    e.StreamNumber = bytes::GetLE32(b + 4);
    e.AudioStreamOffset = bytes::GetLE64(b + 8);
    e.wParam = bytes::GetLE32(b + 16);
    e.lParam = bytes::GetLE32(b + 20);
    pos += int64_t(kSPEventSize);
    if ((e.EventID == 3 || e.EventID == 4) && e.wParam > 0) {
      // For these two event kinds wParam is the byte count of the data that follows. The event
      // itself is already in the list and stays there without data.
      if (int64_t(e.wParam) > end - pos) return;  // a length from the file, bounded by the chunk
      std::vector<uint8_t>& data = e.EventID == 3 ? e.TOKENDATA : e.BOOKMARK;
      data.resize(e.wParam);
      if (!riff::ReadAt(s, pos, data.data(), data.size())) return;
      pos += int64_t(e.wParam);
      // Data ending at 101 moves the position to 104 and then 106; data ending at 104 also leads
      // to 106.
      pos = (pos + 3) / 4 * 4 + 2;  // aligned to 4 from the stream start, then 2 bytes dropped
    }
  }
}

bool TWAVTag::ReadAudioAttributes(vocamo::Stream& s) {
  Attributes = id3::TWaveFmt();
  const int64_t size = FFileSize;
  uint8_t header[12];
  riff::ReadAt(s, 0, header, 12);
  const bool rf64 = riff::Is(header, "RF64");
  // A form of another type is no failure: the load succeeds with default attributes.
  if (!riff::Is(header + 8, "WAVE")) return true;
  int64_t pos = 12;
  uint64_t ds64DataSize = 0;
  uint8_t c[8];
  if (rf64 && riff::ReadAt(s, pos, c, 8) && riff::Is(c, "ds64")) {
    riff::DS64 d = riff::ReadDS64(s, pos + 8, bytes::GetLE32(c + 4));
    // The local copy is needed later to step over "data" chunks whose own size field is the
    // unknown marker.
    ds64DataSize = SampleDataSize = d.dataSize;
    SampleCount = d.sampleCount;
    pos = riff::Advance(pos, 8 + riff::Padded(bytes::GetLE32(c + 4)));
  }
  // Steps to the chunk behind the one at pos; false at the end.
  auto next = [&](bool first) {
    if (!first) {
      uint64_t length = bytes::GetLE32(c + 4);
      if (rf64 && riff::Is(c, "data") && length == riff::kUnknownSize) length = ds64DataSize;
      pos = riff::Advance(pos, 8 + riff::Padded(length));
    }
    return pos + 8 <= size && riff::ReadAt(s, pos, c, 8);
  };
  // pos and c move together: c always holds the header last read at pos. The first call reads
  // without stepping, as no header has been read there yet.
  bool found = next(true);
  while (found && !riff::Is(c, "fmt ")) found = next(false);
  uint32_t fact = 0;
  uint64_t dataBytes = 0;
  if (found) {
    uint8_t image[44] = {};
    // The image starts at the chunk's size field, not at its body, so the 44 bytes are 4 of size
    // and up to 40 of format data.
    const size_t got = s.SetPosition(pos + 4) ? s.ReadZeroed(image, sizeof image) : 0;
    Attributes = id3::DecodeWaveFmt(image, got);
    // The audio is looked for only behind the format chunk. If none follows, dataBytes and the
    // start position stay 0.
    found = next(false);
    while (found && !riff::Is(c, "data")) {
      if (riff::Is(c, "fact")) fact = bytes::GetLE32(c + 4);
      found = next(false);
    }
    if (found) {
      // A header claiming 1000 bytes with 600 left in the stream gives 600. The step function has
      // checked that the 8 header bytes fit, so the difference is not negative.
      dataBytes = std::min<uint64_t>(bytes::GetLE32(c + 4), uint64_t(size - pos - 8));
      SampleDataStartPosition = uint64_t(pos + 8);
    }
  }
  // Each of these divisors comes from the file; a zero one ends the load as a failure.
  if (Attributes.BlockAlign == 0) return false;
  // RF64 keeps the size and sample count taken from "ds64", because the 32-bit field of "data" may
  // hold only the unknown marker.
  if (!rf64) {
    SampleDataSize = dataBytes;
    SampleCount = dataBytes / Attributes.BlockAlign;
  }
  if (fact / Attributes.BlockAlign > 0) {
    if (Attributes.SamplesPerSec == 0) return false;
    PlayTime = double(SampleCount) / Attributes.SamplesPerSec;
  } else {
    // This branch takes the length from the byte rate: 352800 bytes at 176400 bytes per second
    // play for 2 seconds.
    if (Attributes.AvgBytesPerSec == 0) return false;
    PlayTime = double(SampleDataSize) / Attributes.AvgBytesPerSec;
  }
  // Dividing by 125 is multiplying by 8 bits and dividing by 1000: 176400 bytes per second give
  // 1411 kbit/s, with the fraction cut off.
  BitRate = int32_t(Attributes.AvgBytesPerSec / 125);
  return true;
}

}  // namespace vocamo::wav
