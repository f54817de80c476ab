// libFramwise.so as the program binds it, for the tests and the benchmark: dlopen of the built
// library, dlsym of the five exports, and calls with records built from FramwiseDefs.h.
#pragma once

#include <filesystem>

#include "vocamo/FramwiseDefs.h"

namespace vocamo::framwise::test {

struct Library {
  void* handle = nullptr;
  TFramwiseCountFrames CountFrames = nullptr;
  TFramwiseCopyFrames CopyFrames = nullptr;
  TFramwiseAnalize Analize = nullptr;
  TFramwiseAbort Abort = nullptr;
  TFramwiseFreeAnalizeResult FreeAnalizeResult = nullptr;

  bool Loaded() const { return CountFrames && CopyFrames && Analize && Abort && FreeAnalizeResult; }
  // Loaded once per process from `path`.
  static const Library& Get(const char* path);
};

TFramwiseResult CountFile(const Library& lib, const std::filesystem::path& path,
                          TFramwiseProgressCallback callback = nullptr, int32_t userData = 0);
TFramwiseResult CopyFile(const Library& lib, const std::filesystem::path& source, const std::filesystem::path& dest,
                         int64_t start, int64_t count, bool append = false, TFramwiseProgressCallback callback = nullptr);
TFramwiseAnalizeResult AnalizeFile(const Library& lib, const std::filesystem::path& path,
                                   TFramwiseProgressCallback callback = nullptr);

}  // namespace vocamo::framwise::test
