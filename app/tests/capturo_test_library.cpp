// A recording library with the real one's export names, for testing the binding: every export
// answers with a marker value; LACK_ONE_EXPORT leaves out Capturo_Progress.
#include "vocamo/CapturoDefs.h"

// Gives the functions C linkage and default visibility, so that a loader can look them up by their
// plain names; none of them uses its handle or keeps any state between calls.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

// The handle is a bare number with no object behind it: it can be compared and passed back, but
// must not be dereferenced.
TEST_EXPORT CapturoHandle Capturo_Create(void) noexcept { return reinterpret_cast<CapturoHandle>(0x1234); }
TEST_EXPORT LongBool Capturo_Free(CapturoHandle) noexcept { return kLongTrue; }
// Writes through p without a null check and sets SampleRate alone, so the other fields keep
// whatever the caller had in them.
TEST_EXPORT LongBool Capturo_GetParams(CapturoHandle, TCapturoParams* p) noexcept {
  p->SampleRate = 4321;
  return kLongTrue;
}
TEST_EXPORT LongBool Capturo_SetParams(CapturoHandle, TCapturoParams) noexcept { return kLongTrue; }
TEST_EXPORT LongBool Capturo_Record(CapturoHandle) noexcept { return kLongTrue; }
TEST_EXPORT LongBool Capturo_Stop(CapturoHandle, LongBool, LongBool) noexcept { return kLongTrue; }
TEST_EXPORT LongBool Capturo_StopDual(CapturoHandle, int32_t, LongBool) noexcept { return kLongTrue; }
TEST_EXPORT int32_t Capturo_Pause(CapturoHandle) noexcept { return 1; }
TEST_EXPORT int32_t Capturo_Resume(CapturoHandle) noexcept { return 1; }
TEST_EXPORT LongBool Capturo_GetHandles(CapturoHandle, TCapturoHandles*) noexcept { return kLongTrue; }
TEST_EXPORT LongBool Capturo_SaveWAVRecordingToFile(CapturoHandle, const char16_t*, TCapturoEncodingParams) noexcept {
  return kLongTrue;
}
TEST_EXPORT void* Capturo_GetMemoryStream(CapturoHandle) noexcept { return nullptr; }
#ifndef LACK_ONE_EXPORT
TEST_EXPORT int32_t Capturo_Progress(CapturoHandle) noexcept { return 77; }
#endif
