// BASS_Init, BASS_Free and the plug-in calls.
#include "library.h"


#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/handles.h"
#include "encoders/args.h"
#include "encoders/encoders.h"
#include "output/output.h"
#include "streams/decoder.h"

namespace vocamo::bass {

namespace {

// The mutex guards the other three members. It is not recursive, so code holding it must not call
// CurrentOutput or AddStream.
struct State {
  std::mutex mutex;
  std::shared_ptr<Output> output;
  std::vector<HSTREAM> streams;
  std::map<std::string, HPLUGIN> plugins;
};

State& TheState() {
  static State* state = new State;  // never destroyed: other threads may call at exit
  return *state;
}

// Has no behaviour of its own; it only gives a loaded plug-in a handle.
class Plugin : public Object {};

// "C:\\x\\libbassflac.DLL" -> "bassflac".
std::string PluginBase(std::string name) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Endings are tried once each in this order: "x.so.dll" becomes "x", but "x.dll.so" becomes
  // "x.dll". A name that is nothing but the ending is kept.
  for (const char* ext : {".dll", ".so"}) {
    std::string e(ext);
    if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) name.erase(name.size() - e.size());
  }
  if (name.rfind("lib", 0) == 0) name.erase(0, 3);
  return name;
}

}  // namespace

namespace library {

std::shared_ptr<Output> CurrentOutput() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return s.output;
}

void AddStream(HSTREAM handle) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  // Dead handles are swept only when the size is a multiple of 64, which spreads the cost. If all
  // 64 are alive, the next sweep comes at 128.
  if (s.streams.size() >= 64 && s.streams.size() % 64 == 0)
    std::erase_if(s.streams, [](HSTREAM h) { return !Handles::Get<Object>(h); });
  s.streams.push_back(handle);
}

}  // namespace library
}  // namespace vocamo::bass

using namespace vocamo::bass;

extern "C" {

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void*, const void*) {
  return Guard(FALSE, [&] {
    if (flags) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    if (device < -1) return Fail(BASS_ERROR_DEVICE, FALSE);
    if (freq == 0) freq = 44100;
    if (freq > 384000) return Fail(BASS_ERROR_FORMAT, FALSE);
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    if (s.output) return Fail(BASS_ERROR_ALREADY, FALSE);
    s.output = Output::Open(device, freq);
    // Output::Open has already set the error code when it returns null.
    return s.output ? Succeed(TRUE) : FALSE;
  });
}

BOOL BASS_Free(void) {
  return Guard(FALSE, [&] {
    State& s = TheState();
    std::shared_ptr<Output> output;
    std::vector<HSTREAM> streams;
    {
      // State is emptied under the lock but torn down outside it, because freeing streams may lead
      // back to functions that take this mutex.
      std::lock_guard lock(s.mutex);
      if (!s.output) return Fail(BASS_ERROR_INIT, FALSE);
      streams.swap(s.streams);
      output = std::move(s.output);
    }
    // The streams go while the output still runs; the local pointer keeps it alive although
    // CurrentOutput already returns null.
    for (HSTREAM h : streams) BASS_StreamFree(h);
    StopDetachedEncoders();
    output->Close();
    return Succeed(TRUE);
  });
}

HPLUGIN BASS_PluginLoad(const void* file, DWORD flags) {
  return Guard(HPLUGIN{0}, [&] {
    if (flags & ~BASS_UNICODE) return Fail(BASS_ERROR_ILLPARAM, HPLUGIN{0});
    std::string name;
    if (!PathArg(file, flags, name)) return HPLUGIN{0};
    std::string base = PluginBase(name);
    // No code is loaded: the call answers for the decoder built into the layer.
    bool present = base == "basswma" ? HaveWmaDecoder() : base == "bassflac" ? HaveFlacDecoder() : base == "bassopus";
    if (!present) return Fail(BASS_ERROR_FILEOPEN, HPLUGIN{0});
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    // A new entry starts as 0. "libbassflac.so" and "bassflac.dll" share the base "bassflac", so
    // they get the same handle.
    HPLUGIN& handle = s.plugins[base];
    if (!handle) handle = Handles::Add(std::make_shared<Plugin>());
    return Succeed(handle);
  });
}

}  // extern "C"
