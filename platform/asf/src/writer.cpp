#include "vocamo/asf.h"

namespace vocamo::asf {

int32_t WriteFile(const AsfHeader& header, Stream& source, const std::filesystem::path& target, bool keepModificationTime) {
  // Any change to the header breaks an encrypted or signed file.
  if (header.IsProtected()) return kProtected;
  if (!header.CanSerialize()) return kInvalidArgument;
  int64_t restSize = source.Size() - header.OriginalSize();
  if (restSize <= 0) return kBadFile;
  std::vector<uint8_t> bytes = header.Serialize(restSize);

  FileRewrite::Error error = FileRewrite::Error::None;
  FileRewrite::Options options;
  options.keepModificationTime = keepModificationTime;
  options.targetMayBeMissing = true;
  std::unique_ptr<FileRewrite> rewrite = FileRewrite::Begin(target, FileRewrite::DotTmpPattern(), options, error);
  if (!rewrite) {
    return error == FileRewrite::Error::NotRegularFile || error == FileRewrite::Error::TargetNotWritable ? kNotWritable
                                                                                                        : kWriteFailed;
  }
  if (!rewrite->Output().WriteBuffer(bytes)) return kWriteFailed;
  if (!source.SetPosition(header.OriginalSize()) || rewrite->Output().CopyFrom(source, restSize) != restSize)
    return kWriteFailed;
  return rewrite->Commit() == FileRewrite::Error::None ? kOk : kWriteFailed;
}

}  // namespace vocamo::asf
