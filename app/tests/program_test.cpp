// The real program on a real X server (run under xvfb-run) with a fresh HOME: its first start,
// a second start that reads the settings back, and a start without a usable recording library.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "vocamo/ini_file.h"
#include "test_support.h"
#include "vocamo/text.h"

extern char** environ;

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Program {
 public:
  // `tmp`: the program's TMPDIR, when not the test's own.
  Program(const fs::path& program, const fs::path& home, const fs::path& dir, const fs::path& tmp = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      for (const char* drop : {"HOME=", "XDG_", "SDL_", "QT_QPA_PLATFORM=", "LSAN_OPTIONS="})
        if (entry.rfind(drop, 0) == 0) goto skip;
      if (!tmp.empty() && entry.rfind("TMPDIR=", 0) == 0) continue;
      env.push_back(entry);
    skip:;
    }
    if (!tmp.empty()) env.push_back("TMPDIR=" + tmp.string());
    test::WriteFile(dir / "in.raw", std::vector<uint8_t>(44100 * 4));
    env.push_back("HOME=" + home.string());
    env.push_back("SDL_AUDIODRIVER=disk");
    env.push_back("SDL_DISKAUDIOFILEIN=" + (dir / "in.raw").string());
    // Playback output goes nowhere: with a 1 ms delay SDL's disk driver writes as fast as the
    // disk takes it, and a program left running would fill the disk.
    env.push_back("SDL_DISKAUDIOFILE=/dev/null");
    env.push_back("SDL_DISKAUDIODELAY=1");
    // In the sanitizer build: libdbus (used by Qt on X11) keeps allocations to the end.
    test::WriteFile(dir / "lsan.supp", {'l', 'e', 'a', 'k', ':', 'l', 'i', 'b', 'd', 'b', 'u', 's', '\n'});
    env.push_back("LSAN_OPTIONS=suppressions=" + (dir / "lsan.supp").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  // The exit status, or -1 when it did not end in time or died from a signal.
  int Wait(std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  void Signal(int signal) { ::kill(pid_, signal); }

 private:
  pid_t pid_ = -1;
};

// Waits until a window of exactly this title is mapped; false after the time limit.
bool WaitForWindow(const std::string& title, std::chrono::seconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    auto found = test::Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    if (found.exitCode == 0 && !found.output.empty()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

void ScreenshotOfScreen(const std::string& name) {
  fs::create_directories(SCREENSHOT_FOLDER);
  const fs::path shot = fs::path(SCREENSHOT_FOLDER) / name;
  EXPECT_EQ(test::Run({"import", "-window", "root", shot.string()}).exitCode, 0);
  EXPECT_GT(fs::file_size(shot), 1000u);
}

class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_ / "home";
    fs::create_directories(home_);
  }
  fs::path Settings() const { return home_ / ".local/share/Orvanta/Vocamo"; }
  fs::path Ini() const { return Settings() / "vocamo.ini"; }
  test::TempDir dir_;
  fs::path home_;
};

TEST_F(RealProgram, FirstStartWritesItsSettingsAndASecondStartReadsThemBack) {
  VOCAMO_REQUIRE_TOOLS("xdotool", "import");
  {
    Program vocamo(VOCAMO_PROGRAM, home_, dir_.Path());
    ASSERT_TRUE(vocamo.Started());
    ASSERT_TRUE(WaitForWindow("Vocamo")) << "the main window did not appear";
    EXPECT_FALSE(WaitForWindow("Error", 1s)) << "an error box appeared";
    ScreenshotOfScreen("program_first_start.png");
    const auto ini = test::ReadFile(Ini());
    ASSERT_GE(ini.size(), 2u);
    EXPECT_EQ(ini[0], 0xFF);
    EXPECT_EQ(ini[1], 0xFE);
    EXPECT_TRUE(fs::is_directory(home_ / "Music/Dictations"));
    vocamo.Signal(SIGTERM);
    EXPECT_EQ(vocamo.Wait(), 0);
  }
  {
    settings::IniFile ini(Ini());
    EXPECT_EQ(ini.ReadString("Settings", "WindowState", ""), "wsNormal");
    EXPECT_EQ(ini.ReadInteger("Settings", "AmplifyLevel", -1), 30);
    EXPECT_EQ(ini.ReadString("Settings", "EditSaveFileName", ""), "New recording.mp3");
    ini.WriteString("Settings", "EditTitle", "Zweiter Start ☃");
    ini.WriteInteger("Settings", "AmplifyLevel", 12);
    ini.WriteInteger("Settings", "WindowWidth", 1200);
    ini.WriteInteger("Settings", "ScrollBarAmplitudeManager", 3);
    ASSERT_TRUE(ini.Save());
  }
  {
    Program vocamo(VOCAMO_PROGRAM, home_, dir_.Path());
    ASSERT_TRUE(WaitForWindow("Vocamo"));
    // The window may be mapped a moment before it takes its saved size.
    std::string geometry;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      geometry = test::Run({"xdotool", "search", "--onlyvisible", "--name", "^Vocamo$", "getwindowgeometry"}).output;
      if (geometry.find("1200x") != std::string::npos) break;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(geometry.find("1200x"), std::string::npos) << geometry;
    vocamo.Signal(SIGTERM);
    EXPECT_EQ(vocamo.Wait(), 0);
  }
  settings::IniFile ini(Ini());
  EXPECT_EQ(ini.ReadString("Settings", "EditTitle", ""), "Zweiter Start ☃");
  EXPECT_EQ(ini.ReadInteger("Settings", "AmplifyLevel", -1), 12);
  EXPECT_EQ(ini.ReadInteger("Settings", "WindowWidth", -1), 1200);
  EXPECT_EQ(ini.ReadInteger("Settings", "ScrollBarAmplitudeManager", -1), 3);
}

TEST_F(RealProgram, HelpMenuShowsTheAboutBoxAndItsOkClosesIt) {
  VOCAMO_REQUIRE_TOOLS("xdotool", "import");
  Program vocamo(VOCAMO_PROGRAM, home_, dir_.Path());
  ASSERT_TRUE(WaitForWindow("Vocamo"));
  // Help > About... from the keyboard: Alt+H opens the menu, Up goes round to its last item.
  test::Run({"xdotool", "search", "--onlyvisible", "--name", "^Vocamo$", "windowfocus", "--sync", "key", "--delay",
             "300", "alt+h", "Up", "Return"});
  ASSERT_TRUE(WaitForWindow("About", 20s)) << "no about box";
  auto geometry = test::Run({"xdotool", "search", "--onlyvisible", "--name", "^About$", "getwindowgeometry"});
  EXPECT_NE(geometry.output.find("404x156"), std::string::npos) << geometry.output;
  ScreenshotOfScreen("program_about.png");
  // A click on the small OK button at the lower right of the logo.
  test::Run({"xdotool", "search", "--onlyvisible", "--name", "^About$", "mousemove", "--window", "%1", "369", "137",
             "click", "1"});
  EXPECT_TRUE(test::WaitFor([] {
    return test::Run({"xdotool", "search", "--onlyvisible", "--name", "^About$"}).output.empty();
  }, 20s)) << "OK left the about box open";
  EXPECT_TRUE(WaitForWindow("Vocamo", 1s));
  vocamo.Signal(SIGTERM);
  EXPECT_EQ(vocamo.Wait(), 0);
}

TEST_F(RealProgram, RecordingLibraryLackingAnExportStopsTheStartAndLeavesTheSettingsAlone) {
  VOCAMO_REQUIRE_TOOLS("xdotool");
  // The program next to a libCapturo.so that lacks Capturo_Progress.
  const fs::path folder = dir_ / "bin";
  fs::create_directories(folder);
  fs::copy_file(VOCAMO_PROGRAM, folder / "vocamo");
  fs::copy_file(fs::path(TEST_LIBRARY_FOLDER) / "lacking" / "libCapturo.so", folder / "libCapturo.so");
  fs::create_directories(Settings());
  const std::vector<uint8_t> before = text::ToUtf16LE(u"[Settings]\r\nEditTitle=Mein Titel\r\nAmplifyLevel=5\r\n", true);
  test::WriteFile(Ini(), before);

  Program vocamo(folder / "vocamo", home_, dir_.Path());
  ASSERT_TRUE(WaitForWindow("Error")) << "no error box";
  ScreenshotOfScreen("program_missing_library.png");
  EXPECT_FALSE(WaitForWindow("Vocamo", 1s));
  // Closing the box ends the program with a failure status. On a loaded X server a key sent while
  // the box is still taking the focus can be lost, so it is sent again until the box is gone.
  int status = -1;
  EXPECT_TRUE(test::WaitFor([&] {
    test::Run({"xdotool", "search", "--onlyvisible", "--name", "^Error$", "windowfocus", "--sync", "key", "Return"});
    status = vocamo.Wait(2s);
    return !vocamo.Started();
  }, 60s)) << "the error box did not close";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(test::ReadFile(Ini()), before);
  EXPECT_FALSE(fs::exists(Settings() / "ID3v2 Notes.txt"));
}

// What a crashed run left of the manager's work and clipboard files goes at the next start, but
// never while another instance runs, and never a recording; a normal end leaves nothing.
TEST_F(RealProgram, TemporaryFilesOfAnEndedRunGoAtTheNextStart) {
  VOCAMO_REQUIRE_TOOLS("xdotool");
  const fs::path tmp = dir_ / "tmp", own = tmp / ("vocamo-" + std::to_string(::getuid()));
  fs::create_directories(own);
  fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
  const std::vector<fs::path> leftovers = {own / "VocamoTMP123.wav", own / "VocamoTMP77.mp3",
                                           own / "VocamoTMP5.tmpwav"};
  for (const auto& f : leftovers) test::WriteFile(f, {1, 2, 3});
  const fs::path recording = own / "Vocamo recording12.wav";
  test::WriteFile(recording, {4, 5, 6});
  const auto names = [&] {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(own)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  };

  // Another instance holds its mark: nothing of its may go.
  const fs::path other = own / "Vocamo instance 42.lock";
  test::WriteFile(other, {});
  const int lock = ::open(other.c_str(), O_RDWR);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  {
    Program vocamo(VOCAMO_PROGRAM, home_, dir_.Path(), tmp);
    ASSERT_TRUE(WaitForWindow("Vocamo"));
    for (const auto& f : leftovers) EXPECT_TRUE(fs::exists(f)) << f;
    vocamo.Signal(SIGTERM);
    EXPECT_EQ(vocamo.Wait(), 0);
  }
  ::close(lock);
  {
    Program vocamo(VOCAMO_PROGRAM, home_, dir_.Path(), tmp);
    ASSERT_TRUE(WaitForWindow("Vocamo"));
    for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_FALSE(fs::exists(other));  // a mark nobody holds is gone too
    vocamo.Signal(SIGTERM);
    EXPECT_EQ(vocamo.Wait(), 0);
  }
  // The recording stays, and the program took its own mark with it.
  EXPECT_EQ(names(), std::vector<std::string>{recording.filename().string()});
}

}  // namespace
}  // namespace vocamo::app
