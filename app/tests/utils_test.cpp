/*
 * Checks helpers for time texts, version comparison, delimited lists, text file creation, folder
 * lookup, free disk space and temporary file names. The pure text functions run through inputs
 * with their expected results. The folder and temporary name functions depend on environment
 * variables, so their tests first point HOME, the XDG variables or TMPDIR at a fresh temporary
 * folder and then compare full paths below it. The environment is shared by the whole process, so
 * the folder tests start from the values their fixture resets.
 */
#include "Utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>

#include "test_support.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;

// Fractions are cut, not rounded: 999 ms ends in .99 and 5 ms in .00. Negative values give zero.
// So does 4294967295 ms, the largest unsigned 32-bit value, while one more is an ordinary time:
// 4294967 s are 1193 h, 2 min and 47 s.
TEST(TimeTexts, SecondsAndMillisecondsGiveTheirShapes) {
  struct Case {
    bool milliseconds;
    int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {false, 3661, "01:01:01"},         {false, 59, "00:00:59"},
      {false, 443045, "123:04:05"},      {false, -5, "00:00:00"},
      {false, 0, "00:00:00"},            {true, 0, "00:00:00.00"},
      {true, 3723456, "01:02:03.45"},    {true, 4294967295LL, "00:00:00.00"},
      {true, 4294967296LL, "1193:02:47.29"}, {true, 5, "00:00:00.00"},
      {true, 50, "00:00:00.05"},         {true, 999, "00:00:00.99"},
      {true, -1000, "00:00:00.00"},      {true, -1, "00:00:00.00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.milliseconds ? MillisecondsToTimeString(c.value) : SecondsToTimeString(c.value), c.text)
        << c.value;
}

TEST(IsNewerVersion, ComparesFromTheMostSignificantPart) {
  struct Case {
    const char* current;
    const char* candidate;
    bool newer;
  };
  const Case cases[] = {
      {"1.2.3.4", "1.2.3.4", false}, {"1.2.3.4", "1.2.3.5", true},  {"1.2", "1.2.0.0", false},
      {"1.9.0.0", "2.0.0.0", true},  {"2.0.0.0", "1.5.0.0", false}, {"2.0.0.0", "1.0.0.0", false},
      {"1.0.2.0", "1..2", false},    {"1.0.1.0", "1..2", true},     {"1.2.3.4", "1.2.3.4\r\n", false},
      {"1.2.3.4", "", false},        {"", "0.0.0.1", true},         {"1.x.0.0", "1.0.0.0", false},
      {"1.10.0.0", "1.9.0.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNewerVersion(c.current, c.candidate), c.newer) << c.current << " / " << c.candidate;
}

TEST(SplitDelimitedText, FollowsTheStringListRules) {
  using List = std::vector<std::string>;
  // Inside quotes the delimiter and spaces are plain text and a doubled quote stands for one.
  EXPECT_EQ(SplitDelimitedText(',', R"(a,"b ""c"", d",e)"), (List{"a", R"(b "c", d)", "e"}));
  // Outside quotes a space separates like the delimiter does.
  EXPECT_EQ(SplitDelimitedText(',', "a b,c"), (List{"a", "b", "c"}));
  EXPECT_EQ(SplitDelimitedText(',', "a,,b"), (List{"a", "", "b"}));
  // A delimiter at the end adds an empty item, yet an empty input gives no item at all.
  EXPECT_EQ(SplitDelimitedText(',', "a,b,"), (List{"a", "b", ""}));
  EXPECT_EQ(SplitDelimitedText('.', "  1.2\r\n"), (List{"1", "2"}));
  EXPECT_EQ(SplitDelimitedText(',', ""), List{});
}

TEST(CreateUnicodeTextFile, WritesOnlyTheByteOrderMarkAndNeverTouchesAnExistingFile) {
  test::TempDir dir;
  const fs::path file = dir / "new.ini";
  EXPECT_TRUE(CreateUnicodeTextFile(file));
  EXPECT_EQ(test::ReadFile(file), (std::vector<uint8_t>{0xFF, 0xFE}));
  test::WriteFile(file, {'a', 'b', 'c'});
  EXPECT_FALSE(CreateUnicodeTextFile(file));
  EXPECT_EQ(test::ReadFile(file), (std::vector<uint8_t>{'a', 'b', 'c'}));
  // The parent folder is not created on the way.
  EXPECT_FALSE(CreateUnicodeTextFile(dir / "missing" / "x.ini"));
}

class FakeHome : public ::testing::Test {
 protected:
  // With the XDG variables gone, the lookups can only fall back on HOME, whatever the machine
  // running the tests has set.
  void SetUp() override {
    ::setenv("HOME", dir_.Path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_MUSIC_DIR");
  }
  test::TempDir dir_;
};

TEST_F(FakeHome, FoldersWithoutUserDirsFile) {
  const std::string home = dir_.Path().string();
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_MYMUSIC), home + "/Music");
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA), home + "/.local/share");
  EXPECT_EQ(GetSpecialFolderPath(5), "");
  EXPECT_EQ(GetRecordingsFolder(), home + "/Music/Dictations/");
  // Asking for the recordings folder only builds its name; asking for the application data folder
  // also creates it.
  EXPECT_FALSE(fs::exists(home + "/Music/Dictations"));
  EXPECT_EQ(GetAppDataFolder(), home + "/.local/share/Orvanta/Vocamo/");
  EXPECT_TRUE(fs::is_directory(home + "/.local/share/Orvanta/Vocamo"));
  const std::string ini = GetSettingsFileName();
  // rfind from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(ini.rfind(home + "/.local/share/Orvanta/Vocamo/", 0), 0u);
  EXPECT_EQ(ini.substr(ini.size() - 4), ".ini");
}

TEST_F(FakeHome, FoldersFromUserDirsFileAndXdgVariables) {
  const std::string home = dir_.Path().string();
  fs::create_directories(dir_ / "cfg");
  // The comment and the desktop entry must be passed over, and $HOME in the music entry must be
  // expanded.
  const std::string dirs = "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n";
  test::WriteFile(dir_ / "cfg" / "user-dirs.dirs", std::vector<uint8_t>(dirs.begin(), dirs.end()));
  ::setenv("XDG_CONFIG_HOME", (home + "/cfg").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_MYMUSIC), home + "/Musik");
  EXPECT_EQ(GetRecordingsFolder(), home + "/Musik/Dictations/");
  EXPECT_EQ(GetAppDataFolder(), home + "/data/Orvanta/Vocamo/");
}

TEST_F(FakeHome, UnwritableDataFolderGivesEmptyNames) {
  if (::geteuid() == 0) {
    // root passes every permission check; a file in the way blocks the folder for anyone.
    test::WriteFile(dir_ / "data", {'x'});
  } else {
    fs::create_directories(dir_ / "data");
    // Without the write bit the folder can still be entered and listed, but nothing can be created
    // in it.
    fs::permissions(dir_ / "data", fs::perms::owner_read | fs::perms::owner_exec);
  }
  ::setenv("XDG_DATA_HOME", (dir_.Path() / "data").c_str(), 1);
  EXPECT_EQ(GetAppDataFolder(), "");
  EXPECT_EQ(GetSettingsFileName(), "");
  fs::permissions(dir_ / "data", fs::perms::owner_all);
}

TEST(GetFreeDiskSpaceForPath, GivesTheFreeSpaceOfExistingFoldersOnly) {
  test::TempDir dir;
  const int64_t free = GetFreeDiskSpaceForPath(dir.Path().string());
  struct statvfs st;
  ASSERT_EQ(::statvfs(dir.Path().c_str(), &st), 0);
  // f_bavail counts blocks of f_frsize bytes open to unprivileged users; widening before the
  // product keeps it from overflowing a narrower type.
  const int64_t expected = int64_t(st.f_bavail) * int64_t(st.f_frsize);
  EXPECT_GT(free, 0);
  // Other tests write meanwhile; the two figures agree within a few megabytes.
  EXPECT_NEAR(double(free), double(expected), 64.0 * 1024 * 1024);
  EXPECT_EQ(GetFreeDiskSpaceForPath((dir / "missing").string()), 0);
  // statvfs itself succeeds on a regular file, so the 0 shows that the function tells folders from
  // files.
  test::WriteFile(dir / "file", {'x'});
  EXPECT_EQ(GetFreeDiskSpaceForPath((dir / "file").string()), 0);
  EXPECT_EQ(GetFreeDiskSpaceForPath(""), 0);
}

}  // namespace
}  // namespace vocamo::app

namespace vocamo::app {
namespace {

TEST(TempFileNames, AreReservedInThePrivateFolderWithThePatterns) {
  test::TempDir dir;
  const char* old = std::getenv("TMPDIR");
  // Copied now, because the setenv below may invalidate the pointer getenv returned.
  const std::string before = old ? old : "";
  ::setenv("TMPDIR", dir.Path().c_str(), 1);
  // Puts TMPDIR back on every way out, a failed ASSERT included. It is declared after dir, so it
  // runs before the folder goes. An empty saved text means the variable gets unset.
  struct Restore {
    std::string value;
    ~Restore() { value.empty() ? ::unsetenv("TMPDIR") : ::setenv("TMPDIR", value.c_str(), 1); }
  } restore{before};
  const fs::path privateFolder = dir / ("vocamo-" + std::to_string(::getuid()));
  const std::string recording = GetUniqueTempFileName("Vocamo recording", "wav");
  ASSERT_FALSE(recording.empty()) << "the private folder is decided once per process";
  EXPECT_EQ(fs::path(recording).parent_path(), privateFolder);
  EXPECT_EQ(fs::path(recording).filename().string().rfind("Vocamo recording", 0), 0u);
  EXPECT_EQ(fs::path(recording).extension(), ".wav");
  // The name is reserved by a file that already exists under it.
  EXPECT_TRUE(fs::exists(recording));
  const std::pair<int, const char*> types[] = {{1, ".wav"}, {2, ".mp3"}, {3, ".wav"}, {4, ".wav"}};
  for (const auto& [type, extension] : types) {
    const fs::path name = GetTempFileNameForType(type);
    EXPECT_EQ(name.parent_path(), privateFolder);
    EXPECT_EQ(name.filename().string().rfind("VocamoTMP", 0), 0u);
    EXPECT_EQ(name.extension(), extension) << type;
  }
  // Types outside 1 to 4 give an empty name.
  EXPECT_EQ(GetTempFileNameForType(0), "");
  EXPECT_EQ(GetTempFileNameForType(5), "");
}

}  // namespace
}  // namespace vocamo::app
