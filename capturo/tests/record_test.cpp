// Recording through the real device path: the audio layer's SDL capture from an ALSA file
// device that delivers a known input exactly. Every take is checked byte for byte against it.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <csignal>
#include <memory>
#include <thread>

#include "audio_devices.h"
#include "vocamo/bass.h"
#include "capturo_testing.h"
#include "vocamo/bytes.h"

namespace {

namespace fs = std::filesystem;
using vocamo::capturo::testing::ExpectValidWAV;
using vocamo::capturo::testing::LE32;
using vocamo::capturo::testing::Recorder;
using vocamo::test::Utf16Path;
using vocamo::test::ReadFile;
using vocamo::test::TempDir;
using vocamo::test::WaitFor;
using Bytes = std::vector<uint8_t>;

// 16-bit samples 1, 2, 3, ... (all channels counted), never 0 so that silence stands apart.
Bytes RampInput(size_t samples) {
  Bytes b(samples * 2);
  // The value would wrap to 0 at sample 65 536. The longest input used here, one and a half
  // seconds of three channels at 8000 Hz, has 36 000 samples and stays below that.
  for (size_t i = 0; i < samples; ++i) vocamo::bytes::PutLE16(&b[2 * i], uint16_t(i + 1));
  return b;
}

// An existing recording in the recorder's own layout, its audio a constant pattern.
Bytes OldRecording(int channels, uint32_t rate, bool isFloat, size_t frames) {
  // The float layout has an 18-byte format chunk, which ends in an empty extension size, against
  // 16 bytes for PCM. That moves the audio from byte 44 to byte 46.
  const size_t header = isFloat ? 46 : 44, block = size_t(channels) * (isFloat ? 4 : 2);
  Bytes b(header + frames * block, 0x7E);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  std::memcpy(b.data(), "RIFF", 4);
  // The RIFF size leaves out its own tag and size field, hence the 8. With no frames at all it is
  // 36 for PCM, the rest of the header.
  put32(4, uint32_t(b.size() - 8));
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put32(16, isFloat ? 18 : 16);
  // Format tag 3 is IEEE float and 1 is integer PCM. The two-byte fields from here on get their
  // low byte only, which is enough for the small values used.
  b[20] = isFloat ? 3 : 1;
  b[21] = 0;
  b[22] = uint8_t(channels);
  b[23] = 0;
  put32(24, rate);
  put32(28, rate * uint32_t(block));
  b[32] = uint8_t(block);
  b[33] = 0;
  b[34] = isFloat ? 32 : 16;
  b[35] = 0;
  if (isFloat) b[36] = b[37] = 0;
  // The data tag and its size are the last eight bytes of the header: 36 to 43 for PCM, 38 to 45
  // for float.
  std::memcpy(b.data() + header - 8, "data", 4);
  put32(header - 4, uint32_t(frames * block));
  return b;
}

// StartSource comes first in each test, since WAVParams and the comparisons use the rate, channels
// and input it stores. After that a test either calls Take or goes through SetParams, Record, a
// wait and Stop itself when it needs to look at the recorder in between.
class CapturoRecording : public ::testing::Test {
 protected:
  // The ALSA file device: exact and without a clock; past its input it gives garbage, so only
  // the input's length of a take is compared.
  void StartSource(int rate, int channels) {
    rate_ = rate;
    channels_ = channels;
    // One and a half seconds of audio: stereo at 8000 Hz gives 24 000 samples, or 48 000 bytes.
    input_ = RampInput(size_t(rate * channels) * 3 / 2);
    vocamo::test::WriteFile(dir_ / "in.raw", input_);
    alsa_ = std::make_unique<vocamo::test::AlsaFileDevice>(dir_.Path(), dir_ / "in.raw", dir_ / "out.raw");
    alsa_->UseForSdl();
    // Writing to an encoder that has already exited raises SIGPIPE, which by default would end the
    // whole test process. Ignored, it turns into a failed write that the caller sees.
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
  }

  TCapturoParams WAVParams(const fs::path& file) {
    // The record only points at the name, so the fixture keeps the string. Pass a record to
    // SetParams before calling WAVParams again: a growing vector moves its strings, and the
    // characters of a short one move with it.
    names_.push_back(Utf16Path(file));
    // Starting from the recorder's current parameters means that a second take in the same test
    // inherits whatever the first one set and this function does not overwrite.
    TCapturoParams p = r_.Params();
    p.Device = -1;
    p.SampleRate = rate_;
    p.NoOfChannels = channels_;
    p.Format = cfWAV;
    p.FileName = names_.back().c_str();
    return p;
  }

  uint32_t Channel() {
    // The record starts zeroed, so 0 means no channel, also when the call itself fails.
    TCapturoHandles h{};
    Capturo_GetHandles(r_.get(), &h);
    return h.RecordChannel;
  }

  // Starts a take and stops it as soon as the whole input has been written.
  void Take(const TCapturoParams& p) {
    ASSERT_EQ(Capturo_SetParams(r_.get(), p), -1);
    ASSERT_EQ(Capturo_Record(r_.get()), -1);
    // The channel's position counts bytes in its own sample format. A float sample takes four
    // bytes where the input has two, so 48 000 input bytes have arrived only at position 96 000.
    WaitForInput(p.TryFloatChannel ? 2 : 1);
    ASSERT_EQ(Capturo_Stop(r_.get(), -1, -1), -1);
  }
  void WaitForInput(int sampleSize = 1) {
    const QWORD wanted = QWORD(input_.size()) * QWORD(sampleSize);
    ASSERT_TRUE(WaitFor([&] { return BASS_ChannelGetPosition(Channel(), BASS_POS_BYTE) >= wanted; }));
  }

  // A take holds the input from its first byte; what follows the input is not known.
  uint8_t Captured(size_t i) const { return input_[i]; }
  ::testing::AssertionResult MatchesCapture(const Bytes& file, size_t from, size_t count) const {
    // The lower limit keeps an empty or tiny take from passing. Beyond it a take shorter than the
    // input passes if its bytes agree, so tests that need the full length check it themselves. The
    // caller also has to make sure that from + count lies inside the file.
    if (count < 1000) return ::testing::AssertionFailure() << "only " << count << " bytes taken";
    for (size_t i = 0; i < count && i < input_.size(); ++i)
      if (file[from + i] != Captured(i))
        return ::testing::AssertionFailure() << "byte " << i << " of " << count << " is " << int(file[from + i])
                                             << ", captured " << int(Captured(i));
    return ::testing::AssertionSuccess();
  }
  // Members are destroyed in reverse order, so the directory outlives the recorder and the file
  // device that work in it.
  TempDir dir_;
  Recorder r_;
  std::unique_ptr<vocamo::test::AlsaFileDevice> alsa_;
  int rate_ = 0, channels_ = 0;
  Bytes input_;
  std::vector<std::u16string> names_;
};

// The existing file is 100 000 bytes that form no WAV. A new take must not try to read it and must
// cut it off, or a shorter take would leave 0x11 bytes behind its audio.
TEST_F(CapturoRecording, NewTakeReplacesTheFileAndIsTheInputExactly) {
  StartSource(8000, 2);
  const fs::path file = dir_ / "take.wav";
  vocamo::test::WriteFile(file, Bytes(100000, 0x11));
  Take(WAVParams(file));
  const Bytes wav = ReadFile(file);
  ExpectValidWAV(wav, 2, 8000, false);
  ASSERT_GE(wav.size(), 44u + 8000u);
  EXPECT_TRUE(MatchesCapture(wav, 44, wav.size() - 44));
  // Independent readers agree on format and length.
  const auto sox = vocamo::test::Run({"soxi", "-s", file.string()});
  EXPECT_EQ(sox.exitCode, 0) << sox.errors;
  // soxi -s counts samples per channel, so the audio bytes are divided by the four bytes of a
  // 16-bit stereo frame.
  EXPECT_EQ(std::stoul(sox.output), (wav.size() - 44) / 4);
  // The capture channel is let go by the stop.
  EXPECT_EQ(Channel(), 0u);
}

TEST_F(CapturoRecording, PauseAnswersTheLayersOwnTrue) {
  StartSource(8000, 1);
  TCapturoParams p = WAVParams(dir_ / "take.wav");
  // Starting paused leaves the channel open with no audio flowing yet, so the first Resume has
  // something to do.
  p.StartPaused = -1;
  ASSERT_EQ(Capturo_SetParams(r_.get(), p), -1);
  ASSERT_EQ(Capturo_Record(r_.get()), -1);
  EXPECT_EQ(BASS_ChannelIsActive(Channel()), BASS_ACTIVE_PAUSED);
  // Pause and Resume answer 1 where SetParams, Record and Stop answer -1. A caller has to test for
  // non-zero and not compare with one value of true.
  EXPECT_EQ(Capturo_Resume(r_.get()), 1);
  EXPECT_EQ(Capturo_Pause(r_.get()), 1);
  EXPECT_EQ(Capturo_Pause(r_.get()), 0);
  // The layer's error code is that of its latest call, so it has to be read before anything else
  // calls into the layer.
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  // A second start while recording is refused.
  EXPECT_EQ(Capturo_Record(r_.get()), 0);
  EXPECT_EQ(Capturo_Stop(r_.get(), -1, -1), -1);
  ExpectValidWAV(ReadFile(dir_ / "take.wav"), 1, 8000, false);
}

// The wanted position is held between the end of the header and the end of the file, then rounded
// down to a whole frame counted from the header's end, not from byte 0. For 16-bit stereo, 1003 -
// 44 = 959 bytes hold 239 frames of 4, and 44 + 956 gives 1000.
struct PositionCase {
  const char* name;
  int32_t mode;
  int channels;
  bool isFloat;
  int64_t position;
  int64_t expected;  // the byte the take starts at; -1: the old end
};

// googletest finds this by its name and prints the case by it; otherwise a failure would show the
// raw bytes of the struct.
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class CapturoPositions : public CapturoRecording, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(CapturoPositions, TakeLandsAtTheAlignedPosition) {
  const PositionCase& c = GetParam();
  StartSource(8000, c.channels);
  // The input is 16-bit, so a float take cannot be compared with it byte for byte. Those cases
  // check only the position, the sizes and the old audio around the take.
  const bool checkContent = !c.isFloat;
  const fs::path file = dir_ / "old.wav";
  // The file device has no clock: a take runs on for a while after the input, and an overwrite
  // must still end inside the old audio.
  const size_t oldFrames = c.mode == cetOverwrite ? 8000 * 180 : 8000 * 8;
  const Bytes old = OldRecording(c.channels, 8000, c.isFloat, oldFrames);
  vocamo::test::WriteFile(file, old);
  TCapturoParams p = WAVParams(file);
  p.ContinueExistingType = c.mode;
  p.ContinuePosition = c.position;
  p.TryFloatChannel = c.isFloat ? -1 : 0;
  const size_t at = size_t(c.expected < 0 ? int64_t(old.size()) : c.expected);
  Take(p);
  const Bytes wav = ReadFile(file);
  ExpectValidWAV(wav, c.channels, 8000, c.isFloat);
  const size_t frame = size_t(c.channels) * (c.isFloat ? 4 : 2);
  // This has to stop the test when it fails: the comparison below walks up to that byte of the new
  // file.
  ASSERT_GE(wav.size(), at);
  // Audio in front of the take stays as it was. The header is left out because its sizes change
  // with the take.
  EXPECT_TRUE(std::equal(wav.begin() + (c.isFloat ? 46 : 44), wav.begin() + long(at),
                         old.begin() + (c.isFloat ? 46 : 44)));
  switch (c.mode) {
    case cetInsert: {
      // An insert keeps all the old audio, so whatever the file has grown by is the take.
      const size_t take = wav.size() - old.size();
      // 4000 frames, half a second at 8000 Hz.
      EXPECT_GE(take, 2 * frame * 2000);
      EXPECT_EQ(take % frame, 0u);
      if (checkContent) {
        EXPECT_TRUE(MatchesCapture(wav, at, take));
      }
      EXPECT_TRUE(std::equal(old.begin() + long(at), old.end(), wav.begin() + long(at + take)));
      // The audio behind the insert position waits in this side file during the take. It has to be
      // gone once the stop has put the tail back.
      EXPECT_FALSE(fs::exists(dir_ / "old.wav EndPart.dat"));
      break;
    }
    case cetOverwrite: {
      ASSERT_EQ(wav.size(), old.size());
      // The take ends after the last byte that differs from the old audio; it holds the whole
      // input and leaves old audio behind it.
      size_t end = wav.size();
      while (end > at && wav[end - 1] == old[end - 1]) --end;
      // The scan cannot run back into the input: its last sample is 12 000, bytes E0 2E, and
      // neither is the 7E of the old audio. At worst it leaves out some of what the device gave
      // after the input.
      EXPECT_GE(end, at + input_.size());
      EXPECT_LT(end, old.size());
      EXPECT_TRUE(MatchesCapture(wav, at, end - at));
      break;
    }
    default:
      // Continue and append both let the take run to the end of the file. There is only a lower
      // bound, as the device goes on delivering for an unknown time after the input.
      EXPECT_GE(wav.size() - at, 2 * frame * 2000);
      if (checkContent) {
        EXPECT_TRUE(MatchesCapture(wav, at, wav.size() - at));
      }
      break;
  }
}

// The same 1003 lands elsewhere for other frame sizes: three channels fit 159 frames of 6 bytes,
// 44 + 954 = 998, and float stereo fits 119 frames of 8, 46 + 952 = 998. A position of 10 moves up
// to the first audio byte, and one past the end becomes an append. Append ignores its position of
// 44 altogether.
INSTANTIATE_TEST_SUITE_P(
    Table, CapturoPositions,
    ::testing::Values(PositionCase{"ContinueStereo1003", cetContinue, 2, false, 1003, 1000},
                      PositionCase{"ContinueMono1003", cetContinue, 1, false, 1003, 1002},
                      PositionCase{"ContinueFloatStereo1003", cetContinue, 2, true, 1003, 998},
                      PositionCase{"ContinueThreeChannels1003", cetContinue, 3, false, 1003, 998},
                      PositionCase{"ContinueInsideTheHeader", cetContinue, 2, false, 10, 44},
                      PositionCase{"ContinueFloatInsideTheHeader", cetContinue, 1, true, 10, 46},
                      PositionCase{"ContinueBeyondTheEnd", cetContinue, 2, false, 1 << 30, -1},
                      PositionCase{"InsertInTheMiddle", cetInsert, 2, false, 32003, 32000},
                      PositionCase{"InsertFloatInTheMiddle", cetInsert, 1, true, 20001, 19998},
                      PositionCase{"OverwriteInTheMiddle", cetOverwrite, 1, false, 8001, 8000},
                      PositionCase{"Append", cetAppend, 2, false, 44, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// All four continuing modes need a file in the recorder's own layout with the same format, rate
// and channels as the capture. Anything else is refused with the file left byte for byte as it
// was.
TEST_F(CapturoRecording, ForeignOrDifferentWAVsAreNotContinued) {
  StartSource(8000, 2);
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes withList = OldRecording(2, 8000, false, 4000);
  // A LIST chunk of four bytes, just its INFO type. With it the audio no longer ends where the
  // file ends, so a take added at the end would not join the old audio.
  const Bytes list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
  withList.insert(withList.end(), list.begin(), list.end());
  for (const Case& c : {Case{"float recording, 16-bit capture", OldRecording(2, 8000, true, 4000)},
                        Case{"another rate", OldRecording(2, 16000, false, 4000)},
                        Case{"mono recording", OldRecording(1, 8000, false, 4000)},
                        Case{"chunk behind the data", withList},
                        Case{"no WAV at all", Bytes(5000, 'x')}}) {
    const fs::path file = dir_ / "old.wav";
    vocamo::test::WriteFile(file, c.file);
    for (int32_t mode : {cetContinue, cetInsert, cetOverwrite, cetAppend}) {
      TCapturoParams p = WAVParams(file);
      p.ContinueExistingType = mode;
      // Position 1000 is a whole stereo frame inside the audio, so a refusal comes from the file
      // and not from the position.
      p.ContinuePosition = 1000;
      ASSERT_EQ(Capturo_SetParams(r_.get(), p), -1);
      EXPECT_EQ(Capturo_Record(r_.get()), 0) << c.what << " mode " << mode;
      EXPECT_EQ(ReadFile(file), c.file) << c.what;
      // A refused start must not leave the capture channel open, or the next start in this loop
      // would meet a recording already running.
      EXPECT_EQ(Channel(), 0u);
    }
  }
}

// The tail has to be copied out before the old file is changed in any way. Only then can a failed
// copy be undone by deleting the side file.
TEST_F(CapturoRecording, InsertThatCannotSetTheTailAsideLeavesTheFile) {
  StartSource(8000, 2);
  const fs::path file = dir_ / "old.wav";
  const Bytes old = OldRecording(2, 8000, false, 50000);
  vocamo::test::WriteFile(file, old);
  TCapturoParams p = WAVParams(file);
  p.ContinueExistingType = cetInsert;
  p.ContinuePosition = 1000;
  ASSERT_EQ(Capturo_SetParams(r_.get(), p), -1);
  // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write fail like one on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{}, saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  limit = {100000, saved.rlim_max};  // the tail needs 199 000 bytes
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const LongBool started = Capturo_Record(r_.get());
  // The limit holds for the whole process, so it is lifted before the first check. The result
  // waits in a variable so that a failing check cannot leave the limit in force.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(ReadFile(file), old);
  EXPECT_FALSE(fs::exists(dir_ / "old.wav EndPart.dat"));
  EXPECT_EQ(Channel(), 0u);
}

TEST_F(CapturoRecording, TakeEndsBeforeTheFileWouldReachFourGiB) {
  StartSource(8000, 2);
  const fs::path file = dir_ / "long.wav";
  // A sparse recording 20 000 bytes short of 4 GiB, in the recorder's own layout.
  const uint64_t size = 0xFFFFFFFFull - 20000 - 3;
  // Only the header is built here and its two sizes are patched below, since asking for that many
  // frames would allocate almost 4 GiB.
  Bytes header = OldRecording(2, 8000, false, 0);
  const uint32_t data = uint32_t(size - 44);
  for (int i = 0; i < 4; ++i) {
    header[4 + size_t(i)] = uint8_t((data + 36) >> (8 * i));
    header[40 + size_t(i)] = uint8_t(data >> (8 * i));
  }
  vocamo::test::WriteFile(file, header);
  // Growing the file fills it with zeros that take up next to no disk space where the file system
  // supports holes.
  fs::resize_file(file, size);
  TCapturoParams p = WAVParams(file);
  p.ContinueExistingType = cetAppend;
  ASSERT_EQ(Capturo_SetParams(r_.get(), p), -1);
  ASSERT_EQ(Capturo_Record(r_.get()), -1);
  const uint32_t channel = Channel();
  // The recorder has to end the capture itself; nobody calls Stop before this.
  ASSERT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(channel) == BASS_ACTIVE_STOPPED; }));
  // Whole frames up to the last one that fits below 4 GiB, the take's input in front.
  const uint64_t end = fs::file_size(file);
  // The room left is 20 000 bytes, or 5000 stereo frames. The file then ends at 4 294 967 292, and
  // one more frame would make it exactly 4 GiB, a length that 32 bits cannot hold.
  EXPECT_EQ(end, 0xFFFFFFFFull - 3);
  std::ifstream in(file, std::ios::binary);
  Bytes head(44), take(20000);
  in.read(reinterpret_cast<char*>(head.data()), 44);
  in.seekg(std::streamoff(size));
  in.read(reinterpret_cast<char*>(take.data()), std::streamsize(take.size()));
  EXPECT_EQ(LE32(head, 4), uint32_t(end - 8));
  EXPECT_EQ(LE32(head, 40), uint32_t(end - 44));
  // The 20 000 bytes are less than the 48 000 of the input, so the take can be compared to its
  // last byte.
  EXPECT_TRUE(std::equal(take.begin(), take.end(), input_.begin()));
  EXPECT_EQ(Capturo_Stop(r_.get(), -1, -1), 0);
}

TEST_F(CapturoRecording, RefusedFloatFallsBackToSixteenBit) {
  StartSource(8000, 2);
  // This has to come before Record, as it makes the next float start fail. The recorder must then
  // try 16-bit by itself and still report success.
  BASSX_Test_FailNextFloatRecordStart();
  TCapturoParams p = WAVParams(dir_ / "take.wav");
  p.TryFloatChannel = -1;
  ASSERT_EQ(Capturo_SetParams(r_.get(), p), -1);
  ASSERT_EQ(Capturo_Record(r_.get()), -1);
  // The channel now runs in 16-bit, so the plain input length is the position to wait for,
  // although float was asked for.
  WaitForInput();
  ASSERT_EQ(Capturo_Stop(r_.get(), -1, -1), -1);
  const Bytes wav = ReadFile(dir_ / "take.wav");
  ExpectValidWAV(wav, 2, 8000, false);
  EXPECT_TRUE(MatchesCapture(wav, 44, wav.size() - 44));
}

// The finished take stays with the recorder until it is saved. Saving writes the WAV and gives up
// the memory, so a second save has nothing left and answers 0.
TEST_F(CapturoRecording, MemoryRecordingConvertsOnceToWAV) {
  StartSource(8000, 1);
  TCapturoParams p = WAVParams(dir_ / "unused.wav");
  p.RecordInMemory = -1;
  ASSERT_EQ(Capturo_SetParams(r_.get(), p), -1);
  ASSERT_EQ(Capturo_Record(r_.get()), -1);
  WaitForInput();
  ASSERT_EQ(Capturo_Stop(r_.get(), -1, 0), -1);
  EXPECT_NE(Capturo_GetMemoryStream(r_.get()), nullptr);
  // A file name is set, but a recording in memory must not create that file.
  EXPECT_FALSE(fs::exists(dir_ / "unused.wav"));
  const std::u16string out = Utf16Path(dir_ / "memory.wav");
  TCapturoEncodingParams e{};
  e.FileName = out.c_str();
  e.Format = cfWAV;
  ASSERT_EQ(Capturo_SaveWAVRecordingToFile(r_.get(), u"", e), -1);
  const Bytes wav = ReadFile(dir_ / "memory.wav");
  ExpectValidWAV(wav, 1, 8000, false);
  EXPECT_GE(wav.size(), 44u + 8000u);
  EXPECT_TRUE(MatchesCapture(wav, 44, wav.size() - 44));
  // The memory recording was consumed.
  EXPECT_EQ(Capturo_GetMemoryStream(r_.get()), nullptr);
  EXPECT_EQ(Capturo_SaveWAVRecordingToFile(r_.get(), u"", e), 0);
}

TEST_F(CapturoRecording, DualRecordingWithOneSideStopped) {
  StartSource(8000, 2);
  const std::u16string left = Utf16Path(dir_ / "left.wav"), right = Utf16Path(dir_ / "right.wav");
  TCapturoParams p = WAVParams(dir_ / "unused.wav");
  p.DualRecording = -1;
  p.DualRecordingL = -1;
  p.DualRecordingR = -1;
  p.DualFileNameL = left.c_str();
  p.DualFileNameR = right.c_str();
  ASSERT_EQ(Capturo_SetParams(r_.get(), p), -1);
  ASSERT_EQ(Capturo_Record(r_.get()), -1);
  WaitForInput();
  // A side already recording cannot be started again.
  EXPECT_EQ(Capturo_Record(r_.get()), 0);
  // The first 0 picks the left side. Its file has to be complete right away, while the capture
  // goes on for the right side.
  ASSERT_EQ(Capturo_StopDual(r_.get(), 0, 0), -1);
  const Bytes leftWav = ReadFile(dir_ / "left.wav");
  ExpectValidWAV(leftWav, 1, 8000, false);
  const size_t rightThen = fs::file_size(dir_ / "right.wav");
  // More than 2000 new bytes on the right show that the capture is still running, which gives the
  // unchanged left file below its meaning.
  ASSERT_TRUE(WaitFor([&] { return fs::file_size(dir_ / "right.wav") > rightThen + 2000; }));
  EXPECT_EQ(ReadFile(dir_ / "left.wav"), leftWav);
  ASSERT_EQ(Capturo_Stop(r_.get(), -1, -1), -1);
  const Bytes rightWav = ReadFile(dir_ / "right.wav");
  ExpectValidWAV(rightWav, 1, 8000, false);
  EXPECT_GT(rightWav.size(), leftWav.size());
  // Left holds the even samples of the interleaved capture, right the odd ones.
  ASSERT_GE(leftWav.size(), 44 + input_.size() / 2);
  // A stereo frame has four bytes, the first two left and the last two right. For i = 0, bytes 44
  // and 45 hold sample 1 in the left file and sample 2 in the right.
  for (size_t i = 0; 4 * i + 3 < input_.size(); ++i) {
    ASSERT_EQ(leftWav[44 + 2 * i], Captured(4 * i)) << i;
    ASSERT_EQ(leftWav[45 + 2 * i], Captured(4 * i + 1)) << i;
    ASSERT_EQ(rightWav[44 + 2 * i], Captured(4 * i + 2)) << i;
    ASSERT_EQ(rightWav[45 + 2 * i], Captured(4 * i + 3)) << i;
  }
}

TEST_F(CapturoRecording, FullDiskEndsTheTakeWithAValidWAV) {
  StartSource(8000, 1);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Room for seven and a half buffers of 4000 bytes and an odd byte: the cut lands in a frame.
  const rlimit limit{44 + 30001, old.rlim_max};
  TCapturoParams p = WAVParams(dir_ / "take.wav");
  ASSERT_EQ(Capturo_SetParams(r_.get(), p), -1);
  // The limit goes on only now, after the source files are written, and comes off before the
  // result is checked, because it applies to every file the process writes.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ASSERT_EQ(Capturo_Record(r_.get()), -1);
  const uint32_t channel = Channel();
  const bool ended = WaitFor([&] { return BASS_ChannelIsActive(channel) == BASS_ACTIVE_STOPPED; });
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(ended);
  const Bytes wav = ReadFile(dir_ / "take.wav");
  ExpectValidWAV(wav, 1, 8000, false);
  // 30 001 bytes of audio fit, but the last is half of a mono frame. The recorder has to cut it
  // off, so that 15 000 whole frames remain and the header agrees with them.
  EXPECT_EQ(wav.size(), 44u + 30000u);
  EXPECT_TRUE(MatchesCapture(wav, 44, wav.size() - 44));
  // The take ended by itself; a stop finds nothing to close but lets the device go.
  EXPECT_EQ(Capturo_Stop(r_.get(), -1, -1), 0);
  EXPECT_EQ(Channel(), 0u);
  EXPECT_EQ(BASS_ChannelIsActive(channel), BASS_ACTIVE_STOPPED);
}

// The command true exits without reading its input, so the start succeeds and a later write fails.
// That failure must end the capture, or the channel would run on with nowhere to put its audio.
TEST_F(CapturoRecording, EncoderThatExitsAtOnceEndsTheCapture) {
  VOCAMO_REQUIRE_TOOLS("true");
  StartSource(8000, 1);
  TCapturoParams p = WAVParams(dir_ / "take.flac");
  p.Format = cfCommandLine;
  p.EncCmdLine = u"true";
  ASSERT_EQ(Capturo_SetParams(r_.get(), p), -1);
  ASSERT_EQ(Capturo_Record(r_.get()), -1);
  // The number is kept because the channel has to be watched until it stops, and the recorder
  // reports 0 once it has let go of it.
  const uint32_t channel = Channel();
  EXPECT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(channel) == BASS_ACTIVE_STOPPED; }));
  EXPECT_EQ(Capturo_Stop(r_.get(), -1, -1), 0);
  EXPECT_EQ(Channel(), 0u);
}

// Three encoders in turn on one recorder, so each take also shows that the one before it was fully
// closed.
TEST_F(CapturoRecording, EncodedRecordings) {
  VOCAMO_REQUIRE_TOOLS("flac", "ffprobe", "sox");
  StartSource(8000, 2);
  TCapturoParams p = WAVParams(dir_ / "take.flac");
  p.Format = cfCommandLine;
  // The recorder puts the output file in place of {o}, and the final dash makes flac read standard
  // input. No raw format options are given, so flac has to find a WAV header at the front of that
  // stream.
  p.EncCmdLine = u"flac -s -f -o {o} -";
  Take(p);
  const auto test = vocamo::test::Run({"flac", "-s", "-t", (dir_ / "take.flac").string()});
  EXPECT_EQ(test.exitCode, 0) << test.errors;
  const auto raw = vocamo::test::Run({"flac", "-s", "-d", "-c", "--force-raw-format", "--endian=little",
                                      "--sign=signed", (dir_ / "take.flac").string()});
  // FLAC is lossless: decoded to headerless little-endian samples, the take must equal the input
  // from its first byte.
  EXPECT_TRUE(MatchesCapture(Bytes(raw.output.begin(), raw.output.end()), 0, raw.output.size()));

  // The ACM writer with a plain PCM form.
  const uint8_t form[18] = {1, 0, 2, 0, 0x40, 0x1F, 0, 0, 0x00, 0x7D, 0, 0, 4, 0, 16, 0, 0, 0};
  TCapturoParams a = WAVParams(dir_ / "take-acm.wav");
  a.Format = cfACM;
  // The form describes the capture's own format: PCM, 2 channels, 8000 Hz, 32 000 bytes a second,
  // 4-byte frames, 16 bits. The audio therefore comes out unconverted and can be compared with the
  // input.
  a.ACMSettings = {sizeof form, form};
  Take(a);
  const auto pcm = vocamo::test::Run({"sox", (dir_ / "take-acm.wav").string(), "-t", "raw", "-"});
  EXPECT_EQ(pcm.exitCode, 0) << pcm.errors;
  EXPECT_TRUE(MatchesCapture(Bytes(pcm.output.begin(), pcm.output.end()), 0, pcm.output.size()));

  TCapturoParams w = WAVParams(dir_ / "take.wma");
  w.Format = cfWMA;
  w.WMAQuality = 64000;
  Take(w);
  const auto probe = vocamo::test::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,channels",
                                        "-of", "default=nw=1", (dir_ / "take.wma").string()});
  EXPECT_EQ(probe.exitCode, 0) << probe.errors;
  // WMA is lossy, so the samples cannot be compared; the codec that an independent reader finds
  // has to do.
  EXPECT_NE(probe.output.find("codec_name=wmav2"), std::string::npos) << probe.output;
}

}  // namespace
