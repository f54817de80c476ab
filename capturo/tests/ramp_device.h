// The audio layer's ramp test device: added once per process, it is the last recording device.
#pragma once

#include "bass.h"

namespace capturo::testing {

inline int RampDevice() {
  static const int device = [] {
    BASSX_Test_AddRampRecordDevice();
    RecordDeviceInfo info;
    int count = 0;
    while (BASS_RecordGetDeviceInfo(DWORD(count), &info)) ++count;
    return count - 1;
  }();
  return device;
}

}  // namespace capturo::testing
