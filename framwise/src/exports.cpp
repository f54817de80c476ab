// The five exported functions. No C++ exception may cross into the caller: each export catches
// everything, and the record keeps what had been written up to the failure.
#include <cstdlib>
#include <type_traits>

#include "Framwise.h"
#include "operations.h"

static_assert(std::is_same_v<decltype(&Framwise_CountFrames), TFramwiseCountFrames>);
static_assert(std::is_same_v<decltype(&Framwise_CopyFrames), TFramwiseCopyFrames>);
static_assert(std::is_same_v<decltype(&Framwise_Analize), TFramwiseAnalize>);
static_assert(std::is_same_v<decltype(&Framwise_Abort), TFramwiseAbort>);
static_assert(std::is_same_v<decltype(&Framwise_FreeAnalizeResult), TFramwiseFreeAnalizeResult>);

extern "C" void Framwise_CountFrames(TFramwiseResult* Result, TFramwiseParams Params) {
  if (!Result) return;
  try {
    framwise::AbortRequested = false;
    framwise::CountFramesInFile(*Result, Params);
  } catch (...) {
  }
}

extern "C" void Framwise_CopyFrames(TFramwiseResult* Result, TFramwiseCopyParams Params) {
  if (!Result) return;
  try {
    framwise::AbortRequested = false;
    framwise::CopyFrameRange(*Result, Params);
  } catch (...) {
  }
}

extern "C" void Framwise_Analize(TFramwiseAnalizeResult* Result, TFramwiseParams Params) {
  if (!Result) return;
  try {
    framwise::AbortRequested = false;
    framwise::AnalizeFrames(*Result, Params);
  } catch (...) {
  }
}

extern "C" int32_t Framwise_Abort(void) {
  framwise::AbortRequested = true;
  return -1;
}

extern "C" int32_t Framwise_FreeAnalizeResult(TFramwiseAnalizeResult* Result) {
  if (!Result || !Result->FrameInfos) return 0;
  std::free(Result->FrameInfos);
  Result->FrameInfos = nullptr;
  return -1;
}
