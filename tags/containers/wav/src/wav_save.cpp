// The saves: new tag chunks in front of every other chunk of the form, old LIST-INFO, bext and
// cart chunks left out, the sizes computed from what is written, and the whole new file built
// beside the old one (or in memory for a stream) before it takes the old one's place.
#include <cerrno>
#include <cstring>

#include "riff_chunks.h"
#include "vocamo/rewrite.h"
#include "vocamo/tag_save.h"
#include "vocamo/wav_tag.h"

namespace vocamo::wav {

namespace {

constexpr uint8_t kEmptyForm[12] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
// Every failure of the new file or of the memory copy is a write failure; a target that cannot
// be opened, or is no regular file, is 11.
constexpr toolkit::SaveCodes kWAVSaveCodes{kWAVCannotOpenForWrite, kWAVCannotOpenForWrite, kWAVCannotWrite,
                                           kWAVCannotWrite, kWAVCannotWrite};

void AppendId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }
void AppendLE32(std::vector<uint8_t>& out, uint32_t v) { bytes::AppendLE32(out, v); }

// A record chunk: identifier, size, record, free text, its terminating zero, the pad.
void AppendRecordChunk(std::vector<uint8_t>& out, const char* id, uint32_t size, const uint8_t* record,
                       size_t recordSize, const std::vector<uint8_t>& tail) {
  AppendId(out, id);
  AppendLE32(out, size);
  out.insert(out.end(), record, record + recordSize);
  out.insert(out.end(), tail.begin(), tail.end());
  if (!tail.empty() && tail.back() != 0) out.push_back(0);
  if (out.size() & 1) out.push_back(0);
}

// The form of a stream: 0 not RIFF/RF64, 1 RIFF, 2 RF64.
int FormOf(Stream& s) {
  uint8_t id[4];
  if (!riff::ReadAt(s, 0, id, 4)) return 0;
  return riff::Is(id, "RIFF") ? 1 : riff::Is(id, "RF64") ? 2 : 0;
}

// Whether every chunk of the form lies inside the stream, so that the rebuild can copy it whole.
bool ValidForWriting(Stream& s, bool rf64) {
  const int64_t size = s.Size();
  uint8_t h[12];
  if (!riff::ReadAt(s, 0, h, 12) || !riff::Is(h + 8, "WAVE")) return false;
  const uint32_t formSize = bytes::GetLE32(h + 4);
  int64_t pos = 12;
  if (!rf64) {
    const int64_t end = int64_t(formSize) + 8;
    while (pos < size) {
      if (pos >= end) return true;
      uint8_t c[8];
      if (!riff::ReadAt(s, pos, c, 8)) return false;
      pos = riff::Advance(pos + 8, riff::Padded(bytes::GetLE32(c + 4)));
      if (pos > size) return false;
    }
    return true;
  }
  if (formSize != riff::kUnknownSize) return false;
  uint64_t dataSize = 0;
  while (pos < size) {
    uint8_t c[8];
    if (!riff::ReadAt(s, pos, c, 8)) return false;
    uint64_t length = bytes::GetLE32(c + 4);
    if (pos == 12 && riff::Is(c, "ds64")) dataSize = riff::ReadDS64(s, pos + 8, length).dataSize;
    // Audio of unknown size may lack its pad at the very end: its bound comes before the padding.
    if (riff::Is(c, "data") && length == riff::kUnknownSize) {
      length = dataSize;
      if (riff::Advance(pos + 8, length) > size) return false;
    }
    pos = riff::Advance(pos + 8, riff::Padded(length));
    if (pos > size && !(riff::Is(c, "data") && pos == size + 1)) return false;
  }
  return true;
}

// What the rebuild writes: the form header (RF64: and its "ds64" chunk) with the new sizes, the
// kept chunks by position, and the bytes behind the form.
struct RebuildPlan {
  std::vector<uint8_t> head;
  std::vector<std::pair<int64_t, int64_t>> kept;
  int64_t trailingFrom = 0, trailingTo = 0;
};

// Every check and size of the rebuild, before anything is written; 0 or the save's result.
int PlanRebuild(Stream& s, bool rf64, int64_t tagLength, int invalid, RebuildPlan& plan) {
  const int64_t size = s.Size();
  plan.head.resize(12);
  if (!riff::ReadAt(s, 0, plan.head.data(), 12)) return invalid;
  uint64_t declaredEnd = uint64_t(bytes::GetLE32(plan.head.data() + 4)) + 8;
  uint64_t dataSize = 0;
  int64_t pos = 12;
  if (rf64) {
    uint8_t c[8];
    // The sizes are written into the fields of "ds64": a shorter one cannot take them.
    if (!riff::ReadAt(s, 12, c, 8) || !riff::Is(c, "ds64") || bytes::GetLE32(c + 4) < riff::kDS64Fields) return invalid;
    const uint64_t length = 8 + riff::Padded(bytes::GetLE32(c + 4));
    if (riff::Advance(12, length) > size) return invalid;
    riff::DS64 d = riff::ReadDS64(s, 20, bytes::GetLE32(c + 4));
    dataSize = d.dataSize;
    declaredEnd = uint64_t(riff::Advance(8, d.riffSize));
    plan.head.resize(12 + size_t(length));
    if (!riff::ReadAt(s, 12, plan.head.data() + 12, size_t(length))) return invalid;
    pos = riff::Advance(12, length);
  }
  const int64_t formEnd = int64_t(std::min<uint64_t>(declaredEnd, uint64_t(size)));
  uint64_t keptLength = 0;
  while (pos + 8 <= formEnd) {
    uint8_t c[12];
    if (!riff::ReadAt(s, pos, c, 8)) return invalid;
    uint64_t length = bytes::GetLE32(c + 4);
    const bool data = riff::Is(c, "data");
    if (rf64 && data && length == riff::kUnknownSize) length = dataSize;
    int64_t end = riff::Advance(pos, 8 + riff::Padded(length));
    if (rf64 && data && end == size + 1) end = size;  // audio without its pad at the very end
    if (end > size) return invalid;
    bool drop = riff::Is(c, "bext") || riff::Is(c, "cart");
    if (riff::Is(c, "LIST") && length >= 4 && riff::ReadAt(s, pos + 8, c + 8, 4)) drop = riff::Is(c + 8, "INFO");
    if (!drop) {
      plan.kept.emplace_back(pos, end - pos);
      keptLength += uint64_t(end - pos);
    }
    pos = end;
  }
  plan.trailingFrom = pos;
  plan.trailingTo = size;
  if (rf64) {
    bytes::PutLE64(plan.head.data() + 20, 4 + uint64_t(plan.head.size() - 12) + uint64_t(tagLength) + keptLength);
  } else {
    const uint64_t formSize = 4 + uint64_t(tagLength) + keptLength;
    if (formSize > 0xFFFFFFFFu) return kWAVTooLarge;
    bytes::PutLE32(plan.head.data() + 4, uint32_t(formSize));
  }
  return kWAVOk;
}

bool WriteRebuild(Stream& source, const RebuildPlan& plan, const std::vector<uint8_t>& tags, Stream& out) {
  if (!out.WriteBuffer(plan.head) || !out.WriteBuffer(tags)) return false;
  for (const auto& [from, length] : plan.kept)
    if (!toolkit::CopyRange(source, from, length, out)) return false;
  return toolkit::CopyRange(source, plan.trailingFrom, plan.trailingTo - plan.trailingFrom, out);
}

}  // namespace

bool TWAVTag::BuildTagChunks(std::vector<uint8_t>& out) {
  TWAVTag& tag = *this;
  out.clear();
  if (tag.Count() > 0) {
    const int64_t listSize = tag.CalculateTotalFramesSize() + 4;
    if (listSize > 0xFFFFFFFFll) return false;
    AppendId(out, "LIST");
    AppendLE32(out, uint32_t(listSize));
    AppendId(out, "INFO");
    for (const auto& frame : tag.Frames) {
      for (size_t i = 0; i < 4; ++i) out.push_back(i < frame->Name.size() ? uint8_t(frame->Name[i]) : 0);
      const std::vector<uint8_t>& value = frame->Bytes();
      AppendLE32(out, uint32_t(value.size()));
      out.insert(out.end(), value.begin(), value.end());
      if (value.size() & 1) out.push_back(0);
    }
  }
  if (tag.HaveBEXT()) {
    if (tag.CalculateBEXTSize() > 0xFFFFFFFFll) return false;
    if (tag.BEXT.Version() == 0) tag.BEXT.SetVersion(1);
    AppendRecordChunk(out, "bext", uint32_t(tag.CalculateBEXTSize()), tag.BEXT.BEXTChunk.data(), kBEXTRecordSize,
                      tag.BEXT.CodingHistoryBytes);
  }
  if (tag.HaveCART()) {
    if (tag.CalculateCARTSize() > 0xFFFFFFFFll) return false;
    if (tag.CART.Version().empty()) tag.CART.SetVersion(u"0101");
    AppendRecordChunk(out, "cart", uint32_t(tag.CalculateCARTSize()), tag.CART.CARTChunk.data(), kCARTRecordSize,
                      tag.CART.TagTextBytes);
  }
  return true;
}

void TWAVTag::CreateTagChunks(vocamo::Stream& stream) {
  std::vector<uint8_t> chunks;
  BuildTagChunks(chunks);
  stream.WriteBuffer(chunks);
}

int TWAVTag::SaveToFile(const std::filesystem::path& fileName) {
  try {
    RemoveEmptyFrames();
    std::unique_ptr<Stream> source = FileStream::Open(fileName, FileStream::Mode::ReadWrite);
    if (!source) {
      if (errno != ENOENT) return kWAVCannotOpenForWrite;
      // A missing file is rebuilt from an empty form; the new file appears under its name.
      source = std::make_unique<MemoryStream>(std::vector<uint8_t>(kEmptyForm, kEmptyForm + 12));
    }
    return Save(*source, &fileName);
  } catch (const std::exception&) {
    return kWAVUnexpected;
  }
}

int TWAVTag::SaveToStream(vocamo::Stream& stream) {
  int result = kWAVUnexpected;
  try {
    stream.SetPosition(0);
    RemoveEmptyFrames();
    result = kWAVOk;
    if (stream.Size() == 0) {
      if (!stream.WriteBuffer(kEmptyForm, sizeof kEmptyForm)) result = kWAVCannotWrite;
    } else if (AutomaticallyFix) {
      bool writeFailed = false;
      FixedOnSave = CheckAndFix(stream, writeFailed);
      if (writeFailed) result = kWAVCannotWrite;
    }
    if (result == kWAVOk) result = Save(stream, nullptr);
  } catch (const std::exception&) {
    result = kWAVUnexpected;
  }
  stream.SetPosition(0);
  return result;
}

int TWAVTag::Save(vocamo::Stream& source, const std::filesystem::path* fileName) {
  const int invalid = fileName ? kWAVNotValidForWrite : kWAVNotRIFF;
  const int form = FormOf(source);
  if (form == 0) return kWAVNotRIFF;
  const bool rf64 = form == 2;
  if (!ValidForWriting(source, rf64)) return invalid;
  std::vector<uint8_t> tags;
  if (!BuildTagChunks(tags)) return kWAVTooLarge;
  RebuildPlan plan;
  if (int planned = PlanRebuild(source, rf64, int64_t(tags.size()), invalid, plan); planned != kWAVOk) return planned;
  toolkit::RewriteStyle style{FileRewrite::RandomSuffixPattern(".tmp"), true};
  return toolkit::ReplaceContent(
      source, fileName, PreserveFileDateTime,
      [&](Stream& out) { return WriteRebuild(source, plan, tags, out); }, kWAVSaveCodes, style);
}

TFixWAVEResult TWAVTag::CheckAndFix(vocamo::Stream& s, bool& writeFailed) {
  writeFailed = false;
  const int64_t position = s.Position();
  struct Restore {
    vocamo::Stream& s;
    int64_t at;
    ~Restore() { s.SetPosition(at); }
  } restore{s, position};
  const int64_t size = s.Size();
  uint8_t h[12];
  if (!riff::ReadAt(s, 0, h, 12) || !riff::Is(h + 8, "WAVE")) return fwrUnsupported;
  const bool rf64 = riff::Is(h, "RF64");
  // Only a RIFF or RF64 form is repaired: the sizes of anything else are not ours to write.
  if (!rf64 && !riff::Is(h, "RIFF")) return fwrUnsupported;
  uint64_t declared = bytes::GetLE32(h + 4);
  riff::DS64 d;
  if (rf64) {
    uint8_t c[8];
    if (!riff::ReadAt(s, 12, c, 8) || !riff::Is(c, "ds64") || bytes::GetLE32(c + 4) < riff::kDS64Fields)
      return fwrUnsupported;
    d = riff::ReadDS64(s, 20, bytes::GetLE32(c + 4));
    declared = d.riffSize;
  }
  const int64_t declaredEnd = riff::Advance(8, declared);
  uint64_t computed = 4, dataBytes = 0;
  int64_t dataAt = -1;
  bool truncated = false;
  uint16_t blockAlign = 0;
  int64_t pos = 12;
  while (pos + 8 <= size && pos < declaredEnd) {
    uint8_t c[8];
    if (!riff::ReadAt(s, pos, c, 8)) return fwrUnsupported;
    uint64_t length = bytes::GetLE32(c + 4);
    if (riff::Is(c, "data")) {
      dataAt = pos + 8;
      if (rf64) length = d.dataSize;
      dataBytes = length;
      if (uint64_t(size - dataAt) < dataBytes) {
        dataBytes = length = uint64_t(size - dataAt);
        truncated = true;
      }
    } else if (riff::Is(c, "fmt ")) {
      uint8_t image[44] = {};
      const size_t got = s.SetPosition(pos + 4) ? s.ReadZeroed(image, sizeof image) : 0;
      blockAlign = id3::DecodeWaveFmt(image, got).BlockAlign;
    }
    if (length & 1) {
      uint8_t pad = 0;
      // A pad byte that is not zero, or missing, is outside what this repair handles.
      if (!riff::ReadAt(s, riff::Advance(pos + 8, length), &pad, 1) || pad != 0) return fwrUnsupported;
      ++length;
    }
    computed += length + 8;
    pos = riff::Advance(pos + 8, length);
  }
  if (!truncated && computed == declared) return fwrFalse;
  auto put = [&](int64_t at, const uint8_t* b, size_t n) {
    if (!writeFailed && !(s.SetPosition(at) && s.WriteBuffer(b, n))) writeFailed = true;
  };
  uint8_t b[8];
  if (rf64) {
    bytes::PutLE64(b, computed);
    put(20, b, 8);
    if (truncated) {
      uint64_t samples = 0;
      if (blockAlign != 0)
        samples = dataBytes / blockAlign;
      else if (d.dataSize != 0)  // the old proportion; no old size means no samples
        samples = uint64_t(double(dataBytes) / double(d.dataSize) * double(d.sampleCount));
      bytes::PutLE64(b, dataBytes);
      put(28, b, 8);
      bytes::PutLE64(b, samples);
      put(36, b, 8);
    }
  } else {
    if (computed > 0xFFFFFFFFu) return fwrUnsupported;
    bytes::PutLE32(b, uint32_t(computed));
    put(4, b, 4);
    if (truncated) {
      bytes::PutLE32(b, uint32_t(dataBytes));
      put(dataAt - 4, b, 4);
    }
  }
  return fwrTrue;
}

}  // namespace vocamo::wav
