/*
 * Holds the last error code per thread, so threads never overwrite each other's.
 */
#include "core/error.h"

namespace vocamo::bass {

namespace {
thread_local int tLastError = BASS_OK;
}

void SetError(int code) { tLastError = code; }
int LastError() { return tLastError; }

}  // namespace vocamo::bass
