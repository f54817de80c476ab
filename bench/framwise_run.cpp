// libFramwise.so run as a process of its own, so that the benchmark can set it against other
// programs process for process: "framwise_run count FILE" counts the frames,
// "framwise_run copy SOURCE DEST START COUNT" copies a range as the program's paste does
// (COUNT -1: to the end, counting first). Exit status 0 when the library reports status 0.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_library.h"

int main(int argc, char** argv) {
  const vocamo::framwise::test::Library& lib = vocamo::framwise::test::Library::Get(FRAMWISE_LIBRARY_PATH);
  if (!lib.Loaded()) return 2;
  const std::string command = argc > 1 ? argv[1] : "";
  TFramwiseResult r{};
  if (command == "count" && argc == 3) {
    r = vocamo::framwise::test::CountFile(lib, argv[2]);
  } else if (command == "copy" && argc == 6) {
    r = vocamo::framwise::test::CopyFile(lib, argv[2], argv[3], std::atoll(argv[4]), std::atoll(argv[5]));
  } else {
    std::fprintf(stderr, "usage: framwise_run count FILE | copy SOURCE DEST START COUNT\n");
    return 2;
  }
  std::printf("%lld\n", static_cast<long long>(r.Frames));
  return r.Status == FramwiseStatusDone ? 0 : 1;
}
