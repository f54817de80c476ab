// The one routine that replaces a file's content safely: the new content is written to a file
// beside the target and renamed over it only when complete, so a failure at any point leaves
// the target byte-identical. Every save that has to move bytes goes through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vocamo/stream.h"

namespace vocamo {

class FileRewrite {
 public:
  enum class Error {
    None,
    NotRegularFile,   // the target exists but is a folder, a device, ...
    TargetNotWritable,// the open(O_RDWR) probe of an existing target failed
    CreateFailed,     // no temporary file could be created beside the target
    WriteFailed,      // a write, fsync, chmod or time setting of the new file failed
    RenameFailed,
  };

  // Gives the temporary file name for attempt 0, 1, 2, ... from the resolved target; an empty
  // path ends the attempts. Each format keeps its own pattern.
  using NamePattern = std::function<std::filesystem::path(const std::filesystem::path& target, int attempt)>;
  // "<full name>.tmp", then "<full name>.<6 random digits>.tmp" (ID3 and MPEG files).
  static NamePattern DotTmpPattern();
  // "<name>~", then "<name>~1" ... "<name>~99" (Ogg and FLAC).
  static NamePattern TildePattern();
  // The extension replaced by `suffix` + a random number 0...2147483646 ("take1.tmp81234567").
  static NamePattern RandomSuffixPattern(std::string suffix);

  struct Options {
    bool keepModificationTime = false;
    bool targetMayBeMissing = false;  // then the new file simply appears under the target name
  };

  // Resolves symbolic links, stats and probes the target, and creates the temporary file.
  // On failure returns nullptr and sets `error`.
  static std::unique_ptr<FileRewrite> Begin(const std::filesystem::path& target, const NamePattern& pattern,
                                            Options options, Error& error);
  // The same for content that others write by name (encoders, the tag classes): TemporaryPath()
  // keeps the target's own name inside a private folder "<folderPrefix>XXXXXX" made beside the
  // target, so that tools that go by the extension see the right one. No file is made there
  // (encoders that refuse to overwrite would fail) and Output() is not to be used; the writers
  // create and may replace the file (a tag class's own rewrite does). Commit takes whatever
  // regular file is then under TemporaryPath(); the folder goes with anything left in it.
  static std::unique_ptr<FileRewrite> BeginStaged(const std::filesystem::path& target, const std::string& folderPrefix,
                                                  Options options, Error& error);
  ~FileRewrite();  // unlinks the temporary file unless Commit() succeeded

  // The existing target opened read-write by the probe (nullptr when it did not exist); read the
  // old content from here.
  FileStream* Original() { return original_.get(); }
  // The new content goes here (not in a staged rewrite).
  FileStream& Output() { return *output_; }
  const std::filesystem::path& ResolvedTarget() const { return target_; }
  const std::filesystem::path& TemporaryPath() const { return temporary_; }

  // fsync, mode and owner of the old file, the kept time, rename over the target, fsync of the
  // folder. On failure the temporary file is removed and the target is untouched.
  Error Commit();

 private:
  FileRewrite() = default;
  static std::unique_ptr<FileRewrite> Probe(const std::filesystem::path& target, Options options, Error& error);
  bool CreateTemporary(const std::filesystem::path& name);
  void RemoveTemporary();
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::filesystem::path staging_;  // the private folder of a staged rewrite
  std::unique_ptr<FileStream> original_;
  std::unique_ptr<FileStream> output_;
  Options options_;
  bool existed_ = false;
  uint32_t mode_ = 0;
  uint32_t uid_ = 0, gid_ = 0;
  int64_t mtimeSec_ = 0, mtimeNsec_ = 0;
  bool temporaryExists_ = false;
  bool committed_ = false;
};

// Keeps a file's modification time: reads it now, puts it back exactly (nanoseconds, access
// time untouched) when Restore() is called. For in-place saves.
class ModificationTime {
 public:
  static std::optional<ModificationTime> Read(const std::filesystem::path& path);
  bool Restore(const std::filesystem::path& path) const;
  int64_t Seconds() const { return sec_; }
  int64_t Nanoseconds() const { return nsec_; }

 private:
  int64_t sec_ = 0, nsec_ = 0;
};

}  // namespace vocamo
