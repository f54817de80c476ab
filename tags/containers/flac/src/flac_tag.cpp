/*
 * Loads FLAC metadata into the tag's lists and implements the operations that look up, edit,
 * measure and copy them. Both load calls clear the model and hand over to Read, which tells native
 * from Ogg input by the bytes after a leading ID3v2 tag and decodes STREAMINFO. ReadBlocks then
 * walks the remaining blocks, drawing its bytes through ReadState so that one loop serves both
 * containers. The audio offset, size and bitrate come last, because they depend on where that walk
 * stopped and on the decoded sample count.
 */
#include "vocamo/flac_tag.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vocamo/bufferedstream.h"
#include "vocamo/bytes.h"
#include "vocamo/frame_list.h"
#include "vocamo/ogg_page.h"
#include "vocamo/picture_block.h"
#include "vocamo/tag_toolkit.h"
#include "vocamo/text.h"

namespace vocamo::flac {

const TFlacTagDefaults kFlacTagDefaults{};

// Where the block loop reads from: the file itself (native FLAC) or the metadata packets joined
// from the FLAC stream's pages (Ogg FLAC), appended page by page only as far as needed.
struct TFlacTag::ReadState {
  vocamo::Stream& stream;
  int64_t size;
  bool ogg = false;
  int64_t pos = 0;  // native: file offset; Ogg: offset of the next page
  uint32_t serial = 0;
  std::vector<uint8_t> buffer;
  // Bytes of buffer before this index are consumed; the rest are waiting to be read.
  size_t cursor = 0;
  bool lastPageEndsPacket = false;
  bool foreignPages = false;

  ReadState(vocamo::Stream& s, int64_t streamSize) : stream(s), size(streamSize) {}

  // Appends the payload of the next page that carries our serial. It returns false at the end of
  // the stream, at an unreadable page header or on a short read.
  bool AppendPage() {
    ogg::TOggHeader header;
    for (;;) {
      if (pos >= size || !stream.SetPosition(pos) || !ogg::ReadPageHeaderAt(stream, size, header)) return false;
      int64_t payload = header.PayloadSize();
      int64_t start = pos;
      // Moving on before the serial is compared is what lets the loop step over a page of another
      // stream instead of reading it again.
      pos += header.PageSize();
      if (header.Serial() != serial) {
        foreignPages = true;
        continue;
      }
      size_t at = buffer.size();
      buffer.resize(at + size_t(payload));
      if (!stream.SetPosition(start + header.HeaderSize()) || !stream.ReadBuffer(buffer.data() + at, size_t(payload)))
        return false;
      lastPageEndsPacket = header.EndsOnPacketBoundary();
      return true;
    }
  }
  // True when n more bytes can be read.
  bool Need(int64_t n) {
    // Comparing with the remaining size avoids a sum of position and length. For Ogg, pages are
    // added until enough bytes wait: with 10 unread and 300 wanted, appending goes on until 300
    // are there, so a block may span pages.
    if (!ogg) return n <= size - pos;
    while (int64_t(buffer.size() - cursor) < n)
      if (!AppendPage()) return false;
    return true;
  }
  bool Take(uint8_t* out, size_t n) {
    if (!Need(int64_t(n))) return false;
    if (!ogg) {
      // Seeking before each native read makes pos the one authority on the position, whatever was
      // done with the stream in between. It advances only after the read succeeded.
      if (!stream.SetPosition(pos) || !stream.ReadBuffer(out, n)) return false;
      pos += int64_t(n);
      return true;
    }
    std::memcpy(out, buffer.data() + cursor, n);
    cursor += n;
    return true;
  }
  bool Skip(int64_t n) {
    // For Ogg this still loads the skipped bytes into the buffer, since the page headers between
    // them have to be stepped over; native input just moves pos.
    if (!Need(n)) return false;
    if (ogg)
      cursor += size_t(n);
    else
      pos += n;
    return true;
  }
  int64_t Offset() const { return ogg ? int64_t(cursor) : pos; }
  // Reads a block's data straight into the stream that keeps it.
  void TakeInto(MemoryStream& data, int64_t length) {
    // The result of Take is not looked at, so the caller must have had Need(length) succeed first,
    // as ReadBlocks does.
    data.Bytes().resize(size_t(length));
    Take(data.Bytes().data(), size_t(length));
    data.SetPosition(0);
  }
};

namespace {

// The value bytes of a comment decoded for display: control bytes other than CR and LF show as
// spaces.
std::u16string DisplayText(std::span<const uint8_t> value) {
  std::string copy(value.begin(), value.end());
  // The cast matters where char is signed: bytes from 0x80 up would compare as negative and turn
  // into spaces, breaking multi-byte UTF-8 characters. The stored value is untouched because this
  // is a copy.
  for (char& c : copy)
    if (uint8_t(c) < 0x20 && c != '\r' && c != '\n') c = ' ';
  return text::FromUtf8(copy);
}

// Fills info even when parsing fails, so the result has to be checked before info is used.
// PictureData is left for the caller to set from picture.dataOffset.
bool DecodePicture(const TMetaData& block, TFlacTagCoverArtInfo& info, toolkit::PictureBlock& picture) {
  std::span<const uint8_t> data = toolkit::ValueBytes(block.Data);
  bool ok = toolkit::ParsePictureBlock(data.data(), data.size(), picture);
  toolkit::FillCoverArtInfo(picture, info);
  return ok;
}

}  // namespace

// ---- TVorbisComment ----

std::u16string TVorbisComment::GetAsText() {
  if (Format != vcfText) return {};
  AlreadyParsed = true;
  return DisplayText(toolkit::ValueBytes(Stream));
}

bool TVorbisComment::SetAsText(std::u16string_view text) {
  // Empty text removes the field from its tag, which owns it, so the caller must not use this
  // object after a successful removal.
  if (text.empty()) return Delete();
  toolkit::SetValueBytes(Stream, text::ToUtf8(text));
  Format = vcfText;
  return true;
}

// Unlike SetAsText, an empty list does not delete the field.
bool TVorbisComment::SetAsList(const std::vector<std::u16string>& list) {
  toolkit::SetValueBytes(Stream, toolkit::BuildListValue(list));
  Format = vcfText;
  return true;
}

bool TVorbisComment::GetAsList(std::vector<std::u16string>& list) {
  list.clear();
  if (Format != vcfText) return false;
  std::span<const uint8_t> value = toolkit::ValueBytes(Stream);
  list = toolkit::ParseListValue(value.data(), value.size());
  // A value that yields no entries counts as a failure and does not mark the field as parsed.
  if (list.empty()) return false;
  AlreadyParsed = true;
  return true;
}

// Name and Parent survive, so the field keeps its place in the tag.
void TVorbisComment::Clear() {
  Format = vcfUnknown;
  Stream.SetSize(0);
}

// Copies name, format and value bytes but not Parent, so the field still belongs to its own tag.
bool TVorbisComment::Assign(const TVorbisComment& comment) {
  Clear();
  Name = comment.Name;
  Format = comment.Format;
  std::span<const uint8_t> value = toolkit::ValueBytes(comment.Stream);
  Stream.Bytes().assign(value.begin(), value.end());
  Stream.SetPosition(0);
  return true;
}

int64_t TVorbisComment::CalculateTotalFrameSize() const {
  // The 1 is for the '=' between name and value; the field's 4-byte length prefix is not included.
  // TITLE with a 5-byte value gives 5 + 1 + 5 = 11.
  return int64_t(Name.size()) + 1 + int64_t(toolkit::ValueBytes(Stream).size());
}

bool TVorbisComment::Delete() { return Parent && Parent->DeleteFrame(Index()); }

int TVorbisComment::Index() const { return Parent ? toolkit::IndexOf(Parent->Tags, this) : -1; }

// ---- TFlacTag: model ----

TFlacTag::TFlacTag()
    : PreserveFileDateTime(kFlacTagDefaults.PreserveFileDateTime),
      PaddingSizeToWrite(kFlacTagDefaults.PaddingSizeToWrite),
      UpperCaseFieldNamesToWrite(kFlacTagDefaults.UpperCaseFieldNamesToWrite) {
  Tags.reserve(256);
}

TFlacTag::~TFlacTag() = default;

// Leaves the fields, pictures, vendor string and FHeader alone, so that a read with takeFields
// false does not lose edits. The other blocks are dropped here because ReadBlocks collects them
// again on every walk.
void TFlacTag::ResetFacts() {
  FileName.clear();
  FOggFlacHeader = TOggFlacHeader{};
  FPaddingIndex = 0;
  FPaddingLast = false;
  FPaddingFragments = false;
  FPadding = 0;
  FChannels = 0;
  FSampleRate = 0;
  FBitsPerSample = 0;
  FBitrate = 0;
  FFileSize = 0;
  FSamples = 0;
  FVorbisIndex = 0;
  FVorbisBlocks = 0;
  FVCOffset = 0;
  FAudioOffset = -1;
  FAudioSize = 0;
  FMetaBlocksSize = 0;
  FTagSize = 0;
  FTagStart = 0;
  FPictureBlocks.clear();
  FOggRewritable = false;
  StreamType = fstUnknown;
  aMetaBlockOther.clear();
}

void TFlacTag::Clear() {
  ResetFacts();
  FHeader = TFlacHeader{};
  DeleteAllFrames();
  MetaBlocksCoverArts.clear();
  VendorString.clear();
  Loaded = false;
  FExists = false;
}

TVorbisComment* TFlacTag::AddTag(std::u16string_view name) { return toolkit::Append(Tags, this, std::u16string(name)); }

int TFlacTag::AddTextTag(std::u16string_view name, std::u16string_view text) {
  TVorbisComment* comment = AddTag(name);
  comment->SetAsText(text);
  // With empty text, SetAsText has already asked for the new field's removal, so text is tested
  // here and comment is not touched.
  return text.empty() ? -1 : comment->Index();
}

// Compares names exactly, including case, and gives the first match or -1.
int TFlacTag::FrameExists(std::u16string_view name) const {
  for (size_t i = 0; i < Tags.size(); ++i)
    if (Tags[i]->Name == name) return int(i);
  return -1;
}

using toolkit::FindByName;

std::u16string TFlacTag::ReadFrameByNameAsText(std::u16string_view name) {
  int index = FindByName(Tags, name);
  return index >= 0 ? Tags[size_t(index)]->GetAsText() : std::u16string();
}

bool TFlacTag::ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list) {
  int index = FindByName(Tags, name);
  if (index < 0 || Tags[size_t(index)]->Format != vcfText) return false;
  return Tags[size_t(index)]->GetAsList(list);
}

void TFlacTag::SetTextFrameText(std::u16string_view name, std::u16string_view text) {
  // An existing field given empty text is deleted through SetAsText; a missing one is not created
  // for empty text.
  int index = FindByName(Tags, name);
  if (index >= 0)
    Tags[size_t(index)]->SetAsText(text);
  else if (!text.empty())
    AddTag(name)->SetAsText(text);
}

void TFlacTag::SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list) {
  int index = FindByName(Tags, name);
  (index >= 0 ? Tags[size_t(index)].get() : AddTag(name))->SetAsList(list);
}

bool TFlacTag::GetMultipleValues(std::u16string_view tagName, std::vector<std::u16string>& list) {
  list.clear();
  for (auto& tag : Tags)
    if (toolkit::SameFieldName(tag->Name, tagName)) list.push_back(tag->GetAsText());
  return !list.empty();
}

// Replaces all fields of this name. The new ones go in at the end in list order, empty values are
// left out, and an empty list simply removes the name.
void TFlacTag::SetMultipleValues(std::u16string_view tagName, const std::vector<std::u16string>& list) {
  // Going backwards keeps the indices still to be visited valid while fields are removed.
  for (int i = Count() - 1; i >= 0; --i)
    if (toolkit::SameFieldName(Tags[size_t(i)]->Name, tagName)) DeleteFrame(i);
  for (const std::u16string& value : list)
    if (!value.empty()) AddTag(tagName)->SetAsText(value);
}

bool TFlacTag::DeleteFrame(int frameIndex) { return toolkit::Delete(Tags, frameIndex); }

bool TFlacTag::DeleteFrameByName(std::u16string_view name) { return DeleteFrame(FindByName(Tags, name)); }

void TFlacTag::DeleteAllFrames() { toolkit::DeleteAll(Tags); }

void TFlacTag::ReSetAlreadyParsedState() { toolkit::ResetAlreadyParsed(Tags); }

int TFlacTag::AddMetaDataCoverArt(vocamo::Stream* stream, int64_t blockLength) {
  auto block = std::make_unique<TMetaData>();
  block->MetaDataBlockHeader[0] = kBlockPicture;
  block->BlockType = kBlockPicture;
  // The block joins the list only after the copy is complete, so a short stream throws and leaves
  // the list unchanged.
  if (stream && blockLength > 0 && block->Data.CopyFrom(*stream, blockLength) != blockLength)
    throw std::runtime_error("picture block runs past the end");
  block->Data.SetPosition(0);
  MetaBlocksCoverArts.push_back(std::move(block));
  return CoverArtCount() - 1;
}

// The header is stored as given, including its last-block bit, which is why the bare type is
// passed separately.
int TFlacTag::AddMetaDataOther(const uint8_t header[4], vocamo::Stream* stream, int64_t blockLength, int blockType) {
  auto block = std::make_unique<TMetaData>();
  std::memcpy(block->MetaDataBlockHeader, header, 4);
  block->BlockType = blockType;
  if (stream && blockLength > 0 && block->Data.CopyFrom(*stream, blockLength) != blockLength)
    throw std::runtime_error("metadata block runs past the end");
  block->Data.SetPosition(0);
  aMetaBlockOther.push_back(std::move(block));
  return int(aMetaBlockOther.size()) - 1;
}

bool TFlacTag::GetCoverArt(int index, vocamo::Stream& pictureStream, TFlacTagCoverArtInfo& info) {
  std::vector<uint8_t> bytes;
  // The caller's pointer is put back on both paths, because the picture goes out through
  // pictureStream and info should not end up pointing into the block.
  const uint8_t* keep = info.PictureData;
  if (!GetCoverArtInfo(index, info, &bytes)) {
    info.PictureData = keep;
    return false;
  }
  info.PictureData = keep;
  if (!bytes.empty() && !pictureStream.WriteBuffer(bytes)) return false;
  // Writing starts at the stream's current position, but the stream is left at 0, ready for
  // reading.
  pictureStream.SetPosition(0);
  return true;
}

bool TFlacTag::GetCoverArtInfo(int index, TFlacTagCoverArtInfo& info, std::vector<uint8_t>* bytes) {
  if (!GetCoverArtInfoPointer(index, info)) return false;
  // Copies the picture out, so bytes stays valid after the block changes, unlike info.PictureData.
  if (bytes) bytes->assign(info.PictureData, info.PictureData + info.SizeOfPictureData);
  return true;
}

bool TFlacTag::GetCoverArtInfoPointer(int index, TFlacTagCoverArtInfo& info) {
  // Reset first, so a bad index leaves info at its defaults rather than with values of an earlier
  // call.
  info = TFlacTagCoverArtInfo{};
  if (index < 0 || index >= CoverArtCount()) return false;
  const TMetaData& block = *MetaBlocksCoverArts[size_t(index)];
  toolkit::PictureBlock picture;
  if (!DecodePicture(block, info, picture)) return false;
  info.PictureData = block.Data.Data() + picture.dataOffset;
  return true;
}

bool TFlacTag::SetCoverArt(int index, vocamo::Stream& pictureStream, const TFlacTagCoverArtInfo& info) {
  if (index < 0 || index >= CoverArtCount()) return false;
  try {
    // The new body is built in full before the block is touched, so a failure here or at the size
    // check keeps the old picture.
    std::vector<uint8_t> data =
        toolkit::BuildPictureBlock(info.PictureType, text::ToUtf8(info.MIMEType), text::ToUtf8(info.Description), info.Width,
                               info.Height, info.ColorDepth, info.NoOfColors, &pictureStream);
    pictureStream.SetPosition(0);
    // The limit of 16,777,215 bytes applies to the whole body, with MIME type, description and
    // dimensions, not to the image alone.
    if (data.size() > kMaxBlockLength) return false;
    TMetaData& block = *MetaBlocksCoverArts[size_t(index)];
    block.Data.Bytes() = std::move(data);
    block.Data.SetPosition(0);
    block.MetaDataBlockHeader[0] = kBlockPicture;
    // A body of 70,000 bytes is 0x011170 and is stored as 01 11 70.
    bytes::PutBE24(block.MetaDataBlockHeader + 1, uint32_t(block.Data.Size()));
    // Has to follow the replacement of Data, since the old PictureData pointed into the bytes just
    // given up.
    GetCoverArtInfoPointer(index, block.CoverArtInfo);
    return true;
  } catch (...) {
    return false;
  }
}

bool TFlacTag::DeleteCoverArt(int index) { return toolkit::Delete(MetaBlocksCoverArts, index); }

void TFlacTag::DeleteAllCoverArts() {
  for (int i = CoverArtCount() - 1; i >= 0; --i) DeleteCoverArt(i);
}

// Measures by building the block, so the size follows the same rules as the bytes themselves.
int64_t TFlacTag::CalculateVorbisCommentsSize() { return int64_t(BuildVorbisComment().size()); }

// Counts 4 header bytes plus the body per block: a 1000-byte picture and a 20-byte application
// block give 1004 + 24 = 1028. The padding recorded in FPadding is not part of this;
// CalculateTagSize adds it.
int64_t TFlacTag::CalculateMetaBlocksSize(bool includePadding) const {
  int64_t total = 0;
  for (const auto& block : MetaBlocksCoverArts) total += 4 + toolkit::ValueBytes(block->Data).size();
  for (const auto& block : aMetaBlockOther)
    if (includePadding || block->BlockType != kBlockPadding) total += 4 + toolkit::ValueBytes(block->Data).size();
  return total;
}

int64_t TFlacTag::CalculateTagSize(bool includePadding) {
  return CalculateMetaBlocksSize(includePadding) + CalculateVorbisCommentsSize() + (includePadding ? FPadding : 0);
}

// Copies the file name, fields and pictures. Vendor string, other blocks, stream facts and write
// settings are not taken over, so Valid is false afterwards until something is read.
void TFlacTag::Assign(const TFlacTag& flacTag) {
  Clear();
  FileName = flacTag.FileName;
  for (const auto& tag : flacTag.Tags) AddTag(tag->Name)->Assign(*tag);
  for (const auto& picture : flacTag.MetaBlocksCoverArts) {
    auto view = MemoryStream::View(picture->Data.Data(), toolkit::ValueBytes(picture->Data).size());
    AddMetaDataCoverArt(view.get(), view->Size());
  }
}

// A sample count of zero, which STREAMINFO uses for an unknown length, makes the tag not valid,
// and with it Playtime and Ratio give 0.
bool TFlacTag::Valid() const {
  const uint8_t* marker = StreamType == fstNativeFlac ? FHeader.bytes : FOggFlacHeader.bytes + 9;
  return (StreamType == fstNativeFlac || StreamType == fstOggFlac) && std::memcmp(marker, "fLaC", 4) == 0 &&
         FChannels != 0 && FBitsPerSample != 0 && FSampleRate > 0 && FSamples > 0;
}

double TFlacTag::Playtime() const { return Valid() && FSampleRate > 0 ? double(FSamples) / FSampleRate : 0; }

double TFlacTag::Ratio() const {
  if (!Valid()) return 0;
  // Audio bytes as a percentage of the uncompressed size. 441,000 stereo samples of 16 bits take
  // 1,764,000 bytes, so 882,000 audio bytes give 50. Valid rules out a zero divisor.
  return double(FAudioSize) / (double(FSamples) * FChannels * FBitsPerSample / 8) * 100;
}

std::u16string TFlacTag::ChannelMode() const {
  if (!Valid()) return {};
  return FChannels == 1 ? u"Mono" : FChannels == 2 ? u"Stereo" : u"Multi Channel";
}

// ---- Reading ----

void TFlacTag::DecodeStreamInfo(const uint8_t* info) {
  // The rate is 20 bits wide: bytes 0A C4 42 give 0xA000 + 0xC40 + 4 = 44,100. The rest of 0x42
  // holds the channel count less one, here 1 for stereo, and the top bit of the sample depth less
  // one.
  FSampleRate = int32_t((uint32_t(info[10]) << 12) | (uint32_t(info[11]) << 4) | (info[12] >> 4));
  FChannels = uint8_t(((info[12] >> 1) & 7) + 1);
  FBitsPerSample = uint8_t((((info[12] & 1) << 4) | (info[13] >> 4)) + 1);
  // A 36-bit count, whose top four bits share a byte with the sample depth. Widening before the
  // shift is needed because a 32-bit int cannot be shifted by 32.
  FSamples = (int64_t(info[13] & 0x0F) << 32) | int64_t(bytes::GetBE32(info + 14));
}

// Lengths here are little-endian, unlike the block headers. A length that does not fit ends the
// parse without an error, and the fields taken so far stay. With takeFields false, the vendor
// string and FExists are still updated.
void TFlacTag::ReadComment(const uint8_t* data, size_t size, bool takeFields) {
  size_t pos = 0;
  auto length = [&](int32_t& v) {
    // pos never exceeds size, so the unsigned subtraction cannot wrap.
    if (size - pos < 4) return false;
    v = int32_t(bytes::GetLE32(data + pos));
    pos += 4;
    return true;
  };
  int32_t vendor;
  if (!length(vendor)) return;
  if (vendor > 0) {
    if (size_t(vendor) > size - pos) return;
    VendorString = text::FromUtf8(std::span<const uint8_t>(data + pos, size_t(vendor)));
    pos += size_t(vendor);
  }
  int32_t count;
  if (!length(count)) return;
  // Taken from the declared count, before a single field has been read.
  FExists = count > 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t n;
    if (!length(n)) return;
    if (n <= 0) continue;
    if (size_t(n) > size - pos) return;
    const uint8_t* field = data + pos;
    // Steps past the field before it can be rejected, so the next length is read from the right
    // place.
    pos += size_t(n);
    if (!takeFields) continue;
    // Splits at the first '=', so a=b=c becomes name A with value b=c. An entry without '=' is
    // dropped.
    const uint8_t* eq = static_cast<const uint8_t*>(std::memchr(field, '=', size_t(n)));
    if (!eq) continue;
    TVorbisComment* comment =
        AddTag(text::AsciiUpper(text::FromUtf8(std::span<const uint8_t>(field, size_t(eq - field)))));
    comment->Stream.Bytes().assign(eq + 1, field + n);
    comment->Stream.SetPosition(0);
    comment->Format = vcfText;
  }
}

int TFlacTag::LoadFromFile(const std::filesystem::path& fileName, bool buffered) {
  try {
    // Clearing comes before opening, so a file that cannot be opened leaves an empty tag, not the
    // previous one.
    Clear();
    auto file = FileStream::Open(fileName, FileStream::Mode::Read);
    if (!file) return kFlacCannotOpen;
    bool reachedLast = false;
    int result = Read(*file, buffered, true, reachedLast);
    if (reachedLast) Loaded = true;
    return result;
  } catch (...) {
    return kFlacUnexpected;
  }
}

int TFlacTag::LoadFromStream(vocamo::Stream& stream, bool buffered) {
  try {
    Clear();
    bool reachedLast = false;
    int result = Read(stream, buffered, true, reachedLast);
    // On an error or a truncated stream, whatever was collected stays in the model, and Loaded
    // remains false to show that it may be incomplete.
    if (reachedLast) Loaded = true;
    return result;
  } catch (...) {
    return kFlacUnexpected;
  }
}

int TFlacTag::Read(vocamo::Stream& original, bool buffered, bool takeFields, bool& reachedLast) {
  reachedLast = false;
  // The many small reads of a buffered load (block headers, lengths) go through 1024-byte reads.
  std::unique_ptr<id3::TBufferedStream> wrapper;
  if (buffered) wrapper = std::make_unique<id3::TBufferedStream>(original);
  vocamo::Stream& stream = wrapper ? static_cast<vocamo::Stream&>(*wrapper) : original;
  ResetFacts();
  int64_t size = stream.Size();
  if (size <= 0) return kFlacCannotOpen;
  FFileSize = size;
  ReadState state(stream, size);
  int result = kFlacUnexpected;
  bool endedAtLast = false;
  try {
    FTagStart = toolkit::GetID3v2TagSize(stream);
    stream.SetPosition(FTagStart);
    stream.ReadZeroed(FHeader.bytes, sizeof FHeader.bytes);
    if (std::memcmp(FHeader.bytes, "fLaC", 4) == 0) {
      StreamType = fstNativeFlac;
      DecodeStreamInfo(FHeader.bytes + 8);
      // The first block after STREAMINFO starts 42 bytes in: 4 marker, 4 header and 34 body bytes.
      state.pos = FTagStart + 42;
      if (FHeader.bytes[4] & 0x80) {
        // STREAMINFO carries the last-block bit, so there are no further blocks and the audio
        // starts right here.
        result = kFlacOnlyStreamInfo;
        endedAtLast = true;
      } else {
        result = ReadBlocks(state, takeFields, endedAtLast);
      }
    } else {
      ogg::TOggHeader first;
      stream.SetPosition(FTagStart);
      stream.ReadZeroed(first.bytes.data(), first.bytes.size());
      if (!first.HasCapturePattern()) {
        FHeader = TFlacHeader{};
        return kFlacNotFlac;
      }
      // A page header has 27 fixed bytes and one lacing value for a single-segment packet, so the
      // mapping packet starts at 28 and, being 51 bytes long, ends at 79.
      stream.SetPosition(FTagStart + 28);
      stream.ReadZeroed(FOggFlacHeader.bytes, sizeof FOggFlacHeader.bytes);
      const uint8_t* m = FOggFlacHeader.bytes;
      bool accepted = m[0] == 0x7F && std::memcmp(m + 1, "FLAC", 4) == 0 && m[5] == 1 && std::memcmp(m + 9, "fLaC", 4) == 0;
      // The version byte alone picks the code, so an Ogg stream of another codec whose byte there
      // is not 1 also gives kFlacBadOggMapping.
      if (!accepted) return m[5] != 1 ? kFlacBadOggMapping : kFlacNotFlac;
      StreamType = fstOggFlac;
      DecodeStreamInfo(m + 17);
      state.ogg = true;
      state.serial = first.Serial();
      state.pos = FTagStart + 79;
      bool firstPageAlone = first.Segments() == 1 && first.LacingValues()[0] == 51 && first.PageSize() == 79;
      if (m[13] & 0x80) {
        result = kFlacOnlyStreamInfo;
        endedAtLast = true;
      } else {
        result = ReadBlocks(state, takeFields, endedAtLast);
      }
      // A rewrite needs the first packet alone on its page, no foreign pages met on the way, and
      // metadata that used up its last page exactly. Bytes left in the buffer would mean that
      // audio shares that page.
      FOggRewritable = endedAtLast && firstPageAlone && !state.foreignPages && state.cursor == state.buffer.size() &&
                       (state.buffer.empty() || state.lastPageEndsPacket);
    }
  } catch (...) {
    result = kFlacUnexpected;
  }
  reachedLast = endedAtLast && result == kFlacOk;
  // For Ogg, pos is the start of the page after the last one loaded. When the walk gave up on an
  // unknown block type, Valid is false and the offset stays -1.
  if (endedAtLast || Valid()) FAudioOffset = state.pos;
  if (Valid() && FAudioOffset >= 0) {
    FAudioSize = FFileSize - FAudioOffset;
    // In kbit/s, rounded: 882,000 bytes over 10 seconds give 705.6, stored as 706.
    if (Playtime() != 0) FBitrate = int32_t(std::nearbyint(double(FAudioSize) / 1000 * 8 / Playtime()));
  }
  return result;
}

int TFlacTag::ReadBlocks(ReadState& state, bool takeFields, bool& endedAtLast) {
  bool seenPadding = false;
  std::vector<uint8_t> data;
  for (int counter = 1;; ++counter) {
    uint8_t header[4];
    if (!state.Take(header, 4)) return kFlacOk;  // the stream ran out before the last block
    int type = header[0] & 0x7F;
    bool last = header[0] & 0x80;
    int64_t length = bytes::GetBE24(header + 1);
    // Checked before a buffer is sized by length, so a false length in a short stream fails here
    // without a matching allocation.
    if (!state.Need(length)) return kFlacUnexpected;  // a block running past the end
    int64_t start = state.Offset();
    int64_t fileStart = state.ogg ? -1 : state.pos;
    auto takeData = [&]() {
      data.resize(size_t(length));
      state.Take(data.data(), data.size());
    };
    // Tested before the type, so an empty block counts just its header and is not stored; an empty
    // padding block does not use up the place of the first padding.
    if (length == 0) {
      FMetaBlocksSize += 4;
    } else if (type == kBlockVorbisComment) {
      // If there are several comment blocks, these three describe the last one, while the fields
      // of all of them gather in Tags.
      FVCOffset = start;
      FTagSize = length;
      FVorbisIndex = counter;
      ++FVorbisBlocks;
      takeData();
      ReadComment(data.data(), data.size(), takeFields);
    } else if (type == kBlockPadding && !seenPadding) {
      // Only this first padding is summed up in FPadding. Later ones fall through to the last
      // branch, set FPaddingFragments and are kept among the other blocks.
      seenPadding = true;
      FPadding = length;
      FPaddingLast = last;
      FPaddingIndex = counter;
      state.Skip(length);
    } else if (type > kBlockPicture) {
      // A type above PICTURE is taken as a sign that the walk has lost the metadata. Zeroing the
      // count makes Valid false, and endedAtLast stays false, so the load does not count as
      // complete.
      FSamples = 0;
      return kFlacOk;
    } else {
      if (type == kBlockPadding) FPaddingFragments = true;
      if (type == kBlockPicture) {
        // Recorded even when pictures are not taken, so the stream's pictures can be located
        // without replacing those in the model.
        FPictureBlocks.emplace_back(fileStart, length);
        if (takeFields) {
          // Adding an empty block first lets the body be read straight into its final place,
          // without a temporary copy.
          int index = AddMetaDataCoverArt(nullptr, 0);
          TMetaData& block = *MetaBlocksCoverArts[size_t(index)];
          state.TakeInto(block.Data, length);
          std::memcpy(block.MetaDataBlockHeader, header, 4);
          // Decoded after the body has arrived, since PictureData will point into it.
          GetCoverArtInfoPointer(index, block.CoverArtInfo);
        } else {
          state.Skip(length);
        }
      } else {
        int index = AddMetaDataOther(header, nullptr, 0, type);
        state.TakeInto(aMetaBlockOther[size_t(index)]->Data, length);
      }
      // Covers pictures, other blocks and extra padding with their headers; non-empty comment
      // blocks and the first padding are left out.
      FMetaBlocksSize += length + 4;
    }
    // Looked at after the block has been handled, so the last block's content is not lost.
    if (last) {
      endedAtLast = true;
      return kFlacOk;
    }
  }
}

}  // namespace vocamo::flac
