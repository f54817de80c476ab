// The calling thread's last error code, set by every exported call (0 on success).
#pragma once

#include "vocamo/bass.h"

namespace vocamo::bass {

void SetError(int code);
int LastError();

// Sets `code` and returns `result`, so that failures read as one line: return Fail(BASS_ERROR_HANDLE, FALSE);
template <class T>
T Fail(int code, T result) {
  SetError(code);
  return result;
}
// Clears the error and returns `result`.
template <class T>
T Succeed(T result) {
  SetError(BASS_OK);
  return result;
}

}  // namespace vocamo::bass
