/*
 * Loads the comment header of an Ogg Opus, Vorbis or Theora stream into a list of named frames,
 * and lets callers look up, change, add and delete them. A load clears the tag, reads the first
 * page, finds the page with the comment header, parses the fields and then measures the header
 * packets; each step depends on positions and the format that the earlier ones left in Info and
 * Format. Frames hold their values as the bytes stored behind the "=", with pictures and binary
 * data kept as Base64 text and decoded on request. The tag owns its frames, so deleting one ends
 * its pointer and shifts the indexes behind it.
 */
#include "vocamo/opus_tag.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "page_reader.h"
#include "vocamo/bytes.h"
#include "vocamo/frame_list.h"
#include "vocamo/picture_block.h"
#include "vocamo/tag_toolkit.h"
#include "vocamo/text.h"

namespace vocamo::ogg {

const TOpusTagDefaults kOpusTagDefaults{};

namespace {

// The opening bytes of the three comment packets. Opus uses 8 bytes and the other two 7, which is
// why the length found travels on to ReadTag as `magicSize`.
constexpr uint8_t kOpusTagsMagic[8] = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
constexpr uint8_t kVorbisCommentMagic[7] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
constexpr uint8_t kTheoraCommentMagic[7] = {0x81, 't', 'h', 'e', 'o', 'r', 'a'};
// The search loop includes this value, so up to 18 pages behind the first one are examined.
constexpr int kTheoraSearchPages = 17;
constexpr int64_t kPlayTimeSearch = 40960;

std::string Utf8(std::u16string_view s) { return text::ToUtf8(s); }

std::u16string UpperAscii(std::u16string_view s) { return text::AsciiUpper(s); }

}  // namespace

// ---- TOpusTagFrame ----

std::u16string TOpusTagFrame::GetAsText() {
  // Pictures and binary values yield a description with their stored size, which is the size of
  // the Base64 text. Reading them does not mark the frame as parsed; reading text does.
  switch (Format) {
    case otffText:
      AlreadyParsed = true;
      return text::FromUtf8(toolkit::ValueBytes(Stream));
    case otffCoverArt:
      return u"COVER ART BINARY " + toolkit::FormatByteSize(Stream.Size());
    case otffBinary:
      return u"BINARY " + toolkit::FormatByteSize(Stream.Size());
    default:
      return {};
  }
}

bool TOpusTagFrame::SetAsText(std::u16string_view text) {
  // The frame becomes text whatever it held before, so calling this on a picture frame replaces
  // the picture.
  toolkit::SetValueBytes(Stream, Utf8(text));
  Format = otffText;
  return true;
}

bool TOpusTagFrame::GetAsList(std::vector<std::u16string>& list) {
  // Cleared first so that a frame that is not text leaves an empty list. False also means that a
  // text value held no list entries, and in that case the frame still counts as parsed.
  list.clear();
  if (Format != otffText) return false;
  list = toolkit::ParseListValue(Stream.Data(), size_t(Stream.Size()));
  AlreadyParsed = true;
  return !list.empty();
}

bool TOpusTagFrame::SetAsList(const std::vector<std::u16string>& list) {
  toolkit::SetValueBytes(Stream, toolkit::BuildListValue(list));
  Format = otffText;
  return true;
}

void TOpusTagFrame::Clear() {
  // Name, Parent and AlreadyParsed keep their values.
  Format = otffUnknown;
  Stream.SetSize(0);
}

bool TOpusTagFrame::Assign(const TOpusTagFrame* frame) {
  // `frame` must be a different frame, as clearing comes before its value is read. The name is not
  // copied: TOpusTag::Assign sets it when it adds the frame. A null pointer just leaves this frame
  // empty.
  Clear();
  if (frame) {
    Format = frame->Format;
    std::span<const uint8_t> value = toolkit::ValueBytes(frame->Stream);
    Stream.Bytes().assign(value.begin(), value.end());
    Stream.SetPosition(0);
  }
  return true;
}

int64_t TOpusTagFrame::CalculateTotalFrameSize() const {
  // The 1 is the "=" between name and value. TITLE with the value Abc gives 5 + 1 + 3 = 9 bytes;
  // the 4-byte length in front of a field is added by the callers.
  return int64_t(Utf8(Name).size()) + 1 + int64_t(toolkit::ValueBytes(Stream).size());
}

int TOpusTagFrame::Index() const { return Parent ? toolkit::IndexOf(Parent->Frames, this) : -1; }

// ---- TOpusTag: model ----

TOpusTag::TOpusTag()
    : WritePadding(kOpusTagDefaults.WritePadding),
      PaddingSizeToWrite(kOpusTagDefaults.PaddingSizeToWrite),
      UpperCaseFieldNamesToWrite(kOpusTagDefaults.UpperCaseFieldNamesToWrite),
      ParsePlayTime(kOpusTagDefaults.ParsePlayTime),
      DeepOpusBitRateScan(kOpusTagDefaults.DeepOpusBitRateScan),
      DeepVorbisBitRateScan(kOpusTagDefaults.DeepVorbisBitRateScan),
      PreserveFileDateTime(kOpusTagDefaults.PreserveFileDateTime) {
  // The order matters: Clear resets Info, so the defaults have to be filled in after it. Load
  // calls Clear alone, so a load starts from a zeroed Info instead.
  Clear();
  FillDefault();
}

TOpusTag::~TOpusTag() = default;

void TOpusTag::FillDefault() {
  auto page = [](TOggHeader& h, uint32_t number) {
    h.bytes.fill(0);
    std::memcpy(h.bytes.data(), "OggS", 4);
    h.SetPageNumber(number);
    h.SetSegments(1);
    // One lacing value of 19, the size of the Opus identification packet. Such a page takes 27 + 1
    // + 19 = 47 bytes, which is where the second page starts and why SPagePos is set to 47 below.
    h.bytes[27] = 19;
  };
  page(Info.FPage, 1);
  page(Info.SPage, 2);
  Info.OpusParameters = TOpusHeader{};
  std::memcpy(Info.OpusParameters.ID, "OpusHead", 8);
  std::memcpy(Info.Tag.ID, kOpusTagsMagic, 8);
  Info.Tag.Fields = 0;
  std::memcpy(Info.VorbisTag.ID, kVorbisCommentMagic, 7);
  std::memcpy(Info.TheoraHeader.ID, kTheoraCommentMagic, 7);
  Info.SPagePos = 47;
}

void TOpusTag::Clear() {
  // Format, the write options and the FirstOGGPage and VorbisData buffers are not reset here; Load
  // resets Format itself.
  DeleteAllFrames();
  FileName.clear();
  VendorString.clear();
  FFileSize = 0;
  Loaded = false;
  ClearInfo();
}

void TOpusTag::ClearInfo() { Info = TFileInfo{}; }

TOpusTagFrame* TOpusTag::AddFrame(std::u16string_view name) {
  // No search for the name is made, so adding the same name again gives a second frame, as comment
  // headers allow. The new frame has no usable format until a value is set.
  return toolkit::Append(Frames, this, std::u16string(name));
}

int TOpusTag::AddTextFrame(std::u16string_view name, std::u16string_view text) {
  AddFrame(name)->SetAsText(text);
  return Count() - 1;
}

bool TOpusTag::AddBinaryFrame(std::u16string_view name, Stream& binaryStream) {
  AddFrame(name);
  return SetBinaryFrame(Count() - 1, binaryStream);
}

bool TOpusTag::SetBinaryFrame(int frameIndex, Stream& binaryStream) {
  if (frameIndex < 0 || frameIndex >= Count()) return false;
  TOpusTagFrame& frame = *Frames[size_t(frameIndex)];
  // The whole of `binaryStream` is encoded, whatever its position, and the position is put back
  // afterwards. The value grows by about a third, since Base64 turns 3 bytes into 4 characters.
  int64_t position = binaryStream.Position();
  binaryStream.SetPosition(0);
  // Emptied before encoding, or the end of a longer old value would remain behind the new one.
  frame.Stream.SetSize(0);
  toolkit::EncodeBase64Stream(binaryStream, frame.Stream);
  frame.Stream.SetPosition(0);
  binaryStream.SetPosition(position);
  frame.Format = otffBinary;
  return true;
}

bool TOpusTag::ReadBinaryFrame(int frameIndex, Stream& binaryStream) {
  // The frame's format is not tested, because DecodeCoverArt uses this method to decode picture
  // frames too. True means that the index was valid; the outcome of the decoding is not looked at.
  if (frameIndex < 0 || frameIndex >= Count()) return false;
  TOpusTagFrame& frame = *Frames[size_t(frameIndex)];
  frame.Stream.SetPosition(0);
  toolkit::DecodeBase64Stream(frame.Stream, binaryStream);
  frame.Stream.SetPosition(0);
  return true;
}

bool TOpusTag::ReadBinaryFrame(std::u16string_view name, Stream& binaryStream) {
  // A name that is not found gives a negative index, which the range test of the other overload
  // turns away.
  return ReadBinaryFrame(FrameExists(name), binaryStream);
}

bool TOpusTag::DeleteFrame(int frameIndex) { return toolkit::Delete(Frames, frameIndex); }

// Removes at most one frame per call; further frames of the same name stay.
bool TOpusTag::DeleteFrameByName(std::u16string_view name) { return DeleteFrame(FrameExists(name)); }

void TOpusTag::DeleteAllFrames() {
  // An empty list is left as it is: no reallocation for a fresh tag and each load.
  if (!Frames.empty()) toolkit::DeleteAll(Frames);
}

void TOpusTag::DeleteAllCoverArts() { toolkit::DeleteAllCoverArts(Frames); }

void TOpusTag::RemoveEmptyFrames() {
  // Runs from the end because a deletion moves later frames down. Going upwards with empty frames
  // at 2 and 3, deleting 2 would move the other one to 2 and the loop would skip it.
  for (int i = Count() - 1; i >= 0; --i)
    if (Frames[size_t(i)]->Stream.Size() == 0) DeleteFrame(i);
}

void TOpusTag::ReSetAlreadyParsedState() { toolkit::ResetAlreadyParsed(Frames); }

int TOpusTag::FrameExists(std::u16string_view name) const { return toolkit::FindByName(Frames, name); }

int TOpusTag::FrameTypeCount(std::u16string_view name) const {
  return int(std::count_if(Frames.begin(), Frames.end(), [&](const auto& f) { return toolkit::SameFieldName(f->Name, name); }));
}

void TOpusTag::SetTextFrameText(std::u16string_view name, std::u16string_view text) {
  int index = FrameExists(name);
  // Empty text means that the field should not exist: a frame found is deleted and a missing one
  // is not created. Other frames of the same name are left alone.
  if (index >= 0) {
    if (text.empty())
      DeleteFrame(index);
    else
      Frames[size_t(index)]->SetAsText(text);
  } else if (!text.empty()) {
    AddTextFrame(name, text);
  }
}

void TOpusTag::SetListFrameText(std::u16string_view name, const std::vector<std::u16string>& list) {
  // It is the number of entries that counts here: a list holding one empty string is not empty and
  // is stored.
  bool empty = list.empty();
  int index = FrameExists(name);
  if (index >= 0) {
    if (empty)
      DeleteFrame(index);
    else
      Frames[size_t(index)]->SetAsList(list);
  } else if (!empty) {
    AddFrame(name)->SetAsList(list);
  }
}

std::u16string TOpusTag::ReadFrameByNameAsText(std::u16string_view name) {
  int index = FrameExists(name);
  // A missing field and a field with empty text both give an empty string; FrameExists tells them
  // apart.
  return index >= 0 ? Frames[size_t(index)]->GetAsText() : std::u16string();
}

bool TOpusTag::ReadFrameByNameAsList(std::u16string_view name, std::vector<std::u16string>& list) {
  int index = FrameExists(name);
  // On this early return `list` keeps its old content, while GetAsList clears it before anything
  // else.
  if (index < 0 || Frames[size_t(index)]->Format != otffText) return false;
  return Frames[size_t(index)]->GetAsList(list);
}

int TOpusTag::CoverArtCount() const { return toolkit::CoverArtCount(Frames); }

int TOpusTag::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const {
  return toolkit::IndexOfCoverArt(Frames, coverArtIndex);
}

int TOpusTag::AddCoverArtFrame(Stream* pictureStream, const TOpusVorbisCoverArtInfo& coverArtInfo) {
  AddFrame(u"METADATA_BLOCK_PICTURE");
  int index = Count() - 1;
  // The frame has to exist before it can be filled, so a failure removes it again. Being the last
  // one, it leaves the other indexes unchanged.
  if (!SetCoverArtFrame(index, pictureStream, coverArtInfo)) {
    DeleteFrame(index);
    return -1;
  }
  return index;
}

bool TOpusTag::SetCoverArtFrame(int index, Stream* pictureStream, const TOpusVorbisCoverArtInfo& info) {
  if (index < 0 || index >= Count()) return false;
  TOpusTagFrame& frame = *Frames[size_t(index)];
  frame.Format = otffCoverArt;
  // Exceptions end here and become false. One thrown while the picture block is built leaves the
  // previous value in place, but the format has already been changed to cover art.
  try {
    std::vector<uint8_t> block =
        toolkit::BuildPictureBlock(info.PictureType, Utf8(text::AsciiLower(info.MIMEType)), Utf8(info.Description), info.Width,
                          info.Height, info.ColorDepth, info.NoOfColors, pictureStream);
    auto input = MemoryStream::View(block.data(), block.size());
    frame.Stream.SetSize(0);
    toolkit::EncodeBase64Stream(*input, frame.Stream);
    frame.Stream.SetPosition(0);
    // The picture stream is rewound to 0, unlike in SetBinaryFrame, which returns to the position
    // it found.
    if (pictureStream) pictureStream->SetPosition(0);
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

bool DecodeCoverArt(TOpusTag& tag, int index, Stream* pictureStream, TOpusVorbisCoverArtInfo& info) {
  // Reset first so that a bad index does not leave details of an earlier picture behind.
  info = TOpusVorbisCoverArtInfo{};
  if (index < 0 || index >= tag.Count()) return false;
  MemoryStream block;
  if (!tag.ReadBinaryFrame(index, block)) return false;
  toolkit::PictureBlock picture;
  bool ok = toolkit::ParsePictureBlock(block.Data(), size_t(block.Size()), picture);
  // The details are filled in before the result is tested, so the caller may receive what was
  // parsed from a damaged block together with false.
  toolkit::FillCoverArtInfo(picture, info);
  if (!ok) return false;
  if (pictureStream) {
    // A block without picture data is a success with nothing written. Otherwise the bytes go in at
    // the stream's current position, so the caller should pass an empty stream.
    if (picture.dataLength > 0 && !pictureStream->WriteBuffer(block.Data() + picture.dataOffset, picture.dataLength))
      return false;
    pictureStream->SetPosition(0);
  }
  return true;
}

}  // namespace

bool TOpusTag::GetCoverArtFromFrame(int index, Stream& pictureStream, TOpusVorbisCoverArtInfo& coverArtInfo) {
  return DecodeCoverArt(*this, index, &pictureStream, coverArtInfo);
}

bool TOpusTag::GetCoverArtInfo(int index, TOpusVorbisCoverArtInfo& coverArtInfo) {
  return DecodeCoverArt(*this, index, nullptr, coverArtInfo);
}

bool TOpusTag::Assign(const TOpusTag& source) {
  // `source` must be another object, since this empties the tag before the copying starts. The
  // vendor string and Info are emptied too and are not taken over from `source`, so the copy
  // carries the fields but no measurements of the file.
  Clear();
  FileName = source.FileName;
  Format = source.Format;
  Loaded = source.Loaded;
  for (const auto& frame : source.Frames) {
    TOpusTagFrame* copy = AddFrame(frame->Name);
    copy->Assign(frame.get());
  }
  return true;
}

int64_t TOpusTag::CalculateTotalFramesSize() const {
  int64_t total = 0;
  // The 4 is the length stored in front of each field, so a single TITLE=Abc counts 4 + 9 = 13
  // bytes.
  for (const auto& frame : Frames) total += 4 + frame->CalculateTotalFrameSize();
  return total;
}

int64_t TOpusTag::CalculateTagSize(bool includePadding) const {
  // The 16 covers the 8-byte Opus magic, the vendor length and the field count, 4 bytes each. With
  // no vendor string and the one field TITLE=Abc the result is 13 + 0 + 16 = 29.
  int64_t size = CalculateTotalFramesSize() + int64_t(Utf8(VendorString).size()) + 16;
  if (!includePadding) {
    int index = FrameExists(u"PADDING");
    // Takes off the same amount that CalculateTotalFramesSize added for this frame, including its
    // length prefix.
    if (index >= 0) size -= 4 + Frames[size_t(index)]->CalculateTotalFrameSize();
  }
  return size;
}

// ---- TOpusTag: reading ----

int TOpusTag::LoadFromFile(const std::filesystem::path& fileName) {
  // Reset before the file is opened, so that a failed open does not leave the result of an earlier
  // load standing.
  Loaded = false;
  Format = ofUnknown;
  try {
    auto file = FileStream::Open(fileName, FileStream::Mode::Read);
    if (!file) {
      Clear();
      return kOggCannotOpen;
    }
    int result = Load(*file, false, file->OpenedSize());
    // Set after Load, because the Clear inside it empties the name. A failed load therefore leaves
    // FileName empty.
    if (result == kOggOk) FileName = fileName;
    return result;
  } catch (...) {
    return kOggUnexpected;
  }
}

// The -1 makes Load ask the stream for its size, and the caller's position is put back whatever
// the result.
int TOpusTag::LoadFromStream(vocamo::Stream& stream) { return Load(stream, true, -1); }

// A file opened for the load stands at 0 and need not be put back.
int TOpusTag::Load(vocamo::Stream& stream, bool callersStream, int64_t size) {
  Loaded = false;
  Format = ofUnknown;
  Clear();
  FRewritable = false;
  int64_t position = callersStream ? stream.Position() : 0;
  int result = kOggUnexpected;
  // Exceptions from reading or allocation become a result code here, so that the position and the
  // flags below are still put in order. Fields parsed before a failure stay in Frames, with Loaded
  // false.
  try {
    FFileSize = size >= 0 ? size : stream.Size();
    result = GetInfo(stream, position);
  } catch (...) {
    result = kOggUnexpected;
  }
  if (callersStream) stream.SetPosition(position);
  Loaded = result == kOggOk;
  // MeasureHeaderPackets may have set the flag already when an exception in ReadPlayTime made the
  // load fail.
  if (!Loaded) FRewritable = false;
  return result;
}

int TOpusTag::GetInfo(vocamo::Stream& source, int64_t position) {
  Info.FileSize = FFileSize;
  const int64_t size = Info.FileSize;
  FileWindow file(source, size, position);
  if (!ReadFirstPage(file, size)) return kOggUnexpected;
  TOggHeader header;
  const size_t magicSize = FindCommentHeader(file, size, header);
  if (magicSize == 0) return kOggUnexpected;
  StreamPayloadReader reader(file);
  // Reading starts at the comment page, whose header FindCommentHeader has already fetched.
  reader.Start(Info.SPagePos, header);
  const int result = ReadTag(reader, magicSize);
  // Runs after a broken comment as well, so that the header end and page count are recorded; the
  // result is passed in because a broken comment rules out a rebuild.
  MeasureHeaderPackets(reader, result);
  // Comes last because it needs TagEndPos and moves the source directly instead of going through
  // `file`. Theora gets no play time.
  if (result == kOggOk && ParsePlayTime && (Format == ofVorbis || Format == ofOpus)) ReadPlayTime(source);
  return result;
}

bool TOpusTag::ReadFirstPage(FileWindow& file, int64_t size) {
  uint8_t id3[10] = {};
  // A stream shorter than 10 bytes is read as far as it goes, and the rest of `id3` stays zero.
  file.ReadAt(0, id3, size_t(std::min<int64_t>(10, size)));
  Info.ID3v2Size = toolkit::ID3v2TagSizeOf(id3, size);
  TOggHeader first;
  if (!file.Header(Info.ID3v2Size, first)) return false;
  // FirstOGGPage receives the payload alone, without the page header.
  std::vector<uint8_t>& firstPayload = FirstOGGPage.Bytes();
  firstPayload.resize(size_t(first.PayloadSize()));
  if (!file.ReadAt(Info.ID3v2Size + first.HeaderSize(), firstPayload.data(), firstPayload.size())) return false;
  FirstOGGPage.SetPosition(0);
  // Both positions point at the second page for now: a 19-byte identification packet behind a
  // 1000-byte ID3v2 tag gives 1000 + 47 = 1047. FindCommentHeader may move SPagePos, and
  // MeasureHeaderPackets sets the real TagEndPos.
  Info.SPagePos = Info.TagEndPos = Info.ID3v2Size + first.PageSize();
  return true;
}

size_t TOpusTag::FindCommentHeader(FileWindow& file, int64_t size, TOggHeader& header) {
  // The identification headers lie behind the first page's 27-byte header and single lacing value.
  uint8_t id[30] = {};
  const int64_t idAt = Info.ID3v2Size + 28;
  // In a short stream the missing bytes stay zero, and so do the fields taken from them.
  if (idAt < size) file.ReadAt(idAt, id, size_t(std::min<int64_t>(sizeof id, size - idAt)));

  int64_t pos = Info.SPagePos;
  int64_t pages = 1;
  size_t magicSize = 0;
  for (int attempt = 0; attempt <= kTheoraSearchPages && pos < size; ++attempt) {
    if (!file.Header(pos, header)) break;
    uint8_t magic[8] = {};
    // A payload shorter than 8 bytes leaves zeros in `magic`, so it cannot match by leftovers from
    // the page before.
    if (!file.ReadAt(pos + header.HeaderSize(), magic, size_t(std::min(8, header.PayloadSize())))) break;
    // Opus and Vorbis are accepted on the second page alone (attempt 0), while a Theora comment
    // may turn up on a later page.
    if (attempt == 0 && std::memcmp(magic, kOpusTagsMagic, 8) == 0) {
      Format = ofOpus;
      magicSize = 8;
    } else if (attempt == 0 && std::memcmp(magic, kVorbisCommentMagic, 7) == 0) {
      Format = ofVorbis;
      magicSize = 7;
    } else if (std::memcmp(magic, kTheoraCommentMagic, 7) == 0) {
      // A plain Theora file has its comment header on the second page; with Vorbis audio beside
      // it, the audio stream's first page comes in between.
      Format = ofTheora;
      magicSize = 7;
    }
    // Relies on Load having set Format to ofUnknown, so that any other value means a match on this
    // page. Without a match SPagePos stays put and the method returns 0.
    if (Format != ofUnknown) {
      Info.SPagePos = pos;
      break;
    }
    ++pages;
    pos += header.PageSize();
  }
  // Counts the pages in front of the comment page: 1 when it is the second page, 2 when one other
  // page lies between. MeasureHeaderPackets adds the pages its reader went through.
  Info.HeaderOggPageCount = pages;
  if (Format == ofOpus) {
    // Fields are picked out one by one, since the 19 stored bytes are little-endian and packed,
    // which the struct in memory need not be.
    TOpusHeader& o = Info.OpusParameters;
    std::memcpy(o.ID, id, 8);
    o.BitstreamVersion = id[8];
    o.ChannelCount = id[9];
    o.PreSkip = bytes::GetLE16(id + 10);
    o.SampleRate = bytes::GetLE32(id + 12);
    o.OutputGain = bytes::GetLE16(id + 16);
    o.MappingFamily = id[18];
  } else if (Format == ofVorbis) {
    TVorbisHeader& v = Info.VorbisParameters;
    std::memcpy(v.ID, id, 7);
    std::memcpy(v.BitstreamVersion, id + 7, 4);
    v.ChannelMode = id[11];
    v.SampleRate = int32_t(bytes::GetLE32(id + 12));
    v.BitRateMaximal = int32_t(bytes::GetLE32(id + 16));
    v.BitRateNominal = int32_t(bytes::GetLE32(id + 20));
    v.BitRateMinimal = int32_t(bytes::GetLE32(id + 24));
    v.BlockSize = id[28];
    v.StopFlag = id[29];
  }
  return magicSize;
}

void TOpusTag::MeasureHeaderPackets(StreamPayloadReader& reader, int result) {
  // The whole header packets: the comment, and for Vorbis the setup header behind it, up to
  // the end of a page that ends on a packet boundary.
  bool complete = reader.EnsurePackets(Format == ofVorbis ? 2 : 1) && reader.EndOnBoundary();
  Info.TagEndPos = reader.End();
  Info.HeaderOggPageCount += reader.PagesRead();
  const std::vector<int64_t>& ends = reader.PacketEnds();
  // When no packet end was found, everything loaded counts as comment, so nothing is left over for
  // the setup data.
  int64_t commentEnd = ends.empty() ? reader.Loaded() : ends[0];
  bool rewritable = result == kOggOk && complete && !reader.ForeignPages() && !reader.StartsContinued();
  auto take = [&](int64_t from, int64_t to, MemoryStream& out) {
    // A range that runs backwards is treated as empty. The buffer is resized before reading, so
    // content from an earlier load does not outlast a failure.
    out.Bytes().resize(size_t(std::max<int64_t>(0, to - from)));
    out.SetPosition(0);
    return reader.Seek(from) && reader.Read(out.Bytes().data(), out.Bytes().size());
  };
  if (Format == ofVorbis) {
    int64_t setupEnd = ends.size() >= 2 ? ends[1] : reader.Loaded();
    // `take` stands first so that VorbisData is filled even when a rebuild is already ruled out.
    // The last test asks that the setup packet ends the loaded pages: with its end at 7000 and
    // 7100 bytes loaded, 100 bytes of something else share the page, and rebuilding it would lose
    // them.
    rewritable = take(commentEnd, setupEnd, VorbisData) && rewritable && setupEnd == reader.Loaded();
  } else if (Format == ofTheora) {
    // For Theora everything behind the comment is kept as one block, however many packets it
    // holds.
    rewritable = take(commentEnd, reader.Loaded(), VorbisData) && rewritable;
    // Every packet behind the comment on these pages must be a header packet (bit 7 set).
    for (int64_t end : ends) {
      uint8_t first = 0x80;
      if (end < reader.Loaded() && reader.Seek(end) && reader.Read(&first, 1) && !(first & 0x80)) rewritable = false;
    }
  } else {
    // An Opus comment has no header packet behind it, so its end must also be the end of the
    // loaded pages.
    rewritable = rewritable && commentEnd == reader.Loaded();
  }
  FRewritable = rewritable;
}

int TOpusTag::ReadTag(StreamPayloadReader& reader, size_t magicSize) {
  // Lengths are bounded by the comment packet once its end is known, else by the file.
  auto left = [&]() -> int64_t {
    const std::vector<int64_t>& ends = reader.PacketEnds();
    // The packet's end may still be unknown while it runs on over pages not yet read. The bound is
    // therefore worked out afresh for each length and tightens once the end is found.
    return ends.empty() ? reader.FileLeft() : ends[0] - reader.Consumed();
  };
  auto length = [&](int32_t& value) {
    uint8_t b[4];
    if (left() < 4 || !reader.Read(b, 4)) return false;
    value = int32_t(bytes::GetLE32(b));
    return true;
  };
  if (!reader.Skip(int64_t(magicSize))) return kOggBrokenPacket;
  int32_t vendorLength;
  // Negative and oversized lengths are refused before the buffer is allocated. A stored FF FF FF
  // FF reads as -1, and without the test it would become a huge size_t.
  if (!length(vendorLength) || vendorLength < 0 || vendorLength > left()) return kOggBrokenPacket;
  std::string vendor(size_t(vendorLength), '\0');
  if (!reader.Read(reinterpret_cast<uint8_t*>(vendor.data()), vendor.size())) return kOggBrokenPacket;
  VendorString = text::FromUtf8(vendor);
  int32_t count;
  if (!length(count)) return kOggBrokenPacket;
  // The stored count goes here for all three formats. It can exceed the number of frames, since
  // SetTagItem drops entries without "=".
  Info.Tag.Fields = count;
  // No memory is reserved from the count, so a huge one fails at the first length that does not
  // fit. A negative count runs no rounds and gives a tag without fields.
  for (int32_t i = 0; i < count; ++i) {
    int32_t fieldLength;
    if (!length(fieldLength) || fieldLength < 0 || fieldLength > left()) return kOggBrokenPacket;
    TOpusTagFrame* frame = AddFrame(u"");
    std::vector<uint8_t>& value = frame->Stream.Bytes();
    value.resize(size_t(fieldLength));
    if (!reader.Read(value.data(), value.size())) {
      // The frame was added before its value was read, to read straight into its buffer, so a
      // failed read must take it out again. Earlier frames stay.
      DeleteFrame(Count() - 1);
      return kOggBrokenPacket;
    }
    // This may delete the frame, so `frame` must not be used afterwards.
    SetTagItem(*frame);
  }
  return kOggOk;
}

void TOpusTag::SetTagItem(TOpusTagFrame& frame) {
  std::vector<uint8_t>& bytes = frame.Stream.Bytes();
  // The first "=" separates name and value, and later ones belong to the value: title=a=b becomes
  // the name TITLE with the value a=b.
  auto eq = std::find(bytes.begin(), bytes.end(), uint8_t('='));
  if (eq == bytes.end()) {
    DeleteFrame(frame.Index());
    return;
  }
  // The name must be taken before the erase below, which moves the value to the front of the same
  // buffer.
  frame.Name = UpperAscii(text::FromUtf8(std::span<const uint8_t>(bytes.data(), size_t(eq - bytes.begin()))));
  bytes.erase(bytes.begin(), eq + 1);
  frame.Stream.SetPosition(0);
  // Loading yields text or cover art. A field written by SetBinaryFrame comes back as text holding
  // Base64, which ReadBinaryFrame still decodes because it ignores the format.
  frame.Format = (frame.Name == u"METADATA_BLOCK_PICTURE" || frame.Name == u"COVERART") ? otffCoverArt : otffText;
}

void TOpusTag::ReadPlayTime(vocamo::Stream& source) {
  int64_t size = Info.FileSize;
  int64_t tail = std::min<int64_t>(size, kPlayTimeSearch + 4);
  std::vector<uint8_t> buffer(static_cast<size_t>(tail));
  if (!source.SetPosition(size - tail) || !source.ReadBuffer(buffer.data(), buffer.size())) return;
  Info.SampleCount = 0;
  // Searches backwards so that the first valid hit is the last page in the window. A buffer under
  // four bytes makes the start index negative, and the loop does not run.
  for (int64_t i = int64_t(buffer.size()) - 4; i >= 0; --i) {
    const uint8_t* p = buffer.data() + i;
    if (std::memcmp(p, "OggS", 4) != 0) continue;
    TOggHeader header;
    // The letters may also occur inside a payload or begin a page that is cut off, so a hit counts
    // when a complete page follows from it; otherwise the search goes on towards the front.
    if (!source.SetPosition(size - tail + i) || !ReadPageHeaderAt(source, size, header)) continue;
    Info.SampleCount = header.AbsolutePosition();
    break;
  }
  if (Format == ofOpus) {
    // Opus positions count 48000 samples per second whatever rate the header names, and include
    // the pre-skip samples. A last position of 480312 with a pre-skip of 312 gives 480000 / 48000
    // = 10 seconds.
    double samples = double(Info.SampleCount) - double(Info.OpusParameters.PreSkip);
    Info.PlayTime = Info.SampleCount > 0 && samples > 0 ? samples / 48000.0 : 0;
  } else {
    int32_t rate = Info.VorbisParameters.SampleRate;
    // Vorbis positions count at the stream's own rate: 441000 at 44100 Hz is 10 seconds. A rate of
    // 0 or less gives 0 instead of a division.
    Info.PlayTime = Info.SampleCount > 0 && rate > 0 ? double(Info.SampleCount) / rate : 0;
  }
  Info.BitRate = 0;
  auto scanPayload = [&]() {
    int64_t total = 0;
    TOggHeader header;
    // Adds up payloads from the end of the header pages, leaving page headers out, and stops at
    // the first place where no complete page is found. It visits each page up to there, so its
    // cost grows with the file.
    int64_t pos = Info.TagEndPos;
    while (pos < size && source.SetPosition(pos) && ReadPageHeaderAt(source, size, header)) {
      total += header.PayloadSize();
      pos += header.PageSize();
    }
    return total;
  };
  bool deep = Format == ofVorbis ? DeepVorbisBitRateScan : DeepOpusBitRateScan;
  // The nominal rate is in bits per second, so 128000 becomes 128. A 0 means that none was given,
  // and the rate is then worked out from the sizes.
  if (Format == ofVorbis && Info.VorbisParameters.BitRateNominal != 0 && !deep) {
    Info.BitRate = Info.VorbisParameters.BitRateNominal / 1000;
  } else if (Info.PlayTime > 0) {
    // Without the deep scan everything behind the header pages counts as audio, including page
    // headers, which puts the result slightly higher.
    double bytes = deep ? double(scanPayload()) : double(Info.FileSize - Info.TagEndPos);
    // Dividing bytes per second by 125 gives kilobits per second: 160000 bytes over 10 seconds is
    // 16000 / 125 = 128.
    Info.BitRate = int32_t(std::nearbyint(bytes / Info.PlayTime / 125));
  }
}

}  // namespace vocamo::ogg
