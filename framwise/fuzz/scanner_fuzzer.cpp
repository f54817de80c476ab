// Walks arbitrary bytes with the frame search and checks what every answer must satisfy.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "scanner.h"

namespace {

// One private file per run, removed at exit.
struct ScratchFile {
  ScratchFile() {
    std::string name = (std::filesystem::temp_directory_path() / "framwise-fuzz-XXXXXX").string();
    // Replaces the X characters in place, so the path can only be taken from the name afterwards.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) std::abort();
    ::close(fd);
    path = name;
  }
  ~ScratchFile() { ::unlink(path.c_str()); }
  std::filesystem::path path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so all inputs of a run reuse one file; opening it with "wb" drops what a longer
  // earlier input left.
  static const ScratchFile scratch;
  const std::filesystem::path& path = scratch.path;
  {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) std::abort();
    // An empty input skips the write but still goes through opening and searching an empty file.
    if (size && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
  }
  auto file = vocamo::framwise::SourceFile::Open(path);
  if (!file) std::abort();
  vocamo::framwise::FrameScanner scanner(*file);
  vocamo::framwise::FoundFrame frame;
  int64_t position = vocamo::framwise::FindStartOffset(path, *file);
  if (position < 0) std::abort();
  while (scanner.NextFrame(position, frame) == vocamo::framwise::SearchResult::Found) {
    // A frame may neither start before the search position nor run past the end of the input.
    if (frame.position < position || frame.position + frame.length > static_cast<int64_t>(size)) std::abort();
    if (frame.length != vocamo::framwise::GetFrameLength(frame.header) || file->ReadFrameHeader(frame.position) != frame.header)
      std::abort();
    TFramwiseFrameInfo info{};
    vocamo::framwise::DecodeFrameInfo(frame.header, frame.position, frame.length, info);
    if (info.Version < 1 || info.Version > 3 || info.Layer < 1 || info.Layer > 3 || info.SampleRate <= 0) std::abort();
    // Continues right behind the frame, so none overlap: one of 417 bytes at 0 moves the search to
    // 417.
    position = frame.position + frame.length;
  }
  return 0;
}
