// Position syncs, fired by one thread of the layer's own (never the window thread, the feeder or
// SDL's callback), which watches the heard position of every stream that has syncs.
#pragma once

#include <memory>

#include "vocamo/bass.h"

namespace vocamo::bass {

class Stream;

namespace syncs {

HSYNC Add(const std::shared_ptr<Stream>& stream, QWORD bytes, bool oneTime, SYNCPROC* proc, void* user);
// False when the sync is not the channel's (or already gone). After it returns the proc is not
// called again (unless called from the proc itself).
bool Remove(DWORD channel, HSYNC sync);
void RemoveAll(DWORD channel);

}  // namespace syncs
}  // namespace vocamo::bass
