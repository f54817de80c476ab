// The exported encoder calls. An encoder is registered in the handle table and attached to its
// channel, which feeds it after the DSPs; the calls that take an encoder handle also take a
// channel handle, meaning every encoder of that channel.
#include <sndfile.h>

#include "core/channel.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/handles.h"
#include "encoders/args.h"
#include "encoders/encoders.h"
#include "encoders/kinds.h"
#include "recording/capture.h"

using namespace vocamo::bass;

namespace vocamo::bass {

// Quotes switch quoting on and off wherever they stand and are dropped; a backslash is an ordinary
// character. For example, a "b c"d "" gives three arguments: a, then b cd, then an empty one,
// which exists only because a quote also sets inArg.
std::vector<std::u16string> SplitCommandLine(std::u16string_view cmd) {
  std::vector<std::u16string> args;
  std::u16string arg;
  bool inArg = false, quoted = false;
  for (char16_t c : cmd) {
    if (c == u'"') {
      quoted = !quoted;
      inArg = true;
    } else if (!quoted && (c == u' ' || c == u'\t')) {
      if (inArg) args.push_back(std::move(arg));
      // A moved-from string has no specified content, so it is emptied before the next argument is
      // collected.
      arg.clear();
      inArg = false;
    } else {
      arg += c;
      inArg = true;
    }
  }
  // Ends the last argument, also when its quote was never closed: the rest of the line then
  // belongs to it.
  if (inArg) args.push_back(std::move(arg));
  return args;
}

}  // namespace vocamo::bass

namespace {

// Every encoder started, for BASS_Free.
std::mutex registryMutex;
// Weak references, so the list does not keep a stopped encoder alive; Register sweeps out the
// expired ones.
std::vector<std::weak_ptr<Encoder>> registry;

// Collects what an encoder needs to know about its source. The number of frames still to come is
// filled in only for a decode channel that knows both its length and its position; otherwise the
// field keeps its default.
EncoderTarget TargetOf(Channel& channel, DWORD flags) {
  EncoderTarget target;
  target.channel = channel.Handle();
  target.input = channel.Format();
  target.flags = flags;
  target.capture = IsCapture(channel);
  if (channel.IsDecode()) {
    constexpr QWORD kUnknown = ~QWORD{0};
    const QWORD length = channel.Length(), position = channel.Position();
    // The last test keeps the unsigned subtraction from wrapping. For 16-bit stereo, with 4 bytes
    // per frame, length 400000 and position 100000 leave 75000 frames.
    if (length != kUnknown && position != kUnknown && position <= length)
      target.frames = (length - position) / channel.Format().FrameBytes();
  }
  return target;
}

// Takes the result of a start function. A null encoder yields handle 0 and leaves the thread's
// error code as it is. Otherwise the order matters: when Begin runs, the encoder already has its
// handle, is known to StopDetachedEncoders and is attached to its channel.
HENCODE Register(const std::shared_ptr<Channel>& channel, const std::shared_ptr<StartableEncoder>& encoder) {
  if (!encoder) return 0;
  const DWORD handle = Handles::Add(encoder);
  {
    std::lock_guard lock(registryMutex);
    std::erase_if(registry, [](const auto& e) { return e.expired(); });
    registry.push_back(encoder);
  }
  channel->AttachEncoder(encoder);
  encoder->Begin();
  return Succeed(handle);
}

// The live encoders a handle stands for: the encoder itself, or a channel's registered ones.
std::vector<std::shared_ptr<Encoder>> EncodersOf(DWORD handle) {
  if (auto encoder = Handles::Get<Encoder>(handle)) return {encoder};
  std::vector<std::shared_ptr<Encoder>> live;
  if (auto channel = Handles::Get<Channel>(handle)) {
    // BASS_Encode_Stop removes the handle before it takes the encoder off the channel, so the list
    // can briefly hold an encoder that is already being stopped. The lookup leaves those out.
    for (auto& encoder : channel->Encoders())
      if (Handles::Get<Encoder>(encoder->Handle())) live.push_back(encoder);
  }
  return live;
}

bool ArgvToUtf8(const std::vector<std::u16string>& args, std::vector<std::string>& out) {
  out.clear();
  for (const auto& a : args) {
    std::string utf8;
    if (!StrictUtf8(a, utf8)) return Fail(BASS_ERROR_FILEOPEN, false);
    out.push_back(std::move(utf8));
  }
  // A blank command line splits into no arguments, so there is no program to run.
  if (out.empty()) return Fail(BASS_ERROR_ILLPARAM, false);
  return true;
}

// Shared by the command-line and the argument-list start. Flags outside kAllowed are refused, so
// RF64, which the PCM writer accepts, is an error for a process.
HENCODE StartProcess(DWORD handle, const std::vector<std::u16string>& args, DWORD flags, ENCODEPROC* proc, void* user) {
  constexpr DWORD kAllowed = BASS_UNICODE | BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_16BIT | BASS_ENCODE_AUTOFREE;
  if (flags & ~kAllowed) return Fail(BASS_ERROR_ILLPARAM, 0u);
  auto channel = Handles::Get<Channel>(handle);
  if (!channel) return Fail(BASS_ERROR_HANDLE, 0u);
  std::vector<std::string> argv;
  if (!ArgvToUtf8(args, argv)) return 0;
  return Register(channel, StartProcessEncoder(TargetOf(*channel, flags), argv, proc, user));
}

// The MP3 and Opus file encoders: option text, flags, target file.
HENCODE StartWithOptions(DWORD handle, const void* options, DWORD flags, const void* file,
                         std::shared_ptr<StartableEncoder> (*start)(const EncoderTarget&, const std::u16string&,
                                                                    const std::string&)) {
  return Guard<HENCODE>(0, [&]() -> HENCODE {
    if (flags & ~(BASS_UNICODE | BASS_ENCODE_AUTOFREE)) return Fail(BASS_ERROR_ILLPARAM, 0u);
    auto channel = Handles::Get<Channel>(handle);
    if (!channel) return Fail(BASS_ERROR_HANDLE, 0u);
    std::u16string text;
    // Null options are allowed and leave the text empty; only text that cannot be converted is an
    // error.
    if (options && !TextArg(options, flags, text)) return Fail(BASS_ERROR_ILLPARAM, 0u);
    std::string path;
    // PathArg has already set the error code, so a plain 0 is returned here and in the other start
    // calls.
    if (!PathArg(file, flags, path)) return 0;
    return Register(channel, start(TargetOf(*channel, flags), text, path));
  });
}

}  // namespace

void vocamo::bass::StopDetachedEncoders() {
  std::vector<std::shared_ptr<Encoder>> detached;
  {
    // Only the collecting is done under the lock. Stop may wait for threads and processes, and
    // holding the lock would block each Register call meanwhile.
    std::lock_guard lock(registryMutex);
    for (const auto& weak : registry)
      if (auto encoder = weak.lock(); encoder && encoder->Channel() == 0) detached.push_back(encoder);
  }
  for (const auto& encoder : detached)
    if (Handles::Remove(encoder->Handle())) encoder->Stop();
}

extern "C" {

// Splits a command line into memory supplied by the caller. With argv and storage both null it
// returns just the number of arguments; otherwise both must be given and be large enough, and
// nothing is written when they are not. The argv entries point into storage, so they are valid
// only as long as it is.
DWORD BASSX_SplitCommandLine(const char16_t* cmd, const char16_t** argv, DWORD maxArgs, char16_t* storage,
                             DWORD storageLength) {
  return Guard<DWORD>(DWORD(-1), [&]() -> DWORD {
    if (!cmd) return Fail(BASS_ERROR_ILLPARAM, DWORD(-1));
    const auto args = SplitCommandLine(cmd);
    size_t needed = 0;
    // Counts char16_t units including terminators: a "b c" needs 2 + 4 = 6. The length of the
    // command plus one is always enough, since arguments are parted by at least one character.
    for (const auto& a : args) needed += a.size() + 1;
    if (!argv && !storage) return Succeed(DWORD(args.size()));
    if (!argv || !storage || args.size() > maxArgs || needed > storageLength) return Fail(BASS_ERROR_ILLPARAM, DWORD(-1));
    char16_t* out = storage;
    for (size_t i = 0; i < args.size(); ++i) {
      argv[i] = out;
      out = std::copy(args[i].begin(), args[i].end(), out);
      *out++ = u'\0';
    }
    return Succeed(DWORD(args.size()));
  });
}

HENCODE BASS_Encode_Start(DWORD handle, const void* cmdline, DWORD flags, ENCODEPROC* proc, void* user) {
  return Guard<HENCODE>(0, [&]() -> HENCODE {
    // The PCM flag decides what the text means: without it a command line to split and run, with
    // it the name of the file to write.
    if (!(flags & BASS_ENCODE_PCM)) {
      std::u16string cmd;
      if (!TextArg(cmdline, flags, cmd)) return Fail(BASS_ERROR_ILLPARAM, 0u);
      return StartProcess(handle, SplitCommandLine(cmd), flags, proc, user);
    }
    constexpr DWORD kAllowed =
        BASS_UNICODE | BASS_ENCODE_PCM | BASS_ENCODE_FP_16BIT | BASS_ENCODE_RF64 | BASS_ENCODE_AUTOFREE;
    if (flags & ~kAllowed) return Fail(BASS_ERROR_ILLPARAM, 0u);
    auto channel = Handles::Get<Channel>(handle);
    if (!channel) return Fail(BASS_ERROR_HANDLE, 0u);
    std::string path;
    if (!PathArg(cmdline, flags, path)) return 0;
    const EncoderTarget target = TargetOf(*channel, flags);
    // Float samples stay float in the file unless the caller asks for 16-bit; 16-bit input is
    // never widened.
    const bool isFloat = target.input.isFloat && !(flags & BASS_ENCODE_FP_16BIT);
    return Register(channel, StartSndfileEncoder(target, isFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16, path));
  });
}

HENCODE BASSX_Encode_StartArgv(DWORD handle, const char16_t* const* argv, DWORD flags, ENCODEPROC* proc, void* user) {
  return Guard<HENCODE>(0, [&]() -> HENCODE {
    if (!argv) return Fail(BASS_ERROR_ILLPARAM, 0u);
    std::vector<std::u16string> args;
    // The list ends at a null pointer. Its entries are taken whole, so spaces and quotes in them
    // survive, and they are UTF-16 whether or not BASS_UNICODE is set.
    for (const char16_t* const* a = argv; *a; ++a) args.emplace_back(*a);
    return StartProcess(handle, args, flags, proc, user);
  });
}

BOOL BASSX_Encode_SetPriorityClass(HENCODE handle, DWORD priorityClass) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto encoder = Handles::Get<Encoder>(handle);
    if (!encoder) return Fail(BASS_ERROR_HANDLE, FALSE);
    return SetEncoderPriority(*encoder, priorityClass) ? TRUE : FALSE;
  });
}

HENCODE BASS_Encode_StartACMFile(DWORD handle, const void* form, DWORD flags, const void* file) {
  return Guard<HENCODE>(0, [&]() -> HENCODE {
    constexpr DWORD kAllowed = BASS_UNICODE | BASS_ENCODE_RF64 | BASS_ENCODE_AUTOFREE;
    if ((flags & ~kAllowed) || !form) return Fail(BASS_ERROR_ILLPARAM, 0u);
    auto channel = Handles::Get<Channel>(handle);
    if (!channel) return Fail(BASS_ERROR_HANDLE, 0u);
    // The format is checked against the channel before the path is looked at; 0 means no usable
    // subformat and ends the call.
    const int subformat = AcmSubformat(static_cast<const uint8_t*>(form), channel->Format());
    if (!subformat) return 0;
    std::string path;
    if (!PathArg(file, flags, path)) return 0;
    return Register(channel, StartSndfileEncoder(TargetOf(*channel, flags), subformat, path));
  });
}

HENCODE BASS_Encode_MP3_StartFile(DWORD handle, const void* options, DWORD flags, const void* file) {
  return StartWithOptions(handle, options, flags, file, &StartMp3Encoder);
}

HENCODE BASS_Encode_OPUS_StartFile(DWORD handle, const void* options, DWORD flags, const void* file) {
  return StartWithOptions(handle, options, flags, file, &StartOpusEncoder);
}

BOOL BASS_Encode_Write(DWORD handle, const void* buffer, DWORD length) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    const auto encoders = EncodersOf(handle);
    if (encoders.empty()) return Fail(BASS_ERROR_HANDLE, FALSE);
    bool ok = true;
    int error = BASS_OK;
    // Hands the data straight to the encoders, past the channel's DSPs. One failure does not keep
    // the others from getting the data, and its code is saved at once because a later Write may
    // change the thread's error.
    for (const auto& encoder : encoders) {
      if (!encoder->Write(buffer, length)) {
        ok = false;
        error = LastError();
      }
    }
    return ok ? Succeed(TRUE) : Fail(error, FALSE);
  });
}

DWORD BASS_Encode_IsActive(DWORD handle) {
  return Guard<DWORD>(BASS_ACTIVE_STOPPED, [&]() -> DWORD {
    // Tells an unknown handle, which is an error, from a channel without encoders, which is
    // successfully reported as stopped.
    if (!Handles::Get<Encoder>(handle) && !Handles::Get<Channel>(handle))
      return Fail(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED);
    for (const auto& encoder : EncodersOf(handle))
      if (encoder->Active()) return Succeed(BASS_ACTIVE_PLAYING);
    return Succeed(BASS_ACTIVE_STOPPED);
  });
}

// Stops one encoder, or each one a channel has. A failed Stop does not end the loop: the remaining
// encoders are still stopped, and the call then reports BASS_ERROR_ENCODER.
BOOL BASS_Encode_Stop(DWORD handle) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    const auto encoders = EncodersOf(handle);
    if (encoders.empty()) return Fail(BASS_ERROR_HANDLE, FALSE);
    bool ok = true, any = false;
    for (const auto& encoder : encoders) {
      // Whoever removes the handle stops the encoder; a second caller finds it gone.
      if (!Handles::Remove(encoder->Handle())) continue;
      any = true;
      // Taken off the channel before Stop, so that buffers processed from now on no longer go to
      // it. A detached encoder has channel 0, for which the lookup finds nothing.
      if (auto channel = Handles::Get<Channel>(encoder->Channel())) channel->RemoveEncoder(encoder.get());
      if (!encoder->Stop()) ok = false;
    }
    // Reached when other threads removed every handle after the list was made; this call stopped
    // nothing, so the handle counts as unknown.
    if (!any) return Fail(BASS_ERROR_HANDLE, FALSE);
    return ok ? Succeed(TRUE) : Fail(BASS_ERROR_ENCODER, FALSE);
  });
}

}  // extern "C"
