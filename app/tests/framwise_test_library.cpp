// A frame editing library with the real one's export names, for testing the binding;
// LACK_ONE_EXPORT leaves out Framwise_Abort.
#include "vocamo/FramwiseDefs.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT void Framwise_CountFrames(TFramwiseResult* r, TFramwiseParams) { r->Frames = 99; }
TEST_EXPORT void Framwise_CopyFrames(TFramwiseResult* r, TFramwiseCopyParams) { r->Status = 0; }
TEST_EXPORT void Framwise_Analize(TFramwiseAnalizeResult* r, TFramwiseParams) { r->Status = 1; }
#ifndef LACK_ONE_EXPORT
TEST_EXPORT int32_t Framwise_Abort(void) { return -1; }
#endif
TEST_EXPORT int32_t Framwise_FreeAnalizeResult(TFramwiseAnalizeResult*) { return 0; }
