/*
 * Exercises the INI class and the two text-file functions on real files in temporary folders.
 * Input is built as raw bytes so that each encoding and damaged form is exact, and most results
 * are checked by loading the file again or comparing its bytes. Together the cases fix what
 * callers may rely on: defaults for unreadable input, a kept encoding and spelling, and no change
 * on disk when a save fails.
 */
#include "vocamo/ini_file.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vocamo/text.h"

namespace vocamo::settings {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Utf16(const std::u16string& s) { return text::ToUtf16LE(s, true); }
// The mark is put in front because UTF-8 without it would be read as Latin-1.
Bytes Utf8(const std::string& s) {
  const std::string all = "\xEF\xBB\xBF" + s;
  return Bytes(all.begin(), all.end());
}
Bytes Latin1(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(IniFile, ReadsEachEncodingByItsByteOrderMark) {
  struct Case {
    const char* name;
    Bytes bytes;
    IniFile::Encoding encoding;
  };
  const Case cases[] = {
      {"utf16", Utf16(u"[Settings]\r\nEditTitle=Grüße ☃\r\nAmplifyLevel=12\r\n"), IniFile::Encoding::Utf16LE},
      {"utf8", Utf8("[Settings]\nEditTitle=Grüße ☃\nAmplifyLevel=12\n"), IniFile::Encoding::Utf8},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::WriteFile(dir / "a.ini", c.bytes);
    IniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.FileEncoding(), c.encoding) << c.name;
    EXPECT_EQ(ini.ReadString("Settings", "EditTitle", ""), "Grüße ☃") << c.name;
    // Section and key are asked for in another letter case than the file's.
    EXPECT_EQ(ini.ReadInteger("settings", "AMPLIFYLEVEL", 0), 12) << c.name;
  }
  test::TempDir dir;
  // The literal is split after \xDF because the following 'e' is itself a hex digit and would be
  // drawn into the escape.
  test::WriteFile(dir / "l.ini", Latin1("[Settings]\nEditTitle=Gr\xFC\xDF" "e\n"));
  IniFile latin(dir / "l.ini");
  EXPECT_EQ(latin.FileEncoding(), IniFile::Encoding::Latin1);
  EXPECT_EQ(latin.ReadString("Settings", "EditTitle", ""), "Grüße");
}

TEST(IniFile, TypesAndDefaults) {
  test::TempDir dir;
  test::WriteFile(dir / "a.ini", Utf16(u"[Settings]\r\nA=1\r\nB=0\r\nC=-7\r\nD=abc\r\nE=12abc\r\nF= 5 \r\nG=\r\n"));
  IniFile ini(dir / "a.ini");
  EXPECT_TRUE(ini.ReadBool("Settings", "A", false));
  EXPECT_FALSE(ini.ReadBool("Settings", "B", true));
  EXPECT_TRUE(ini.ReadBool("Settings", "C", false));  // any non-zero number is true
  EXPECT_TRUE(ini.ReadBool("Settings", "D", true));   // not a number: the default
  EXPECT_EQ(ini.ReadInteger("Settings", "C", 0), -7);
  // A number followed by other text is rejected as a whole, not read as 12.
  EXPECT_EQ(ini.ReadInteger("Settings", "E", 3), 3);
  // The spaces around 5 are trimmed when the file is parsed.
  EXPECT_EQ(ini.ReadInteger("Settings", "F", 3), 5);
  // A key that is present but empty returns its empty value, not the default.
  EXPECT_EQ(ini.ReadString("Settings", "G", "x"), "");
  EXPECT_EQ(ini.ReadString("Settings", "Missing", "dflt"), "dflt");
  // Key A exists, but in another section.
  EXPECT_EQ(ini.ReadString("Display", "A", "dflt"), "dflt");
}

TEST(IniFile, RewriteKeepsEncodingSpellingAndOtherSections) {
  for (bool utf8 : {false, true}) {
    test::TempDir dir;
    const fs::path file = dir / "a.ini";
    test::WriteFile(file, utf8 ? Utf8("[Display]\nScaling=144\n[settings]\nEditTitle=old\n")
                               : Utf16(u"[Display]\r\nScaling=144\r\n[settings]\r\nEditTitle=old\r\n"));
    {
      IniFile ini(file);
      // The spelling differs from the file's "[settings]" and "EditTitle" on purpose: the write
      // must find these, not add a second section or key.
      ini.WriteString("Settings", "EDITTITLE", "neu ☃");
      ini.WriteBool("Settings", "CheckBoxNotes", true);
      ini.WriteInteger("Settings", "WindowTop", -20);
      ASSERT_TRUE(ini.Save());
    }
    const Bytes bytes = test::ReadFile(file);
    // Guards the iterator ranges below, which reach up to three bytes in.
    ASSERT_GE(bytes.size(), 3u);
    if (utf8) EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{0xEF, 0xBB, 0xBF}));
    else EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 2), (Bytes{0xFF, 0xFE}));
    std::u16string content;
    ASSERT_TRUE(ReadTextFile(file, content));
    // One search checks several rules: the old spelling stays, new keys follow in the order
    // written, and line ends are CRLF even where the input had a bare LF.
    EXPECT_NE(content.find(u"[settings]\r\nEditTitle=neu ☃\r\nCheckBoxNotes=1\r\nWindowTop=-20\r\n"),
              std::u16string::npos)
        << text::ToUtf8(content);
    IniFile again(file);
    EXPECT_EQ(again.ReadInteger("Display", "Scaling", 0), 144);
    EXPECT_EQ(again.ReadString("Settings", "EditTitle", ""), "neu ☃");
  }
}

TEST(IniFile, MissingEmptyGarbageAndTruncatedFilesGiveDefaults) {
  test::TempDir dir;
  Bytes garbage(4096);
  // 131 is odd, so each run of 256 bytes holds every byte value once. The first bytes are 7 and
  // 138, which is no byte-order mark, so the data is parsed as Latin-1.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
  Bytes truncated = Utf16(u"[Settings]\r\nAmplifyLevel=12\r\nEditTitle=abc");
  // "abc" takes six bytes in UTF-16, so cutting three leaves 'a' and half of 'b'. The half unit is
  // dropped, hence the "a" expected below.
  truncated.resize(truncated.size() - 3);
  const std::pair<const char*, Bytes> files[] = {
      {"empty.ini", {}}, {"bom.ini", {0xFF, 0xFE}}, {"garbage.ini", garbage}, {"truncated.ini", truncated}};
  for (const auto& [name, bytes] : files) {
    test::WriteFile(dir / name, bytes);
    IniFile ini(dir / name);
    EXPECT_EQ(ini.ReadString("Settings", "WindowState", "wsNormal"), "wsNormal") << name;
  }
  IniFile cut(dir / "truncated.ini");
  EXPECT_EQ(cut.ReadInteger("Settings", "AmplifyLevel", 0), 12);
  EXPECT_EQ(cut.ReadString("Settings", "EditTitle", ""), "a");

  IniFile missing(dir / "missing.ini");
  EXPECT_EQ(missing.ReadInteger("Settings", "AmplifyLevel", 30), 30);
  missing.WriteInteger("Settings", "AmplifyLevel", 3);
  ASSERT_TRUE(missing.Save());
  // 0xFF is the first byte of the UTF-16LE mark: a file that did not exist is created in that
  // encoding.
  EXPECT_EQ(test::ReadFile(dir / "missing.ini")[0], 0xFF);

  // Without a file name the object still works in memory; only Save fails.
  IniFile nameless{fs::path()};
  nameless.WriteInteger("Settings", "AmplifyLevel", 3);
  EXPECT_FALSE(nameless.Save());
  EXPECT_EQ(nameless.ReadInteger("Settings", "AmplifyLevel", 30), 3);
}

TEST(IniFile, FailedSaveLeavesTheOldFile) {
  test::TempDir dir;
  // A folder stands where the file should go, so the save can't replace it. It must survive with
  // nothing left inside.
  fs::create_directory(dir / "folder.ini");
  IniFile folder(dir / "folder.ini");
  folder.WriteInteger("Settings", "A", 1);
  EXPECT_FALSE(folder.Save());
  EXPECT_TRUE(fs::is_directory(dir / "folder.ini"));
  EXPECT_TRUE(fs::is_empty(dir / "folder.ini"));

  // Saving does not create missing parent folders.
  IniFile nowhere(dir / "missing" / "a.ini");
  nowhere.WriteInteger("Settings", "A", 1);
  EXPECT_FALSE(nowhere.Save());
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(IniFile, ValuesStayOnOneLine) {
  test::TempDir dir;
  IniFile ini(dir / "a.ini");
  // If the line breaks were kept, reloading would find a [Display] section with Scaling=300. The
  // value reads back on one line, with two spaces where "\r\n" stood.
  ini.WriteString("Settings", "EditTitle", "one\r\n[Display]\nScaling=300");
  ASSERT_TRUE(ini.Save());
  IniFile again(dir / "a.ini");
  EXPECT_EQ(again.ReadInteger("Display", "Scaling", 0), 0);
  EXPECT_EQ(again.ReadString("Settings", "EditTitle", ""), "one  [Display] Scaling=300");
}

TEST(TextFiles, NotesReadByTheirMarkAndWrittenAsUtf16) {
  test::TempDir dir;
  std::u16string text;
  EXPECT_FALSE(ReadTextFile(dir / "missing.txt", text));
  const std::pair<Bytes, std::u16string> cases[] = {
      {Utf16(u"Notiz ☃\r\nzwei"), u"Notiz ☃\r\nzwei"},
      {Utf8("Notiz ☃"), u"Notiz ☃"},
      {Latin1("Gr\xFC\xDF" "e"), u"Grüße"},
  };
  // Each round overwrites the same file, so the encoding must come from the new bytes alone.
  for (const auto& [bytes, expected] : cases) {
    test::WriteFile(dir / "n.txt", bytes);
    ASSERT_TRUE(ReadTextFile(dir / "n.txt", text));
    EXPECT_EQ(text, expected);
  }
  ASSERT_TRUE(WriteUnicodeTextFile(dir / "n.txt", u"neu ☃"));
  EXPECT_EQ(test::ReadFile(dir / "n.txt"), Utf16(u"neu ☃"));
  ASSERT_TRUE(WriteUnicodeTextFile(dir / "n.txt", u""));
  // Even an empty text leaves the two bytes of the mark.
  EXPECT_EQ(test::ReadFile(dir / "n.txt"), (Bytes{0xFF, 0xFE}));
  EXPECT_FALSE(WriteUnicodeTextFile(fs::path(), u"x"));
}

}  // namespace
}  // namespace vocamo::settings
