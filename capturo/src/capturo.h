// The recording engine: one TCapturo captures from one recording device into one output (WAV
// file or memory image, WMA, ACM codec, command-line encoder) or, in dual recording, splits a
// two-channel capture into a left and a right mono output. Its capture callbacks run on the
// audio layer's recording thread; everything else runs on the caller's thread.
//
// Threads: one mutex per recorder keeps a stop on the caller's thread apart from the capture
// callbacks. A callback holds it from its first check to its last write; a stop closes the
// outputs and clears Recording under it. Calls that wait for the recording thread (channel
// stop, device free and init) are never made while holding it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vocamo/CapturoDefs.h"
#include "vocamo/bass.h"
#include "vocamo/stream.h"
#include "wav.h"

namespace vocamo::capturo {

// One side of a dual recording.
struct TDualSide {
  std::u16string FileName;
  bool Wanted = false;                // DualRecordingL / DualRecordingR
  std::atomic<bool> Active{false};    // DualRecordingLActive / DualRecordingRActive
  std::atomic<bool> Stop{false};      // StopDualRecordingL / StopDualRecordingR
  std::unique_ptr<vocamo::FileStream> WAVStream;  // WAVStreamL / WAVStreamR
  std::atomic<uint32_t> WMAEnc{0};    // DualWMAEncL / DualWMAEncR
  std::atomic<uint32_t> Channel{0};   // DualLChannel / DualRChannel: the side's encoder
  uint32_t DumbChannel = 0;           // DualDumbLChannel / DualDumbRChannel
  std::vector<uint8_t> Run;           // this side's samples of the current buffer
};

class TCapturo {
 public:
  TCapturo();
  ~TCapturo();
  TCapturo(const TCapturo&) = delete;
  TCapturo& operator=(const TCapturo&) = delete;

  bool StartRecording();
  // Alert is true only when the call comes from a capture callback.
  bool StopRecording(bool alert, bool freeRecording);
  bool SaveWAVRecordingToFile(const std::u16string& inputFileName, const TCapturoEncodingParams& params);

  // The parameter record: strings, tag values and the wave format are copied in; what
  // GetParams hands out points into these copies.
  void GetParams(TCapturoParams& params);
  bool SetParams(const TCapturoParams& params);
  void GetHandles(TCapturoHandles& handles) const;

  // Frees a kept memory recording.
  void FreeWAVStream();
  void* CurrentWAVStream();
  int32_t CurrentProgress() const { return Progress.load(); }
  uint32_t CurrentRecordChannel() const { return RecordChannel.load(); }
  // A conversion is running on the caller's thread; calls made from its pumped events that
  // would change the recorder are refused meanwhile.
  bool Busy() const { return busy_.load(); }
  // For a stop requested through the interface.
  void FlagDualStop(bool left, bool right);

  // Callbacks handed to the audio layer.
  static BOOL CapturoRecordProc(HRECORD handle, const void* buffer, DWORD length, void* user);
  static BOOL CapturoDualRecordProc(HRECORD handle, const void* buffer, DWORD length, void* user);
  static DWORD CapturoDummyStreamProc(HSTREAM handle, void* buffer, DWORD length, void* user);
  static void CapturoAppendEncodeProc(HENCODE handle, DWORD channel, const void* buffer, DWORD length, void* user);

 private:
  struct StopOutcome {
    bool result = false;
    bool releaseChannel = false;
  };

  // Settings.
  int32_t Device = 0;
  int32_t SampleRate = 0;
  int32_t NoOfChannels = 2;
  std::u16string FileName;
  uint32_t Format = cfNone;
  bool WMAVBR = false;
  int32_t WMAQuality = 0;
  bool WMAPro = false;
  std::array<std::u16string, 15> wmaTagValues_;
  TWMATags WMATags{};
  std::vector<uint8_t> acmForm_;
  TACMSettings ACMSettings{};
  bool TryFloatChannel = false;
  uint32_t EncoderPriority = NORMAL_PRIORITY_CLASS;
  std::u16string EncCmdLine;
  uint32_t EncoderFlags = 0;
  bool StartPaused = false;
  bool DualRecording = false;
  bool RecordInMemory = false;
  int32_t ContinueExistingType = cetNew;
  int64_t ContinuePosition = 0;

  // State shared with the recording thread.
  std::mutex lock_;
  std::atomic<uint32_t> RecordChannel{0};
  std::atomic<bool> Recording{false};
  std::atomic<bool> FloatChannel{false};
  std::atomic<uint32_t> WMAEnc{0};
  std::atomic<uint32_t> RecExtEnc{0};
  std::unique_ptr<vocamo::Stream> WAVStream;
  bool wavStreamInMemory_ = false;
  WavLayout memoryLayout_;
  std::unique_ptr<vocamo::Stream> WAVEndPartStream;
  std::filesystem::path endPartPath_;
  TDualSide DualL, DualR;
  std::atomic<int32_t> Progress{0};
  std::unique_ptr<vocamo::FileStream> AppendFile;
  bool appendFailed_ = false;
  std::atomic<bool> busy_{false};
  // What the running capture was started with.
  uint32_t runFormat_ = cfNone;
  bool runDual_ = false;
  WavLayout runLayout_;
  std::vector<int16_t> convertBuffer_;

  WavLayout MonoLayout() const { return WavLayout{runLayout_.isFloat, 1, runLayout_.sampleRate}; }
  bool OpenOutputsLocked();
  bool OpenSingleOutputLocked();
  bool OpenDualSideLocked(TDualSide& side);
  bool OpenWAVOutputLocked();
  bool PositionWAVStreamLocked(int64_t dataEnd);
  bool SwapAndContinueWAVStream(int64_t position);
  bool SplitAndContinueWAVStream(int64_t position, int64_t dataEnd);
  bool MergeSplitWAVStream();
  bool SetOverwriteWAVStreamPosition(int64_t position);
  // Closes the outputs under the lock; the capture callbacks call it directly when a write
  // fails. Releasing the channel is left to the caller, outside the lock.
  StopOutcome StopRecordingLocked(bool freeRecording);
  bool CloseDualSideLocked(TDualSide& side);
  void ReleaseChannel(bool alert);
  bool RecordBufferLocked(HRECORD handle, const void* buffer, DWORD length);
  bool DualRecordBufferLocked(const void* buffer, DWORD length);
  int64_t ReservedBytesLocked();
  uint32_t StartCommandLine(DWORD channel, const std::u16string& output, int rate, int channels, bool isFloat,
                            const std::u16string& commandLine, uint32_t flags, uint32_t priority,
                            ENCODEPROC* proc);
  bool RunConversion(const TCapturoEncodingParams& params, HSTREAM stream, const std::filesystem::path& target);
  void SetWMATags(uint32_t handle, const TWMATags& tags);
};

}  // namespace vocamo::capturo
