// The exports of libFramwise.so, for code that links the library. The program binds them with
// dlsym through the types of FramwiseDefs.h instead.
#pragma once

#include "vocamo/FramwiseDefs.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FRAMWISE_EXPORT __attribute__((visibility("default")))

// Counts the frames of Params.FileName.
FRAMWISE_EXPORT void Framwise_CountFrames(TFramwiseResult* Result, TFramwiseParams Params);
// Copies a range of frames into a new file or to the end of an existing one.
FRAMWISE_EXPORT void Framwise_CopyFrames(TFramwiseResult* Result, TFramwiseCopyParams Params);
// Decodes every frame header into an array that Framwise_FreeAnalizeResult releases.
FRAMWISE_EXPORT void Framwise_Analize(TFramwiseAnalizeResult* Result, TFramwiseParams Params);
// Asks the running walk to stop; a request made while none runs is cleared by the next one.
FRAMWISE_EXPORT int32_t Framwise_Abort(void);
// -1 when an array was freed, 0 when there was nothing to free.
FRAMWISE_EXPORT int32_t Framwise_FreeAnalizeResult(TFramwiseAnalizeResult* Result);

#undef FRAMWISE_EXPORT

#ifdef __cplusplus
}
#endif
