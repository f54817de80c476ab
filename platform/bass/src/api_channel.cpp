// The exported calls that take any channel handle: each finds the channel and lets it answer.
#include <cmath>

#include "vocamo/bass.h"
#include "core/channel.h"
#include "core/guard.h"
#include "streams/stream.h"

using namespace vocamo::bass;

namespace {

// Calls that return a count, length or position fail with all bits set, because 0 is a valid
// answer for them.
constexpr DWORD kFailDword = 0xFFFFFFFFu;
constexpr QWORD kFailQword = ~QWORD{0};

// The shared_ptr keeps the channel alive until the calling function ends, even if another thread
// frees the handle meanwhile.
std::shared_ptr<Channel> Find(DWORD handle) { return Handles::Get<Channel>(handle); }

}  // namespace

extern "C" {

int BASS_ErrorGetCode(void) { return LastError(); }

// The shift binds tighter than the OR, so the result is 0x02040001.
DWORD BASS_GetVersion(void) { return Succeed(DWORD{BASSVERSION} << 16 | 1u); }

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
  return Guard(FALSE, [&] {
    auto c = Find(handle);
    return c ? c->Play(restart) : Fail(BASS_ERROR_HANDLE, FALSE);
  });
}

BOOL BASS_ChannelPause(DWORD handle) {
  return Guard(FALSE, [&] {
    auto c = Find(handle);
    return c ? c->Pause() : Fail(BASS_ERROR_HANDLE, FALSE);
  });
}

BOOL BASS_ChannelStop(DWORD handle) {
  return Guard(FALSE, [&] {
    auto c = Find(handle);
    return c ? c->Stop() : Fail(BASS_ERROR_HANDLE, FALSE);
  });
}

DWORD BASS_ChannelIsActive(DWORD handle) {
  return Guard(DWORD{BASS_ACTIVE_STOPPED}, [&] {
    auto c = Find(handle);
    // An unknown handle gives the same value as a stopped channel; only the error code tells them
    // apart.
    return c ? c->IsActive() : Fail(BASS_ERROR_HANDLE, DWORD{BASS_ACTIVE_STOPPED});
  });
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
  return Guard(FALSE, [&] {
    auto c = Find(handle);
    if (!c) return Fail(BASS_ERROR_HANDLE, FALSE);
    // The isfinite test is needed for NaN, which would pass the comparison with 0. Zero itself is
    // let through to the channel.
    if (attrib != BASS_ATTRIB_FREQ || !std::isfinite(value) || value < 0) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    return c->SetAttribute(attrib, value);
  });
}

BOOL BASS_ChannelGetInfo(DWORD handle, ChannelInfo* info) {
  return Guard(FALSE, [&] {
    auto c = Find(handle);
    if (!c) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    info->freq = c->Format().rate;
    info->chans = c->Format().chans;
    // Rebuilt from the channel's state, so other flags given at creation do not show up here.
    info->flags = (c->Format().isFloat ? BASS_SAMPLE_FLOAT : 0u) | (c->IsDecode() ? BASS_STREAM_DECODE : 0u);
    return Succeed(TRUE);
  });
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
  return Guard(kFailQword, [&] {
    auto c = Find(handle);
    if (!c) return Fail(BASS_ERROR_HANDLE, kFailQword);
    if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_ILLPARAM, kFailQword);
    return c->Length();
  });
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
  return Guard(kFailQword, [&] {
    auto c = Find(handle);
    if (!c) return Fail(BASS_ERROR_HANDLE, kFailQword);
    if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_ILLPARAM, kFailQword);
    return c->Position();
  });
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
  return Guard(FALSE, [&] {
    auto c = Find(handle);
    if (!c) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    // An offset inside a frame would start reading mid-sample or swap the channels, so the
    // position goes through WholeFrames first.
    return c->SetPosition(c->Format().WholeFrames(pos));
  });
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
  return Guard(-1.0, [&] {
    auto c = Find(handle);
    if (!c) return Fail(BASS_ERROR_HANDLE, -1.0);
    const SampleFormat& f = c->Format();
    if (!f.rate || !f.FrameBytes()) return Fail(BASS_ERROR_NOTAVAIL, -1.0);
    // The product is taken in double, so it cannot overflow an integer. For 16-bit stereo at 44100
    // Hz, 176400 bytes give 1.0 second.
    return Succeed(static_cast<double>(pos) / (static_cast<double>(f.rate) * f.FrameBytes()));
  });
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
  return Guard(kFailQword, [&] {
    auto c = Find(handle);
    if (!c) return Fail(BASS_ERROR_HANDLE, kFailQword);
    if (!std::isfinite(pos) || pos < 0) return Fail(BASS_ERROR_ILLPARAM, kFailQword);
    const SampleFormat& f = c->Format();
    // The small addend makes up for rounding in the product: 0.29 * 100 comes out just under 29
    // and would otherwise be floored to 28.
    double frames = std::floor(pos * f.rate + 1e-9);
    // 1.8e19 lies just below 2^64, so both the cast and the multiplication after this check fit in
    // a QWORD. The inner condition avoids a division by zero.
    if (frames >= 1.8e19 / (f.FrameBytes() ? f.FrameBytes() : 1)) return Fail(BASS_ERROR_ILLPARAM, kFailQword);
    return Succeed(static_cast<QWORD>(frames) * f.FrameBytes());
  });
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
  return Guard(kFailDword, [&] {
    auto c = Find(handle);
    if (!c) return Fail(BASS_ERROR_HANDLE, kFailDword);
    // A set top bit marks a request code instead of a byte count, and BASS_DATA_FFT4096 is the one
    // code accepted.
    if ((length & 0x80000000u) && length != BASS_DATA_FFT4096) return Fail(BASS_ERROR_ILLPARAM, kFailDword);
    // BASS_DATA_AVAILABLE is 0 and may come without a buffer; any other request needs one.
    if (length != BASS_DATA_AVAILABLE && !buffer) return Fail(BASS_ERROR_ILLPARAM, kFailDword);
    return c->GetData(buffer, length);
  });
}

DWORD BASSX_ChannelFeedEncoders(DWORD handle, DWORD length) {
  return Guard(kFailDword, [&] {
    auto c = Find(handle);
    if (!c) return Fail(BASS_ERROR_HANDLE, kFailDword);
    // Refuses the FFT code too, since this call has no buffer to put a spectrum in.
    if (length & 0x80000000u) return Fail(BASS_ERROR_ILLPARAM, kFailDword);
    return c->FeedEncoders(length);
  });
}

// A 4096-sample FFT gives half as many floats. Other lengths give 0 through Succeed, so that 0 is
// not reported as an error.
DWORD BASSX_DataFloatCount(DWORD length) { return Succeed(length == BASS_DATA_FFT4096 ? DWORD{2048} : DWORD{0}); }

HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority) {
  // HDSP{0} instead of a plain 0 keeps the returns of the lambda at one type, as its deduced
  // return type requires.
  return Guard(HDSP{0}, [&] {
    auto c = Find(handle);
    if (!c) return Fail(BASS_ERROR_HANDLE, HDSP{0});
    if (!proc) return Fail(BASS_ERROR_ILLPARAM, HDSP{0});
    return Succeed(c->AddDsp(proc, user, priority));
  });
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
  return Guard(HSYNC{0}, [&] {
    auto c = Find(handle);
    if (!c) return Fail(BASS_ERROR_HANDLE, HSYNC{0});
    // The one-time bit is masked for this test only: 0x80000001 passes as BASS_SYNC_POS, and
    // SetSync still receives the full value.
    if ((type & ~BASS_SYNC_ONETIME) != BASS_SYNC_POS || !proc) return Fail(BASS_ERROR_ILLPARAM, HSYNC{0});
    return c->SetSync(type, param, proc, user);
  });
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
  return Guard(FALSE, [&] {
    auto c = Find(handle);
    return c ? c->RemoveSync(sync) : Fail(BASS_ERROR_HANDLE, FALSE);
  });
}

const char* BASS_ChannelGetTags(DWORD handle, DWORD tags) {
  // The cast gives both branches and the fallback the type const char*; a bare nullptr has a type
  // of its own.
  return Guard(static_cast<const char*>(nullptr), [&] {
    auto c = Find(handle);
    return c ? c->GetTags(tags) : Fail(BASS_ERROR_HANDLE, static_cast<const char*>(nullptr));
  });
}

BOOL BASS_StreamFree(HSTREAM handle) {
  return Guard(FALSE, [&] {
    // The type is checked before removal, because the table also holds other kinds of object and
    // their handles must stay in it.
    if (!Handles::Get<Stream>(handle)) return Fail(BASS_ERROR_HANDLE, FALSE);
    // Another thread may have removed the handle since the check, so the result is tested again.
    auto object = std::dynamic_pointer_cast<Stream>(Handles::Remove(handle));
    if (!object) return Fail(BASS_ERROR_HANDLE, FALSE);
    // Runs after the handle has left the table, so no new call can look up a stream that is being
    // freed.
    object->Free();
    return Succeed(TRUE);
  });
}

}  // extern "C"
