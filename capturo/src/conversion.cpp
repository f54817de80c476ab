// Converting a finished recording (a WAV file or the memory image) into a WAV copy, a
// command-line encoder's output, WMA or an ACM-codec file. Runs on the caller's thread and pumps
// the caller's events after every block; Progress tells how far it is.

#include <algorithm>

#include "capturo.h"
#include "files.h"
#include "vocamo/pump.h"
#include "vocamo/rewrite.h"

namespace vocamo::capturo {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kDecodeBlock = 20480;

void ProcessMessages() { Pump_ProcessEvents(); }

// Clears the busy flag, the progress and the append output on every way out.
template <typename F>
struct OnExit {
  F f;
  ~OnExit() { f(); }
};
template <typename F>
OnExit(F) -> OnExit<F>;

int32_t Percent(QWORD position, QWORD length) {
  if (length == 0 || length == ~QWORD(0) || position == ~QWORD(0)) return 0;
  return int32_t(std::min<QWORD>(100, position * 100 / length));
}

}  // namespace

void TCapturo::CapturoAppendEncodeProc(HENCODE, DWORD, const void* buffer, DWORD length, void* user) {
  auto* self = static_cast<TCapturo*>(user);
  if (!self->AppendFile || !self->AppendFile->WriteBuffer(buffer, length)) self->appendFailed_ = true;
}

bool TCapturo::SaveWAVRecordingToFile(const std::u16string& inputFileName, const TCapturoEncodingParams& params) {
  if (busy_.exchange(true)) return false;
  Progress = 0;
  OnExit done{[this] {
    Progress = 0;
    AppendFile.reset();
    busy_ = false;
  }};
  const uint32_t format = params.Format;
  if (format != cfWAV && format != cfCommandLine && format != cfWMA && format != cfACM) return false;
  fs::path target;
  if (!ToPath(params.FileName ? std::u16string(params.FileName) : std::u16string(), target)) return false;

  bool fromMemory = false;
  fs::path input;
  {
    std::lock_guard guard(lock_);
    fromMemory = inputFileName.empty() && RecordInMemory;
    // The memory image may not change while it is read: a running memory take keeps it.
    if (fromMemory && (!WAVStream || !wavStreamInMemory_ || (Recording && !runDual_ && runFormat_ == cfWAV)))
      return false;
  }
  if (!fromMemory) {
    if (!ToPath(inputFileName, input) || !fs::is_regular_file(input)) return false;
    // A file is never converted onto itself, under whatever name it is reached.
    if (SameFile(input, target)) return false;
  }

  if (format == cfWAV) {
    Progress = 100;
    if (fromMemory) {
      vocamo::Stream& memory = *WAVStream;
      if (!CompleteWAVHeader(memory, memoryLayout_)) return false;
      if (!PublishCopy(memory, target, &ProcessMessages)) return false;
      std::lock_guard guard(lock_);
      WAVStream.reset();
      wavStreamInMemory_ = false;
      return true;
    }
    auto source = vocamo::FileStream::Open(input, vocamo::FileStream::Mode::Read);
    return source && PublishCopy(*source, target, &ProcessMessages);
  }

  HSTREAM stream = 0;
  if (fromMemory) {
    auto& memory = static_cast<vocamo::MemoryStream&>(*WAVStream);
    stream = BASS_StreamCreateFile(1, memory.Data(), 0, QWORD(memory.Size()), BASS_STREAM_DECODE);
  } else {
    stream = BASS_StreamCreateFile(0, inputFileName.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_UNICODE);
  }
  if (!stream) return false;
  const bool result = RunConversion(params, stream, target);
  BASS_StreamFree(stream);
  return result;
}

bool TCapturo::RunConversion(const TCapturoEncodingParams& params, HSTREAM stream, const fs::path& target) {
  // The encoder is told the decoded stream's own format, whatever the record says.
  ChannelInfo info{};
  if (!BASS_ChannelGetInfo(stream, &info)) return false;
  const bool append = params.Format == cfCommandLine && params.AppendMode != 0;

  // New output is written under the target's name in a private folder beside it and replaces
  // the target only when complete.
  std::unique_ptr<vocamo::FileRewrite> rewrite;
  fs::path output = target;
  if (!append) {
    vocamo::FileRewrite::Error error = vocamo::FileRewrite::Error::None;
    rewrite = vocamo::FileRewrite::BeginStaged(target, ".VocamoTMP-", {.targetMayBeMissing = true}, error);
    if (!rewrite) return false;
    output = rewrite->TemporaryPath();
  } else {
    AppendFile = OpenExistingFile(target);
    if (!AppendFile || AppendFile->Seek(0, vocamo::SeekOrigin::End) < 0) return false;
    appendFailed_ = false;
  }
  const std::u16string outputName = ToU16(output);

  DWORD encoder = 0;
  bool isWMA = false;
  switch (params.Format) {
    case cfCommandLine:
      encoder = StartCommandLine(stream, outputName, int(info.freq), int(info.chans), false,
                                 params.EncCmdLine ? params.EncCmdLine : u"", params.EncoderFlags,
                                 params.EncoderPriority, append ? &CapturoAppendEncodeProc : nullptr);
      break;
    case cfWMA:
      isWMA = true;
      encoder = BASS_WMA_EncodeOpenFile(info.freq, info.chans,
                                        BASS_UNICODE | (params.WMAPro ? BASS_WMA_ENCODE_PRO : 0u),
                                        DWORD(params.WMAQuality), outputName.c_str());
      if (encoder) SetWMATags(encoder, params.WMATags);
      break;
    case cfACM:
      encoder = BASS_Encode_StartACMFile(stream, params.ACMSettings.Form,
                                         BASS_UNICODE | BASS_ENCODE_AUTOFREE | BASS_ENCODE_RF64, outputName.c_str());
      break;
    default:
      break;
  }
  if (!encoder) return false;

  const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  std::vector<uint8_t> block(kDecodeBlock);
  bool ok = true;
  while (ok && BASS_ChannelIsActive(stream) == BASS_ACTIVE_PLAYING) {
    // The WMA encoder takes the samples from here; the others are attached to the stream,
    // which hands them over directly (for a 16-bit WAV straight from the file).
    const DWORD got = isWMA ? BASS_ChannelGetData(stream, block.data(), kDecodeBlock)
                            : BASSX_ChannelFeedEncoders(stream, kDecodeBlock);
    if (got == 0xFFFFFFFFu) {
      ok = BASS_ErrorGetCode() == BASS_ERROR_ENDED;
      break;
    }
    if (isWMA)
      ok = got == 0 || BASS_WMA_EncodeWrite(encoder, block.data(), got) != 0;
    else
      ok = BASS_Encode_IsActive(encoder) == BASS_ACTIVE_PLAYING;
    Progress = Percent(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), length);
    ProcessMessages();
  }
  const bool finished = isWMA ? BASS_WMA_EncodeClose(encoder) != 0 : BASS_Encode_Stop(encoder) != 0;
  ok = ok && finished;
  if (append) {
    ok = ok && !appendFailed_;
    AppendFile.reset();
    return ok;
  }
  return ok && rewrite->Commit() == vocamo::FileRewrite::Error::None;
}

}  // namespace vocamo::capturo
