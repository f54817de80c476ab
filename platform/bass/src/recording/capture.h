// What the encoders need to know of captures.
#pragma once

#include "core/channel.h"

namespace vocamo::bass {

// True for a recording channel (its file encoders keep their header current after every write).
bool IsCapture(const Channel& channel);

}  // namespace vocamo::bass
