// The state of BASS_Init: the output device every playable stream plays on, and the streams
// BASS_Free frees.
#pragma once

#include <memory>

#include "vocamo/bass.h"

namespace vocamo::bass {

class Output;

namespace library {

// Null before BASS_Init (and after BASS_Free).
std::shared_ptr<Output> CurrentOutput();
void AddStream(HSTREAM handle);

}  // namespace library
}  // namespace vocamo::bass
