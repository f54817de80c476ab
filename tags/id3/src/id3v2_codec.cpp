// The ID3v2 codec: tag header, extended header, frame headers with flags and extras,
// unsynchronisation of whole v2.2/v2.3 tags and of v2.4 frames, zlib compression of frames,
// v2.2 identifier renaming, chapter frames and the size calculations.
//
// A tag is read into memory in one piece (never more than the stream holds) and its frames are
// walked there, so that every size field is checked against the bytes that are really left.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "vocamo/bytes.h"
#include "vocamo/id3v2.h"
#include "vocamo/text.h"

namespace vocamo::id3 {

namespace {

// Turns the bytes of a tag into frame objects and back. Loading copies the tag into memory, and
// LoadFrame and LoadFrameData then walk it frame by frame, peel off the extra header bytes and
// rename old three-letter identifiers; chapter frames run the same walk over their own bodies.
// Saving goes the other way: the frames are built in memory first, so that sizes and flags are
// known before the tag header is written. The lists reach the tag through Root and share its
// version and its FError flag, which stops a walk. Compression and unsynchronisation change a body
// in place together with the flags that describe it.
struct V22Rename {
  char from[4];
  char to[5];
};
// The new names cannot be derived by a rule ("BUF" becomes "RBUF", "CRA" becomes "AENC"), hence a
// table. Convertv2Tov3 searches it from the front and leaves an identifier that is not listed as
// it is.
constexpr V22Rename kV22Renames[] = {
    {"PIC", "APIC"}, {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"GP1", "GRP1"}, {"IPL", "TIPL"}, {"LNK", "LINK"}, {"MCI", "MCDI"},
    {"MLL", "MLLT"}, {"MVI", "MVIN"}, {"MVN", "MVNM"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"},
    {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"},
    {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"},
    {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"},
    {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"},
    {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"},
    {"TRK", "TRCK"}, {"TRN", "TRSN"}, {"TRO", "TRSO"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"},
    {"TSI", "TSIZ"}, {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"},
    {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"},
    {"WXX", "WXXX"},
};

// Bodies copied in blocks of at most 1 MiB, so a lying size never allocates more than is there.
bool ReadBody(Stream& stream, std::vector<uint8_t>& body, uint32_t size) {
  // Frames are walked in memory: copy straight out of it.
  if (auto* memory = dynamic_cast<MemoryStream*>(&stream)) {
    int64_t at = memory->Position();
    // Comparing the size with the bytes left avoids a sum that could overflow. On failure the body
    // and the position stay unchanged.
    if (at < 0 || memory->Size() - at < int64_t(size)) return false;
    body.assign(memory->Data() + at, memory->Data() + at + size);
    memory->Seek(at + size, SeekOrigin::Begin);
    return true;
  }
  body.clear();
  constexpr size_t kBlock = 1 << 20;
  // Other streams are read block by block, and the body grows only as far as the reads succeed,
  // plus one block. A failed read empties it, so no partial body remains.
  while (body.size() < size) {
    size_t n = std::min<size_t>(kBlock, size - body.size());
    size_t old = body.size();
    body.resize(old + n);
    if (!stream.ReadBuffer(body.data() + old, n)) {
      body.clear();
      return false;
    }
  }
  return true;
}

// A body can be parsed once no layer covers it. RemoveUnsynchronisation and DeCompress each ask
// again after taking off their layer, so the chapter is parsed after whichever step is the last.
bool IsPlainForParse(const TID3v2Frame& f) { return !f.Compressed && !f.Encrypted && !f.Unsynchronised; }

// Parses a chapter frame whose body is plain; the position is left at 0.
void ParseIfChapter(TID3v2Frame& frame) {
  if (auto* chapter = dynamic_cast<TID3v2FrameWithSubFrames*>(&frame))
    if (IsPlainForParse(frame)) chapter->Parse();
}

}  // namespace

// --- Flags ---

void TID3v2Frame::DecodeFlags3() {
  // The first flag byte of the file is the high byte of the word, so 0x8000 is the top bit of that
  // byte and 0x0080 the top bit of the second.
  TagAlterPreservation = Flags & 0x8000;
  FileAlterPreservation = Flags & 0x4000;
  ReadOnly = Flags & 0x2000;
  Compressed = Flags & 0x0080;
  Encrypted = Flags & 0x0040;
  GroupingIdentity = Flags & 0x0020;
}

// The word keeps the first file byte high in every version; only the bytes in the file matter.
void TID3v2Frame::EncodeFlags3() {
  // The word is rebuilt from the separate members, so a change made directly in Flags is lost on
  // saving. Unsynchronised and DataLengthIndicator have no bit in this version.
  Flags = uint16_t((TagAlterPreservation ? 0x8000 : 0) | (FileAlterPreservation ? 0x4000 : 0) |
                   (ReadOnly ? 0x2000 : 0) | (Compressed ? 0x0080 : 0) | (Encrypted ? 0x0040 : 0) |
                   (GroupingIdentity ? 0x0020 : 0));
}

void TID3v2Frame::DecodeFlags4() {
  TagAlterPreservation = Flags & 0x4000;
  FileAlterPreservation = Flags & 0x2000;
  ReadOnly = Flags & 0x1000;
  GroupingIdentity = Flags & 0x0040;
  Compressed = Flags & 0x0008;
  Encrypted = Flags & 0x0004;
  // LoadFrameData has already set this member from the tag's flag, so the frame counts as
  // unsynchronised when either the tag or the frame says so. A plain assignment would lose the
  // tag's part.
  Unsynchronised = Unsynchronised || (Flags & 0x0002);
  DataLengthIndicator = Flags & 0x0001;
}

void TID3v2Frame::EncodeFlags4() {
  Flags = uint16_t((TagAlterPreservation ? 0x4000 : 0) | (FileAlterPreservation ? 0x2000 : 0) |
                   (ReadOnly ? 0x1000 : 0) | (GroupingIdentity ? 0x0040 : 0) | (Compressed ? 0x0008 : 0) |
                   (Encrypted ? 0x0004 : 0) | (Unsynchronised ? 0x0002 : 0) | (DataLengthIndicator ? 0x0001 : 0));
}

// --- Compression and unsynchronisation of one frame ---

bool TID3v2Frame::Compress() {
  // The body is replaced only after zlib has succeeded; an empty body or an error leaves the frame
  // and its flags as they were.
  std::vector<uint8_t>& body = Body();
  if (body.empty()) return false;
  uLongf packedSize = compressBound(uLong(body.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, body.data(), uLong(body.size()), 9) != Z_OK || packedSize == 0)
    return false;
  packed.resize(packedSize);
  // The plain length must be noted before the packed bytes take the body's place. WriteAllFrames
  // puts it in front of the body.
  DataLengthIndicatorValue = uint32_t(body.size());
  body = std::move(packed);
  Stream.Seek(0, SeekOrigin::Begin);
  Compressed = true;
  DataLengthIndicator = true;
  return true;
}

bool TID3v2Frame::DeCompress() {
  std::vector<uint8_t>& body = Body();
  // A zlib stream needs a 2-byte header and a 4-byte checksum, so so few bytes cannot be one.
  if (body.size() <= 4) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  // Grows with the data only: a lying length field never allocates ahead of what inflates.
  std::vector<uint8_t> plain;
  // The stated length is only a hint and is limited by the input: a 100-byte body that claims 4 GB
  // reserves at most 103200 bytes.
  plain.reserve(std::min<size_t>(DataLengthIndicatorValue, body.size() * 1032));
  uint8_t chunk[16384];
  z.next_in = body.data();
  z.avail_in = uInt(body.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    plain.insert(plain.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    // The total output is limited too, since a small input can inflate to a very large one. This
    // turns even a finished stream into an error.
    if (plain.size() > bytes::kMaxSyncSafe32) rc = Z_DATA_ERROR;
    // With all input used and room left in the chunk, no more output can come, so the stream is
    // cut short. A full chunk may still have output waiting inside zlib, and the loop goes on.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) rc = Z_BUF_ERROR;
  }
  inflateEnd(&z);
  // Only a stream that reached its proper end replaces the body; otherwise the frame stays
  // compressed and unchanged.
  if (rc != Z_STREAM_END) return false;
  body = std::move(plain);
  Stream.Seek(0, SeekOrigin::Begin);
  Compressed = false;
  // The plain body is saved without a length field, so this flag has to go together with
  // Compressed.
  DataLengthIndicator = false;
  ParseIfChapter(*this);
  return true;
}

// For a compressed frame this has to come before DeCompress, because the inserted zero bytes lie
// within the packed data. FWasUnsynchronised keeps the earlier state for later queries.
bool TID3v2Frame::RemoveUnsynchronisation() {
  FWasUnsynchronised = Unsynchronised;
  std::vector<uint8_t>& body = Body();
  body = RemoveUnsynchronisationFromBytes(body.data(), body.size());
  Stream.Seek(0, SeekOrigin::Begin);
  Unsynchronised = false;
  ParseIfChapter(*this);
  return true;
}

// Does not look at the flag first; a caller must skip frames that are unsynchronised already, or
// the scheme is applied twice.
bool TID3v2Frame::ApplyUnsynchronisation() {
  std::vector<uint8_t>& body = Body();
  body = ApplyUnsynchronisationToBytes(body.data(), body.size());
  Stream.Seek(0, SeekOrigin::Begin);
  Unsynchronised = true;
  return true;
}

// --- Extended headers ---

void TID3v2ExtendedHeader3::DecodeExtendedHeaderSize() { Size = DecodeSynchsafeInt(CodedSize); }
void TID3v2ExtendedHeader3::DecodeExtendedHeaderFlags() { CRCPresent = Flags & 0x8000; }
void TID3v2ExtendedHeader4::DecodeExtendedHeaderSize() { Size = DecodeSynchsafeInt(CodedSize); }
void TID3v2ExtendedHeader4::DecodeExtendedHeaderFlags() {
  TagIsAnUpdate = Flags & 0x40;
  CRCPresent = Flags & 0x20;
  TagRestrictions = Flags & 0x10;
}
void TID3v2ExtendedHeader4::CalculateExtendedFlagsDataSize() {
  // Each flag that is set brings a length byte and its data: none for the update flag, 5 bytes for
  // the CRC, 1 for the restrictions. CRC and restrictions together give 6 + 2 = 8.
  ExtendedFlagsDataSize = (TagIsAnUpdate ? 1 : 0) + (CRCPresent ? 6 : 0) + (TagRestrictions ? 2 : 0);
}

// --- Frame walking ---

bool TID3v2Frames::LoadFrame(Stream& stream, int64_t end) {
  TID3v2Tag& tag = *Root;
  int64_t start = stream.Position();
  const bool v22 = tag.MajorVersion == 2;
  const int idLength = v22 ? 3 : 4;
  // Too few bytes for an identifier ends the walk without an error, as does an invalid identifier
  // below. That is how padding is met, and WalkFrames tells it from damage.
  if (start < 0 || end - start < idLength) return false;
  TFrameID id{};
  stream.ReadZeroed(id.data(), size_t(idLength));
  if (v22 ? !ValidFrameIDv22(id) : !ValidFrameID(id)) return false;
  // The frame joins the list before its data is read, so a frame with a bad size stays in the
  // list, with whatever was read up to the failure.
  int index = AddFrame(id);
  LoadFrameData(stream, index, end);
  // The answer depends on the shared flag and not on this frame alone: an error inside a chapter's
  // sub-frames, whose Root is the same tag, also stops the outer walk.
  return !tag.FError;
}

bool TID3v2Frames::LoadFrameData(Stream& stream, int frameIndex, int64_t end) {
  TID3v2Tag& tag = *Root;
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame) return false;
  const int version = tag.MajorVersion;
  const int sizeLength = version == 2 ? 3 : 4;
  uint8_t header[6] = {};
  // The older layout has a 3-byte size and no flags; the later ones have a 4-byte size and two
  // flag bytes.
  const size_t headerRest = version == 2 ? 3 : 6;
  if (stream.ReadZeroed(header, headerRest) < headerRest) {
    tag.FError = true;
    return false;
  }
  // The same bytes mean different sizes: 00 00 02 01 is 513 as a plain number, but 2 * 128 + 1 =
  // 257 in v2.4, where each byte carries seven bits.
  uint32_t size = version == 2 ? bytes::GetBE24(header)
                  : version == 3 ? bytes::GetBE32(header)
                                 : bytes::DecodeSyncSafe32(header);
  int64_t left = end - stream.Position();
  // A frame may not reach past the bytes left in its tag or chapter body.
  if (int64_t(size) > left) {
    tag.FError = true;
    return false;
  }
  if (sizeLength == 4) frame->Flags = uint16_t((header[4] << 8) | header[5]);
  // An empty frame is accepted so that the walk goes on behind its header, but its flags are not
  // decoded. Saving leaves it out.
  if (size == 0) return true;
  // A v2.2/v2.3 tag's unsynchronisation has been taken off the whole tag already, or is taken
  // off each body here (the older per-frame form); either way the bodies end up plain.
  const bool wholeTagScheme = version < 4;
  frame->FWasUnsynchronised = wholeTagScheme && tag.Unsynchronised;
  uint32_t extras = 0;
  if (version == 3) {
    frame->DecodeFlags3();
    extras = (frame->Compressed ? 4 : 0) + (frame->Encrypted ? 1 : 0) + (frame->GroupingIdentity ? 1 : 0);
  } else if (version == 4) {
    // The tag's flag applies to the top level only. A chapter's sub-frames come from a body that
    // was made plain before parsing, so just their own flag counts for them.
    frame->Unsynchronised = this == &tag && tag.Unsynchronised;
    frame->DecodeFlags4();
    extras = (frame->GroupingIdentity ? 1 : 0) + (frame->Encrypted ? 1 : 0) + (frame->DataLengthIndicator ? 4 : 0);
  }
  // The extra bytes are part of the frame's size, so a size too small for them is damage, and the
  // subtraction below would wrap around.
  if (extras > size) {
    tag.FError = true;
    return false;
  }
  uint8_t extra[4];
  // The versions store the extras in a different order: v2.3 has length, encryption method, group;
  // v2.4 has group, encryption method, length. The length is a plain number in v2.3 and seven bits
  // per byte in v2.4.
  if (version == 3) {
    if (frame->Compressed) {
      stream.ReadZeroed(extra, 4);
      frame->DataLengthIndicatorValue = bytes::GetBE32(extra);
      frame->DataLengthIndicator = true;
    }
    if (frame->Encrypted) stream.ReadZeroed(&frame->EncryptionMethod, 1);
    if (frame->GroupingIdentity) stream.ReadZeroed(&frame->GroupIdentifier, 1);
  } else if (version == 4) {
    if (frame->GroupingIdentity) stream.ReadZeroed(&frame->GroupIdentifier, 1);
    if (frame->Encrypted) stream.ReadZeroed(&frame->EncryptionMethod, 1);
    if (frame->DataLengthIndicator) {
      stream.ReadZeroed(extra, 4);
      frame->DataLengthIndicatorValue = bytes::DecodeSyncSafe32(extra);
    }
  }
  // What remains is the body. A v2.4 frame of size 105 with a group byte and a length field has 5
  // extra bytes and a body of 100.
  size -= extras;
  frame->Size = size;
  if (!ReadBody(stream, frame->Body(), size)) {
    tag.FError = true;
    return false;
  }
  frame->Stream.Seek(0, SeekOrigin::Begin);
  // Sub-frames are left out here because they are parsed from a body that has already been through
  // this step.
  if (this == &tag && tag.FDeUnsyncEachBody) {
    std::vector<uint8_t>& body = frame->Body();
    body = RemoveUnsynchronisationFromBytes(body.data(), body.size());
  }
  if (version == 2) {
    // The renaming must come first, since the picture test below looks for the new identifier.
    Convertv2Tov3(frameIndex);
    if (frame->ID == StringToFrameID(u"APIC")) Convertv2PICtoAPIC(frameIndex);
  }
  // Comes last, so that a chapter is parsed from its final body.
  ParseIfChapter(*frame);
  return true;
}

bool TID3v2Frames::Convertv2Tov3(int frameIndex) {
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame) return false;
  for (const auto& r : kV22Renames) {
    // The zero fourth byte shows that the identifier has three letters. Without that test "TCOM"
    // would match "TCO" and turn into "TCON".
    if (std::memcmp(frame->ID.data(), r.from, 3) == 0 && frame->ID[3] == 0) {
      std::memcpy(frame->ID.data(), r.to, 4);
      return true;
    }
  }
  return false;
}

// The old picture body holds the text encoding, a 3-letter format, the picture type, the
// description and the image. The parts are read in that order and handed to the setter, which
// writes the frame anew.
bool TID3v2Frames::Convertv2PICtoAPIC(int frameIndex) {
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame || frame->Body().empty()) return false;
  MemoryStream& body = frame->Stream;
  body.Seek(0, SeekOrigin::Begin);
  uint8_t encoding = ReadTextEncodingByte(body);
  uint8_t format[3];
  body.ReadZeroed(format, 3);
  std::u16string mime;
  // Lower case is raised and zero bytes are dropped, so "jpg" and "JPG" are matched alike below. A
  // format outside the four known ones is passed on in this form.
  for (uint8_t c : format)
    if (c != 0) mime.push_back(char16_t(c >= 'a' && c <= 'z' ? c - 32 : c));
  uint8_t pictureType = 0;
  body.ReadZeroed(&pictureType, 1);
  std::u16string description;
  ReadID3v2String(body, encoding, description);
  // Limited to the body's size, so that a description running to the end gives an empty picture
  // and not a range outside the body.
  int64_t dataStart = std::min(body.Position(), body.Size());
  const std::vector<uint8_t>& bytes = frame->Body();
  // The image is copied because the setter is to replace the very body it lies in.
  MemoryStream picture(std::vector<uint8_t>(bytes.begin() + dataStart, bytes.end()));
  if (mime == u"JPG") mime = u"image/jpeg";
  else if (mime == u"PNG") mime = u"image/png";
  else if (mime == u"GIF") mime = u"image/gif";
  else if (mime == u"BMP") mime = u"image/bmp";
  return SetUnicodeCoverPictureFromStream(frameIndex, description, picture, mime, pictureType);
}

// --- Writing ---

uint32_t TID3v2Frames::FullFrameSize(uint32_t frameIndex) const {
  // Counts the body and the extra bytes, without the 10 bytes of identifier, size and flags. This
  // is the number that goes into the frame's size field.
  TID3v2Frame* frame = Frame(frameIndex);
  if (!frame) return 0;
  uint32_t body = uint32_t(frame->Body().size());
  switch (Root->MajorVersion) {
    case 2: return body;
    // v2.3 has no data-length flag of its own: the 4-byte size goes with compression only.
    case 3: return body + (frame->Compressed ? 4 : 0) + (frame->Encrypted ? 1 : 0) + (frame->GroupingIdentity ? 1 : 0);
    default:
      return body + (frame->GroupingIdentity ? 1 : 0) + (frame->Encrypted ? 1 : 0) + (frame->DataLengthIndicator ? 4 : 0);
  }
}

// Frames with an empty body or an invalid identifier are left out of the file without an error;
// the list keeps them.
static bool Writable(const TID3v2Frame& frame) { return ValidFrameID(frame.ID) && !frame.Body().empty(); }

int TID3v2Frames::WriteAllFrames(Stream& stream) {
  // The four-letter layout is the only one written here, so the functions that work on a whole
  // v2.2 tag set MajorVersion to 3 before they call this.
  const int version = Root->MajorVersion;
  for (size_t i = 0; i < Frames.size(); ++i) {
    TID3v2Frame& frame = *Frames[i];
    if (!Writable(frame)) continue;
    // In v2.3 the scheme covers the whole tag, so bodies are written plain here.
    std::vector<uint8_t> plainCopy;
    const std::vector<uint8_t>* body = &frame.Body();
    if (version < 4 && frame.Unsynchronised) {
      plainCopy = RemoveUnsynchronisationFromBytes(body->data(), body->size());
      body = &plainCopy;
    }
    // The extras are kept and only the body's part is exchanged for the length really written.
    // With a stored body of 100, 4 extra bytes and 98 plain bytes, this gives 104 - 100 + 98 =
    // 102.
    uint32_t full = FullFrameSize(uint32_t(i)) - uint32_t(frame.Body().size()) + uint32_t(body->size());
    // The longest header takes 4 + 4 + 2 + 4 + 1 + 1 = 16 bytes.
    uint8_t header[20];
    size_t n = 0;
    std::memcpy(header, frame.ID.data(), 4);
    n = 4;
    if (version < 4) {
      bytes::PutBE32(header + n, full);
      n += 4;
      frame.EncodeFlags3();
      bytes::PutBE16(header + n, frame.Flags);
      n += 2;
      if (frame.Compressed) {
        bytes::PutBE32(header + n, frame.DataLengthIndicatorValue);
        n += 4;
      }
      if (frame.Encrypted) header[n++] = frame.EncryptionMethod;
      if (frame.GroupingIdentity) header[n++] = frame.GroupIdentifier;
    } else {
      bytes::EncodeSyncSafe32(header + n, full);
      n += 4;
      frame.EncodeFlags4();
      bytes::PutBE16(header + n, frame.Flags);
      n += 2;
      // Group, encryption method and length must follow in the order in which LoadFrameData reads
      // them for v2.4.
      if (frame.GroupingIdentity) header[n++] = frame.GroupIdentifier;
      if (frame.Encrypted) header[n++] = frame.EncryptionMethod;
      if (frame.DataLengthIndicator) {
        bytes::EncodeSyncSafe32(header + n, frame.DataLengthIndicatorValue);
        n += 4;
      }
    }
    if (!stream.WriteBuffer(header, n) || !stream.WriteBuffer(body->data(), body->size())) return id3v2result::kWriteFailed;
  }
  return id3v2result::kOK;
}

// Adds up the bodies alone, without frame headers or extra bytes, so it is smaller than the space
// the frames take in a file. The sum is kept in 64 bits and capped to fit the return type.
int TID3v2Tag::CalculateTotalFramesSize() const {
  int64_t total = 0;
  for (const auto& frame : Frames)
    if (ValidFrameID(frame->ID)) total += int64_t(frame->Body().size());
  return int(std::min<int64_t>(total, INT32_MAX));
}

// The bytes after the header: frames, under the v2.3 scheme when it is on. `inserted` tells
// whether the scheme changed anything (only then is the header flag written).
static bool BuildFrameArea(TID3v2Tag& tag, std::vector<uint8_t>& area, bool& inserted) {
  MemoryStream frames;
  if (tag.WriteAllFrames(frames) != id3v2result::kOK) return false;
  area = std::move(frames.Bytes());
  inserted = false;
  if (tag.MajorVersion < 4 && tag.Unsynchronised) {
    std::vector<uint8_t> synced = ApplyUnsynchronisationToBytes(area.data(), area.size());
    // A last byte of 0xFF could form a false sync pattern with whatever follows the frames, so a
    // zero is put behind it.
    if (!synced.empty() && synced.back() == 0xFF) synced.push_back(0x00);
    // The scheme can only add bytes, so a changed length is proof enough: FF E0 becomes FF 00 E0,
    // 3 bytes for 2.
    inserted = synced.size() != area.size();
    area = std::move(synced);
  }
  return true;
}

uint32_t TID3v2Tag::CalculateTagSize(uint32_t paddingSize) {
  uint8_t major = MajorVersion;
  // The size is worked out as for a save, which writes v2.2 tags as v2.3. Here the version is put
  // back afterwards, while SaveTagToStream keeps the change.
  if (MajorVersion == 2) MajorVersion = 3;
  std::vector<uint8_t> area;
  bool inserted = false;
  BuildFrameArea(*this, area, inserted);
  MajorVersion = major;
  // 10 bytes of header, the frames and the padding: 500 bytes of frames with 1000 of padding give
  // 1510.
  return uint32_t(std::min<uint64_t>(10 + uint64_t(area.size()) + paddingSize, UINT32_MAX));
}

int TID3v2Tag::SaveTagToStream(vocamo::Stream& stream, int paddingSizeToWrite) {
  // A v2.2 tag stays v2.3 after this call, even when the save fails later. All size checks come
  // before the first write, so a tag that is too large leaves the stream untouched.
  if (MajorVersion == 2) MajorVersion = 3;
  if (MajorVersion != 3 && MajorVersion != 4) return id3v2result::kVersion;
  if (paddingSizeToWrite < 0) paddingSizeToWrite = 0;
  std::vector<uint8_t> area;
  bool inserted = false;
  if (!BuildFrameArea(*this, area, inserted)) return id3v2result::kUnexpected;
  // Frame sizes are stored with seven bits per byte in v2.4 and so have the same limit as the
  // tag's size; in v2.3 they are plain 32-bit numbers.
  if (MajorVersion == 4)
    for (size_t i = 0; i < Frames.size(); ++i)
      if (Writable(*Frames[i]) && FullFrameSize(uint32_t(i)) > bytes::kMaxSyncSafe32) return id3v2result::kSizeOverflow;
  uint64_t after = uint64_t(area.size()) + uint64_t(paddingSizeToWrite);
  if (after > bytes::kMaxSyncSafe32) return id3v2result::kSizeOverflow;
  PaddingSize = uint32_t(paddingSizeToWrite);
  // The stored size leaves out the 10 header bytes but includes the padding. 300 bytes are stored
  // as 00 00 02 2C, since 2 * 128 + 44 = 300.
  FCodedSize = EncodeSynchsafeInt(uint32_t(after));
  uint8_t flags = Experimental ? 0x20 : 0;
  // Below v2.4 the flag says that bytes were really inserted; in v2.4 it follows the tag's own
  // setting. The bits for an extended header and a footer stay clear, as neither is written.
  if (MajorVersion < 4 ? inserted : Unsynchronised) flags |= 0x80;
  uint8_t header[10] = {'I', 'D', '3', MajorVersion, MinorVersion, flags};
  bytes::EncodeSyncSafe32(header + 6, uint32_t(after));
  if (!stream.WriteBuffer(header, 10) || !stream.WriteBuffer(area.data(), area.size()))
    return id3v2result::kWriteFailed;
  static const uint8_t kZeros[4096] = {};
  for (uint64_t left = PaddingSize; left > 0;) {
    size_t n = size_t(std::min<uint64_t>(left, sizeof kZeros));
    if (!stream.WriteBuffer(kZeros, n)) return id3v2result::kWriteFailed;
    left -= n;
  }
  return id3v2result::kOK;
}

// --- Reading ---

namespace {

// Lets LoadTagFromStream compare two readings of the same bytes. `complete` counts the frames
// loaded without error, and `clean` means that the walk ended at the end of the area or at a zero
// byte, which is taken for padding.
struct WalkResult {
  int complete = 0;
  bool clean = false;
  bool error = false;
};

}  // namespace

// Parses the extended header at the stream position; a wrong flag (a frame ID where the
// extended header should be) is tolerated.
static void ReadExtendedHeader(TID3v2Tag& tag, Stream& s, int64_t end, bool deUnsyncData) {
  int64_t start = s.Position();
  uint8_t b[4];
  s.ReadZeroed(b, 4);
  // The first four bytes are either a size or, when the flag is wrong, a frame identifier. In the
  // second case the flag is cleared and the position goes back, so that the walk does not lose
  // that first frame.
  TFrameID probe{b[0], b[1], b[2], b[3]};
  if (ValidFrameID(probe)) {
    tag.ExtendedHeader = false;
    s.Seek(start, SeekOrigin::Begin);
    return;
  }
  if (tag.MajorVersion == 3) {
    TID3v2ExtendedHeader3& x = *tag.ExtendedHeader3;
    x.CodedSize = bytes::GetBE32(b);
    x.DecodeExtendedHeaderSize();
    uint8_t f[2];
    s.ReadZeroed(f, 2);
    x.Flags = uint16_t((f[0] << 8) | f[1]);
    x.DecodeExtendedHeaderFlags();
    // The two flag bytes just read are part of the size: a size of 10 leaves 8 bytes. The result
    // is limited to what the area still holds, so a false size neither allocates nor reads beyond
    // it.
    int64_t rest = std::clamp<int64_t>(int64_t(x.Size) - 2, 0, std::max<int64_t>(0, end - s.Position()));
    std::vector<uint8_t> data(static_cast<size_t>(rest));
    s.ReadZeroed(data.data(), data.size());
    if (deUnsyncData) data = RemoveUnsynchronisationFromBytes(data.data(), data.size());
    x.Data.Bytes() = std::move(data);
  } else if (tag.MajorVersion == 4) {
    TID3v2ExtendedHeader4& x = *tag.ExtendedHeader4;
    x.CodedSize = bytes::GetBE32(b);
    x.DecodeExtendedHeaderSize();
    s.ReadZeroed(&x.FlagBytes, 1);
    s.ReadZeroed(&x.Flags, 1);
    x.DecodeExtendedHeaderFlags();
    // For v2.4 the number of bytes to read is worked out from the flags, so these must be decoded
    // first.
    x.CalculateExtendedFlagsDataSize();
    x.ExtendedFlagsData.assign(x.ExtendedFlagsDataSize, 0);
    s.ReadZeroed(x.ExtendedFlagsData.data(), x.ExtendedFlagsData.size());
  }
}

static WalkResult WalkFrames(TID3v2Tag& tag, Stream& s, int64_t end) {
  WalkResult r;
  // Reset for each walk, since a second attempt may follow a failed one and LoadFrame would stop
  // at once on the old error.
  tag.FError = false;
  for (;;) {
    int64_t start = s.Position();
    if (start >= end) {
      r.clean = true;
      break;
    }
    if (!tag.LoadFrame(s, end)) {
      // No error means that no identifier was found. LoadFrame has already read past the spot, so
      // the position goes back to look at its first byte: zero is padding, anything else is
      // unknown data.
      if (!tag.FError) {
        uint8_t first = 0;
        s.Seek(start, SeekOrigin::Begin);
        s.ReadZeroed(&first, 1);
        r.clean = first == 0;
      }
      break;
    }
    ++r.complete;
  }
  r.error = tag.FError;
  return r;
}

// The caller brings an empty tag, as nothing here clears Frames before the first walk. Success
// means that a header was found and read; damage among the frames shows in FError and not in the
// result.
int TID3v2Tag::LoadTagFromStream(vocamo::Stream& stream) {
  int64_t start = stream.Position();
  uint8_t header[10];
  size_t got = stream.ReadZeroed(header, sizeof header);
  // A missing marker means that there is no tag, while a marker followed by too few bytes means a
  // tag that is cut off.
  if (got < 3 || std::memcmp(header, "ID3", 3) != 0) return id3v2result::kNoTag;
  if (got < sizeof header) return id3v2result::kUnexpected;
  if (header[3] < 2 || header[3] > 4) return id3v2result::kVersion;
  MajorVersion = header[3];
  MinorVersion = header[4];
  Flags = header[5];
  Unsynchronised = Flags & 0x80;
  if (MajorVersion == 2) {
    Compressed = Flags & 0x40;
  } else {
    ExtendedHeader = Flags & 0x40;
    Experimental = Flags & 0x20;
    FooterPresent = Flags & 0x10;
  }
  FCodedSize = bytes::GetBE32(header + 6);
  // This size includes the 10 header bytes, which are taken off again below.
  Size = bytes::ID3v2TagSize(header);
  FPosition = start;

  // The tag's bytes, as far as the stream holds them.
  int64_t available = std::max<int64_t>(0, stream.Size() - (start + 10));
  // The vector starts zeroed, so a short read leaves zeros without a second fill.
  std::vector<uint8_t> raw(size_t(std::min<int64_t>(Size - 10, available)));
  // Shortened to the bytes that were really read, so that the walks do not take missing data for
  // padding.
  raw.resize(raw.empty() ? 0 : stream.Read(raw.data(), raw.size()));

  const bool wholeTagScheme = MajorVersion < 4 && Unsynchronised;
  auto walk = [&](const std::vector<uint8_t>& area, bool deUnsyncEachBody) {
    // The view does not copy, so the area must outlive it; both callers hold their vector until
    // the walk is over.
    std::unique_ptr<MemoryStream> s = MemoryStream::View(area.data(), area.size());
    if (ExtendedHeader && MajorVersion > 2) ReadExtendedHeader(*this, *s, int64_t(area.size()), deUnsyncEachBody);
    // Switched on just for this walk, so that frames loaded later through the same functions are
    // not changed a second time.
    FDeUnsyncEachBody = deUnsyncEachBody;
    WalkResult r = WalkFrames(*this, *s, int64_t(area.size()));
    FDeUnsyncEachBody = false;
    return r;
  };

  if (!wholeTagScheme) {
    walk(raw, false);
  } else {
    // The standard form first (frame headers and sizes under the scheme too), then the older
    // form that took it off each body alone; the cleaner walk wins.
    const bool extended = ExtendedHeader;
    std::vector<uint8_t> plain = RemoveUnsynchronisationFromBytes(raw.data(), raw.size());
    WalkResult standard = walk(plain, false);
    // The second attempt costs a full walk and is made only when the first met an error or ended
    // at unknown data.
    if (!standard.clean || standard.error) {
      std::vector<std::unique_ptr<TID3v2Frame>> standardFrames = std::move(Frames);
      Frames.clear();
      // The first walk may have cleared this flag, and the second has to start from what the
      // header said.
      ExtendedHeader = extended;
      WalkResult older = walk(raw, true);
      // The older form wins if its walk was clean or found more frames: 7 against 3 is enough even
      // when it broke off. On a tie the first result stays.
      bool takeOlder = (older.clean && !older.error) || older.complete > standard.complete;
      if (!takeOlder) Frames = std::move(standardFrames);
      bool clean = takeOlder ? (older.clean && !older.error) : false;
      // The flag still holds the second walk's outcome, which may not be the one chosen, so it is
      // set anew. If the first result is kept it is an error, since that walk was not clean.
      FError = !clean;
    }
  }
  Loaded = true;
  // Leaves the stream right behind the tag's bytes, or at the stream's end if the tag is cut off.
  stream.Seek(start + 10 + int64_t(raw.size()), SeekOrigin::Begin);
  return id3v2result::kOK;
}

// --- Whole-tag operations ---

static void RemoveUnsynchronisationIn(TID3v2Frames& list) {
  for (auto& frame : list.Frames) {
    // The frame comes before its children: removing the scheme parses a chapter again and fills
    // SubFrames, which the next line then goes through. The other way round the new sub-frames
    // would be missed.
    if (frame->Unsynchronised) frame->RemoveUnsynchronisation();
    if (auto* chapter = dynamic_cast<TID3v2FrameWithSubFrames*>(frame.get())) RemoveUnsynchronisationIn(chapter->SubFrames);
  }
}

bool TID3v2Tag::RemoveUnsynchronisationOnAllFrames() {
  // Below v2.4 the frames carry no scheme of their own, so only the tag's flag changes there, and
  // v2.2 is left as it is.
  if (MajorVersion == 4) RemoveUnsynchronisationIn(*this);
  if (MajorVersion >= 3) Unsynchronised = false;
  return true;
}

bool TID3v2Tag::ApplyUnsynchronisationOnAllFrames() {
  // Only the top level is changed. Sub-frames are covered as part of their chapter's body, and
  // frames that have the scheme already are skipped so that it is not applied twice.
  if (MajorVersion == 4)
    for (auto& frame : Frames)
      if (!frame->Unsynchronised) frame->ApplyUnsynchronisation();
  if (MajorVersion >= 3) Unsynchronised = true;
  return true;
}

static void DeCompressIn(TID3v2Frames& list) {
  for (auto& frame : list.Frames) {
    // Comes before the descent for the same reason: a chapter has no usable sub-frames until its
    // body is plain.
    if (frame->Compressed) frame->DeCompress();
    if (auto* chapter = dynamic_cast<TID3v2FrameWithSubFrames*>(frame.get())) DeCompressIn(chapter->SubFrames);
  }
}

// Returns true in every case; a frame that could not be inflated can be told by its Compressed
// flag, which stays set.
bool TID3v2Tag::DeCompressAllFrames() {
  DeCompressIn(*this);
  return true;
}

uint32_t TID3v2Tag::CalculateTagCRC32() {
  // Over the plain frames: a v2.4 tag's unsynchronisation is taken off and put back after.
  const bool unsynchronised = Unsynchronised;
  if (unsynchronised) RemoveUnsynchronisationOnAllFrames();
  MemoryStream frames;
  uint8_t major = MajorVersion;
  if (MajorVersion == 2) MajorVersion = 3;
  int rc = WriteAllFrames(frames);
  MajorVersion = major;
  // Done before the result is checked, so the scheme is put back after a failed write too.
  if (unsynchronised) ApplyUnsynchronisationOnAllFrames();
  if (rc != id3v2result::kOK) return 0;
  return UpdateCRC32(0, frames.Bytes().data(), frames.Bytes().size());
}

// --- Chapter frames ---

void TID3v2FrameWithSubFrames::ParseSubFrames(vocamo::Stream& body) {
  // Cleared first, because a body can be parsed more than once and the sub-frames would double.
  // Reading starts at the current position, behind the chapter's own fields, and stops at the
  // first frame that does not load.
  SubFrames.Clear();
  int64_t end = body.Size();
  while (body.Position() < end && SubFrames.LoadFrame(body, end)) {
  }
}

// The body holds an element ID ended by a zero, four 32-bit numbers and then the sub-frames up to
// its end. They have to be read in this order, as each part starts where the last one ended.
bool TID3v2FrameCHAP::Parse() {
  MemoryStream& body = Stream;
  body.Seek(0, SeekOrigin::Begin);
  ReadID3v2String(body, 0, ElementID);
  uint8_t v[16];
  body.ReadZeroed(v, sizeof v);
  StartTime = bytes::GetBE32(v);
  EndTime = bytes::GetBE32(v + 4);
  StartOffset = bytes::GetBE32(v + 8);
  EndOffset = bytes::GetBE32(v + 12);
  ParseSubFrames(body);
  body.Seek(0, SeekOrigin::Begin);
  return true;
}

// Saving writes the body and not the members, so changed times or sub-frames reach the file only
// after this call. For the ID "ch1" the sub-frames start at byte 4 + 16 = 20.
bool TID3v2FrameCHAP::SetData() {
  MemoryStream sub;
  // The sub-frames are written to a separate stream first, so a failure leaves the old body in
  // place.
  if (SubFrames.WriteAllFrames(sub) != id3v2result::kOK) return false;
  BeginNewBody();
  std::vector<uint8_t>& body = Body();
  std::string id = text::ToLatin1(ElementID);
  body.assign(id.begin(), id.end());
  body.push_back(0);
  uint8_t v[16];
  bytes::PutBE32(v, StartTime);
  bytes::PutBE32(v + 4, EndTime);
  bytes::PutBE32(v + 8, StartOffset);
  bytes::PutBE32(v + 12, EndOffset);
  body.insert(body.end(), v, v + 16);
  body.insert(body.end(), sub.Bytes().begin(), sub.Bytes().end());
  Stream.Seek(0, SeekOrigin::Begin);
  return true;
}

bool TID3v2FrameCTOC::Parse() {
  MemoryStream& body = Stream;
  body.Seek(0, SeekOrigin::Begin);
  ReadID3v2String(body, 0, ElementID);
  uint8_t fc[2];
  body.ReadZeroed(fc, 2);
  CTOCFlags = fc[0];
  ChildElementIDs.clear();
  // The stated number of children is an upper limit; the end of the body stops the loop earlier,
  // so a false count adds no empty entries.
  for (int i = 0; i < fc[1] && body.Position() < body.Size(); ++i) {
    std::u16string child;
    ReadID3v2String(body, 0, child);
    ChildElementIDs.push_back(std::move(child));
  }
  ParseSubFrames(body);
  body.Seek(0, SeekOrigin::Begin);
  return true;
}

// Writes the parts in the order Parse reads them: the ID, the flags, the number of children, their
// IDs and the sub-frames. As with chapters, this must be called before saving for changed members
// to count.
bool TID3v2FrameCTOC::SetData() {
  MemoryStream sub;
  if (SubFrames.WriteAllFrames(sub) != id3v2result::kOK) return false;
  BeginNewBody();
  std::vector<uint8_t>& body = Body();
  auto put = [&](std::u16string_view s) {
    std::string bytes = text::ToLatin1(s);
    body.insert(body.end(), bytes.begin(), bytes.end());
    body.push_back(0);
  };
  put(ElementID);
  body.push_back(CTOCFlags);
  body.push_back(uint8_t(ChildElementIDs.size()));
  for (const auto& child : ChildElementIDs) put(child);
  body.insert(body.end(), sub.Bytes().begin(), sub.Bytes().end());
  Stream.Seek(0, SeekOrigin::Begin);
  return true;
}

}  // namespace vocamo::id3
