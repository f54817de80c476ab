/*
 * Exercises the replacement of a file through a temporary: Begin opens the target and creates the
 * temporary, the caller writes to Output, and Commit puts the result in the target's place. A
 * rewrite that goes out of scope without a commit must remove its temporary. Most tests therefore
 * compare both the target's bytes and the names left in its folder. Injected faults make chosen
 * writes fail, and that state is global, so each test that arms a fault also disarms it.
 * BeginStaged is the variant for writers that work by file name, and ModificationTime is tested on
 * its own at the end.
 */
#include "vocamo/rewrite.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "test_support.h"
#include "vocamo/faults.h"

namespace vocamo {
namespace {

namespace fs = std::filesystem;
using Error = FileRewrite::Error;

// The seed tells two patterns apart: the new head uses 1 and the old contents use other seeds, so
// a mixed-up order shows.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + seed);
  return v;
}

// True when `text` is `prefix`, then `minDigits` to `maxDigits` decimal digits, then `suffix`.
bool DigitsBetween(const std::string& text, const std::string& prefix, size_t minDigits, size_t maxDigits,
                   const std::string& suffix) {
  // The length test comes first: without it, prefix and suffix could share characters and the
  // length passed to substr below could wrap around below zero.
  if (text.size() < prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string digits = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  return digits.size() >= minDigits && digits.size() <= maxDigits &&
         digits.find_first_not_of("0123456789") == std::string::npos;
}

// A set makes the comparison independent of directory order, and a forgotten temporary shows up as
// an extra name.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A save as the tag libraries do it: the old content read from the probe's descriptor, a new
// head, then the old content copied behind it.
Error Save(const fs::path& target, const FileRewrite::NamePattern& pattern, FileRewrite::Options options = {}) {
  Error error = Error::None;
  auto rewrite = FileRewrite::Begin(target, pattern, options, error);
  if (!rewrite) return error;
  const auto head = Pattern(1000, 1);
  // The early returns drop the rewrite without a commit, so its temporary goes as well.
  if (!rewrite->Output().WriteBuffer(head)) return Error::WriteFailed;
  if (FileStream* old = rewrite->Original()) {
    // A count of 0 copies the whole source, so a result smaller than the old size means the copy
    // was cut short.
    if (!old->SetPosition(0) || rewrite->Output().CopyFrom(*old, 0) != old->Size()) return Error::WriteFailed;
  }
  return rewrite->Commit();
}

// Must build the same head as Save, 1000 bytes with seed 1, or the comparisons in the tests fail.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& old) {
  auto v = Pattern(1000, 1);
  v.insert(v.end(), old.begin(), old.end());
  return v;
}

TEST(FileRewrite, ReplacesContentAndLeavesNoTemporary) {
  test::TempDir dir;
  // Two MiB and a bit make the copy run over several blocks, the last one partial.
  const auto old = Pattern((2 << 20) + 99, 5);
  for (const auto& pattern : {FileRewrite::DotTmpPattern(), FileRewrite::TildePattern(),
                              FileRewrite::RandomSuffixPattern(".tmp")}) {
    // Written anew for each pattern, because the round before has left a head in front of the old
    // content.
    test::WriteFile(dir / "a.mp3", old);
    EXPECT_EQ(Save(dir / "a.mp3", pattern), Error::None);
    EXPECT_EQ(test::ReadFile(dir / "a.mp3"), Expected(old));
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"a.mp3"});
  }
}

TEST(FileRewrite, TemporaryNames) {
  const fs::path t = "/music/take1.wav";
  auto dot = FileRewrite::DotTmpPattern();
  // The second argument is the number of the attempt: 0 gives the plain name, later ones a
  // variation for when that name is taken.
  EXPECT_EQ(dot(t, 0), "/music/take1.wav.tmp");
  EXPECT_TRUE(DigitsBetween(dot(t, 1).string(), "/music/take1.wav.", 6, 6, ".tmp")) << dot(t, 1);
  auto tilde = FileRewrite::TildePattern();
  EXPECT_EQ(tilde(t, 0), "/music/take1.wav~");
  EXPECT_EQ(tilde(t, 1), "/music/take1.wav~1");
  EXPECT_EQ(tilde(t, 99), "/music/take1.wav~99");
  // An empty path means there are no names left: "~" and "~1" to "~99" make a hundred.
  EXPECT_TRUE(tilde(t, 100).empty());
  auto suffix = FileRewrite::RandomSuffixPattern(".rest.tmp");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string name = suffix(t, i).string();
    // The suffix takes the place of ".wav", and the random number follows it directly.
    EXPECT_TRUE(DigitsBetween(name, "/music/take1.rest.tmp", 1, 10, "")) << name;
    // Only digits follow the suffix, so the last 'p' is the one in ".tmp" and the number starts
    // right behind it.
    EXPECT_LE(std::stoll(name.substr(name.rfind('p') + 1)), 2147483646);
    seen.insert(name);
  }
  // The draws are random, so a few repeats among the twenty are tolerated.
  EXPECT_GT(seen.size(), 15u);
  EXPECT_EQ(FileRewrite::RandomSuffixPattern(".tmp")("/m/noext", 0).parent_path(), "/m");
  // With no extension to replace, the suffix is simply appended to the name.
  EXPECT_EQ(FileRewrite::RandomSuffixPattern(".tmp")("/m/noext", 0).string().rfind("/m/noext.tmp", 0), 0u);
}

TEST(FileRewrite, FailureAtEveryWriteLeavesTargetIdentical) {
  test::TempDir dir;
  const auto old = Pattern((2 << 20) + 7, 9);
  const fs::path target = dir / "song.flac";
  test::WriteFile(target, old);
  // UTIME_OMIT leaves the access time alone; the odd nanoseconds reveal a modification time that
  // was rounded.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1500000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
  test::WriteFile(dir / "song.flac~", {1, 2, 3});  // an editor's backup in the way

  // A run without faults counts the operations that can fail, so the loop below can fail each of
  // them in turn.
  faults::Disarm();
  ASSERT_EQ(Save(target, FileRewrite::TildePattern()), Error::None);
  const int64_t writes = faults::FileWritesSeen();
  EXPECT_GE(writes, 5);  // head, three blocks, fsync, rename
  const auto saved = test::ReadFile(target);
  ASSERT_EQ(saved, Expected(old));
  // The counting run has replaced the target, so content and time are put back before the loop.
  test::WriteFile(target, old);
  ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);

  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE(n);
    faults::FailFileWriteAt(n);
    Error e = Save(target, FileRewrite::TildePattern(), {.keepModificationTime = true});
    faults::Disarm();
    EXPECT_NE(e, Error::None);
    // The rename is the last operation counted, so only n == writes reports RenameFailed; a
    // failure of anything before it, the fsync included, is a WriteFailed.
    EXPECT_EQ(e, n == writes ? Error::RenameFailed : Error::WriteFailed);
    EXPECT_EQ(test::ReadFile(target), old);
    EXPECT_EQ(test::ReadFile(dir / "song.flac~"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"song.flac", "song.flac~"}));
    // The old time must survive too: a failed save may not touch the target at all, not even to
    // write back the same bytes.
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
  }
}

TEST(FileRewrite, KeepsModeAndExactModificationTime) {
  test::TempDir dir;
  const fs::path target = dir / "t.ogg";
  const auto old = Pattern(5000, 3);
  struct Case {
    mode_t mode;
    bool keepTime;
  };
  // 02755 carries the setgid bit, which a change of owner made after the change of mode could
  // clear.
  for (const Case c : {Case{0640, true}, Case{0604, false}, Case{02755, true}}) {
    test::WriteFile(target, old);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    // Access and modification time differ, so that taking the wrong one of the two is noticed.
    struct timespec times[2] = {{1400000000, 5}, {1600000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    ASSERT_EQ(Save(target, FileRewrite::DotTmpPattern(), {.keepModificationTime = c.keepTime}), Error::None);
    struct stat after;
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    // A new inode proves that the file was replaced by another one and not overwritten in place.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (c.keepTime) {
      EXPECT_EQ(after.st_mtim.tv_sec, 1600000000);
      EXPECT_EQ(after.st_mtim.tv_nsec, 123456789);
    } else {
      // Without keepTime the file carries the time of the save, which is later than the one set
      // above.
      EXPECT_GT(after.st_mtim.tv_sec, 1600000000);
    }
  }
}

TEST(FileRewrite, SymbolicLinkStaysALink) {
  test::TempDir dir;
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
  const auto old = Pattern(100, 4);
  test::WriteFile(dir / "real" / "file.wav", old);
  // The link is relative, and its text is compared below, so a link recreated with an absolute
  // path would fail.
  fs::create_symlink("real/file.wav", dir / "link.wav");
  Error error;
  {
    // This rewrite is only looked at; the end of the block removes its temporary, which frees the
    // name for the Save that follows.
    auto rewrite = FileRewrite::Begin(dir / "link.wav", FileRewrite::DotTmpPattern(), {}, error);
    ASSERT_TRUE(rewrite);
    // The temporary belongs beside the real file: a rename works only within one file system, and
    // renaming onto the link's own path would replace the link.
    EXPECT_EQ(rewrite->TemporaryPath().parent_path(), fs::canonical(dir / "real"));
  }
  EXPECT_EQ(Save(dir / "link.wav", FileRewrite::DotTmpPattern()), Error::None);
  EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
  EXPECT_EQ(fs::read_symlink(dir / "link.wav"), "real/file.wav");
  EXPECT_EQ(test::ReadFile(dir / "real" / "file.wav"), Expected(old));
  EXPECT_EQ(Names(dir / "real"), std::set<std::string>{"file.wav"});
}

TEST(FileRewrite, ExistingTemporaryNamesAreNeverReplaced) {
  test::TempDir dir;
  const fs::path target = dir / "x.ogg";
  test::WriteFile(target, {7});
  test::WriteFile(dir / "x.ogg~", {1});
  fs::create_symlink(dir / "victim", dir / "x.ogg~1");  // a planted link is not followed
  Error error;
  auto rewrite = FileRewrite::Begin(target, FileRewrite::TildePattern(), {}, error);
  ASSERT_TRUE(rewrite);
  // "~" is taken by a file and "~1" by the link, even though the link leads nowhere, so the third
  // name is used.
  EXPECT_EQ(rewrite->TemporaryPath(), fs::canonical(dir.Path()) / "x.ogg~2");
  ASSERT_EQ(rewrite->Commit(), Error::None);
  EXPECT_EQ(test::ReadFile(dir / "x.ogg~"), std::vector<uint8_t>{1});
  // Had the link been opened for writing, its destination would have been created.
  EXPECT_FALSE(fs::exists(dir / "victim"));
  // Nothing was written before the commit, so the target is now empty: an empty output is a valid
  // result, not an error.
  EXPECT_EQ(test::ReadFile(target), std::vector<uint8_t>{});

  // Together with "~", which is still there, this occupies all hundred names, so Begin has none
  // left to try.
  for (int i = 1; i <= 99; ++i) test::WriteFile(dir / ("x.ogg~" + std::to_string(i)), {});
  // Swaps the link for an ordinary file, so that this part no longer depends on how links are
  // treated.
  fs::remove(dir / "x.ogg~1");
  test::WriteFile(dir / "x.ogg~1", {});
  EXPECT_FALSE(FileRewrite::Begin(target, FileRewrite::TildePattern(), {}, error));
  EXPECT_EQ(error, Error::CreateFailed);
}

TEST(FileRewrite, UncommittedTemporaryIsRemoved) {
  test::TempDir dir;
  test::WriteFile(dir / "a", {1, 2});
  Error error;
  {
    auto rewrite = FileRewrite::Begin(dir / "a", FileRewrite::DotTmpPattern(), {}, error);
    ASSERT_TRUE(rewrite);
    // Confirms that there is a temporary to remove; otherwise the check after the block would
    // prove nothing.
    ASSERT_TRUE(fs::exists(rewrite->TemporaryPath()));
    EXPECT_TRUE(rewrite->Output().WriteBuffer(std::vector<uint8_t>{9}));
  }
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"a"});
  EXPECT_EQ(test::ReadFile(dir / "a"), (std::vector<uint8_t>{1, 2}));
}

TEST(FileRewrite, CommitRefusesAfterAFailedWrite) {
  test::TempDir dir;
  test::WriteFile(dir / "a", {1, 2});
  Error error;
  auto rewrite = FileRewrite::Begin(dir / "a", FileRewrite::DotTmpPattern(), {}, error);
  ASSERT_TRUE(rewrite);
  EXPECT_TRUE(rewrite->Output().WriteBuffer(std::vector<uint8_t>{9}));
  // The count starts when the fault is armed, so the write above doesn't count and the next one
  // fails.
  faults::FailFileWriteAt(1);
  EXPECT_FALSE(rewrite->Output().WriteBuffer(std::vector<uint8_t>{8}));
  faults::Disarm();
  // The failure sticks to the stream after the fault is gone. Commit relies on this: a caller may
  // have ignored the result of a write, and the temporary then lacks bytes.
  EXPECT_TRUE(rewrite->Output().Failed());
  EXPECT_EQ(rewrite->Commit(), Error::WriteFailed);
  EXPECT_EQ(test::ReadFile(dir / "a"), (std::vector<uint8_t>{1, 2}));
  // The rewrite is still alive here, so it is the refused Commit itself that has removed the
  // temporary.
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"a"});
}

TEST(FileRewrite, NonRegularAndMissingTargets) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  struct Case {
    fs::path target;
    bool mayBeMissing;
    Error expected;
  };
  // Allowing a missing target doesn't let a folder or a dangling link through: the link exists, so
  // it isn't treated as missing. Under "no-folder" the target may be missing, but there is no
  // place to create the temporary.
  const Case cases[] = {
      {dir / "fifo", false, Error::NotRegularFile},
      {dir / "folder", true, Error::NotRegularFile},
      {"/dev/null", false, Error::NotRegularFile},
      {dir / "missing", false, Error::TargetNotWritable},
      {dir / "dangling", true, Error::NotRegularFile},
      {dir / "no-folder" / "x", true, Error::CreateFailed},
  };
  for (const auto& c : cases) {
    Error error = Error::None;
    EXPECT_FALSE(FileRewrite::Begin(c.target, FileRewrite::DotTmpPattern(), {.targetMayBeMissing = c.mayBeMissing},
                                    error))
        << c.target;
    EXPECT_EQ(error, c.expected) << c.target;
  }
  // No refusal may leave a temporary behind or create the missing targets.
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"dangling", "fifo", "folder"}));
}

TEST(FileRewrite, MissingTargetIsCreatedWithUmaskMode) {
  test::TempDir dir;
  // With this mask the usual 0666 becomes 0640, the mode expected below. The mask belongs to the
  // whole process, so it is put back before any assertion can leave the test.
  mode_t old = umask(027);
  Error error;
  auto rewrite = FileRewrite::Begin(dir / "new.ini", FileRewrite::RandomSuffixPattern(".tmp"),
                                    {.keepModificationTime = true, .targetMayBeMissing = true}, error);
  umask(old);
  ASSERT_TRUE(rewrite);
  // There is no old file to read, and the request to keep its time must not make the commit fail.
  EXPECT_EQ(rewrite->Original(), nullptr);
  EXPECT_TRUE(rewrite->Output().WriteBuffer(std::vector<uint8_t>{'k', '=', '1'}));
  // Set again around Commit, so the expected mode holds whether the mask is applied at Begin or
  // here.
  mode_t saved = umask(027);
  Error committed = rewrite->Commit();
  umask(saved);
  ASSERT_EQ(committed, Error::None);
  struct stat st;
  ASSERT_EQ(stat((dir / "new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(test::ReadFile(dir / "new.ini"), (std::vector<uint8_t>{'k', '=', '1'}));
}

// As root the probe would succeed on any file, so the check runs in a child without privileges.
TEST(FileRewrite, ReadOnlyTargetIsRefused) {
  test::TempDir dir;
  const fs::path target = dir / "ro.mp3";
  test::WriteFile(target, {4, 5, 6});
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  // The error is checked as well, because a refusal for another reason, such as a folder without
  // write permission, would prove nothing about the probe.
  auto attempt = [&]() {
    Error error = Error::None;
    bool refused = !FileRewrite::Begin(target, FileRewrite::DotTmpPattern(), {}, error);
    return refused && error == Error::TargetNotWritable;
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(attempt());
  } else {
    // The folder must be writable for the child, so that only the probe stands in the way.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    // The group is dropped before the user, since without root the child could no longer change
    // it. _exit skips destructors and exit handlers, so the child doesn't delete the folder the
    // parent still uses.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 && attempt() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(test::ReadFile(target), (std::vector<uint8_t>{4, 5, 6}));
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"ro.mp3"});
}

// Writers that go by name: the temporary keeps the target's name in a private folder, the
// writer may swap the file there for a new one, and the folder goes in every case.
TEST(FileRewrite, StagedRewriteTakesWhatTheWriterLeftByName) {
  test::TempDir dir;
  test::WriteFile(dir / "take.flac", {1, 2, 3});
  ASSERT_EQ(chmod((dir / "take.flac").c_str(), 0640), 0);
  Error error = Error::None;
  auto rewrite = FileRewrite::BeginStaged(dir / "take.flac", ".Stage-", {}, error);
  ASSERT_TRUE(rewrite);
  const fs::path temporary = rewrite->TemporaryPath();
  EXPECT_EQ(temporary.filename(), "take.flac");
  // The private folder lies in the target's own folder, which keeps the final rename within one
  // file system.
  EXPECT_EQ(temporary.parent_path().parent_path(), fs::canonical(dir.Path()));
  EXPECT_EQ(temporary.parent_path().filename().string().rfind(".Stage-", 0), 0u);
  // Nothing is made there before the writer, which then saves as a tag class does: a new file
  // renamed over the one it wrote.
  EXPECT_FALSE(fs::exists(temporary));
  test::WriteFile(temporary, {9});
  test::WriteFile(temporary.string() + ".tmp", {7, 8});
  // After this rename the name refers to another inode, so Commit has to open the file by name.
  ASSERT_EQ(rename((temporary.string() + ".tmp").c_str(), temporary.c_str()), 0);
  ASSERT_EQ(rewrite->Commit(), Error::None);
  EXPECT_EQ(test::ReadFile(dir / "take.flac"), (std::vector<uint8_t>{7, 8}));
  struct stat st;
  ASSERT_EQ(stat((dir / "take.flac").c_str(), &st), 0);
  // The mode comes from the old target, although the writer's file was created with its own.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"take.flac"});

  // A writer that leaves a folder, or nothing, in place of the file commits nothing.
  for (bool folder : {true, false}) {
    auto failing = FileRewrite::BeginStaged(dir / "take.flac", ".Stage-", {}, error);
    ASSERT_TRUE(failing);
    if (folder) {
      ASSERT_EQ(mkdir(failing->TemporaryPath().c_str(), 0700), 0);
    }
    // An extra file means the private folder can't be removed as an empty one; its contents have
    // to go first.
    test::WriteFile(failing->TemporaryPath().parent_path() / "left-over", {0});
    EXPECT_EQ(failing->Commit(), Error::WriteFailed);
    // Ends the rewrite before the listing, by which time the private folder must be gone with
    // everything in it.
    failing.reset();
    EXPECT_EQ(test::ReadFile(dir / "take.flac"), (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"take.flac"});
  }

  // A missing target is allowed when asked for; an abandoned rewrite leaves nothing behind.
  {
    auto fresh = FileRewrite::BeginStaged(dir / "new.mp3", ".Stage-", {.targetMayBeMissing = true}, error);
    ASSERT_TRUE(fresh);
    // The file is complete but never committed, so "new.mp3" must not appear in the folder.
    test::WriteFile(fresh->TemporaryPath(), {5});
  }
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"take.flac"});
  EXPECT_FALSE(FileRewrite::BeginStaged(dir / "no-folder" / "x", ".Stage-", {.targetMayBeMissing = true}, error));
  EXPECT_EQ(error, Error::CreateFailed);
}

TEST(ModificationTime, RestoresNanoseconds) {
  test::TempDir dir;
  test::WriteFile(dir / "f", {1});
  struct timespec times[2] = {{1300000000, 111}, {1600000000, 222333444}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
  auto kept = ModificationTime::Read(dir / "f");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Seconds(), 1600000000);
  EXPECT_EQ(kept->Nanoseconds(), 222333444);
  // Writing the file again moves its time to the present, so Restore has something to undo.
  test::WriteFile(dir / "f", {1, 2});
  ASSERT_TRUE(kept->Restore(dir / "f"));
  struct stat st;
  ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 222333444);
  EXPECT_FALSE(ModificationTime::Read(dir / "missing"));
  EXPECT_FALSE(kept->Restore(dir / "missing"));
}

}  // namespace
}  // namespace vocamo
