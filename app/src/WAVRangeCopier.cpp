#include "WAVRangeCopier.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "vocamo/bytes.h"
#include "vocamo/faults.h"
#include "vocamo/rewrite.h"
#include "vocamo/stream.h"

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kDefaultRF64Threshold = 0xFFFFFFFF;
int64_t rf64Threshold = kDefaultRF64Threshold;

// Audio moves through memory in blocks of this size, so memory use does not grow with the file,
// or between the files inside the kernel in blocks of the larger size.
constexpr size_t kBlockSize = 102400;
constexpr int64_t kKernelBlockSize = 8 << 20;

bool IsId(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// A run of bytes of one of the open input files.
struct Piece {
  FileStream* file = nullptr;
  int64_t offset = 0;
  int64_t length = 0;
};

// What the copier needs of one WAV or RF64 file.
struct WavLayout {
  FileStream* file = nullptr;
  bool rf64 = false;
  int64_t fileSize = 0;
  int64_t dataOffset = 0;      // the first audio byte
  int64_t dataSize = 0;        // as declared, clamped to the end of the file
  Piece fmtChunk;              // the whole "fmt " chunk: header, body and pad byte
  std::vector<Piece> preData;  // the other chunks before "data" (ds64 excluded), pad bytes included
  Piece trailing;              // everything after the data and its pad byte
  uint16_t channels = 0, blockAlign = 0, bitsPerSample = 0;
  uint32_t sampleRate = 0, bytesPerSecond = 0;
  uint16_t sampleType = 0;     // the format tag, or for 0xFFFE the sub-format's

  // The end of the last whole sample frame inside the data chunk and the file.
  int64_t AudioLimit() const { return dataOffset + dataSize / blockAlign * blockAlign; }
  bool SameFormat(const WavLayout& o) const {
    return channels == o.channels && sampleRate == o.sampleRate && bytesPerSecond == o.bytesPerSecond &&
           blockAlign == o.blockAlign && bitsPerSample == o.bitsPerSample && sampleType == o.sampleType;
  }
};

// Walks the chunks of a RIFF or RF64 "WAVE" file up to its data chunk; false for anything the
// copier cannot take safely (the caller reports it as a bad source or destination).
bool ReadLayout(FileStream& file, WavLayout& out) {
  out = WavLayout{};
  out.file = &file;
  const int64_t size = file.Size();
  out.fileSize = size;
  uint8_t head[12];
  if (size < 12 || !file.SetPosition(0) || !file.ReadBuffer(head, 12)) return false;
  if (IsId(head, "RF64")) out.rf64 = true;
  else if (!IsId(head, "RIFF")) return false;
  if (!IsId(head + 8, "WAVE")) return false;

  int64_t pos = 12;
  uint64_t ds64DataSize = 0;
  if (out.rf64) {
    // The size fix writes the ds64 values at bytes 20 to 43, so ds64 must come first.
    uint8_t ds64[8 + 28];
    if (size < pos + 8 + 28 || !file.ReadBuffer(ds64, sizeof ds64) || !IsId(ds64, "ds64")) return false;
    uint32_t chunkSize = bytes::GetLE32(ds64 + 4);
    if (chunkSize < 28 || pos + 8 + int64_t(chunkSize) > size) return false;
    ds64DataSize = bytes::GetLE64(ds64 + 8 + 8);
    pos += 8 + int64_t(chunkSize) + (chunkSize & 1);
  }

  bool haveFmt = false;
  for (;;) {
    uint8_t chunk[8];
    if (pos + 8 > size || !file.SetPosition(pos) || !file.ReadBuffer(chunk, 8)) return false;  // no data chunk
    const uint32_t chunkSize = bytes::GetLE32(chunk + 4);
    if (IsId(chunk, "data")) {
      if (!haveFmt) return false;
      out.dataOffset = pos + 8;
      uint64_t dataSize = out.rf64 && chunkSize == 0xFFFFFFFF ? ds64DataSize : chunkSize;
      // A recorder that crashed leaves a data size past the end of the file.
      out.dataSize = int64_t(std::min<uint64_t>(dataSize, uint64_t(size - out.dataOffset)));
      int64_t trailingStart = std::min(size, out.dataOffset + out.dataSize + (out.dataSize & 1));
      out.trailing = {&file, trailingStart, size - trailingStart};
      return true;
    }
    const int64_t end = pos + 8 + int64_t(chunkSize);
    if (end > size) return false;
    const int64_t padded = std::min(size, end + (chunkSize & 1));
    if (IsId(chunk, "fmt ") && !haveFmt) {
      if (chunkSize < 16) return false;
      uint8_t fmt[40] = {};
      if (!file.ReadBuffer(fmt, std::min<uint32_t>(chunkSize, sizeof fmt))) return false;
      uint16_t tag = bytes::GetLE16(fmt);
      out.channels = bytes::GetLE16(fmt + 2);
      out.sampleRate = bytes::GetLE32(fmt + 4);
      out.bytesPerSecond = bytes::GetLE32(fmt + 8);
      out.blockAlign = bytes::GetLE16(fmt + 12);
      out.bitsPerSample = bytes::GetLE16(fmt + 14);
      // Extensible formats name the sample type in the first two bytes of the sub-format.
      if (tag == 0xFFFE && chunkSize >= 40 && bytes::GetLE16(fmt + 16) >= 22) tag = bytes::GetLE16(fmt + 24);
      out.sampleType = tag;
      if (out.blockAlign == 0) return false;
      out.fmtChunk = {&file, pos, padded - pos};
      haveFmt = true;
    } else {
      out.preData.push_back({&file, pos, padded - pos});
    }
    pos = padded;
  }
}

// Part RangeStart/Total to RangeEnd/Total of a file's audio, both ends moved up to whole frames
// and kept inside the audio. False for a range that is negative, reversed or ends past Total.
bool ByteRange(const WavLayout& layout, int64_t rangeStart, int64_t rangeEnd, int64_t total, int64_t& start,
               int64_t& count) {
  if (total < 0 || rangeStart < 0 || rangeEnd < rangeStart || (total > 0 && rangeEnd > total)) return false;
  int64_t from = 0, to = layout.dataSize;
  if (total != 0) {
    from = int64_t(std::trunc(double(rangeStart) / double(total) * double(layout.dataSize)));
    to = int64_t(std::trunc(double(rangeEnd) / double(total) * double(layout.dataSize)));
  }
  const int64_t align = layout.blockAlign;
  from = (from + align - 1) / align * align;
  to = (to + align - 1) / align * align;
  const int64_t limit = layout.AudioLimit();
  start = std::min(layout.dataOffset + from, limit);
  count = std::max<int64_t>(0, std::min(layout.dataOffset + to, limit) - start);
  return true;
}

void PutId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// A WAV file being put together: its header, the runs of audio from the inputs and the bytes
// kept after the audio, decided before anything is written.
class WavBuilder {
 public:
  // A new output from a range of `source`: its header bytes as they are when it is RIFF, only
  // "fmt " and "data" when it is RF64, RF64 when the output reaches the threshold.
  void NewFrom(const WavLayout& source, int64_t start, int64_t count) {
    format_ = source;
    trailing_ = source.trailing;
    header_.clear();
    literal_.clear();
    if (source.dataOffset + count + (count & 1) + source.trailing.length >= rf64Threshold) {
      BuildRF64Header(source.fmtChunk, source.preData);
    } else if (source.rf64) {
      rf64_ = false;
      preData_.clear();
      std::vector<uint8_t> riff;
      PutId(riff, "RIFF");
      bytes::AppendLE32(riff, 0);
      PutId(riff, "WAVE");
      AddLiteral(std::move(riff));
      header_.push_back(source.fmtChunk);
      std::vector<uint8_t> data;
      PutId(data, "data");
      bytes::AppendLE32(data, 0);
      AddLiteral(std::move(data));
    } else {
      rf64_ = false;
      preData_ = source.preData;
      header_.push_back({source.file, 0, source.dataOffset});
    }
    AddAudio(source.file, start, count);
  }

  // The destination as it stands, to be appended to.
  void FromExisting(const WavLayout& dest) {
    format_ = dest;
    trailing_ = dest.trailing;
    rf64_ = dest.rf64;
    preData_ = dest.preData;
    header_ = {{dest.file, 0, dest.dataOffset}};
    AddAudio(dest.file, dest.dataOffset, dest.AudioLimit() - dest.dataOffset);
  }

  // Appends a range of `source`; false when its format differs from the output's. An output
  // that reaches the threshold is turned into RF64 with the source's fmt chunk.
  bool Append(const WavLayout& source, int64_t start, int64_t count) {
    if (!format_.SameFormat(source)) return false;
    const int64_t audio = audioSize_ + count;
    if (!rf64_ && HeaderSize() + audio + (audio & 1) + trailing_.length >= rf64Threshold) {
      std::vector<Piece> preData = preData_.empty() ? source.preData : preData_;
      header_.clear();
      literal_.clear();
      BuildRF64Header(source.fmtChunk, preData);
    }
    AddAudio(source.file, start, count);
    return true;
  }

  // Writes the output into `out` (an empty file) and fixes its size fields; false when a read
  // or a write failed.
  bool Write(FileStream& out, const SaveProgress& progress) {
    std::vector<uint8_t> block(kBlockSize);
    for (const Piece& p : header_)
      if (!CopyPiece(p, out, block, nullptr)) return false;
    const int64_t dataOffset = out.Position();
    int64_t done = 0;
    for (const Piece& p : audio_) {
      auto report = [&](int64_t n) {
        done += n;
        if (progress.bar && audioSize_ > 0) progress.bar(int(std::lround(double(done) / double(audioSize_) * 100.0)));
      };
      if (!CopyPiece(p, out, block, report)) return false;
    }
    if (audioSize_ & 1) {
      const uint8_t pad = 0;
      if (!out.WriteBuffer(&pad, 1)) return false;
    }
    if (!CopyPiece(trailing_, out, block, nullptr)) return false;

    const int64_t fileSize = out.Position();
    uint8_t field[24];
    if (rf64_) {
      bytes::PutLE32(field, 0xFFFFFFFF);
      if (!out.SetPosition(4) || !out.WriteBuffer(field, 4)) return false;
      bytes::PutLE64(field, uint64_t(fileSize - 8));
      bytes::PutLE64(field + 8, uint64_t(audioSize_));
      bytes::PutLE64(field + 16, uint64_t(audioSize_ / format_.blockAlign));
      if (!out.SetPosition(20) || !out.WriteBuffer(field, 24)) return false;
      bytes::PutLE32(field, 0xFFFFFFFF);
    } else {
      bytes::PutLE32(field, uint32_t(fileSize - 8));
      if (!out.SetPosition(4) || !out.WriteBuffer(field, 4)) return false;
      bytes::PutLE32(field, uint32_t(audioSize_));
    }
    return out.SetPosition(dataOffset - 4) && out.WriteBuffer(field, 4);
  }

  bool IsRF64() const { return rf64_; }

 private:
  int64_t HeaderSize() const {
    int64_t n = 0;
    for (const Piece& p : header_) n += p.length;
    return n;
  }

  void AddLiteral(std::vector<uint8_t> bytes) {
    header_.push_back({nullptr, int64_t(literal_.size()), int64_t(bytes.size())});
    literal_.push_back(std::move(bytes));
  }

  // "RF64", ds64 with its values to be filled in, the fmt chunk, the other chunks, "data".
  void BuildRF64Header(const Piece& fmtChunk, const std::vector<Piece>& preData) {
    rf64_ = true;
    preData_ = preData;
    std::vector<uint8_t> head;
    PutId(head, "RF64");
    bytes::AppendLE32(head, 0xFFFFFFFF);
    PutId(head, "WAVE");
    PutId(head, "ds64");
    bytes::AppendLE32(head, 32);
    head.resize(head.size() + 32, 0);
    AddLiteral(std::move(head));
    header_.push_back(fmtChunk);
    for (const Piece& p : preData) header_.push_back(p);
    std::vector<uint8_t> data;
    PutId(data, "data");
    bytes::AppendLE32(data, 0xFFFFFFFF);
    AddLiteral(std::move(data));
  }

  void AddAudio(FileStream* file, int64_t start, int64_t count) {
    if (count > 0) audio_.push_back({file, start, count});
    audioSize_ += count;
  }

  template <class Report>
  bool CopyPiece(const Piece& p, FileStream& out, std::vector<uint8_t>& block, const Report& report) {
    if (p.length == 0) return true;
    if (!p.file) return out.WriteBuffer(literal_[size_t(p.offset)].data(), size_t(p.length));
    int64_t offset = p.offset, left = p.length;
    // The kernel copies between the files without passing the bytes through our memory; file
    // systems that cannot do that get the read and write loop below.
    bool kernelCopy = true;
    while (left > 0 && kernelCopy) {
      const size_t n = size_t(std::min<int64_t>(left, kKernelBlockSize));
      if (faults::ShouldFailFileWrite()) return false;
      off_t from = off_t(offset);
      ssize_t got = ::copy_file_range(p.file->Descriptor(), &from, out.Descriptor(), nullptr, n, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && offset == p.offset && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        kernelCopy = false;
        break;
      }
      if (got <= 0) return false;  // a write error, or the source ended early
      offset += got;
      left -= got;
      if constexpr (!std::is_same_v<Report, std::nullptr_t>) report(int64_t(got));
    }
    if (left > 0 && !p.file->SetPosition(offset)) return false;
    while (left > 0) {
      size_t n = size_t(std::min<int64_t>(left, int64_t(block.size())));
      if (!p.file->ReadBuffer(block.data(), n) || !out.WriteBuffer(block.data(), n)) return false;
      left -= int64_t(n);
      if constexpr (!std::is_same_v<Report, std::nullptr_t>) report(int64_t(n));
    }
    return true;
  }

  WavLayout format_;
  bool rf64_ = false;
  std::vector<Piece> preData_;
  std::vector<Piece> header_;  // a piece without a file is literal_[offset]
  std::vector<std::vector<uint8_t>> literal_;
  std::vector<Piece> audio_;
  int64_t audioSize_ = 0;
  Piece trailing_;
};

// "<name>.tmpwav" beside the target, then "<name>.tmpwav<random>" when that is taken.
FileRewrite::NamePattern TmpWavPattern() {
  return [random = FileRewrite::RandomSuffixPattern(".tmpwav")](const fs::path& target, int attempt) {
    if (attempt == 0) {
      fs::path name = target;
      return name.replace_extension(".tmpwav");
    }
    return random(target, attempt - 1);
  };
}

// Writes the built output to a new file and renames it over `dest`.
bool Commit(WavBuilder& builder, const fs::path& dest, const SaveProgress& progress) {
  FileRewrite::Error error;
  auto rewrite = FileRewrite::Begin(dest, TmpWavPattern(), {.targetMayBeMissing = true}, error);
  if (!rewrite) return false;
  if (!builder.Write(rewrite->Output(), progress)) return false;
  return rewrite->Commit() == FileRewrite::Error::None;
}

// An input file opened and walked; the status for a failure.
struct Input {
  std::unique_ptr<FileStream> file;
  WavLayout layout;
};

int32_t OpenInput(const fs::path& path, Input& in, int32_t badStatus) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return wcsSourceMissing;
  in.file = FileStream::Open(path, FileStream::Mode::Read);
  if (!in.file) return wcsWriteFailed;
  if (!ReadLayout(*in.file, in.layout)) return badStatus;
  return wcsDone;
}

void Remove(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Shows the progress window for the life of a range routine.
class ProgressScope {
 public:
  explicit ProgressScope(const SaveProgress& progress) : progress_(progress) {
    if (progress_.show) progress_.show("Copying...");
  }
  ~ProgressScope() {
    if (progress_.hide) progress_.hide();
  }

 private:
  const SaveProgress& progress_;
};

}  // namespace

int64_t RF64Threshold() { return rf64Threshold; }
void SetRF64Threshold(int64_t bytes) { rf64Threshold = bytes > 0 ? bytes : kDefaultRF64Threshold; }

TWAVCopyResult CopyWAVRegion(const fs::path& SourceFileName, const fs::path& DestFileName, bool Append,
                             int64_t RangeStart, int64_t RangeEnd, int64_t Total, const SaveProgress& progress) {
  TWAVCopyResult result;
  Input source;
  if ((result.Status = OpenInput(SourceFileName, source, wcsBadSource)) != wcsDone) return result;
  int64_t start = 0, count = 0;
  if (!ByteRange(source.layout, RangeStart, RangeEnd, Total, start, count)) {
    result.Status = wcsBadRange;
    return result;
  }

  WavBuilder builder;
  Input dest;
  std::error_code ec;
  if (Append && fs::exists(DestFileName, ec)) {
    int32_t status = OpenInput(DestFileName, dest, wcsBadDestination);
    if (status != wcsDone) {
      result.Status = status == wcsSourceMissing ? wcsWriteFailed : status;
      return result;
    }
    builder.FromExisting(dest.layout);
    if (!builder.Append(source.layout, start, count)) {
      result.Status = wcsFormatDiffers;
      return result;
    }
  } else {
    builder.NewFrom(source.layout, start, count);
  }
  if (!Commit(builder, DestFileName, progress)) {
    result.Status = wcsWriteFailed;
    return result;
  }
  result.Status = wcsDone;
  result.Copied = count == 0 ? 0 : RangeEnd - RangeStart;
  return result;
}

bool CopyWAVRange(const fs::path& SourceFileName, const fs::path& ClipboardFileName, int64_t Total,
                  int64_t SelectionLength, int64_t SelectionStart, const SaveProgress& progress) {
  ProgressScope scope(progress);
  if (CopyWAVRegion(SourceFileName, ClipboardFileName, false, SelectionStart, SelectionStart + SelectionLength,
                    Total, progress)
          .Status == wcsDone)
    return true;
  Remove(ClipboardFileName);
  return false;
}

namespace {

// The output of a cut or a paste: the source up to the selection, `middle` (nothing, or the
// whole clipboard), the source after the selection; all in one new file.
bool Splice(const fs::path& sourceName, const fs::path& destName, const Input* middle, int64_t total,
            int64_t selectionLength, int64_t selectionStart, const SaveProgress& progress) {
  Input source;
  if (OpenInput(sourceName, source, wcsBadSource) != wcsDone) return false;
  const int64_t s = selectionStart, e = selectionStart + selectionLength;
  int64_t headStart, headCount, tailStart, tailCount;
  if (!ByteRange(source.layout, 0, s, total, headStart, headCount) ||
      !ByteRange(source.layout, e, total, total, tailStart, tailCount))
    return false;
  WavBuilder builder;
  builder.NewFrom(source.layout, headStart, headCount);
  if (middle && !builder.Append(middle->layout, middle->layout.dataOffset,
                                          middle->layout.AudioLimit() - middle->layout.dataOffset)) return false;
  if (!builder.Append(source.layout, tailStart, tailCount)) return false;
  return Commit(builder, destName, progress);
}

}  // namespace

bool CutWAVRange(const fs::path& SourceFileName, const fs::path& DestFileName, const fs::path& ClipboardFileName,
                 int64_t Total, int64_t SelectionLength, int64_t SelectionStart, const SaveProgress& progress) {
  ProgressScope scope(progress);
  if (CopyWAVRegion(SourceFileName, ClipboardFileName, false, SelectionStart, SelectionStart + SelectionLength,
                    Total, progress)
          .Status == wcsDone &&
      Splice(SourceFileName, DestFileName, nullptr, Total, SelectionLength, SelectionStart, progress))
    return true;
  Remove(DestFileName);
  Remove(ClipboardFileName);
  return false;
}

bool PasteWAVRange(const fs::path& SourceFileName, const fs::path& DestFileName, const fs::path& ClipboardFileName,
                   int64_t Total, int64_t SelectionLength, int64_t SelectionStart, const SaveProgress& progress) {
  ProgressScope scope(progress);
  Input clipboard;
  if (OpenInput(ClipboardFileName, clipboard, wcsBadSource) == wcsDone &&
      Splice(SourceFileName, DestFileName, &clipboard, Total, SelectionLength, SelectionStart, progress))
    return true;
  Remove(DestFileName);
  return false;
}

}  // namespace vocamo::app
