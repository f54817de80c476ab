// The audio layer's ramp test device: added once per process, it is the last recording device.
// For the suites (and the benchmark) that link the audio layer.
#pragma once

#include "vocamo/bass.h"

namespace vocamo::test {

inline int RampRecordDevice() {
  static const int device = [] {
    BASSX_Test_AddRampRecordDevice();
    RecordDeviceInfo info;
    int count = 0;
    while (BASS_RecordGetDeviceInfo(DWORD(count), &info)) ++count;
    return count - 1;
  }();
  return device;
}

}  // namespace vocamo::test
