// Records from the layer's ramp test device into the WAV file named on the command line until
// the process is killed; says "recording" on its standard output once the take runs.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vocamo/CapturoDefs.h"
#include "ramp_device.h"
#include "test_support.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::u16string file = vocamo::test::Utf16Path(argv[1]);
  CapturoHandle recorder = Capturo_Create();
  TCapturoParams p{};
  Capturo_GetParams(recorder, &p);
  p.Device = vocamo::test::RampRecordDevice();
  p.SampleRate = 8000;
  p.NoOfChannels = 2;
  p.Format = cfWAV;
  p.FileName = file.c_str();
  if (!Capturo_SetParams(recorder, p) || !Capturo_Record(recorder)) return 1;
  std::puts("recording");
  std::fflush(stdout);
  for (;;) pause();
}
