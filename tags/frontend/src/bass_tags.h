// Reading the tag data that the audio layer hands out for a channel (BASS_ChannelGetTags). The
// data belong to the layer and are only read here; their layouts are the layer's promise.
#pragma once

#include <cstdint>

#include "vocamo/tags.h"

namespace vocamo::tags {

using ChannelGetTags = const char* (*)(uint32_t handle, uint32_t kind);

// A series of zero-terminated UTF-8 strings that ends with an empty one.
TStrings SeriesLines(const char* data);
// The DSD comment record: "RECORDINGDATE=Y-M-D H:M" and "COMMENT=" with its Latin-1 text.
TStrings DSDCommentLines(const uint8_t* record);
// Every kind in its order, read through `getTags`, into the set; then the merge.
void LoadChannelTags(TTags& set, uint32_t channel, ChannelGetTags getTags);

}  // namespace vocamo::tags
