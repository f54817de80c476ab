/*
 * Keeps a channel's DSP chain and encoder list behind one mutex, and copies or swaps them out so
 * that DSP callbacks, encoder writes and encoder stops run with the lock released. A buffer passes
 * through the DSPs in place and the result goes to the active encoders, while file bytes go to the
 * encoders alone. ReleaseEncoders empties both lists when the channel is freed. The control
 * methods at the end are defaults for derived classes: they fail with an error code, except
 * IsActive, which succeeds with the stopped state, and Free, which calls ReleaseEncoders.
 */
#include "core/channel.h"

#include <algorithm>

#include "core/error.h"

namespace vocamo::bass {

namespace {

// The DSP handle stands for the channel's entry only; the table keeps it unique.
class DspHandle : public Object {};

}  // namespace

HDSP Channel::AddDsp(DSPPROC* proc, void* user, int priority) {
  HDSP handle = Handles::Add(std::make_shared<DspHandle>());
  // Taken only after the handle is registered, so the handle table's mutex is not nested inside
  // this one.
  std::lock_guard lock(mutex_);
  // Before the first entry of lower priority: higher first, equal ones in the order set.
  auto at = std::find_if(dsps_.begin(), dsps_.end(), [&](const Dsp& d) { return d.priority < priority; });
  // With priorities 5, 3, 3 in the list, a new 4 goes before the first 3 and a new 3 goes to the
  // end.
  dsps_.insert(at, Dsp{handle, proc, user, priority});
  return handle;
}

void Channel::Process(void* buffer, DWORD length) {
  std::vector<Dsp> dsps;
  std::vector<std::shared_ptr<Encoder>> encoders;
  {
    // Working on copies lets a DSP callback call AddDsp without deadlocking on this mutex, and the
    // shared pointers keep an encoder alive if RemoveEncoder drops it meanwhile.
    std::lock_guard lock(mutex_);
    dsps = dsps_;
    encoders = encoders_;
  }
  for (const Dsp& d : dsps) d.proc(d.handle, Handle(), buffer, length, d.user);
  for (const auto& e : encoders)
    if (e->Active()) e->Write(buffer, length);
}

void Channel::ProcessFile(const FileBytes& bytes) {
  for (const auto& e : Encoders())
    if (e->Active()) e->WriteFile(bytes);
}

bool Channel::HasDsps() {
  std::lock_guard lock(mutex_);
  return !dsps_.empty();
}

void Channel::AttachEncoder(const std::shared_ptr<Encoder>& encoder) {
  std::lock_guard lock(mutex_);
  encoders_.push_back(encoder);
}

std::vector<std::shared_ptr<Encoder>> Channel::Encoders() {
  std::lock_guard lock(mutex_);
  return encoders_;
}

bool Channel::AnyEncoderActive() {
  for (const auto& e : Encoders())
    if (e->Active()) return true;
  return false;
}

void Channel::RemoveEncoder(const Encoder* encoder) {
  std::lock_guard lock(mutex_);
  std::erase_if(encoders_, [&](const std::shared_ptr<Encoder>& e) { return e.get() == encoder; });
}

void Channel::ReleaseEncoders() {
  std::vector<std::shared_ptr<Encoder>> encoders;
  std::vector<Dsp> dsps;
  {
    std::lock_guard lock(mutex_);
    encoders.swap(encoders_);
    dsps.swap(dsps_);
  }
  for (const Dsp& d : dsps) Handles::Remove(d.handle);
  for (const auto& e : encoders) {
    if (e->AutoFree()) {
      // The handle goes first, so that a lookup by handle no longer finds the encoder while Stop
      // finishes its output.
      Handles::Remove(e->Handle());
      e->Stop();
    } else {
      // The handle stays in the table, which keeps the encoder alive; channel 0 is the mark
      // StopDetachedEncoders looks for.
      e->Detach();
    }
  }
}

BOOL Channel::Play(BOOL) { return Fail(IsDecode() ? BASS_ERROR_DECODE : BASS_ERROR_NOTAVAIL, FALSE); }
BOOL Channel::Pause() { return Fail(IsDecode() ? BASS_ERROR_DECODE : BASS_ERROR_NOPLAY, FALSE); }
BOOL Channel::Stop() { return Fail(IsDecode() ? BASS_ERROR_DECODE : BASS_ERROR_NOTAVAIL, FALSE); }
DWORD Channel::IsActive() { return Succeed(BASS_ACTIVE_STOPPED); }
// All bits set means the length is unknown, since 0 would be a valid answer.
QWORD Channel::Length() { return Fail(BASS_ERROR_NOTAVAIL, ~QWORD{0}); }
QWORD Channel::Position() { return Fail(BASS_ERROR_NOTAVAIL, ~QWORD{0}); }
BOOL Channel::SetPosition(QWORD) { return Fail(BASS_ERROR_NOTAVAIL, FALSE); }
DWORD Channel::GetData(void*, DWORD) { return Fail(BASS_ERROR_NOTAVAIL, 0xFFFFFFFFu); }
DWORD Channel::FeedEncoders(DWORD) { return Fail(BASS_ERROR_NOTAVAIL, 0xFFFFFFFFu); }
HSYNC Channel::SetSync(DWORD, QWORD, SYNCPROC*, void*) {
  return Fail(IsDecode() ? BASS_ERROR_DECODE : BASS_ERROR_NOTAVAIL, HSYNC{0});
}
BOOL Channel::RemoveSync(HSYNC) { return Fail(BASS_ERROR_HANDLE, FALSE); }
BOOL Channel::SetAttribute(DWORD, float) { return Fail(BASS_ERROR_NOTAVAIL, FALSE); }
const char* Channel::GetTags(DWORD) { return Fail(BASS_ERROR_NOTAVAIL, static_cast<const char*>(nullptr)); }
void Channel::Free() { ReleaseEncoders(); }

}  // namespace vocamo::bass
