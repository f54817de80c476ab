// Text arguments of the exported calls: UTF-16 with BASS_UNICODE, UTF-8 without.
#pragma once

#include <filesystem>
#include <string>

#include "bass.h"

namespace vocamo::bass {

// Converts a null-terminated argument to UTF-8. False for a null pointer or UTF-16 text that
// cannot be converted (an unpaired surrogate).
bool ArgToUtf8(const void* text, bool unicode, std::string& out);
// The same for a file name (FILEOPEN is the caller's error for false).
bool ArgToPath(const void* text, bool unicode, std::filesystem::path& out);

}  // namespace vocamo::bass
