// A walk over the pages of an Ogg file, for the decoders that must not meet damaged ones.
#pragma once

#include "streams/source.h"

namespace vocamo::bass {

// True when the file is a clean run of Ogg pages: no bytes between pages, every checksum right,
// and the pages of one logical stream at a time (a chained file's links follow each other). A
// last page cut short by a recording that ended early is accepted, and so are bytes without a
// page behind the end of the last stream (an ID3v1 or APEv2 tag).
bool OggPagesIntact(const ByteSource& source);

}  // namespace vocamo::bass
