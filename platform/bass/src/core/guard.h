// Every exported call runs its body through Guard, so that no exception crosses the C boundary:
// an allocation failure becomes MEM, anything else UNKNOWN.
#pragma once

#include <new>

#include "core/error.h"

namespace vocamo::bass {

template <class T, class F>
T Guard(T failure, F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(BASS_ERROR_MEM, failure);
  } catch (...) {
    return Fail(BASS_ERROR_UNKNOWN, failure);
  }
}

}  // namespace vocamo::bass
