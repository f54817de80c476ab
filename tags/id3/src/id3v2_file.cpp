// Finding an ID3v2 tag in a file or stream and writing it back: in place when the new tag fits
// the old space within the padding allowance, otherwise by rebuilding the file beside itself.
#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "container_walk.h"
#include "vocamo/bufferedstream.h"
#include "vocamo/bytes.h"
#include "vocamo/id3v2.h"
#include "vocamo/rewrite.h"

namespace vocamo::id3 {

namespace {

using namespace id3v2result;
using namespace containerwalk;

bool SearchID3v2Header(Stream& s, uint32_t count) {
  int64_t start = s.Position();
  int64_t left = std::max<int64_t>(0, s.Size() - start);
  std::vector<uint8_t> window(size_t(std::min<int64_t>(count, left)));
  window.resize(s.ReadZeroed(window.data(), window.size()));
  for (size_t i = 0; i + 3 <= window.size(); ++i) {
    if (std::memcmp(window.data() + i, "ID3", 3) == 0) {
      s.Seek(start + int64_t(i), SeekOrigin::Begin);
      return true;
    }
  }
  s.Seek(start, SeekOrigin::Begin);
  return false;
}

// Ogg and MP4 readers refuse a file that starts with an ID3v2 tag, so no tag goes in front.
bool IsOggOrMP4(Stream& s, int64_t at) {
  uint8_t b[8];
  if (!BytesAt(s, at, b, 8)) return false;
  return std::memcmp(b, "OggS", 4) == 0 || std::memcmp(b + 4, "ftyp", 4) == 0;
}


}  // namespace

int TID3v2Tag::LoadFromStream(vocamo::Stream& stream, bool buffered) {
  return LoadFromStreamAt(stream, buffered, -1, -1);
}

int TID3v2Tag::LoadFromStreamAt(vocamo::Stream& stream, bool buffered, int64_t position, int64_t size) {
  if (position < 0 || size < 0) {
    position = stream.Position();
    size = stream.Size();
  }
  std::optional<TBufferedStream> wrapper;
  if (buffered) wrapper.emplace(stream, position, size);
  vocamo::Stream& s = buffered ? static_cast<vocamo::Stream&>(*wrapper) : stream;
  Loaded = false;
  Clear();
  FFileSize = buffered ? s.Size() : size;
  const int64_t p0 = buffered ? s.Position() : position;
  int result = kNoTag;
  uint8_t marker[3];
  bool found = BytesAt(s, p0, marker, 3) && std::memcmp(marker, "ID3", 3) == 0;
  s.Seek(p0, SeekOrigin::Begin);
  if (!found) found = LocateContainerTag(s, p0);
  if (!found && FSourceFileType == sftUnknown && BeginningSearchLength > 0) {
    s.Seek(p0, SeekOrigin::Begin);
    found = SearchID3v2Header(s, BeginningSearchLength);
  }
  if (found) result = LoadTagFromStream(s);
  FWasUnsynchronised = Unsynchronised;
  if (AutoRemoveUnsynchronisation) {
    RemoveUnsynchronisationOnAllFrames();
    Unsynchronised = false;
  }
  // MPEG audio behind the tag, or from the start when no tag was read.
  if (FSourceFileType == sftUnknown) {
    s.Seek(result == kOK ? FPosition + Size : p0, SeekOrigin::Begin);
    if (IsMPEGAudio(*this, s)) {
      FSourceFileType = sftMPEG;
      if (ParseAudioAttributes) ReadMPEGProperties(*this, s);
    }
  }
  return result;
}

int TID3v2Tag::LoadFromFile(const std::filesystem::path& fileName, bool buffered) {
  Clear();
  std::unique_ptr<FileStream> file = FileStream::Open(fileName, FileStream::Mode::Read);
  if (!file) return kCannotOpen;
  // A file just opened stands at 0.
  int result = LoadFromStreamAt(*file, buffered, 0, file->OpenedSize());
  if (result < kCannotOpen) SourceFileName = fileName;
  return result;
}

int TID3v2Tag::LoadFromMemory(const void* memoryAddress, size_t blockSize) {
  Clear();
  if (blockSize < 10) return kNoTag;
  uint32_t size = GetID3v2SizeFromMemory(memoryAddress);
  if (size == 0) return kNoTag;
  // The size in the header is the file's word; the block is what there is.
  std::unique_ptr<MemoryStream> view = MemoryStream::View(memoryAddress, std::min<size_t>(size, blockSize));
  return LoadFromStream(*view, false);
}

// The checks every save makes before anything is opened.
static int CheckBeforeSave(TID3v2Tag& tag) {
  if (tag.FrameCount() == 0) return kNoFrames;
  if (tag.MajorVersion == 2) tag.MajorVersion = 3;
  if (tag.MajorVersion != 3 && tag.MajorVersion != 4) return kVersion;
  if (tag.CalculateTotalFramesSize() == 0) return kNoContent;
  if (uint64_t(tag.CalculateTagSize(tag.PaddingToWrite)) - 10 > bytes::kMaxSyncSafe32) return kSizeOverflow;
  if (tag.MajorVersion == 4)
    for (int64_t i = 0; i < tag.FrameCount(); ++i)
      if (tag.FullFrameSize(uint32_t(i)) > bytes::kMaxSyncSafe32) return kSizeOverflow;
  return kOK;
}

int TID3v2Tag::SaveToStream(vocamo::Stream& stream, bool buffered) {
  int check = CheckBeforeSave(*this);
  if (check != kOK) return check;
  return SaveToStreamImpl(stream, buffered, nullptr);
}

// Writes into `stream` (a whole file from offset 0). For a file save, `fileName` names it so
// that a rebuild goes through a new file beside it; a stream is rebuilt in memory.
int TID3v2Tag::SaveToStreamImpl(vocamo::Stream& stream, bool buffered, const std::filesystem::path* fileName) {
  std::optional<TBufferedStream> wrapper;
  if (buffered) wrapper.emplace(stream);
  vocamo::Stream& s = buffered ? static_cast<vocamo::Stream&>(*wrapper) : stream;
  s.Seek(0, SeekOrigin::Begin);

  uint32_t oldSize = OldTagSizeAt(s, 0);
  if (IsOggOrMP4(s, 0) || (oldSize > 0 && IsOggOrMP4(s, oldSize))) return kStructure;
  int container = SaveToContainer(s, buffered, fileName);
  if (container >= 0) {
    if (container == kOK && wrapper && !wrapper->Flush()) container = kWriteFailed;
    s.Seek(0, SeekOrigin::Begin);
    return container;
  }

  const uint32_t n = CalculateTagSize(0);
  const int64_t streamSize = s.Size();
  // The old space, as far as the stream really holds it.
  const int64_t e = std::min<int64_t>(oldSize, streamSize);
  if (oldSize > 0 && n <= e && e - n <= PaddingToWrite) {
    // The whole old space (header, frames, padding) goes out in one write: a failure or a kill
    // between two writes would leave new frames in front of the old tag's remaining bytes.
    MemoryStream region;
    int rc = SaveTagToStream(region, int(e - n));
    if (rc != kOK) return rc;
    if (s.Seek(0, SeekOrigin::Begin) != 0 || !s.WriteBuffer(region.Bytes())) rc = kWriteFailed;
    if (rc == kOK && wrapper && !wrapper->Flush()) rc = kWriteFailed;
    s.Seek(0, SeekOrigin::Begin);
    return rc;
  }

  if (fileName) {
    if (!ExclusiveAccessProbe(*fileName)) return kNotExclusive;
    FileRewrite::Error error = FileRewrite::Error::None;
    std::unique_ptr<FileRewrite> rewrite =
        FileRewrite::Begin(*fileName, FileRewrite::DotTmpPattern(), {PreserveFileDateTime, false}, error);
    if (!rewrite) return kWriteFailed;
    int rc = kOK;
    {
      std::optional<TBufferedStream> outWrapper;
      if (buffered) outWrapper.emplace(rewrite->Output());
      vocamo::Stream& out = buffered ? static_cast<vocamo::Stream&>(*outWrapper) : rewrite->Output();
      rc = SaveTagToStream(out, int(PaddingToWrite));
      if (rc == kOK && (s.Seek(e, SeekOrigin::Begin) != e || !CopyBytes(out, s, streamSize - e))) rc = kWriteFailed;
      if (rc == kOK && outWrapper && !outWrapper->Flush()) rc = kWriteFailed;
    }
    if (rc != kOK) return rc;
    return rewrite->Commit() == FileRewrite::Error::None ? kOK : kWriteFailed;
  }

  MemoryStream rebuilt;
  int rc = SaveTagToStream(rebuilt, int(PaddingToWrite));
  if (rc != kOK) return rc;
  if (s.Seek(e, SeekOrigin::Begin) != e || !CopyBytes(rebuilt, s, streamSize - e)) return kWriteFailed;
  if (!s.SetSize(0) || s.Seek(0, SeekOrigin::Begin) != 0 ||
      !s.WriteBuffer(rebuilt.Bytes().data(), rebuilt.Bytes().size()))
    return kWriteFailed;
  if (wrapper && !wrapper->Flush()) return kWriteFailed;
  s.Seek(0, SeekOrigin::Begin);
  return kOK;
}

int TID3v2Tag::SaveToFile(const std::filesystem::path& fileName, bool buffered) {
  int check = CheckBeforeSave(*this);
  if (check != kOK) return check;
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) {
    if (errno != ENOENT) return kCannotOpen;
    // A missing file gets the tag and its padding, through the same safe creation.
    FileRewrite::Error error = FileRewrite::Error::None;
    std::unique_ptr<FileRewrite> rewrite =
        FileRewrite::Begin(fileName, FileRewrite::DotTmpPattern(), {false, true}, error);
    if (!rewrite) return kCannotOpen;
    int rc = SaveTagToStream(rewrite->Output(), int(PaddingToWrite));
    if (rc != kOK) return rc;
    return rewrite->Commit() == FileRewrite::Error::None ? kOK : kWriteFailed;
  }
  if (!S_ISREG(st.st_mode)) return kCannotOpen;
  std::optional<ModificationTime> kept;
  if (PreserveFileDateTime) kept = ModificationTime::Read(fileName);
  int rc;
  {
    std::unique_ptr<FileStream> work = FileStream::Open(fileName, FileStream::Mode::ReadWrite);
    if (!work) return kCannotOpen;
    rc = SaveToStreamImpl(*work, buffered, &fileName);
  }
  if (kept) kept->Restore(fileName);
  return rc;
}

}  // namespace vocamo::id3
