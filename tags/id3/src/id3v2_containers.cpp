// ID3v2 tags inside WAVE, RF64, AIFF/AIFC, DSF and DSDIFF files: finding the tag chunk when
// loading, and on saving writing the tag into its chunk in place when it fits, or else adding
// or resizing the chunk. A file whose bytes must move is rebuilt beside itself and renamed over
// the old one, so a failure leaves the old file; a stream is changed in memory.
#include <cstring>
#include <optional>

#include "container_walk.h"
#include "vocamo/bufferedstream.h"
#include "vocamo/bytes.h"
#include "vocamo/id3v2.h"
#include "vocamo/rewrite.h"

namespace vocamo::id3 {

namespace {

using namespace containerwalk;
using namespace id3v2result;

enum class Kind { None, WAVE, RF64, AIFF, DSF, DFF };

Kind Recognise(Stream& s, int64_t base) {
  uint8_t h[16];
  ReadAt(s, base, h, 16);
  if (std::memcmp(h, id3marker::kRIFF, 4) == 0) return Kind::WAVE;
  if (std::memcmp(h, id3marker::kRF64, 4) == 0) return Kind::RF64;
  if (std::memcmp(h, id3marker::kFORM, 4) == 0) return Kind::AIFF;
  if (std::memcmp(h, id3marker::kDSD, 4) == 0) return Kind::DSF;
  if (std::memcmp(h, id3marker::kFRM8, 4) == 0 && std::memcmp(h + 12, id3marker::kDSD, 4) == 0) return Kind::DFF;
  return Kind::None;
}

bool StartsWithID3(Stream& s, int64_t at) {
  uint8_t m[3];
  return BytesAt(s, at, m, 3) && std::memcmp(m, id3marker::kID3, 3) == 0;
}

// A tag chunk: where its header starts, its data and its even size C.
struct TagChunk {
  bool found = false;
  Chunk chunk;
};

// Walks the chunks of a WAVE, RF64 or AIFF file (from `base` + 12) to the tag chunk. With
// `needID3` only a chunk whose data begin with "ID3" counts (loading reads files that earlier
// saves left with an empty first chunk); saving takes the first tag chunk.
TagChunk FindTagChunk(Stream& s, int64_t base, Kind kind, bool needID3) {
  TagChunk r;
  uint8_t h[12];
  ReadAt(s, base, h, 12);
  if (kind == Kind::AIFF) {
    if (std::memcmp(h + 8, id3marker::kAIFF, 4) != 0 && std::memcmp(h + 8, id3marker::kAIFC, 4) != 0) return r;
  } else if (std::memcmp(h + 8, id3marker::kWAVE, 4) != 0) {
    return r;
  }
  const int64_t size = s.Size();
  uint64_t ds64DataSize = 0;
  const uint64_t* ds64 = kind == Kind::RF64 ? &ds64DataSize : nullptr;
  Chunk c;
  for (int64_t pos = base + 12;; pos = c.next) {
    bool ok = kind == Kind::AIFF ? NextChunk32BE(s, pos, size, c) : NextChunk32LE(s, pos, size, c, ds64);
    if (!ok) break;
    if (kind == Kind::RF64 && c.Is("ds64")) {
      uint8_t d[28];
      ReadAt(s, c.data, d, 28);
      ds64DataSize = bytes::GetLE64(d + 8);
    }
    // TagLib and broadcast-wave tools write an upper-case "ID3 " chunk into WAV files too.
    const bool tagChunk = kind == Kind::AIFF ? c.Is("ID3 ") : (c.Is("id3 ") || c.Is("ID32") || c.Is("ID3 "));
    if (tagChunk && (!needID3 || StartsWithID3(s, c.data))) {
      r.found = true;
      r.chunk = c;
      return r;
    }
  }
  return r;
}

// The DSF metadata offset and the tag size there (0 when none).
struct DSFPlace {
  uint64_t offset = 0;
  uint32_t size = 0;
};
DSFPlace FindDSFTag(Stream& s, int64_t base) {
  DSFPlace r;
  uint8_t h[28];
  ReadAt(s, base, h, 28);
  r.offset = bytes::GetLE64(h + 20);
  if (r.offset != 0 && r.offset <= uint64_t(s.Size())) {
    s.Seek(base + int64_t(r.offset), SeekOrigin::Begin);
    r.size = GetID3v2SizeAtPosition(s);
  }
  return r;
}

// The first DSDIFF "ID3 " chunk (C its even size), or the end of the walk when there is none.
struct DFFPlace {
  bool found = false;
  int64_t data = 0;  // the chunk's data, or where the walk ended
  uint64_t size = 0;
};
DFFPlace FindDFFChunk(Stream& s, int64_t base) {
  DFFPlace r;
  uint8_t h[12];
  ReadAt(s, base, h, 12);
  const int64_t formEnd = int64_t(std::min<uint64_t>(bytes::GetBE64(h + 4), uint64_t(1) << 62)) + base + 12;
  const int64_t limit = std::min(formEnd, s.Size());
  int64_t pos = base + 16;
  Chunk c;
  do {
    if (!NextChunk(s, pos, limit, ChunkForm::DSDIFF, c)) break;
    if (c.Is("ID3 ")) {
      r.found = true;
      r.data = c.data;
      r.size = c.size;
      return r;
    }
    pos = c.next;
  } while (pos < formEnd);
  r.data = pos;
  return r;
}

// Header fields that a save rewrites in the bytes it keeps.
struct Patch {
  int64_t offset;
  std::vector<uint8_t> bytes;
};
// A 32- or 64-bit size field in either byte order.
Patch SizeAt(int64_t offset, uint64_t v, int width, bool bigEndian) {
  Patch p{offset, std::vector<uint8_t>(size_t(width))};
  if (width == 4) {
    if (bigEndian) bytes::PutBE32(p.bytes.data(), uint32_t(v));
    else bytes::PutLE32(p.bytes.data(), uint32_t(v));
  } else {
    if (bigEndian) bytes::PutBE64(p.bytes.data(), v);
    else bytes::PutLE64(p.bytes.data(), v);
  }
  return p;
}
Patch LE32At(int64_t offset, uint32_t v) { return SizeAt(offset, v, 4, false); }
Patch BE32At(int64_t offset, uint32_t v) { return SizeAt(offset, v, 4, true); }
Patch LE64At(int64_t offset, uint64_t v) { return SizeAt(offset, v, 8, false); }
Patch BE64At(int64_t offset, uint64_t v) { return SizeAt(offset, v, 8, true); }

// The new file: the old bytes before `keepUntil` with the patches applied, `lead` (a chunk
// header), the tag with `padding`, `zeros` zero bytes, then the old bytes from `resumeAt` on.
struct Edit {
  std::vector<Patch> patches;  // in offset order, all before keepUntil
  int64_t keepUntil = 0;
  std::vector<uint8_t> lead;
  int padding = 0;
  size_t zeros = 0;
  int64_t resumeAt = 0;
};

bool CopyRange(Stream& out, Stream& in, int64_t from, int64_t count) {
  return count <= 0 || (in.Seek(from, SeekOrigin::Begin) == from && CopyBytes(out, in, count));
}

// Writes the part of the edit from `keepUntil` on: lead, tag, zeros and the moved bytes.
int WriteTail(TID3v2Tag& tag, Stream& out, Stream& in, const Edit& e, int64_t inSize) {
  if (!out.WriteBuffer(e.lead)) return kWriteFailed;
  int rc = tag.SaveTagToStream(out, e.padding);
  if (rc != kOK) return rc;
  const std::vector<uint8_t> zeros(e.zeros, 0);
  if (!out.WriteBuffer(zeros) || !CopyRange(out, in, e.resumeAt, inSize - e.resumeAt)) return kWriteFailed;
  return kOK;
}

// A file: the whole new content into a file beside it, renamed over it when complete.
int ApplyToFile(TID3v2Tag& tag, Stream& in, const Edit& e, const std::filesystem::path& fileName, bool buffered) {
  if (!TID3v2Tag::ExclusiveAccessProbe(fileName)) return kNotExclusive;
  FileRewrite::Error error = FileRewrite::Error::None;
  std::unique_ptr<FileRewrite> rewrite =
      FileRewrite::Begin(fileName, FileRewrite::DotTmpPattern(), {tag.PreserveFileDateTime, false}, error);
  if (!rewrite) return kWriteFailed;
  const int64_t inSize = in.Size();
  int rc = kOK;
  {
    std::optional<TBufferedStream> wrapper;
    if (buffered) wrapper.emplace(rewrite->Output());
    Stream& out = buffered ? static_cast<Stream&>(*wrapper) : rewrite->Output();
    int64_t at = 0;
    for (const Patch& p : e.patches) {
      if (!CopyRange(out, in, at, p.offset - at) || !out.WriteBuffer(p.bytes)) return kWriteFailed;
      at = p.offset + int64_t(p.bytes.size());
    }
    if (!CopyRange(out, in, at, e.keepUntil - at)) return kWriteFailed;
    rc = WriteTail(tag, out, in, e, inSize);
    if (rc == kOK && wrapper && !wrapper->Flush()) rc = kWriteFailed;
  }
  if (rc != kOK) return rc;
  return rewrite->Commit() == FileRewrite::Error::None ? kOK : kWriteFailed;
}

// A stream: the bytes from `keepUntil` on are built in memory, then written back.
int ApplyToStream(TID3v2Tag& tag, Stream& s, const Edit& e) {
  MemoryStream tail;
  int rc = WriteTail(tag, tail, s, e, s.Size());
  if (rc != kOK) return rc;
  for (const Patch& p : e.patches)
    if (s.Seek(p.offset, SeekOrigin::Begin) != p.offset || !s.WriteBuffer(p.bytes)) return kWriteFailed;
  if (s.Seek(e.keepUntil, SeekOrigin::Begin) != e.keepUntil || !s.WriteBuffer(tail.Bytes()) ||
      !s.SetSize(e.keepUntil + int64_t(tail.Bytes().size())))
    return kWriteFailed;
  return kOK;
}

bool ValidWAVForWrite(Stream& s) {
  uint8_t h[12];
  ReadAt(s, 0, h, 12);
  if (std::memcmp(h, id3marker::kRIFF, 4) != 0 || std::memcmp(h + 8, id3marker::kWAVE, 4) != 0) return false;
  const int64_t riffEnd = int64_t(bytes::GetLE32(h + 4)) + 8;
  const int64_t size = s.Size();
  Chunk c;
  for (int64_t pos = 12; pos < size; pos = c.next) {
    if (pos >= riffEnd) return true;
    if (!NextChunk32LE(s, pos, size, c) || c.next > size) return false;
  }
  return true;
}

bool ValidRF64ForWrite(Stream& s) {
  uint8_t h[48];
  ReadAt(s, 0, h, 48);
  if (std::memcmp(h, id3marker::kRF64, 4) != 0 || bytes::GetLE32(h + 4) != 0xFFFFFFFF ||
      std::memcmp(h + 8, id3marker::kWAVE, 4) != 0 || std::memcmp(h + 12, id3marker::kDS64, 4) != 0)
    return false;
  const uint64_t ds64DataSize = bytes::GetLE64(h + 28);
  const int64_t size = s.Size();
  Chunk c;
  for (int64_t pos = 12; pos < size; pos = c.next)
    if (!NextChunk32LE(s, pos, size, c, &ds64DataSize) || c.next > size) return false;
  return true;
}

bool ValidDSFForWrite(Stream& s) {
  uint8_t h[28];
  ReadAt(s, 0, h, 28);
  // The metadata offset is checked too: the tag is written there.
  const uint64_t size = uint64_t(s.Size());
  return std::memcmp(h, id3marker::kDSD, 4) == 0 && bytes::GetLE64(h + 12) <= size && bytes::GetLE64(h + 20) <= size;
}

bool ValidDFFForWrite(Stream& s) {
  uint8_t h[12];
  ReadAt(s, 0, h, 12);
  const uint64_t form = bytes::GetBE64(h + 4);
  return std::memcmp(h, id3marker::kFRM8, 4) == 0 && form <= uint64_t(s.Size()) && form + 12 <= uint64_t(s.Size());
}

}  // namespace

bool TID3v2Tag::LocateContainerTag(vocamo::Stream& s, int64_t p0) {
  const Kind kind = Recognise(s, p0);
  switch (kind) {
    case Kind::None: return false;
    case Kind::WAVE: FSourceFileType = sftWAVE; break;
    case Kind::RF64: FSourceFileType = sftRF64; break;
    case Kind::AIFF: FSourceFileType = sftAIFF; break;
    case Kind::DSF: FSourceFileType = sftDSF; break;
    case Kind::DFF: FSourceFileType = sftDFF; break;
  }
  if (ParseAudioAttributes) {
    if (kind == Kind::WAVE || kind == Kind::RF64) ReadWAVInfo(s);
    if (kind == Kind::AIFF) ReadAIFFCommChunk(*this, s, AIFFInfo);
    if (kind == Kind::DSF) ReadDSFInfo(s);
    if (kind == Kind::DFF) DFFInfo.LoadFromStream(s);
  }
  int64_t at = -1;
  if (kind == Kind::DSF) {
    DSFPlace place = FindDSFTag(s, p0);
    if (place.size) at = p0 + int64_t(place.offset);
  } else if (kind == Kind::DFF) {
    DFFPlace place = FindDFFChunk(s, p0);
    if (place.found) at = place.data;
  } else {
    TagChunk found = FindTagChunk(s, p0, kind, true);
    if (found.found) at = found.chunk.data;
  }
  if (at < 0 || !StartsWithID3(s, at)) return false;
  s.Seek(at, SeekOrigin::Begin);
  return true;
}

namespace {

// What every container's save plan starts from: the file, its first 48 bytes, the size of the
// new tag without padding (n) and the padding to write.
struct ContainerFile {
  Stream& s;
  Kind kind;
  int64_t size;
  uint64_t n;
  uint64_t padding;
  uint8_t h[48];
};

// DSF: the tag sits at the metadata offset at the end; the header's total size and offset change.
int PlanDSF(const ContainerFile& f, Edit& e) {
  if (!ValidDSFForWrite(f.s)) return kStructure;
  e.padding = 0;
  DSFPlace place = FindDSFTag(f.s, 0);
  const uint64_t total = bytes::GetLE64(f.h + 12) - place.size + f.n;
  const uint64_t metadata = place.offset != 0 ? place.offset : total - f.n;
  if (metadata + place.size > uint64_t(f.size)) return kUnexpected;
  e.patches = {LE64At(12, total), LE64At(20, metadata)};
  e.keepUntil = int64_t(metadata);
  e.resumeAt = int64_t(metadata + place.size);
  return kOK;
}

// DSDIFF: the "ID3 " chunk replaced (or added at the end of the walk), the FRM8 size changed.
int PlanDFF(const ContainerFile& f, Edit& e) {
  if (!ValidDFFForWrite(f.s)) return kStructure;
  e.padding = 0;
  DFFPlace place = FindDFFChunk(f.s, 0);
  if (place.data + int64_t(place.size) > f.size) return kUnexpected;
  const uint64_t form = bytes::GetBE64(f.h + 4) - place.size + f.n + (place.found ? 0 : 12) + (f.n & 1);
  e.patches = {BE64At(4, form)};
  e.lead.resize(place.found ? 8 : 12);
  if (!place.found) std::memcpy(e.lead.data(), id3marker::kID3Chunk, 4);
  bytes::PutBE64(e.lead.data() + e.lead.size() - 8, f.n);
  e.keepUntil = place.found ? place.data - 8 : place.data;
  e.zeros = f.n & 1;
  e.resumeAt = place.data + int64_t(place.size);
  return kOK;
}

// WAVE, RF64 and AIFF with a tag chunk: the chunk resized around the new tag and its padding.
int PlanChunkResize(const ContainerFile& f, const Chunk& chunk, uint64_t old, Edit& e) {
  const bool bigEndian = f.kind == Kind::AIFF;
  const uint64_t c = chunk.size;
  const uint64_t newSize = EvenSize(c - old + f.n + f.padding);
  if (f.kind == Kind::RF64) {
    e.patches = {LE64At(20, bytes::GetLE64(f.h + 20) - c + newSize)};
  } else {
    const uint64_t form = uint64_t(bigEndian ? bytes::GetBE32(f.h + 4) : bytes::GetLE32(f.h + 4)) - c + newSize;
    if (form > 0xFFFFFFFF) return kSizeOverflow;
    e.patches = {bigEndian ? BE32At(4, uint32_t(form)) : LE32At(4, uint32_t(form))};
  }
  e.keepUntil = chunk.offset + 4;
  e.lead.resize(4);
  if (bigEndian) bytes::PutBE32(e.lead.data(), uint32_t(newSize));
  else bytes::PutLE32(e.lead.data(), uint32_t(newSize));
  e.padding = int(f.padding);
  e.zeros = size_t(newSize - f.n - f.padding);
  e.resumeAt = chunk.next;
  return kOK;
}

// WAVE, RF64 and AIFF without a tag chunk: a new one after the chunks the form declares.
int PlanChunkInsert(const ContainerFile& f, Edit& e) {
  const bool bigEndian = f.kind == Kind::AIFF;
  const uint64_t chunkSize = EvenSize(f.n + f.padding);
  int64_t insertAt = 12;
  if (f.kind == Kind::RF64) {
    const uint64_t riff = bytes::GetLE64(f.h + 20);
    const uint64_t ds64DataSize = bytes::GetLE64(f.h + 28);
    const int64_t end = int64_t(std::min<uint64_t>(riff + 8, uint64_t(f.size)));
    Chunk c;
    while (insertAt < end && NextChunk32LE(f.s, insertAt, f.size, c, &ds64DataSize)) insertAt = c.next;
    e.patches = {LE64At(20, EvenSize(riff + f.n + f.padding + 8))};
  } else {
    const uint64_t form = bigEndian ? bytes::GetBE32(f.h + 4) : bytes::GetLE32(f.h + 4);
    if (EvenSize(form + f.n + f.padding + 8) > 0xFFFFFFFF) return kSizeOverflow;
    // A last chunk of 8 bytes or less stays behind the new chunk.
    Chunk c;
    const int64_t limit = bigEndian ? int64_t(form) : int64_t(form) - 8;
    while ((bigEndian ? insertAt + 8 < limit : insertAt < limit) && insertAt + 8 <= f.size &&
           NextChunk(f.s, insertAt, f.size, bigEndian ? ChunkForm::AIFF : ChunkForm::RIFF, c))
      insertAt = c.next;
    const uint32_t newForm = uint32_t(EvenSize(form + f.n + f.padding + 8));
    e.patches = {bigEndian ? BE32At(4, newForm) : LE32At(4, newForm)};
  }
  if (insertAt > f.size) return kUnexpected;
  e.keepUntil = insertAt;
  e.lead.resize(8);
  std::memcpy(e.lead.data(), bigEndian ? id3marker::kID3Chunk : id3marker::kId3Chunk, 4);
  if (bigEndian) bytes::PutBE32(e.lead.data() + 4, uint32_t(chunkSize));
  else bytes::PutLE32(e.lead.data() + 4, uint32_t(chunkSize));
  e.padding = int(f.padding);
  e.zeros = size_t(chunkSize - f.n - f.padding);
  e.resumeAt = insertAt;
  return kOK;
}

}  // namespace

int TID3v2Tag::SaveToContainer(vocamo::Stream& s, bool buffered, const std::filesystem::path* fileName) {
  ContainerFile f{s, Recognise(s, 0), s.Size(), CalculateTagSize(0), PaddingToWrite, {}};
  if (f.kind == Kind::None) return -1;
  ReadAt(s, 0, f.h, 48);
  Edit e;
  int rc = kOK;
  if (f.kind == Kind::DSF) {
    rc = PlanDSF(f, e);
  } else if (f.kind == Kind::DFF) {
    rc = PlanDFF(f, e);
  } else {
    if (f.kind == Kind::WAVE && !ValidWAVForWrite(s)) return kStructure;
    if (f.kind == Kind::RF64 && !ValidRF64ForWrite(s)) return kStructure;
    if (f.kind == Kind::AIFF && std::memcmp(f.h + 8, id3marker::kAIFF, 4) != 0 &&
        std::memcmp(f.h + 8, id3marker::kAIFC, 4) != 0)
      return kUnexpected;
    TagChunk found = FindTagChunk(s, 0, f.kind, false);
    // The chunk is written into, so it must lie inside the file.
    if (found.found && found.chunk.next > f.size) return kUnexpected;
    if (!found.found) {
      rc = PlanChunkInsert(f, e);
    } else {
      const uint64_t oldTag = OldTagSizeAt(s, found.chunk.data);
      const uint64_t old = oldTag == 0 ? found.chunk.size : std::min<uint64_t>(oldTag, found.chunk.size);
      if (f.n <= old && old <= f.n + f.padding) {
        // One write of the tag's bytes: a failure leaves the old tag whole.
        MemoryStream bytes;
        rc = SaveTagToStream(bytes, int(old - f.n));
        if (rc != kOK) return rc;
        if (s.Seek(found.chunk.data, SeekOrigin::Begin) != found.chunk.data || !s.WriteBuffer(bytes.Bytes()))
          return kWriteFailed;
        return kOK;
      }
      rc = PlanChunkResize(f, found.chunk, old, e);
    }
  }
  if (rc != kOK) return rc;
  if (fileName) return ApplyToFile(*this, s, e, *fileName, buffered);
  return ApplyToStream(*this, s, e);
}

}  // namespace vocamo::id3
