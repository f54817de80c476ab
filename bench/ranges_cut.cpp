// ranges_cut wav|mp3 <source> <dest> <clipboard>: the manager's Cut of the middle third of a file,
// as one process, so that the benchmark can set it against other programs doing the same cut.
#include <cstdio>
#include <string>

#include "LibraryBindings.h"
#include "MPEGFrameEdits.h"
#include "WAVRangeCopier.h"

int main(int argc, char** argv) {
  using namespace vocamo::app;
  if (argc != 5) {
    std::fprintf(stderr, "usage: ranges_cut wav|mp3 source dest clipboard\n");
    return 2;
  }
  const std::string kind = argv[1];
  bool done = false;
  if (kind == "wav") {
    done = CutWAVRange(argv[2], argv[3], argv[4], 3, 1, 1);
  } else if (kind == "mp3" && LoadFramwiseDLL({FRAMWISE_FOLDER})) {
    int64_t frames = 0;
    done = CountMPEGFrames(argv[2], frames) == 0 && CutMPEGFrames(argv[2], argv[3], argv[4], frames / 3, frames / 3);
    UnloadFramwiseDLL();
  }
  if (!done) std::fprintf(stderr, "ranges_cut: the cut failed\n");
  return done ? 0 : 1;
}
