// Where the frame search of a file begins.
#include <algorithm>
#include <string>

#include "vocamo/id3v2.h"
#include "scanner.h"
#include "vocamo/stream.h"

namespace vocamo::framwise {

constexpr int64_t kWavHeaderSize = 68;

int64_t FindStartOffset(const std::filesystem::path& path, SourceFile& file) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  if (extension == ".WAV") return kWavHeaderSize;
  // Only a tag at the very start is skipped: inside a container its size is no file offset.
  constexpr size_t kTagHeaderSize = 10;
  const size_t headSize = static_cast<size_t>(std::min<int64_t>(file.Size(), kTagHeaderSize));
  const uint8_t* head = file.Bytes(0, headSize);
  if (!head) return 0;
  std::unique_ptr<vocamo::MemoryStream> view = vocamo::MemoryStream::View(head, headSize);
  return static_cast<int64_t>(vocamo::id3::GetID3v2SizeAtPosition(*view));
}

}  // namespace vocamo::framwise
