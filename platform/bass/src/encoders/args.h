// Text arguments at the library boundary: UTF-16 with BASS_UNICODE, UTF-8 without it.
#pragma once

#include <string>

#include "vocamo/bass.h"

namespace vocamo::bass {

// The text as UTF-16; false when UTF-8 input is not valid UTF-8 or the pointer is null.
bool TextArg(const void* text, DWORD flags, std::u16string& out);
// UTF-16 to UTF-8; false for an unpaired surrogate, which names no file.
bool StrictUtf8(std::u16string_view text, std::string& out);
// A file name as UTF-8 for the file system; false (set FILEOPEN) when it cannot be converted.
bool PathArg(const void* file, DWORD flags, std::string& out);

}  // namespace vocamo::bass

