// Loading and saving ID3v2 tags in files and streams: the in-place rule, rebuilds, refusals,
// atomic failures, kept times, and bad input of every kind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include "id3_bytes.h"
#include "test_support.h"
#include "vocamo/faults.h"
#include "vocamo/id3v2.h"

namespace vocamo::id3 {
namespace {

using namespace id3test;

// GoogleTest builds a new fixture object for every test, so a test that changes files under `dir`
// or the `audio` bytes does not hand its state to the next one.
class ID3v2Files : public ::testing::Test {
 protected:
  test::TempDir dir;
  Bytes audio = Audio(5000);

  // Fills `n` bytes with a repeating pattern whose neighbours differ, so a copy that is shifted by
  // a byte fails the comparison. The first two bytes are then set to an MPEG frame sync, which
  // makes the content look like MP3; `n` must be at least 2 for that.
  static Bytes Audio(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + 5);
    b[0] = 0xFF;
    b[1] = 0xFB;
    return b;
  }
  std::filesystem::path Write(const std::string& name, const Bytes& bytes) {
    auto p = dir / name;
    test::WriteFile(p, bytes);
    return p;
  }
  // A tag of exactly `size` bytes (header included) holding one title.
  static Bytes OldTag(size_t size) {
    Bytes frame = Frame3("TIT2", B({0, 'o', 'l', 'd'}));
    return Tag(3, 0, frame, size - 10 - frame.size());
  }
  static void Title(TID3v2Tag& tag, size_t bytes) {
    tag.SetText(u"TIT2", std::u16string(bytes, u'n'));
  }
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  // Tests use this list to show that a save left no extra file behind.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ID3v2Files, InPlaceThresholds) {
  const size_t e = 6000;
  // N counts header + frame: 10 + 10 + 1 + text + 1.
  auto n = [](size_t text) { return 22 + text; };
  // With 6000 bytes of old space, a tag of N bytes is written in place when 6000 - N lies between
  // 0 and 4096. The rows give N = 6000, 1904 and 5999 (kept), then 6001 (one byte too many) and
  // 1903 (4097 bytes spare, one too many).
  struct Row { size_t text; bool inPlace; } rows[] = {
      {e - 22, true}, {e - 22 - 4096, true}, {e - 23, true}, {e - 21, false}, {e - 22 - 4097, false}};
  for (const auto& r : rows) {
    auto path = Write("a.mp3", OldTag(e) + audio);
    TID3v2Tag tag;
    Title(tag, r.text);
    ASSERT_EQ(tag.SaveToFile(path), 0);
    Bytes out = test::ReadFile(path);
    // A rebuild gets fresh padding instead of the old space, so it can also shrink the file: the
    // last row goes from a 6000-byte tag to 1903 + 4096 = 5999 bytes.
    size_t tagSize = r.inPlace ? e : n(r.text) + 4096;
    ASSERT_EQ(out.size(), tagSize + audio.size()) << r.text;
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), out.begin() + tagSize)) << r.text;
    TID3v2Tag back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    EXPECT_EQ(back.Size, tagSize);
    EXPECT_EQ(back.GetUnicodeText(u"TIT2"), std::u16string(r.text, u'n'));
    // The spare space found in the file does not become the padding setting: it still reads 4096
    // after loading a tag with none left over.
    EXPECT_EQ(back.PaddingToWrite, 4096u);
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"a.mp3"});
}

TEST_F(ID3v2Files, CreationAndRebuild) {
  TID3v2Tag tag;
  Title(tag, 5);
  // The 22 fixed bytes of a one-title tag plus five characters.
  const size_t n = 27;
  // A missing file becomes tag + 4096 zeros.
  ASSERT_EQ(tag.SaveToFile(dir / "new.mp3"), 0);
  Bytes created = test::ReadFile(dir / "new.mp3");
  EXPECT_EQ(created.size(), n + 4096);
  EXPECT_TRUE(std::all_of(created.begin() + n, created.end(), [](uint8_t b) { return b == 0; }));
  struct stat st {};
  ::stat((dir / "new.mp3").c_str(), &st);
  // The mask can only be read by setting it, so it is set to 0 and put back at once. The new file
  // must have the mode an ordinary create would give, not the tighter mode typical of temporary
  // files.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // A file without a tag: tag + 4096 + the whole old content.
  auto plain = Write("plain.mp3", audio);
  ASSERT_EQ(tag.SaveToFile(plain), 0);
  Bytes out = test::ReadFile(plain);
  ASSERT_EQ(out.size(), n + 4096 + audio.size());
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), out.begin() + n + 4096));
  // A tag-only file rewritten with a larger tag holds only the new tag.
  auto only = Write("only.mp3", OldTag(40));
  // Setting the title again replaces the frame rather than adding one, hence 22 + 100 = 122 bytes
  // below. That does not fit the old 40 bytes, so the file is rebuilt.
  Title(tag, 100);
  ASSERT_EQ(tag.SaveToFile(only), 0);
  EXPECT_EQ(test::ReadFile(only).size(), 122 + 4096u);
  // A stream without a tag: tag, padding and the old content.
  MemoryStream s(audio);
  ASSERT_EQ(tag.SaveToStream(s), 0);
  EXPECT_EQ(s.Size(), int64_t(122 + 4096 + audio.size()));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), s.Bytes().begin() + 122 + 4096));
}

TEST_F(ID3v2Files, OldFooterIsPartOfTheOldSpace) {
  Bytes frame = Frame4("TIT2", B({0, 'o', 'l', 'd'}));
  // The size field covers frame and padding only: 14 + 100 = 114. With the header and the footer
  // announced by flag 0x10, the old tag occupies 134 bytes.
  Bytes old = Str("ID3") + B({4, 0, 0x10}) + SyncSafe(uint32_t(frame.size() + 100)) + frame + Bytes(100, 0) + Str("3DI") +
              B({4, 0, 0x10}) + SyncSafe(uint32_t(frame.size() + 100));
  auto path = Write("f.mp3", old + audio);
  TID3v2Tag tag;
  ASSERT_EQ(tag.LoadFromFile(path), 0);
  tag.SetText(u"TIT2", u"new");
  ASSERT_EQ(tag.SaveToFile(path), 0);
  Bytes out = test::ReadFile(path);
  ASSERT_EQ(out.size(), old.size() + audio.size());
  EXPECT_TRUE(std::equal(audio.begin(), audio.end(), out.begin() + old.size()));
  // The first three bytes of the old footer must now be padding. If the old space were taken as
  // 124 bytes, a stale "3DI" would remain between the tag and the audio.
  EXPECT_EQ(std::string(out.begin() + old.size() - 10, out.begin() + old.size() - 7), std::string(3, '\0'));
}

TEST_F(ID3v2Files, RefusalsLeaveTheFileAlone) {
  // The container is recognised by its content, not by the file name, which is r.bin throughout.
  // The third row shows that the check also looks behind an existing ID3v2 tag.
  struct Row { const char* name; Bytes bytes; int code; } rows[] = {
      {"ogg", Str("OggS") + Bytes(100, 1), 7},
      {"m4a", B({0, 0, 0, 0x20}) + Str("ftypM4A ") + Bytes(100, 1), 7},
      {"prefixed ogg", OldTag(50) + Str("OggS") + Bytes(100, 1), 7},
      {"wav", Str("RIFF") + B({100, 0, 0, 0}) + Str("WAVE") + Bytes(92, 0), 7},
  };
  for (const auto& r : rows) {
    auto path = Write("r.bin", r.bytes);
    TID3v2Tag tag;
    Title(tag, 3);
    EXPECT_EQ(tag.SaveToFile(path), r.code) << r.name;
    EXPECT_EQ(test::ReadFile(path), r.bytes) << r.name;
    MemoryStream s(r.bytes);
    EXPECT_EQ(tag.SaveToStream(s), r.code) << r.name;
    EXPECT_EQ(s.Bytes(), r.bytes) << r.name;
  }
  // Decided before anything is opened: nothing is created.
  TID3v2Tag empty;
  EXPECT_EQ(empty.SaveToFile(dir / "x2.mp3"), 2);
  // A frame without content changes the answer from 2 (no frames) to 3 (nothing in them to write).
  empty.AddFrame(u"TIT2");
  EXPECT_EQ(empty.SaveToFile(dir / "x3.mp3"), 3);
  TID3v2Tag v5;
  Title(v5, 3);
  v5.MajorVersion = 5;
  EXPECT_EQ(v5.SaveToFile(dir / "x8.mp3"), 8);
  TID3v2Tag huge;
  Title(huge, 3);
  // 0x0FFFFFFF is the largest value a 28-bit sync-safe size can hold. The title frame adds 15
  // bytes to it, so the total can no longer be stored in the header.
  huge.PaddingToWrite = 0x0FFFFFFF;
  EXPECT_EQ(huge.SaveToFile(dir / "x10.mp3"), 10);
  EXPECT_EQ(Names(), std::vector<std::string>{"r.bin"});
  // Not a regular file, or a missing folder.
  TID3v2Tag tag;
  Title(tag, 3);
  EXPECT_EQ(tag.SaveToFile(dir.Path()), 4);
  EXPECT_EQ(tag.SaveToFile(dir / "no" / "such.mp3"), 4);
}

TEST_F(ID3v2Files, ExclusiveAccessHook) {
  auto path = Write("a.mp3", audio);
  // The probe is a static member shared by every tag in the process. It is put back before the
  // file is read, and only EXPECT is used in between, because a failed ASSERT would return early
  // and leave the refusing probe in place for later tests.
  auto saved = TID3v2Tag::ExclusiveAccessProbe;
  TID3v2Tag::ExclusiveAccessProbe = [](const std::filesystem::path&) { return false; };
  TID3v2Tag tag;
  Title(tag, 3);
  EXPECT_EQ(tag.SaveToFile(path), 11);
  TID3v2Tag::ExclusiveAccessProbe = saved;
  EXPECT_EQ(test::ReadFile(path), audio);
}

TEST_F(ID3v2Files, FailedRewriteLeavesTargetIdentical) {
  auto path = Write("a.mp3", OldTag(100) + audio);
  Bytes before = test::ReadFile(path);
  // This occupies an obvious name for a temporary file. A save may neither overwrite nor delete
  // it, whether it succeeds or fails.
  Write("a.mp3.tmp", Str("unrelated"));
  struct timespec times[2] = {{0, UTIME_OMIT}, {1400000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  TID3v2Tag tag;
  // The new tag needs 5022 bytes against 100 of old space, which forces a rebuild.
  Title(tag, 5000);
  tag.PreserveFileDateTime = true;
  // The position is far beyond what this save reaches, so nothing fails and the hook merely counts
  // the writes. The count has to be taken before Disarm().
  faults::FailFileWriteAt(1000000);
  ASSERT_EQ(tag.SaveToFile(path), 0);
  int64_t writes = faults::FileWritesSeen();
  faults::Disarm();
  ASSERT_GT(writes, 1);
  Bytes after = test::ReadFile(path);
  // Every write position of the successful run is made to fail once. Content and time are reset
  // before each round, so a failure at one position cannot hide damage done at another.
  for (int64_t at = 1; at <= writes; ++at) {
    test::WriteFile(path, before);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    faults::FailFileWriteAt(at);
    int rc = tag.SaveToFile(path);
    // Disarmed before the checks, so that the armed failure cannot reach the file work of the next
    // round's setup.
    faults::Disarm();
    EXPECT_EQ(rc, 6) << at;
    EXPECT_EQ(test::ReadFile(path), before) << at;
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1400000000) << at;
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321) << at;
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "a.mp3.tmp"})) << at;
  }
  EXPECT_EQ(test::ReadFile(dir / "a.mp3.tmp"), Str("unrelated"));
  test::WriteFile(path, before);
  // The same tag object has been through all the failed saves. Getting exactly the earlier result
  // shows that they left nothing changed in it.
  ASSERT_EQ(tag.SaveToFile(path), 0);
  EXPECT_EQ(test::ReadFile(path), after);
}

TEST_F(ID3v2Files, FailedInPlaceWriteGivesSix) {
  auto path = Write("a.mp3", OldTag(200) + audio);
  const Bytes before = test::ReadFile(path);
  TID3v2Tag tag;
  // This takes 42 of 200 bytes, leaving 158 spare, so the save goes in place and writes to the
  // target itself.
  Title(tag, 20);
  tag.PreserveFileDateTime = true;
  struct timespec times[2] = {{0, UTIME_OMIT}, {1200000000, 42}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // Only the first write fails: nothing may write the held bytes again after the save failed.
  faults::FailOnlyFileWriteAt(1);
  int rc = tag.SaveToFile(path);
  faults::Disarm();
  EXPECT_EQ(rc, 6);
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The modification time must stay as it was even though the save failed.
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 42);
  EXPECT_EQ(test::ReadFile(path), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.mp3"});
}

// A long title without padding saved again with a short one, in place: the header, the frames
// and the padding that replaces the old title's bytes go out in one write, so a failure or a
// kill leaves the old tag whole and never the new frames in front of the old title's tail.
TEST_F(ID3v2Files, InPlaceSaveIsOneWrite) {
  TID3v2Tag first;
  Title(first, 3000);
  // The old tag is exactly 3022 bytes with no padding. The later 200-character title needs 222,
  // and the 2800 bytes left over are within the 4096 limit, so that save stays in place.
  first.PaddingToWrite = 0;
  auto path = Write("a.mp3", audio);
  ASSERT_EQ(first.SaveToFile(path), 0);
  const Bytes before = test::ReadFile(path);
  for (bool buffered : {true, false}) {
    TID3v2Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), 0);
    Title(tag, 200);
    faults::FailFileWriteAt(1000000);
    ASSERT_EQ(tag.SaveToFile(path, buffered), 0);
    EXPECT_EQ(faults::FileWritesSeen(), 1) << buffered;
    faults::Disarm();
    Bytes after = test::ReadFile(path);
    ASSERT_EQ(after.size(), before.size());
    TID3v2Tag back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    EXPECT_EQ(back.GetUnicodeText(u"TIT2"), std::u16string(200, u'n'));
    // If bytes of the old title were left behind the new frame, they could be misread as further
    // frames.
    EXPECT_EQ(back.FrameCount(), 1);
    test::WriteFile(path, before);
    // The two modes catch different mistakes: when writes keep failing, a second attempt would go
    // unnoticed, but when only the first fails, a second attempt would succeed and change the
    // file.
    for (int transient : {0, 1}) {
      if (transient) faults::FailOnlyFileWriteAt(1);
      else faults::FailFileWriteAt(1);
      EXPECT_EQ(tag.SaveToFile(path, buffered), 6);
      faults::Disarm();
      EXPECT_EQ(test::ReadFile(path), before) << buffered << transient;
    }
  }
}

TEST_F(ID3v2Files, RewriteKeepsLinkModeAndTime) {
  auto real = Write("real.mp3", audio);
  ::chmod(real.c_str(), 0640);
  auto link = dir / "link.mp3";
  // The save is given the link, yet the file behind it has to change. Putting a rebuilt file in
  // the link's own place would turn the link into a regular file and leave real.mp3 without a tag.
  std::filesystem::create_symlink(real, link);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1300000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, real.c_str(), times, 0), 0);
  TID3v2Tag tag;
  Title(tag, 3);
  tag.PreserveFileDateTime = true;
  ASSERT_EQ(tag.SaveToFile(link), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  struct stat st {};
  ::stat(real.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 5);
  TID3v2Tag back;
  ASSERT_EQ(back.LoadFromFile(real), 0);
  EXPECT_EQ(back.GetUnicodeText(u"TIT2"), u"nnn");
  // In place, the time is kept as well.
  Title(tag, 4);
  ASSERT_EQ(tag.SaveToFile(real), 0);
  ::stat(real.c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_nsec, 5);
}

TEST_F(ID3v2Files, LoadResultCodes) {
  TID3v2Tag tag;
  EXPECT_EQ(tag.LoadFromFile(dir / "missing.mp3"), 4);
  EXPECT_EQ(tag.LoadFromFile(dir.Path()), 4);
  auto none = Write("none.mp3", audio);
  EXPECT_EQ(tag.LoadFromFile(none), 1);
  // The name is kept when the file was readable but had no tag (1), whereas the unsupported
  // version below (8) clears it.
  EXPECT_EQ(tag.SourceFileName, none);
  auto v5 = Write("v5.mp3", B({'I', 'D', '3', 5, 0, 0, 0, 0, 0, 0}) + audio);
  EXPECT_EQ(tag.LoadFromFile(v5), 8);
  EXPECT_TRUE(tag.SourceFileName.empty());
  auto empty = Write("empty.mp3", {});
  EXPECT_EQ(tag.LoadFromFile(empty), 1);
  EXPECT_EQ(tag.LoadFromMemory(nullptr, 0), 1);
  Bytes memory = Tag(3, 0, Frame3("TIT2", B({0, 'm'})));
  EXPECT_EQ(tag.LoadFromMemory(memory.data(), memory.size()), 0);
  EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"m");
  // Nine bytes are one short of a complete ID3v2 header, so this counts as no tag.
  EXPECT_EQ(tag.LoadFromMemory(memory.data(), 9), 1);
  // A header that claims 64 KB in front of a block of a few bytes: nothing beyond the block is
  // read (the sanitizer build sees any byte past the vector), and the frame in it is kept.
  Bytes lying = Str("ID3") + B({3, 0, 0}) + SyncSafe(65536) + Frame3("TIT2", B({0, 'l'})) + Frame3("TPE1", B({0, 'a'}));
  lying.resize(lying.size() - 1);  // the second frame cut short
  // The result code is deliberately not checked here; what matters is the frame that was complete.
  tag.LoadFromMemory(lying.data(), lying.size());
  EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"l");
}

TEST_F(ID3v2Files, SearchAndStartPosition) {
  Bytes file = Bytes(100, 7) + Tag(3, 0, Frame3("TIT2", B({0, 's'}))) + audio;
  auto path = Write("s.bin", file);
  TID3v2Tag tag;
  EXPECT_EQ(tag.LoadFromFile(path), 1);
  // By default only the start position is examined, so the tag behind 100 other bytes is missed. A
  // search length of 200 reaches it, and Position() then reports its offset in the file.
  tag.BeginningSearchLength = 200;
  EXPECT_EQ(tag.LoadFromFile(path), 0);
  EXPECT_EQ(tag.Position(), 100);
  EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"s");
  TID3v2Tag at500;
  MemoryStream s(Bytes(500, 1) + Tag(3, 0, Frame3("TIT2", B({0, 'p'}))));
  // Loading from a stream begins at the current position, not at byte 0, and Position() is still
  // counted from the start of the stream.
  s.Seek(500, SeekOrigin::Begin);
  EXPECT_EQ(at500.LoadFromStream(s), 0);
  EXPECT_EQ(at500.Position(), 500);
  EXPECT_EQ(at500.GetUnicodeText(u"TIT2"), u"p");
}

TEST_F(ID3v2Files, BadInputGivesResultCodes) {
  Bytes good = Tag(3, 0, Frame3("TIT2", B({0, 'g'})) + Frame3("TPE1", B({0, 'a'})), 20);
  std::vector<Bytes> inputs;
  // Cuts the 54-byte tag at every length from 0 up to and including the whole, so the end falls
  // once inside each header, body and the padding.
  for (size_t cut = 0; cut <= good.size(); ++cut) inputs.push_back(Bytes(good.begin(), good.begin() + cut));
  // These inputs claim more than they hold: a tag of 268435455 bytes, an unsynchronised 2.4 frame
  // of the same size, an extended header of 0x7FFFFFFF bytes, a compressed frame said to unpack to
  // 0xFFFFFFFF bytes, and a chapter whose sub-frame promises 1000 bytes but has none.
  inputs.push_back(Str("ID3") + B({3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}) + Frame3("TIT2", B({0, 'x'})));
  inputs.push_back(Str("ID3") + B({4, 0, 0x80, 0x7F, 0x7F, 0x7F, 0x7F}) + Str("TIT2") + SyncSafe(0x0FFFFFFF) + B({0, 0}));
  inputs.push_back(Str("ID3") + B({3, 0, 0x40, 0, 0, 0, 20}) + B({0x7F, 0xFF, 0xFF, 0xFF, 0, 0}));
  inputs.push_back(Tag(3, 0, Frame3("TIT2", B({1, 2, 3, 4, 5, 6}), 0, 0x80, BE32(0xFFFFFFFF))));
  inputs.push_back(Tag(4, 0, Frame4("CHAP", Str("c") + B({0}) + Bytes(16, 0) + Str("TIT2") + SyncSafe(1000) + B({0, 0}))));
  for (const Bytes& in : inputs) {
    for (bool buffered : {false, true}) {
      TID3v2Tag tag;
      MemoryStream s(in);
      int rc = tag.LoadFromStream(s, buffered);
      EXPECT_TRUE(rc == 0 || rc == 1 || rc == 65535) << in.size();
      tag.DeCompressAllFrames();
      // No body may be larger than the input, so a claimed size must not be turned into a buffer
      // of that size.
      for (int64_t i = 0; i < tag.FrameCount(); ++i) EXPECT_LE(tag.Frame(i)->Body().size(), in.size());
    }
  }
}

TEST_F(ID3v2Files, CorpusFilesLoad) {
  std::filesystem::path corpus = vocamo::test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  int loaded = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!e.is_regular_file()) continue;
    TID3v2Tag tag;
    tag.BeginningSearchLength = 4096;
    int rc = tag.LoadFromFile(e.path());
    ASSERT_TRUE(rc == 0 || rc == 1 || rc == 8 || rc == 65535) << e.path();
    tag.DeCompressAllFrames();
    for (int64_t i = 0; i < tag.FrameCount(); ++i) {
      // The text is thrown away; the call is there to run the text reader over whatever the file
      // contains.
      tag.GetUnicodeText(int(i));
      // Decompressed bodies may exceed the file, so the limit is the file size or 64 MB, whichever
      // is larger.
      EXPECT_LE(tag.Frame(i)->Body().size(), std::max<uint64_t>(e.file_size(), 64u * 1024 * 1024));
    }
    if (rc == 0) {
      ++loaded;
      MemoryStream out;
      if (tag.CalculateTotalFramesSize() > 0) {
        EXPECT_EQ(tag.SaveTagToStream(out, 0), 0) << e.path();
      }
    }
  }
  // Guards against a corpus folder that exists but holds hardly any tagged files, with which the
  // loop would pass without testing much.
  EXPECT_GT(loaded, 20);
}

}  // namespace
}  // namespace vocamo::id3
