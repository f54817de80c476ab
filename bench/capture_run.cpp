// The recording library's capture run as a process of its own, so that the benchmark can set it
// against parecord process for process: "capture_run FILE" records the default input at
// 48 kHz stereo into a WAV file, as the program's recorder does, until SIGINT or SIGTERM.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "vocamo/CapturoDefs.h"
#include "test_support.h"

namespace {
volatile sig_atomic_t quit = 0;
void Quit(int) { quit = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: capture_run FILE\n");
    return 2;
  }
  signal(SIGINT, Quit);
  signal(SIGTERM, Quit);
  const std::u16string name = vocamo::test::Utf16Path(argv[1]);
  CapturoHandle recorder = Capturo_Create();
  TCapturoParams p{};
  Capturo_GetParams(recorder, &p);
  p.Device = 0;
  p.SampleRate = 48000;
  p.NoOfChannels = 2;
  p.Format = cfWAV;
  p.FileName = name.c_str();
  Capturo_SetParams(recorder, p);
  if (!Capturo_Record(recorder)) return 1;
  while (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool stopped = Capturo_Stop(recorder, -1, -1) != 0;
  Capturo_Free(recorder);
  return stopped ? 0 : 1;
}
