// The command-line splitter on any UTF-16 text: the counted and the written arguments agree,
// and they fit in the storage the interface promises (the text plus one per argument).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vocamo/bass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char16_t> cmd(size / 2 + 1, 0);
  std::memcpy(cmd.data(), data, size / 2 * 2);
  size_t length = 0;
  while (cmd[length]) ++length;
  const DWORD count = BASSX_SplitCommandLine(cmd.data(), nullptr, 0, nullptr, 0);
  if (count > length) abort();
  std::vector<const char16_t*> argv(count + 1);
  std::vector<char16_t> storage(length + count + 1);
  if (BASSX_SplitCommandLine(cmd.data(), argv.data(), count, storage.data(), DWORD(storage.size())) != count) abort();
  size_t used = 0;
  for (DWORD i = 0; i < count; ++i) {
    const size_t n = std::char_traits<char16_t>::length(argv[i]);
    for (size_t k = 0; k < n; ++k)
      if (argv[i][k] == u'"') abort();
    used += n + 1;
  }
  if (used > length + count) abort();
  return 0;
}
