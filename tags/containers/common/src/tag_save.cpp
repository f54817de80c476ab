/*
 * Stores new metadata in a file or, when fileName is null, in the caller's stream, returning 0 or
 * one of the caller's codes. An area is overwritten where it lies; other changes go through a
 * callback that fills a separate output, which takes the place of the old content after the
 * callback succeeds.
 */
#include "vocamo/tag_save.h"

#include <optional>

#include "vocamo/rewrite.h"

namespace vocamo::toolkit {

int WriteAreaInPlace(Stream& source, const std::filesystem::path* fileName, bool preserveTime, int64_t offset,
                     std::span<const uint8_t> area, const SaveCodes& codes) {
  std::unique_ptr<FileStream> file;
  std::optional<ModificationTime> time;
  Stream* target = &source;
  if (fileName) {
    // Read before the write, which would change it, and put back after the sync.
    if (preserveTime) time = ModificationTime::Read(*fileName);
    file = FileStream::Open(*fileName, FileStream::Mode::ReadWrite);
    if (!file) return codes.cannotOpen;
    target = file.get();
  }
  if (!target->SetPosition(offset) || !target->WriteBuffer(area)) return codes.unexpected;
  if (file && !file->Sync()) return codes.unexpected;
  if (time) time->Restore(*fileName);
  if (!fileName) source.SetPosition(0);
  return 0;
}

int ReplaceContent(Stream& source, const std::filesystem::path* fileName, bool preserveTime,
                   const std::function<bool(Stream& output)>& write, const SaveCodes& codes,
                   const RewriteStyle& style) {
  if (!fileName) {
    // A separate buffer keeps the old content readable in source while write runs.
    MemoryStream output;
    if (!write(output)) return codes.unexpected;
    // Emptied first so that shorter content leaves no old tail: 800 bytes over 1000 would
    // otherwise keep the last 200.
    if (!source.SetSize(0) || !source.SetPosition(0) || !source.WriteBuffer(output.Data(), size_t(output.Size())))
      return codes.unexpected;
    source.SetPosition(0);
    return 0;
  }
  FileRewrite::Error error = FileRewrite::Error::None;
  FileRewrite::Options options;
  options.keepModificationTime = preserveTime;
  options.targetMayBeMissing = style.targetMayBeMissing;
  auto rewrite = FileRewrite::Begin(*fileName, style.pattern, options, error);
  if (!rewrite) {
    switch (error) {
      case FileRewrite::Error::TargetNotWritable: return codes.notWritable;
      case FileRewrite::Error::CreateFailed: return codes.cannotCreate;
      case FileRewrite::Error::NotRegularFile: return codes.cannotOpen;
      default: return codes.unexpected;
    }
  }
  // A failed callback returns before Commit, so partial content is not renamed over the target.
  if (!write(rewrite->Output())) return codes.unexpected;
  switch (rewrite->Commit()) {
    case FileRewrite::Error::None: return 0;
    case FileRewrite::Error::RenameFailed: return codes.cannotMove;
    default: return codes.unexpected;
  }
}

bool CopyRange(Stream& source, int64_t from, int64_t count, Stream& output) {
  // An empty range succeeds without moving either stream.
  if (count <= 0) return true;
  return source.SetPosition(from) && output.CopyFrom(source, count) == count;
}

}  // namespace vocamo::toolkit
