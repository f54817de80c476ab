/*
 * Records audio through BASS and hands each capture buffer to a WAV stream, a WMA encoder or an
 * encoder attached to the capture channel; a dual take splits stereo into two mono sides with
 * outputs of their own. A start checks the settings, opens a paused capture, copies format, layout
 * and mode into the run fields, opens the outputs and then lets the capture play. From there the
 * callbacks write on the recording thread until a stop, or a failed write, closes the outputs.
 * lock_ guards the output state that callers and callbacks share, and the methods ending in Locked
 * expect it to be held already.
 */
#include "capturo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "files.h"
#include "vocamo/bytes.h"
#include "vocamo/text.h"

namespace vocamo::capturo {

namespace fs = std::filesystem;

namespace {

// Time between capture callbacks. At 48000 Hz, 16-bit stereo, a full period is 192000 bytes per
// second / 4 = 48000 bytes.
constexpr DWORD kRecordPeriodMs = 250;
// A WAV's size fields are 32 bits wide: a take ends before the file would reach 4 GiB.
constexpr int64_t kMaxWAVSize = 0xFFFFFFFFll;
constexpr char16_t kEndPartSuffix[] = u" EndPart.dat";

// In the field order of TWMATags: SetWMATags pairs names and values by index, so both must change
// together.
const char16_t* const kWMATagNames[15] = {
    u"WM/EncodedBy", u"WM/Genre", u"Author", u"Title", u"WM/AlbumTitle", u"WM/Composer", u"WM/URL",
    u"WM/TrackNumber", u"WM/Year", u"Copyright", u"Description", u"WM/Lyrics", u"Rating",
    u"WM/PromotionURL", u"WM/AlbumCoverURL"};

// Reads the record as an array of 15 pointers starting at its first field. This holds because
// every field is a pointer of the same type and the record is pinned at 15 * 8 = 120 bytes.
const char16_t* const* TagEntries(const TWMATags& tags) { return &tags.Encoder; }
const char16_t** TagEntries(TWMATags& tags) { return &tags.Encoder; }

std::u16string Decimal(int64_t value) { return vocamo::text::FromInt(value); }

// Writes a capture buffer at the stream's position so that the stream stays a valid WAV: a short
// write is cut back to the last whole frame, and nothing is written that would take the stream
// (plus `reserved` bytes still to come behind it) to 4 GiB. False ends the take.
bool WriteAudio(vocamo::Stream& stream, const WavLayout& layout, const void* data, size_t length,
                int64_t reserved) {
  const int64_t position = stream.Position();
  const int64_t oldSize = stream.Size();
  if (position < 0 || oldSize < 0) return false;
  const int64_t frame = layout.FrameSize();
  // Room is rounded down to whole frames. With a 4-byte frame, nothing reserved and the position
  // at 4294967200, 95 bytes are left and 92 may be written.
  const int64_t room = std::max<int64_t>(0, kMaxWAVSize - reserved - position) / frame * frame;
  const size_t wanted = size_t(std::min<int64_t>(int64_t(length), room));
  const size_t written = wanted ? stream.Write(data, wanted) : 0;
  // Compared with the full length, not with the part that fits: a buffer cut by the size limit is
  // stored as far as it goes and still ends the take.
  bool ok = written == length;
  if (written != wanted) {
    const int64_t size = stream.Size();
    // Only growth is cut back, and never below the old size, so a short write in the middle of
    // existing audio loses nothing behind it. With a 44-byte header and 4-byte frames, a size of
    // 1051 becomes 44 + 1004 = 1048.
    if (size > oldSize) {
      const int64_t headerSize = layout.HeaderSize();
      const int64_t whole = std::max(oldSize, headerSize + (size - headerSize) / frame * frame);
      stream.SetSize(whole);
    }
    // The position also steps back to a frame boundary, so that a later write cannot start inside
    // a frame.
    const int64_t end = position + int64_t(written);
    stream.SetPosition(layout.HeaderSize() + (end - layout.HeaderSize()) / frame * frame);
  }
  // The header is completed after every buffer, and first in the condition so that it also happens
  // after a short write. The next buffer goes to the stream's position, so this call has to leave
  // the position where it was.
  return CompleteWAVHeader(stream, layout) && ok;
}

// Scales, rounds and then clamps: 0.5 gives 16384, while 1.0 scales to 32768, one above the
// largest 16-bit value, and becomes 32767.
int16_t FloatTo16(float value) {
  const float scaled = std::nearbyint(value * 32768.0f);
  return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

// Points the tag entries at the object's own empty strings, so GetParams hands out valid pointers
// even before the first SetParams.
TCapturo::TCapturo() {
  const char16_t** entries = TagEntries(WMATags);
  for (size_t i = 0; i < wmaTagValues_.size(); ++i) entries[i] = wmaTagValues_[i].c_str();
}

TCapturo::~TCapturo() {
  FreeWAVStream();
}

// The text, tag and format pointers given out belong to this object and hold only until the next
// SetParams replaces what they point to.
void TCapturo::GetParams(TCapturoParams& p) {
  std::lock_guard guard(lock_);
  auto b = [](bool v) { return v ? kLongTrue : kLongFalse; };
  p.Device = Device;
  p.SampleRate = SampleRate;
  p.NoOfChannels = NoOfChannels;
  p.FileName = FileName.c_str();
  p.Format = Format;
  p.EncCmdLine = EncCmdLine.c_str();
  p.EncoderPriority = EncoderPriority;
  p.EncoderFlags = EncoderFlags;
  p.WMAVBR = b(WMAVBR);
  p.WMAQuality = WMAQuality;
  p.WMAPro = b(WMAPro);
  p.WMATags = WMATags;
  p.ACMSettings = ACMSettings;
  p.TryFloatChannel = b(TryFloatChannel);
  p.StartPaused = b(StartPaused);
  p.DualRecording = b(DualRecording);
  p.DualFileNameL = DualL.FileName.c_str();
  p.DualFileNameR = DualR.FileName.c_str();
  p.DualRecordingL = b(DualL.Wanted);
  p.DualRecordingR = b(DualR.Wanted);
  p.RecordInMemory = b(RecordInMemory);
  p.ContinueExistingType = ContinueExistingType;
  p.ContinuePosition = ContinuePosition;
}

// All or nothing: the only refusal, an ACM format too short for its own length field, comes before
// any setting changes. A running take keeps its format, layout and mode, since the callbacks go by
// the run copies.
bool TCapturo::SetParams(const TCapturoParams& p) {
  auto text = [](const char16_t* s) { return s ? std::u16string(s) : std::u16string(); };
  // Every new value is built before an old one goes: the caller may pass back the very
  // pointers GetParams gave out.
  std::u16string fileName = text(p.FileName), cmdLine = text(p.EncCmdLine);
  std::u16string left = text(p.DualFileNameL), right = text(p.DualFileNameR);
  std::array<std::u16string, 15> tagValues;
  const char16_t* const* entries = TagEntries(p.WMATags);
  for (size_t i = 0; i < tagValues.size(); ++i) tagValues[i] = text(entries[i]);
  std::vector<uint8_t> form;
  if (p.ACMSettings.Form) {
    const auto* bytes = static_cast<const uint8_t*>(p.ACMSettings.Form);
    // 18 bytes is the fixed part of the format image, and the count of extra bytes sits at offset
    // 16. With 22 extra bytes the image needs 40, so a FormLen of 30 is refused.
    if (p.ACMSettings.FormLen < 18) return false;
    const size_t length = 18 + size_t(vocamo::bytes::GetLE16(bytes + 16));
    if (p.ACMSettings.FormLen < length) return false;
    form.assign(bytes, bytes + length);
  }

  std::lock_guard guard(lock_);
  Device = p.Device;
  SampleRate = p.SampleRate;
  NoOfChannels = p.NoOfChannels;
  FileName = std::move(fileName);
  Format = p.Format;
  EncCmdLine = std::move(cmdLine);
  EncoderPriority = p.EncoderPriority;
  EncoderFlags = p.EncoderFlags;
  WMAVBR = p.WMAVBR != 0;
  WMAQuality = p.WMAQuality;
  WMAPro = p.WMAPro != 0;
  wmaTagValues_ = std::move(tagValues);
  // The entries are set again after the move because a short string keeps its characters inside
  // the string object, so its address changes with the value.
  const char16_t** own = TagEntries(WMATags);
  for (size_t i = 0; i < wmaTagValues_.size(); ++i) own[i] = wmaTagValues_[i].c_str();
  acmForm_ = std::move(form);
  ACMSettings.FormLen = p.ACMSettings.FormLen;
  ACMSettings.Form = acmForm_.empty() ? nullptr : acmForm_.data();
  TryFloatChannel = p.TryFloatChannel != 0;
  StartPaused = p.StartPaused != 0;
  DualRecording = p.DualRecording != 0;
  DualL.FileName = std::move(left);
  DualR.FileName = std::move(right);
  DualL.Wanted = p.DualRecordingL != 0;
  DualR.Wanted = p.DualRecordingR != 0;
  RecordInMemory = p.RecordInMemory != 0;
  ContinueExistingType = p.ContinueExistingType;
  ContinuePosition = p.ContinuePosition;
  return true;
}

// Reads the handles without taking lock_, so it does not wait for a callback that is writing. The
// values may therefore stem from slightly different moments of a start or stop.
void TCapturo::GetHandles(TCapturoHandles& h) const {
  h.RecordChannel = RecordChannel.load();
  h.RecExtEnc = RecExtEnc.load();
  h.WMAEnc = WMAEnc.load();
  h.DualWMAEncL = DualL.WMAEnc.load();
  h.DualWMAEncR = DualR.WMAEnc.load();
  h.DualLChannel = DualL.Channel.load();
  h.DualRChannel = DualR.Channel.load();
}

void TCapturo::FreeWAVStream() {
  std::lock_guard guard(lock_);
  // The stream of a running single WAV take stays, because the callback writes to it and would end
  // the take if it were gone.
  if (Recording && !runDual_ && runFormat_ == cfWAV) return;
  WAVStream.reset();
  wavStreamInMemory_ = false;
}

// The stream remains owned by the recorder: the pointer is good only until a stop, a new start or
// FreeWAVStream drops the stream. After a stop only an in-memory take still has one.
void* TCapturo::CurrentWAVStream() {
  std::lock_guard guard(lock_);
  return WAVStream.get();
}

// Only marks the sides; the next StopRecording closes those that are marked. A start clears both
// marks.
void TCapturo::FlagDualStop(bool left, bool right) {
  if (left) DualL.Stop = true;
  if (right) DualR.Stop = true;
}

// Both callers run this right after opening the encoder, while lock_ keeps the callback from
// writing audio ahead of the tags. A tag that cannot be set does not fail the start.
void TCapturo::SetWMATags(uint32_t handle, const TWMATags& tags) {
  const char16_t* const* entries = TagEntries(tags);
  for (size_t i = 0; i < 15; ++i)
    if (entries[i] && entries[i][0]) BASS_WMA_EncodeSetTag(handle, kWMATagNames[i], entries[i], BASS_WMA_TAG_UNICODE);
}

// The command line is split into an argument list with rate, channels, sample width and output
// name filled in. Returns 0 if that or the encoder's start fails; a priority that cannot be set is
// ignored.
uint32_t TCapturo::StartCommandLine(DWORD channel, const std::u16string& output, int rate, int channels, bool isFloat,
                                    const std::u16string& commandLine, uint32_t flags, uint32_t priority,
                                    ENCODEPROC* proc) {
  std::vector<std::u16string> args;
  if (!BuildEncoderArgv(commandLine, Decimal(rate), Decimal(channels), isFloat ? u"32" : u"16", output, args))
    return 0;
  // These pointers refer to the strings in args, so they are collected only once args is complete
  // and can no longer move its elements.
  std::vector<const char16_t*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const HENCODE encoder = BASSX_Encode_StartArgv(channel, argv.data(), flags | BASS_UNICODE, proc, this);
  if (encoder) BASSX_Encode_SetPriorityClass(encoder, priority);
  return encoder;
}

// Starting -------------------------------------------------------------------------------

bool TCapturo::StartRecording() {
  // True when a dual take already runs and this start adds a side to it: the capture channel and
  // the run fields are then kept as they are.
  bool joining = false;
  {
    std::lock_guard guard(lock_);
    if (Device < -1 || Format > cfACM || ContinueExistingType < cetNew || ContinueExistingType > cetAppend)
      return false;
    if (DualRecording) {
      if (NoOfChannels != 2) return false;
      // A side that is already recording must not be wanted again: to add the right side to a
      // running left one, the settings have to ask for the right side only.
      if ((DualL.Wanted && DualL.Active) || (DualR.Wanted && DualR.Active)) return false;
      joining = DualL.Active || DualR.Active;
    } else if (Recording) {
      return false;
    }
    DualL.Stop = false;
    DualR.Stop = false;
  }
  BASS_RecordSetDevice(DWORD(Device));

  HRECORD channel = RecordChannel;
  if (!joining) {
    // Clears away a channel that an earlier stop left open. The BASS calls on the channel are made
    // without lock_, which the callback needs in order to finish.
    BASS_ChannelStop(RecordChannel);
    BASS_RecordFree();
    RecordChannel = 0;
    BASS_RecordInit(Device);
    // The capture starts paused and runs only once the output is ready, so no buffer of the
    // take is lost while an insert sets the old tail aside.
    DWORD flags = BASS_RECORD_PERIOD(kRecordPeriodMs) | BASS_RECORD_PAUSE;
    if (TryFloatChannel) flags |= BASS_SAMPLE_FLOAT;
    RECORDPROC* proc = DualRecording ? &CapturoDualRecordProc : &CapturoRecordProc;
    channel = BASS_RecordStart(DWORD(SampleRate), DWORD(NoOfChannels), flags, proc, this);
    // Float counts only if the first attempt succeeded; when the device refuses it, the second
    // attempt asks for 16-bit samples and the take is laid out for those.
    bool isFloat = TryFloatChannel && channel != 0;
    if (!channel && TryFloatChannel)
      channel = BASS_RecordStart(DWORD(SampleRate), DWORD(NoOfChannels), flags & ~BASS_SAMPLE_FLOAT, proc, this);
    if (!channel) {
      BASS_RecordFree();
      return false;
    }
    std::lock_guard guard(lock_);
    // From here the take goes by these copies, so a later SetParams cannot switch the format under
    // the callbacks.
    RecordChannel = channel;
    FloatChannel = isFloat;
    runFormat_ = Format;
    runDual_ = DualRecording;
    runLayout_ = WavLayout{isFloat, NoOfChannels, uint32_t(SampleRate)};
  }

  bool opened = false;
  {
    std::lock_guard guard(lock_);
    // Recording turns true under the same lock that opened the outputs; until then a callback
    // drops its buffer and lets the capture go on.
    opened = OpenOutputsLocked();
    if (opened) Recording = true;
  }
  if (!opened) {
    // A start that joined a running take leaves the channel alone, because the other side still
    // records from it.
    if (!joining) ReleaseChannel(false);
    return false;
  }
  if (!joining && !StartPaused) BASS_ChannelPlay(channel, 0);
  return true;
}

bool TCapturo::OpenOutputsLocked() {
  if (!runDual_) return OpenSingleOutputLocked();
  // A side that fails to open does not stop the other: one active side is enough for the take to
  // run.
  for (TDualSide* side : {&DualL, &DualR})
    if (side->Wanted && !side->Active) OpenDualSideLocked(*side);
  return DualL.Active || DualR.Active;
}

bool TCapturo::OpenSingleOutputLocked() {
  if (runFormat_ == cfWAV) return OpenWAVOutputLocked();
  fs::path path;
  // A new recording replaces what an earlier one left, whatever the format.
  if (ContinueExistingType == cetNew) {
    WAVStream.reset();
    wavStreamInMemory_ = false;
    // Only a new recording removes the old file, and a file that cannot be removed fails the
    // start. With an empty name there is nothing to remove, which only a take without an output
    // gets through.
    if (!FileName.empty() && (!ToPath(FileName, path) || !RemoveFile(path))) return false;
  }
  if (runFormat_ == cfNone) return true;
  if (!ToPath(FileName, path)) return false;
  const DWORD channel = RecordChannel;
  switch (runFormat_) {
    case cfWMA: {
      DWORD flags = BASS_UNICODE;
      if (FloatChannel) flags |= BASS_SAMPLE_FLOAT;
      if (WMAPro) flags |= BASS_WMA_ENCODE_PRO;
      const DWORD encoder = BASS_WMA_EncodeOpenFile(DWORD(SampleRate), DWORD(NoOfChannels), flags,
                                                    DWORD(WMAQuality), FileName.c_str());
      if (!encoder) return false;
      SetWMATags(encoder, WMATags);
      WMAEnc = encoder;
      return true;
    }
    case cfACM:
      // The encoder hangs on the capture channel and BASS feeds it, so RecordBufferLocked writes
      // nothing to it and only checks that it still runs.
      RecExtEnc = BASS_Encode_StartACMFile(channel, ACMSettings.Form,
                                           BASS_UNICODE | BASS_ENCODE_AUTOFREE | BASS_ENCODE_RF64, FileName.c_str());
      return RecExtEnc != 0;
    case cfCommandLine:
      RecExtEnc = StartCommandLine(channel, FileName, SampleRate, NoOfChannels, FloatChannel, EncCmdLine,
                                   EncoderFlags, EncoderPriority, nullptr);
      return RecExtEnc != 0;
    default:
      return false;
  }
}

// A side's old file is always removed: the continue modes do not apply to dual takes. Active is
// set last, so a side that fails on the way gets no audio from the callback.
bool TCapturo::OpenDualSideLocked(TDualSide& side) {
  fs::path path;
  if (!ToPath(side.FileName, path) || !RemoveFile(path)) return false;
  const WavLayout mono = MonoLayout();
  switch (runFormat_) {
    case cfWAV: {
      auto file = CreateExclusiveFile(path);
      if (!file || !CreateWAVHeader(*file, mono)) return false;
      side.WAVStream = std::move(file);
      break;
    }
    case cfWMA: {
      DWORD flags = BASS_UNICODE;
      if (FloatChannel) flags |= BASS_SAMPLE_FLOAT;
      if (WMAPro) flags |= BASS_WMA_ENCODE_PRO;
      const DWORD encoder = BASS_WMA_EncodeOpenFile(DWORD(SampleRate), 1, flags, DWORD(WMAQuality),
                                                    side.FileName.c_str());
      if (!encoder) return false;
      SetWMATags(encoder, WMATags);
      side.WMAEnc = encoder;
      break;
    }
    case cfACM:
    case cfCommandLine: {
      // The side's samples go to its encoder through a decode stream that is never read.
      const HSTREAM dummy = BASS_StreamCreate(DWORD(SampleRate), 1, BASS_STREAM_DECODE, &CapturoDummyStreamProc, this);
      if (!dummy) return false;
      // Started as a 16-bit encoder even for a float capture, since DualRecordBufferLocked
      // converts the samples before it writes them.
      const HENCODE encoder =
          runFormat_ == cfACM
              ? BASS_Encode_StartACMFile(dummy, ACMSettings.Form, BASS_UNICODE | BASS_ENCODE_RF64, side.FileName.c_str())
              : StartCommandLine(dummy, side.FileName, SampleRate, NoOfChannels, false, EncCmdLine, EncoderFlags,
                                 EncoderPriority, nullptr);
      if (!encoder) {
        BASS_StreamFree(dummy);
        return false;
      }
      side.DumbChannel = dummy;
      side.Channel = encoder;
      break;
    }
    default:
      return false;
  }
  side.Active = true;
  return true;
}

bool TCapturo::OpenWAVOutputLocked() {
  const WavLayout& layout = runLayout_;
  if (RecordInMemory) {
    // Only a stream that is itself in memory can be continued; in any other case a fresh one is
    // made, whatever the continue mode.
    if (ContinueExistingType == cetNew || !WAVStream || !wavStreamInMemory_) {
      auto memory = std::make_unique<vocamo::MemoryStream>();
      if (!CreateWAVHeader(*memory, layout)) return false;
      WAVStream = std::move(memory);
      wavStreamInMemory_ = true;
      memoryLayout_ = layout;
      return PositionWAVStreamLocked(layout.HeaderSize());
    }
    int64_t dataEnd = 0;
    // If the check refuses the earlier take, the start fails but the stream stays as it was.
    if (!CheckWAVStream(*WAVStream, layout, dataEnd)) return false;
    return PositionWAVStreamLocked(dataEnd);
  }

  fs::path path;
  if (!ToPath(FileName, path)) return false;
  std::unique_ptr<vocamo::FileStream> file;
  int64_t dataEnd = layout.HeaderSize();
  std::error_code error;
  // symlink_status does not follow links, so a link whose target is missing counts as existing and
  // is not taken for a free name.
  const bool exists = fs::symlink_status(path, error).type() != fs::file_type::not_found;
  if (ContinueExistingType == cetNew || !exists) {
    file = CreateRecordingFile(path);
    if (!file || !CreateWAVHeader(*file, layout)) {
      file.reset();
      // Removes only a file that this start created itself; one that was there before is not
      // deleted.
      if (!exists) RemoveFile(path);
      return false;
    }
  } else {
    file = OpenExistingFile(path);
    if (!file || !CheckWAVStream(*file, layout, dataEnd)) return false;
  }
  // The stream is installed before it is positioned, because the positioning methods work on
  // WAVStream. If they fail it is dropped again.
  WAVStream = std::move(file);
  wavStreamInMemory_ = false;
  if (PositionWAVStreamLocked(dataEnd)) return true;
  WAVStream.reset();
  return false;
}

// Continue modes -------------------------------------------------------------------------

bool TCapturo::PositionWAVStreamLocked(int64_t dataEnd) {
  const int64_t position = AlignedPosition(ContinuePosition, dataEnd, runLayout_);
  switch (ContinueExistingType) {
    case cetContinue:
      return SwapAndContinueWAVStream(position);
    case cetInsert:
      return SplitAndContinueWAVStream(position, dataEnd);
    case cetOverwrite:
      // A partial frame left at the end by an interrupted take goes first.
      if (WAVStream->Size() != dataEnd && !WAVStream->SetSize(dataEnd)) return false;
      return SetOverwriteWAVStreamPosition(position);
    // New and append takes ignore the wished position and begin at the end of the audio. For a new
    // stream that is right behind the header.
    default:
      return SwapAndContinueWAVStream(dataEnd);
  }
}

// Cuts the stream and requires the seek to land exactly on the cut. For an append this also
// removes a partial frame behind the last whole one.
bool TCapturo::SwapAndContinueWAVStream(int64_t position) {
  return WAVStream->SetSize(position) && WAVStream->Seek(0, vocamo::SeekOrigin::End) == position;
}

// Moves the audio behind the position into a tail of its own and cuts the stream there. With the
// audio ending at 1044 and an insert at 444, 600 bytes go to the tail and the take begins at 444.
// MergeSplitWAVStream puts them back behind the take.
bool TCapturo::SplitAndContinueWAVStream(int64_t position, int64_t dataEnd) {
  std::unique_ptr<vocamo::Stream> tail;
  endPartPath_.clear();
  if (wavStreamInMemory_) {
    tail = std::make_unique<vocamo::MemoryStream>();
  } else {
    fs::path path;
    if (!ToPath(FileName + kEndPartSuffix, path)) return false;
    // A tail left behind by an interrupted insert is stale by now.
    if (!RemoveFile(path)) return false;
    tail = CreateExclusiveFile(path);
    if (!tail) return false;
    endPartPath_ = path;
  }
  // The recording is cut only once its tail is stored in full.
  const int64_t count = dataEnd - position;
  const bool stored = count == 0 || (WAVStream->SetPosition(position) && tail->CopyFrom(*WAVStream, count) == count);
  if (!stored || !SwapAndContinueWAVStream(position)) {
    // The tail is closed before its file is removed. If storing it failed, the recording has not
    // been cut yet and keeps all its audio.
    tail.reset();
    if (!endPartPath_.empty()) RemoveFile(endPartPath_);
    endPartPath_.clear();
    return false;
  }
  WAVEndPartStream = std::move(tail);
  return true;
}

// Appends the tail set aside by an insert to the end of the take; without an insert there is
// nothing to do and it succeeds.
bool TCapturo::MergeSplitWAVStream() {
  if (!WAVEndPartStream) return true;
  std::unique_ptr<vocamo::Stream> tail = std::move(WAVEndPartStream);
  const int64_t takeEnd = WAVStream->Seek(0, vocamo::SeekOrigin::End);
  const int64_t count = tail->Size();
  const bool merged =
      takeEnd >= 0 && tail->SetPosition(0) && (count == 0 || WAVStream->CopyFrom(*tail, count) == count);
  tail.reset();
  if (!merged) {
    // The take stays a valid recording on its own; the tail survives in its file.
    if (takeEnd >= 0) WAVStream->SetSize(takeEnd);
    WAVStream->Seek(0, vocamo::SeekOrigin::End);
    // Forgetting the path without removing the file is what keeps the tail on disk.
    endPartPath_.clear();
    return false;
  }
  if (!endPartPath_.empty()) RemoveFile(endPartPath_);
  endPartPath_.clear();
  return WAVStream->Seek(0, vocamo::SeekOrigin::End) >= 0;
}

bool TCapturo::SetOverwriteWAVStreamPosition(int64_t position) { return WAVStream->SetPosition(position); }

// Size of the tail still to come behind the take. WriteAudio holds this much room free, so that
// the merge at the stop stays within the WAV size limit.
int64_t TCapturo::ReservedBytesLocked() { return WAVEndPartStream ? WAVEndPartStream->Size() : 0; }

// Stopping -------------------------------------------------------------------------------

bool TCapturo::StopRecording(bool alert, bool freeRecording) {
  // A stop that ends the capture first has the audio layer hand on what it holds of the take,
  // its last part-filled period included, so that the last word spoken is written before the
  // outputs close. The pause waits for the recording thread, so it is made without the lock.
  bool endsCapture = false;
  {
    std::lock_guard guard(lock_);
    // A dual take ends only when each side is marked or already closed. With the left marked and
    // the right still recording, the capture runs on and must not be paused.
    endsCapture = Recording && (!runDual_ || ((DualL.Stop || !DualL.Active) && (DualR.Stop || !DualR.Active)));
  }
  if (!alert && endsCapture) BASS_ChannelPause(RecordChannel);
  StopOutcome outcome;
  {
    std::lock_guard guard(lock_);
    outcome = StopRecordingLocked(freeRecording);
  }
  // Done after the lock is dropped, for the same reason as the pause: the recording thread may be
  // waiting for it.
  if (outcome.releaseChannel) ReleaseChannel(alert);
  return outcome.result;
}

void TCapturo::ReleaseChannel(bool alert) {
  // With alert set the channel is stopped but the recording device is not freed.
  BASS_ChannelStop(RecordChannel);
  if (!alert) BASS_RecordFree();
  RecordChannel = 0;
}

// Clears the side's stream or handles even when closing fails, so the side always ends up inactive
// and can be started again; the result tells whether its output was finished properly.
bool TCapturo::CloseDualSideLocked(TDualSide& side) {
  bool ok = true;
  switch (runFormat_) {
    case cfWAV:
      if (side.WAVStream) ok = CompleteWAVHeader(*side.WAVStream, MonoLayout());
      side.WAVStream.reset();
      break;
    case cfWMA:
      ok = BASS_WMA_EncodeClose(side.WMAEnc) != 0;
      side.WMAEnc = 0;
      break;
    default:
      BASS_StreamFree(side.DumbChannel);
      side.DumbChannel = 0;
      ok = BASS_Encode_Stop(side.Channel) != 0;
      side.Channel = 0;
      break;
  }
  side.Active = false;
  return ok;
}

// Closes the outputs but only reports whether the channel should go, because it runs under lock_
// and also from inside the callbacks, where the channel cannot be released.
TCapturo::StopOutcome TCapturo::StopRecordingLocked(bool freeRecording) {
  StopOutcome outcome;
  // Even without a recording the capture channel and the device are let go when asked, so an
  // earlier stop that kept them does not leave them running.
  if (!Recording) {
    outcome.releaseChannel = freeRecording && RecordChannel != 0;
    return outcome;
  }
  bool result = true;
  if (runDual_) {
    bool closedAny = false;
    for (TDualSide* side : {&DualL, &DualR}) {
      if (!side->Stop || !side->Active) continue;
      result = CloseDualSideLocked(*side) && result;
      closedAny = true;
    }
    const bool sideLeft = DualL.Active || DualR.Active;
    if (!closedAny && sideLeft && runFormat_ == cfWAV) return outcome;
    // One side still records: Recording stays true and the capture goes on for it, with the marks
    // cleared for the next stop.
    if (sideLeft) {
      DualL.Stop = false;
      DualR.Stop = false;
      outcome.result = result;
      return outcome;
    }
  } else {
    switch (runFormat_) {
      case cfWAV:
        if (WAVStream) {
          // The tail has to be back before the header is completed, or the sizes in the header
          // would leave it out. The header is completed even if the merge failed.
          result = MergeSplitWAVStream();
          result = CompleteWAVHeader(*WAVStream, runLayout_) && result;
          // A file is closed here, while an in-memory take stays available for reading, saving or
          // continuing.
          if (!wavStreamInMemory_) WAVStream.reset();
        }
        break;
      case cfWMA:
        result = BASS_WMA_EncodeClose(WMAEnc) != 0;
        WMAEnc = 0;
        break;
      case cfACM:
      case cfCommandLine:
        result = BASS_Encode_Stop(RecordChannel) != 0;
        RecExtEnc = 0;
        break;
      default:
        break;
    }
  }
  Recording = false;
  DualL.Stop = false;
  DualR.Stop = false;
  outcome.result = result;
  outcome.releaseChannel = freeRecording;
  return outcome;
}

// Capture callbacks ----------------------------------------------------------------------

BOOL TCapturo::CapturoRecordProc(HRECORD handle, const void* buffer, DWORD length, void* user) {
  // No exception may pass into the audio layer that calls this; returning 0 ends the capture
  // instead.
  try {
    auto* self = static_cast<TCapturo*>(user);
    std::lock_guard guard(self->lock_);
    return self->RecordBufferLocked(handle, buffer, length) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

bool TCapturo::RecordBufferLocked(HRECORD handle, const void* buffer, DWORD length) {
  if (!Recording || length == 0) return true;
  bool ok = true;
  switch (runFormat_) {
    case cfWAV:
      ok = WAVStream && WriteAudio(*WAVStream, runLayout_, buffer, length, ReservedBytesLocked());
      break;
    case cfWMA:
      ok = BASS_WMA_EncodeWrite(WMAEnc, buffer, length) != 0;
      break;
    case cfCommandLine:
    case cfACM:
      // BASS has fed the encoder already, so an encoder that is no longer running is the only sign
      // that the output failed.
      ok = BASS_Encode_IsActive(handle) == BASS_ACTIVE_PLAYING;
      break;
    default:
      break;
  }
  if (ok) return true;
  // The outputs are closed here and the false result ends the capture. The channel handle stays
  // set, so a later StopRecording that asks for it can still release the device.
  StopRecordingLocked(false);
  return false;
}

BOOL TCapturo::CapturoDualRecordProc(HRECORD, const void* buffer, DWORD length, void* user) {
  try {
    auto* self = static_cast<TCapturo*>(user);
    std::lock_guard guard(self->lock_);
    return self->DualRecordBufferLocked(buffer, length) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

bool TCapturo::DualRecordBufferLocked(const void* buffer, DWORD length) {
  if (length == 0 || !Recording) return true;
  const bool isFloat = FloatChannel;
  const size_t sample = isFloat ? 4 : 2;
  // A start demands two channels for a dual take, so a frame is two samples. A 16-bit buffer of
  // 48000 bytes holds 12000 frames and gives each side 24000 bytes.
  const size_t frames = length / (2 * sample);
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (TDualSide* side : {&DualL, &DualR}) side->Run.resize(frames * sample);
  for (size_t i = 0; i < frames; ++i) {
    // Left and right samples alternate: with 16-bit samples, frame 3 has its left sample at byte
    // 12 and its right one at byte 14.
    std::memcpy(DualL.Run.data() + i * sample, in + 2 * i * sample, sample);
    std::memcpy(DualR.Run.data() + i * sample, in + (2 * i + 1) * sample, sample);
  }
  const WavLayout mono = MonoLayout();
  for (TDualSide* side : {&DualL, &DualR}) {
    if (!side->Active) continue;
    const uint8_t* run = side->Run.data();
    const size_t runLength = side->Run.size();
    bool ok = true;
    switch (runFormat_) {
      case cfWAV:
        ok = WriteAudio(*side->WAVStream, mono, run, runLength, 0);
        break;
      case cfWMA:
        ok = BASS_WMA_EncodeWrite(side->WMAEnc, run, DWORD(runLength)) != 0;
        break;
      default:
        // The sides' encoders take 16-bit samples.
        if (isFloat) {
          convertBuffer_.resize(frames);
          for (size_t i = 0; i < frames; ++i) {
            float value;
            std::memcpy(&value, run + i * 4, 4);
            convertBuffer_[i] = FloatTo16(value);
          }
          ok = BASS_Encode_Write(side->Channel, convertBuffer_.data(), DWORD(frames * 2)) != 0;
        } else {
          ok = BASS_Encode_Write(side->Channel, run, DWORD(runLength)) != 0;
        }
        break;
    }
    // A failed write closes only the side concerned; the take ends when no side is left.
    if (!ok) CloseDualSideLocked(*side);
  }
  if (DualL.Active || DualR.Active) return true;
  StopRecordingLocked(false);
  return false;
}

// Claims the requested length without filling the buffer or signalling an end. It only gives the
// dummy stream a source, as the side's samples reach the encoder through BASS_Encode_Write.
DWORD TCapturo::CapturoDummyStreamProc(HSTREAM, void*, DWORD length, void*) { return length; }

}  // namespace vocamo::capturo
