// A recording process killed at any moment leaves a WAV that every reader takes, holding the
// audio of every buffer written before the kill.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "capturo_testing.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vocamo::capturo::testing::LE32;

TEST(CapturoCrash, KilledRecorderLeavesAReadableWAV) {
  VOCAMO_REQUIRE_TOOLS("ffprobe", "sox");
  vocamo::test::TempDir dir;
  std::mt19937 random(std::random_device{}());
  for (int run = 0; run < 3; ++run) {
    const fs::path file = dir / ("take" + std::to_string(run) + ".wav");
    const std::string child = VOCAMO_BINARY_DIR "/capturo/capturo_record_child";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = file.string();
    char* args[] = {const_cast<char*>(child.c_str()), path.data(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, child.c_str(), &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char said[16] = {};
    ASSERT_GT(read(out[0], said, sizeof said - 1), 0);
    close(out[0]);
    EXPECT_STREQ(said, "recording\n");
    // Two to four buffers of 250 ms, then a kill at a moment of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(500 + random() % 500));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto wav = vocamo::test::ReadFile(file);
    ASSERT_GT(wav.size(), 44u + 8000u);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    const uint32_t dataSize = LE32(wav, 40);
    EXPECT_EQ(LE32(wav, 4), dataSize + 36);
    EXPECT_EQ(dataSize % 4, 0u);
    // The sizes are rewritten after every buffer: at most the buffer being written at the kill
    // lies behind them.
    EXPECT_LE(44 + dataSize, wav.size());
    EXPECT_LE(wav.size() - (44 + dataSize), 8000u);
    // The ramp arrives without a gap: sample k is (int16_t)k.
    for (size_t k = 0; k < dataSize / 2; ++k)
      ASSERT_EQ(uint16_t(wav[44 + 2 * k] | wav[45 + 2 * k] << 8), uint16_t(k)) << "sample " << k;
    const auto probe = vocamo::test::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,channels",
                                          "-of", "default=nw=1", file.string()});
    EXPECT_EQ(probe.exitCode, 0) << probe.errors;
    EXPECT_NE(probe.output.find("codec_name=pcm_s16le"), std::string::npos) << probe.output;
    const auto sox = vocamo::test::Run({"sox", file.string(), "-t", "raw", "-"});
    EXPECT_EQ(sox.exitCode, 0) << sox.errors;
    EXPECT_EQ(sox.output.size(), dataSize);
  }
}

}  // namespace
