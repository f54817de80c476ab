// The five exported functions. No C++ exception may cross into the caller: each export catches
// everything, and the record keeps what had been written up to the failure.
#include <cstdlib>
#include <type_traits>

#include "vocamo/Framwise.h"
#include "operations.h"

static_assert(std::is_same_v<decltype(&Framwise_CountFrames), TFramwiseCountFrames>);
static_assert(std::is_same_v<decltype(&Framwise_CopyFrames), TFramwiseCopyFrames>);
static_assert(std::is_same_v<decltype(&Framwise_Analize), TFramwiseAnalize>);
static_assert(std::is_same_v<decltype(&Framwise_Abort), TFramwiseAbort>);
static_assert(std::is_same_v<decltype(&Framwise_FreeAnalizeResult), TFramwiseFreeAnalizeResult>);

namespace {

// Every operation starts with the abort request cleared.
template <typename Record, typename Params>
void Guarded(Record* result, const Params& params, void (*operation)(Record&, const Params&)) {
  if (!result) return;
  try {
    vocamo::framwise::AbortRequested = false;
    operation(*result, params);
  } catch (...) {
  }
}

}  // namespace

extern "C" void Framwise_CountFrames(TFramwiseResult* Result, TFramwiseParams Params) {
  Guarded(Result, Params, vocamo::framwise::CountFramesInFile);
}

extern "C" void Framwise_CopyFrames(TFramwiseResult* Result, TFramwiseCopyParams Params) {
  Guarded(Result, Params, vocamo::framwise::CopyFrameRange);
}

extern "C" void Framwise_Analize(TFramwiseAnalizeResult* Result, TFramwiseParams Params) {
  Guarded(Result, Params, vocamo::framwise::AnalizeFrames);
}

extern "C" int32_t Framwise_Abort(void) {
  vocamo::framwise::AbortRequested = true;
  return -1;
}

extern "C" int32_t Framwise_FreeAnalizeResult(TFramwiseAnalizeResult* Result) {
  if (!Result || !Result->FrameInfos) return 0;
  std::free(Result->FrameInfos);
  Result->FrameInfos = nullptr;
  return -1;
}
