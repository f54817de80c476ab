// The two ways the tag writers put new metadata into a file or a caller's stream: one
// write over an area of the same size, or new content built beside the file (FileRewrite with
// the "<name>~" pattern) or in memory for a stream. Each format passes its own result codes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "vocamo/rewrite.h"
#include "vocamo/stream.h"

namespace vocamo::toolkit {

struct SaveCodes {
  int cannotOpen;    // the target cannot be opened for writing in place
  int notWritable;   // the rebuild's read-write probe of the target failed
  int cannotCreate;  // no temporary file could be created
  int cannotMove;    // the finished file could not be renamed over the target
  int unexpected;
};

// Writes `area` at `offset` in one write (and fsync), so that a failure leaves either the old
// bytes or the new ones. `fileName` null: into `source` itself.
int WriteAreaInPlace(Stream& source, const std::filesystem::path* fileName, bool preserveTime, int64_t offset,
                     std::span<const uint8_t> area, const SaveCodes& codes);
// How a file save names its new file, and whether the target may be missing (then the new file
// simply appears). The default is the "<name>~" pattern on an existing file.
struct RewriteStyle {
  FileRewrite::NamePattern pattern = FileRewrite::TildePattern();
  bool targetMayBeMissing = false;
};

// Builds the new content through `write` and puts it in place of the old one.
int ReplaceContent(Stream& source, const std::filesystem::path* fileName, bool preserveTime,
                   const std::function<bool(Stream& output)>& write, const SaveCodes& codes,
                   const RewriteStyle& style = {});
// Copies `count` bytes of `source` from `from` to `output`.
bool CopyRange(Stream& source, int64_t from, int64_t count, Stream& output);

}  // namespace vocamo::toolkit
