/*
 * Binds the five exports of the library at run time and wraps three of them in calls that take
 * paths and return the result record by value. Get supplies the function pointers; the wrappers
 * call them unchecked, so Loaded() must be true first. Aborting and freeing an analysis result are
 * left to the caller, through the pointers in Library.
 */
#include "test_library.h"

#include <dlfcn.h>

#include <string>

#include "vocamo/text.h"

namespace vocamo::framwise::test {

const Library& Library::Get(const char* path) {
  // The initialiser runs on the first call only. Later calls get the same object whatever path
  // they pass, even when that first load failed.
  static const Library library = [path] {
    Library l;
    // RTLD_NOW makes an unresolved function fail here, as a null handle, instead of at its first
    // call.
    l.handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) return l;
    // A missing export leaves its pointer null, which Loaded() reports.
    l.CountFrames = reinterpret_cast<TFramwiseCountFrames>(::dlsym(l.handle, "Framwise_CountFrames"));
    l.CopyFrames = reinterpret_cast<TFramwiseCopyFrames>(::dlsym(l.handle, "Framwise_CopyFrames"));
    l.Analize = reinterpret_cast<TFramwiseAnalize>(::dlsym(l.handle, "Framwise_Analize"));
    l.Abort = reinterpret_cast<TFramwiseAbort>(::dlsym(l.handle, "Framwise_Abort"));
    l.FreeAnalizeResult = reinterpret_cast<TFramwiseFreeAnalizeResult>(::dlsym(l.handle, "Framwise_FreeAnalizeResult"));
    return l;
  }();
  return library;
}

namespace {
std::u16string Name(const std::filesystem::path& path) { return vocamo::text::FromUtf8(path.string()); }
}  // namespace

TFramwiseResult CountFile(const Library& lib, const std::filesystem::path& path, TFramwiseProgressCallback callback,
                          int32_t userData) {
  // The record holds only a pointer into this string, so it must outlive the library call.
  const std::u16string name = Name(path);
  TFramwiseParams params{};
  params.FileName = name.c_str();
  params.Callback = callback;
  params.UserData = userData;
  TFramwiseResult result{};
  lib.CountFrames(&result, params);
  return result;
}

TFramwiseResult CopyFile(const Library& lib, const std::filesystem::path& source, const std::filesystem::path& dest,
                         int64_t start, int64_t count, bool append, TFramwiseProgressCallback callback) {
  const std::u16string from = Name(source), to = Name(dest);
  TFramwiseCopyParams params{};
  params.SourceFileName = from.c_str();
  params.DestFileName = to.c_str();
  params.StartFrame = start;
  params.FrameCount = count;
  params.Append = append ? -1 : 0;
  params.Callback = callback;
  TFramwiseResult result{};
  lib.CopyFrames(&result, params);
  return result;
}

TFramwiseAnalizeResult AnalizeFile(const Library& lib, const std::filesystem::path& path,
                                   TFramwiseProgressCallback callback) {
  const std::u16string name = Name(path);
  TFramwiseParams params{};
  params.FileName = name.c_str();
  params.Callback = callback;
  TFramwiseAnalizeResult result{};
  lib.Analize(&result, params);
  return result;
}

}  // namespace vocamo::framwise::test
