/*
 * Runs the two temp-path helpers on a real directory and judges them by what they leave on disk:
 * the kind of entry, its mode bits, its size and its name. Each case gets a fresh test::TempDir,
 * so entries from one cannot take names in another.
 */
#include "vocamo/tempfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "test_support.h"

namespace vocamo {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symlink reports its own mode and fails S_ISDIR even when it points to a
// directory.
mode_t ModeOf(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

TEST(PrivateTempFolder, CreatesTheUsersFolderWithMode0700AndReusesIt) {
  test::TempDir dir;
  fs::path first = MakePrivateTempFolder(dir.Path());
  EXPECT_EQ(first, dir.Path() / ("vocamo-" + std::to_string(::getuid())));
  EXPECT_TRUE(S_ISDIR(ModeOf(first)));
  EXPECT_EQ(ModeOf(first) & 0777, 0700u);
  EXPECT_EQ(MakePrivateTempFolder(dir.Path()), first);
}

TEST(PrivateTempFolder, RefusesALinkOrAnOpenFolderAndMakesAFreshOne) {
  const std::string name = "vocamo-" + std::to_string(::getuid());
  for (bool asLink : {true, false}) {
    test::TempDir dir;
    fs::create_directory(dir / "elsewhere");
    if (asLink) {
      // The link's target is owned by this user with mode 0700, so being a link is the only ground
      // for refusal.
      fs::permissions(dir / "elsewhere", fs::perms::owner_all);
      fs::create_directory_symlink(dir / "elsewhere", dir / name);
    } else {
      fs::create_directory(dir / name);
      // Set separately because the umask would narrow the mode that create_directory gives.
      fs::permissions(dir / name, fs::perms::all);
    }
    fs::path got = MakePrivateTempFolder(dir.Path());
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got, dir / name);
    EXPECT_EQ(got.filename().string().rfind(name + "-", 0), 0u) << got;
    EXPECT_TRUE(S_ISDIR(ModeOf(got)));
    EXPECT_EQ(ModeOf(got) & 0777, 0700u);
    // Shows that nothing was created through the link.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  }
}

TEST(ReserveTempFile, CreatesDistinctEmptyPrivateFilesWithThePattern) {
  test::TempDir dir;
  std::set<fs::path> names;
  for (int i = 0; i < 50; ++i) {
    fs::path p = ReserveTempFile(dir.Path(), "Vocamo recording", 999999, ".wav");
    ASSERT_FALSE(p.empty());
    EXPECT_TRUE(names.insert(p).second);
    EXPECT_EQ(fs::file_size(p), 0u);
    EXPECT_EQ(ModeOf(p) & 0777, 0600u);
    const std::string n = p.filename().string();
    ASSERT_EQ(n.rfind("Vocamo recording", 0), 0u);
    ASSERT_EQ(n.substr(n.size() - 4), ".wav");
    // The prefix has 16 characters and the suffix 4: "Vocamo recording123.wav" has 23, so
    // substr(16, 3) yields "123".
    std::string digits = n.substr(16, n.size() - 20);
    EXPECT_FALSE(digits.empty());
    EXPECT_LE(std::stoul(digits), 999999u);
  }
}

TEST(ReserveTempFile, DrawsAgainWhenNamesAreTakenAndGivesUpWhenAllAre) {
  test::TempDir dir;
  // Only 0 and 1 can be drawn; the second call must find the other one.
  fs::path a = ReserveTempFile(dir.Path(), "VocamoTMP", 1, ".mp3");
  fs::path b = ReserveTempFile(dir.Path(), "VocamoTMP", 1, ".mp3");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  // Both names now exist, so the call must return an empty path instead of drawing forever.
  EXPECT_TRUE(ReserveTempFile(dir.Path(), "VocamoTMP", 1, ".mp3").empty());
  EXPECT_TRUE(ReserveTempFile(dir / "missing", "VocamoTMP", 10, ".wav").empty());
  EXPECT_TRUE(ReserveTempFile({}, "VocamoTMP", 10, ".wav").empty());
}

}  // namespace
}  // namespace vocamo
