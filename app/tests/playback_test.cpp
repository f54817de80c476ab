// The playback controls both views share, on a real stream of the audio layer playing to SDL's
// disk device: Play from the beginning, Pause that resumes, Play selection pausing at its end
// and Fast forward, and the texts and play state the displays ask for.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ViewPlayback.h"
#include "WaveformEvents.h"
#include "test_support.h"
#include "vocamo/bass.h"
#include "wav_image.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;

constexpr QWORD kSecond = 44100 * 2 * 4;  // bytes of one second of the stereo float stream

class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir_ / "in.raw", std::vector<uint8_t>(4096));
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILEIN", (dir_ / "in.raw").c_str(), 1);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ::setenv("SDL_DISKAUDIODELAY", "1", 1);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    // Three seconds of stereo at 44100 Hz.
    const fs::path file = dir_ / "three.wav";
    test::WriteFile(file, test::WavImage(std::vector<int16_t>(44100 * 2 * 3, 1000), 44100, 2));
    const std::u16string name = test::Utf16Path(file);
    channel_ = BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
    ASSERT_NE(channel_, 0u);
  }
  void TearDown() override {
    BASS_StreamFree(channel_);
    BASS_Free();
  }
  QWORD Position() const { return BASS_ChannelGetPosition(channel_, BASS_POS_BYTE); }
  bool WaitForState(DWORD state) {
    return test::WaitFor([&] { return BASS_ChannelIsActive(channel_) == state; });
  }

  test::TempDir dir_;
  HSTREAM channel_ = 0;
  ViewPlayback playback_{[this] { return DWORD(channel_); }};
};

TEST_F(Playback, PlayStartsFromTheBeginningEvenAfterTheEnd) {
  playback_.Play();
  ASSERT_TRUE(WaitForState(BASS_ACTIVE_STOPPED));  // played to the end
  EXPECT_EQ(Position(), 3 * kSecond);
  playback_.Play();
  EXPECT_EQ(BASS_ChannelIsActive(channel_), BASS_ACTIVE_PLAYING);
  EXPECT_LT(Position(), 3 * kSecond);
  // Pause holds the position; a second press resumes from there.
  playback_.Pause();
  EXPECT_EQ(BASS_ChannelIsActive(channel_), BASS_ACTIVE_PAUSED);
  const QWORD held = Position();
  playback_.Pause();
  EXPECT_EQ(BASS_ChannelIsActive(channel_), BASS_ACTIVE_PLAYING);
  EXPECT_GE(Position(), held);
  EXPECT_LT(Position(), 3 * kSecond);
  playback_.Stop();
  EXPECT_EQ(BASS_ChannelIsActive(channel_), BASS_ACTIVE_STOPPED);
}

TEST_F(Playback, PlaySelectionPausesAtItsEndAndPlayThenRunsPastIt) {
  const ViewSelection second{double(kSecond), double(2 * kSecond), double(3 * kSecond)};
  // A first press with another end, then the real one: only the last pause point holds.
  playback_.PlaySelection({0, double(kSecond / 2), double(3 * kSecond)});
  playback_.PlaySelection(second);
  ASSERT_TRUE(WaitForState(BASS_ACTIVE_PAUSED));
  EXPECT_GE(Position(), 2 * kSecond);
  EXPECT_LT(Position(), 2 * kSecond + kSecond / 2);
  // Play runs from the start past the old selection end, to the end.
  playback_.Play();
  ASSERT_TRUE(WaitForState(BASS_ACTIVE_STOPPED));
  EXPECT_EQ(Position(), 3 * kSecond);
}

TEST_F(Playback, FastForwardStartsTheSelectionAndASecondPressKeepsPlaying) {
  const ViewSelection all{0, double(3 * kSecond), double(3 * kSecond)};
  EXPECT_TRUE(playback_.FastForward(all));
  EXPECT_TRUE(playback_.FastForwarding());
  EXPECT_EQ(PlayStatusOf(channel_), 1);
  EXPECT_TRUE(playback_.FastForward(all));
  EXPECT_FALSE(playback_.FastForwarding());
  EXPECT_EQ(PlayStatusOf(channel_), 1);
  // Play selection clears the double rate together with its flag.
  EXPECT_TRUE(playback_.FastForward(all));
  playback_.ResetRate();
  EXPECT_FALSE(playback_.FastForwarding());
  // Without a channel nothing is toggled.
  ViewPlayback none([] { return DWORD(0); });
  EXPECT_FALSE(none.FastForward(all));
  EXPECT_FALSE(none.FastForwarding());
}

TEST_F(Playback, TextsAndPlayStateForTheDisplays) {
  EXPECT_EQ(PlayStatusOf(channel_), 0);
  EXPECT_EQ(PlayStatusOf(0), 0);
  EXPECT_EQ(PositionTimeText(channel_, double(kSecond) * 1.5 + 7), "00:00:01.50");
  EXPECT_EQ(SelectionStartStatusText(channel_, double(kSecond) * 0.9999), "00:00:01.00");  // rounded
  EXPECT_EQ(PositionTimeText(channel_, double(kSecond) * 0.9999), "00:00:00.99");         // truncated
  EXPECT_EQ(ChannelLengthStatusText(channel_), "00:00:03.00");
  EXPECT_EQ(ChannelLengthStatusText(0), "00:00:00.00");
  EXPECT_EQ(SelectionStartStatusText(0, double(kSecond)), "00:00:00.00");
  playback_.Play();
  playback_.Pause();
  EXPECT_EQ(PlayStatusOf(channel_), 2);
}

}  // namespace
}  // namespace vocamo::app
