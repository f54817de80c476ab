/*
 * Brings text arguments to UTF-16, whichever encoding the flags announce, and to UTF-8 where a
 * file name is needed. PathArg chains both steps and sets the error code itself; the other two
 * only return false and leave the code to their caller.
 */
#include "encoders/args.h"

#include <cstring>

#include "core/error.h"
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
  if (!text::IsValidUtf16(text)) return false;
  out = text::ToUtf8(text);
  return true;
}

bool PathArg(const void* file, DWORD flags, std::string& out) {
  std::u16string text;
  // TextArg takes UTF-16 input unchecked, so an unpaired surrogate is caught by StrictUtf8.
  if (TextArg(file, flags, text) && !text.empty() && StrictUtf8(text, out)) return true;
  SetError(BASS_ERROR_FILEOPEN);
  return false;
}

}  // namespace vocamo::bass
