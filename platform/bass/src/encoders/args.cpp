#include "encoders/args.h"

#include "core/error.h"
#include "core/text_arg.h"
#include "vocamo/text.h"

namespace vocamo::bass {

bool TextArg(const void* text, DWORD flags, std::u16string& out) {
  if (!text) return false;
  if (flags & BASS_UNICODE) {
    out = static_cast<const char16_t*>(text);
    return true;
  }
  std::string_view utf8(static_cast<const char*>(text));
  if (!text::IsValidUtf8(utf8)) return false;
  out = text::FromUtf8(utf8);
  return true;
}

bool StrictUtf8(std::u16string_view text, std::string& out) {
  const std::u16string terminated(text);
  return ArgToUtf8(terminated.c_str(), true, out);
}

bool PathArg(const void* file, DWORD flags, std::string& out) {
  if (ArgToUtf8(file, (flags & BASS_UNICODE) != 0, out) && !out.empty()) return true;
  SetError(BASS_ERROR_FILEOPEN);
  return false;
}

}  // namespace vocamo::bass
