// What the ID3v2 merger reads from a frame, shared with the deletion of a common tag's frame.
#pragma once

#include <string>

#include "vocamo/id3v2.h"

namespace vocamo::tags {

// The text of a mapped frame by its kind: text values joined by CR LF, the comment or lyrics
// text with its language and description, a list as "key=value" lines each ended by CR LF, the
// URL, or the plain text.
std::u16string ID3v2FrameValue(id3::TID3v2Tag& tag, int frameIndex, id3::TLanguageID& language, std::u16string& description);

}  // namespace vocamo::tags
