// The thirteen exported functions. Each one catches every failure and answers 0, false or null;
// a null handle is a failure. Calls that would change the recorder are refused while a
// conversion runs, since its pumped events may reach them.
#include "vocamo/CapturoDefs.h"
#include "capturo.h"

#define CAPTURO_EXPORT extern "C" __attribute__((visibility("default")))

using vocamo::capturo::TCapturo;

namespace {

// The cast checks nothing, and the functions below test only for null, so a handle must come from
// Capturo_Create and must not be used once Capturo_Free has answered true.
TCapturo* Recorder(CapturoHandle handle) { return static_cast<TCapturo*>(handle); }
LongBool Long(bool value) { return value ? kLongTrue : kLongFalse; }

}  // namespace

CAPTURO_EXPORT CapturoHandle Capturo_Create(void) noexcept {
  try {
    return new TCapturo();
  } catch (...) {
    return nullptr;
  }
}

CAPTURO_EXPORT LongBool Capturo_Free(CapturoHandle handle) noexcept {
  try {
    TCapturo* recorder = Recorder(handle);
    // Refusing here leaves the handle valid: a free reached from a conversion's pumped events
    // would otherwise destroy the recorder that the conversion is still using. The caller has to
    // call again once the conversion has ended.
    if (!recorder || recorder->Busy()) return kLongFalse;
    // A recording still running is stopped first, so no capture callback reaches freed memory.
    recorder->FlagDualStop(true, true);
    // The result is ignored, so a stop that answers false still leads to the delete.
    recorder->StopRecording(false, true);
    delete recorder;
    return kLongTrue;
  } catch (...) {
    return kLongFalse;
  }
}

CAPTURO_EXPORT LongBool Capturo_GetParams(CapturoHandle handle, TCapturoParams* params) noexcept {
  try {
    if (!Recorder(handle) || !params) return kLongFalse;
    // Strings and other pointers placed in params refer to the recorder's own copies, so they must
    // not be used after the handle is freed.
    Recorder(handle)->GetParams(*params);
    return kLongTrue;
  } catch (...) {
    return kLongFalse;
  }
}

CAPTURO_EXPORT LongBool Capturo_SetParams(CapturoHandle handle, TCapturoParams params) noexcept {
  try {
    TCapturo* recorder = Recorder(handle);
    if (!recorder || recorder->Busy()) return kLongFalse;
    return Long(recorder->SetParams(params));
  } catch (...) {
    return kLongFalse;
  }
}

CAPTURO_EXPORT LongBool Capturo_Record(CapturoHandle handle) noexcept {
  try {
    TCapturo* recorder = Recorder(handle);
    if (!recorder || recorder->Busy()) return kLongFalse;
    return Long(recorder->StartRecording());
  } catch (...) {
    return kLongFalse;
  }
}

CAPTURO_EXPORT LongBool Capturo_Stop(CapturoHandle handle, LongBool freeRecording, LongBool freeStream) noexcept {
  try {
    TCapturo* recorder = Recorder(handle);
    if (!recorder || recorder->Busy()) return kLongFalse;
    // Both sides are flagged before the stop call, so in a dual recording the request covers left
    // and right together; Capturo_StopDual flags one side instead.
    recorder->FlagDualStop(true, true);
    const bool result = recorder->StopRecording(false, freeRecording != 0);
    // Freeing comes after the stop and whatever its result, and the answer still reports the stop
    // alone.
    if (freeStream) recorder->FreeWAVStream();
    return Long(result);
  } catch (...) {
    return kLongFalse;
  }
}

CAPTURO_EXPORT LongBool Capturo_StopDual(CapturoHandle handle, int32_t channel, LongBool freeRecording) noexcept {
  try {
    TCapturo* recorder = Recorder(handle);
    if (!recorder || recorder->Busy()) return kLongFalse;
    // Channel 0 flags the left side and 1 the right. Another value, such as 2, flags neither, yet
    // StopRecording is still called.
    recorder->FlagDualStop(channel == 0, channel == 1);
    return Long(recorder->StopRecording(false, freeRecording != 0));
  } catch (...) {
    return kLongFalse;
  }
}

CAPTURO_EXPORT int32_t Capturo_Pause(CapturoHandle handle) noexcept {
  try {
    if (!Recorder(handle)) return 0;
    // Pause and resume have no Busy check and hand back the audio layer's own result rather than a
    // LongBool made here.
    return BASS_ChannelPause(Recorder(handle)->CurrentRecordChannel());
  } catch (...) {
    return 0;
  }
}

CAPTURO_EXPORT int32_t Capturo_Resume(CapturoHandle handle) noexcept {
  try {
    if (!Recorder(handle)) return 0;
    return BASS_ChannelPlay(Recorder(handle)->CurrentRecordChannel(), 0);
  } catch (...) {
    return 0;
  }
}

CAPTURO_EXPORT LongBool Capturo_GetHandles(CapturoHandle handle, TCapturoHandles* handles) noexcept {
  try {
    if (!Recorder(handle) || !handles) return kLongFalse;
    Recorder(handle)->GetHandles(*handles);
    return kLongTrue;
  } catch (...) {
    return kLongFalse;
  }
}

CAPTURO_EXPORT LongBool Capturo_SaveWAVRecordingToFile(CapturoHandle handle, const char16_t* inputFileName,
                                                       TCapturoEncodingParams params) noexcept {
  try {
    // No Busy check is needed, because SaveWAVRecordingToFile claims the busy flag with an atomic
    // exchange and answers false to a second call.
    if (!Recorder(handle)) return kLongFalse;
    // Null becomes an empty name, which selects the memory image when the recorder is set to
    // record in memory; otherwise the empty name makes the save fail.
    const std::u16string input = inputFileName ? std::u16string(inputFileName) : std::u16string();
    return Long(Recorder(handle)->SaveWAVRecordingToFile(input, params));
  } catch (...) {
    return kLongFalse;
  }
}

CAPTURO_EXPORT void* Capturo_GetMemoryStream(CapturoHandle handle) noexcept {
  try {
    return Recorder(handle) ? Recorder(handle)->CurrentWAVStream() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

// Reading an atomic cannot throw, so there is no try block, and a caller may poll this from the
// events a conversion pumps. A WAV copy shows 100 from its start, and the value returns to 0 when
// any save ends.
CAPTURO_EXPORT int32_t Capturo_Progress(CapturoHandle handle) noexcept {
  return Recorder(handle) ? Recorder(handle)->CurrentProgress() : 0;
}
