// Decoders must accept any bytes, and valid input must survive a round trip unchanged.
#include <algorithm>
#include <cstdlib>
#include <span>

#include "vocamo/text.h"

// Feeds one arbitrary input through the UTF-8, UTF-16 and Latin-1 codecs and aborts when a round
// trip changes it. FromUtf16WithBom and SplitLines are merely run, their results unchecked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vocamo::text;
  std::span<const uint8_t> bytes(data, size);
  std::string_view raw(reinterpret_cast<const char*>(data), size);

  std::u16string decoded = FromUtf8(bytes);
  if (IsValidUtf8(raw) && ToUtf8(decoded) != raw) std::abort();
  if (!IsValidUtf8(ToUtf8(decoded))) std::abort();

  std::u16string le = FromUtf16LE(bytes);
  auto back = ToUtf16LE(le);
  // An odd size loses its last byte: 5 bytes must come back as the first 4.
  if (back.size() != size / 2 * 2 || !std::equal(back.begin(), back.end(), data)) std::abort();
  FromUtf16WithBom(bytes);
  if (FromLatin1(ToLatin1(FromLatin1(raw))) != FromLatin1(raw)) std::abort();
  SplitLines(decoded);
  return 0;
}
