// Recording devices: 0 is the default input, then SDL's capture devices in SDL's order (the
// default's name not repeated), then any test ramp devices. One current device per process,
// as every record call comes from the window thread; the SDL device itself is opened per
// channel by BASS_RecordStart.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <string>

#include "core/error.h"
#include "core/guard.h"
#include "core/handles.h"
#include "recording/record_channel.h"

using namespace vocamo::bass;

namespace {

struct DeviceEntry {
  const char* name;     // interned, valid for the life of the process
  const char* driver;   // interned
  bool isDefault = false;
  bool ramp = false;
};

struct OpenDevice {
  DeviceEntry entry;
  bool sdl = false;  // holds a reference on SDL's audio subsystem
  // The raw pointer is only compared, to find the entry; the weak one keeps the list from holding
  // a channel alive.
  std::vector<std::pair<const RecordChannel*, std::weak_ptr<RecordChannel>>> channels;
};

std::mutex mutex;
// A deque, because growing at the end leaves existing strings in place, so pointers handed out
// earlier stay valid. Nothing is ever removed from it.
std::deque<std::string> interned;
int rampDevices = 0;
std::map<int, OpenDevice> openDevices;
int currentDevice = 0;
std::atomic<bool> failNextFloatStart{false};
constexpr DWORD kMaxRecordRate = 384000;

const char* Intern(const std::string& text) {
  for (const auto& s : interned)
    if (s == text) return s.c_str();
  return interned.emplace_back(text).c_str();
}

// SDL counts these calls, so each success needs exactly one SdlAudioDown.
bool SdlAudioUp() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
void SdlAudioDown() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

// The list as SDL reports it now. Caller holds the mutex.
std::vector<DeviceEntry> Enumerate() {
  std::vector<DeviceEntry> list;
  const bool sdl = SdlAudioUp();
  const char* driver = Intern(sdl && SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "");
  std::string defaultName = "Default";
  if (sdl) {
    char* name = nullptr;
    SDL_AudioSpec spec;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 1) == 0 && name) {
      defaultName = name;
      SDL_free(name);
    }
  }
  // Entry 0 exists even without SDL audio, then under the name "Default" and with an empty driver
  // name.
  list.push_back({Intern(defaultName), driver, true, false});
  if (sdl) {
    const int n = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < n; ++i) {
      const char* name = SDL_GetAudioDeviceName(i, 1);
      // Skipping the default's name means list numbers are not SDL's indexes: with default "Mic"
      // and SDL reporting "Mic", "Line", the list is 0 Mic, 1 Line.
      if (name && defaultName != name) list.push_back({Intern(name), driver, false, false});
    }
    SdlAudioDown();
  }
  for (int i = 0; i < rampDevices; ++i)
    list.push_back({Intern(rampDevices > 1 ? "Test ramp " + std::to_string(i + 1) : "Test ramp"), Intern("test"), false, true});
  return list;
}

}  // namespace

namespace vocamo::bass {

// Takes the list's mutex, and RecordChannel::Release calls it, so nobody may free a channel while
// holding that mutex. Finding no device is normal: BASS_RecordFree takes the entry out before it
// frees the channels.
void ForgetChannel(int device, const RecordChannel* channel) {
  std::lock_guard lock(mutex);
  auto it = openDevices.find(device);
  if (it == openDevices.end()) return;
  std::erase_if(it->second.channels, [&](const auto& c) { return c.first == channel || c.second.expired(); });
}

}  // namespace vocamo::bass

extern "C" {

BOOL BASS_RecordGetDeviceInfo(DWORD device, RecordDeviceInfo* info) {
  return Guard(FALSE, [&] {
    if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    std::lock_guard lock(mutex);
    const auto list = Enumerate();
    if (device >= list.size()) return Fail(BASS_ERROR_DEVICE, FALSE);
    const DeviceEntry& e = list[device];
    // Interned pointers, so the caller can keep them after the list is gone.
    info->name = e.name;
    info->driver = e.driver;
    info->flags = BASS_DEVICE_ENABLED | (e.isDefault ? BASS_DEVICE_DEFAULT : 0u);
    return Succeed(TRUE);
  });
}

BOOL BASS_RecordInit(int device) {
  return Guard(FALSE, [&] {
    if (device == -1) device = 0;
    std::lock_guard lock(mutex);
    if (device < 0) return Fail(BASS_ERROR_DEVICE, FALSE);
    // A device that is already open still becomes the current one, although the call reports
    // failure.
    if (openDevices.count(device)) {
      currentDevice = device;
      return Fail(BASS_ERROR_ALREADY, FALSE);
    }
    const auto list = Enumerate();
    if (size_t(device) >= list.size()) return Fail(BASS_ERROR_DEVICE, FALSE);
    OpenDevice open;
    open.entry = list[size_t(device)];
    if (!open.entry.ramp) {
      // This reference outlasts the one Enumerate took and gave back; it is held until
      // BASS_RecordFree.
      if (!SdlAudioUp()) return Fail(BASS_ERROR_DRIVER, FALSE);
      open.sdl = true;
    }
    openDevices[device] = std::move(open);
    currentDevice = device;
    return Succeed(TRUE);
  });
}

BOOL BASS_RecordSetDevice(DWORD device) {
  return Guard(FALSE, [&] {
    std::lock_guard lock(mutex);
    // The range is checked before the cast, so 0xFFFFFFFF cannot turn into -1.
    if (device > 0x7FFFFFFF || !openDevices.count(int(device))) return Fail(BASS_ERROR_INIT, FALSE);
    currentDevice = int(device);
    return Succeed(TRUE);
  });
}

// Frees the current device only. currentDevice keeps its number, so later calls that need an open
// device fail with BASS_ERROR_INIT until one is initialised or selected.
BOOL BASS_RecordFree(void) {
  return Guard(FALSE, [&] {
    OpenDevice device;
    {
      std::lock_guard lock(mutex);
      auto it = openDevices.find(currentDevice);
      if (it == openDevices.end()) return Fail(BASS_ERROR_INIT, FALSE);
      device = std::move(it->second);
      openDevices.erase(it);
    }
    // Each channel's recording thread is waited for, outside the list's lock.
    for (auto& [raw, weak] : device.channels) {
      if (auto channel = weak.lock()) {
        // RecordChannel::Stop also removes the handle before freeing, so whichever call gets it
        // out of the table does the free.
        if (Handles::Remove(channel->Handle())) channel->Free();
      }
    }
    // Last, because the channels' sources have to be closed while SDL audio is still up.
    if (device.sdl) SdlAudioDown();
    return Succeed(TRUE);
  });
}

HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user) {
  return Guard(HRECORD{0}, [&]() -> HRECORD {
    // The low 16 bits may hold only these two flags; the high 16 bits carry the period in
    // milliseconds, so 0x00320000 asks for 50 ms and 0 there gives 100.
    constexpr DWORD kAllowed = BASS_SAMPLE_FLOAT | BASS_RECORD_PAUSE | 0xFFFF0000u;
    if ((flags & ~kAllowed) || !proc) return Fail(BASS_ERROR_ILLPARAM, HRECORD{0});
    const bool isFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    // SDL opens up to 8 channels; the rate bound keeps a period's size within reason.
    if (freq == 0 || freq > kMaxRecordRate || chans == 0 || chans > 8) return Fail(BASS_ERROR_FORMAT, HRECORD{0});
    // The exchange runs only for float starts that passed the checks above, so an integer start
    // leaves the armed failure in place.
    if (isFloat && failNextFloatStart.exchange(false)) return Fail(BASS_ERROR_FORMAT, HRECORD{0});
    DWORD period = flags >> 16;
    if (period == 0) period = 100;
    int number;
    DeviceEntry entry;
    {
      std::lock_guard lock(mutex);
      auto it = openDevices.find(currentDevice);
      if (it == openDevices.end()) return Fail(BASS_ERROR_INIT, HRECORD{0});
      number = currentDevice;
      // Copied so the source can be opened without the mutex, which a failed start needs again in
      // ForgetChannel.
      entry = it->second.entry;
    }
    SampleFormat format{freq, chans, isFloat};
    auto channel = std::make_shared<RecordChannel>(format, period, proc, user, number);
    // Registered before Start, as the recording thread may call the RECORDPROC with this handle
    // before Start has returned.
    const HRECORD handle = Handles::Add(channel);
    // The default is opened with a null name, leaving the choice to SDL; its listed name may be
    // just the placeholder.
    auto source = entry.ramp ? MakeRampSource() : MakeSdlSource(entry.isDefault ? nullptr : entry.name);
    {
      std::lock_guard lock(mutex);
      auto it = openDevices.find(number);
      if (it != openDevices.end()) it->second.channels.emplace_back(channel.get(), channel);
    }
    if (!channel->Start(channel, std::move(source), (flags & BASS_RECORD_PAUSE) != 0)) {
      // Saved before the cleanup, so the caller gets Start's error whatever the calls below do to
      // it. Both registrations made above are undone.
      const int error = LastError();
      Handles::Remove(handle);
      ForgetChannel(number, channel.get());
      return Fail(error, HRECORD{0});
    }
    return Succeed(handle);
  });
}

// Ramp devices come after SDL's in the list. A second one also renames the first: "Test ramp"
// becomes "Test ramp 1", next to "Test ramp 2".
BOOL BASSX_Test_AddRampRecordDevice(void) {
  std::lock_guard lock(mutex);
  ++rampDevices;
  return Succeed(TRUE);
}

// Arms a single failure, used up by the next float start that reaches the check; that start
// reports BASS_ERROR_FORMAT.
void BASSX_Test_FailNextFloatRecordStart(void) { failNextFloatStart = true; }

}  // extern "C"
