/*
 * Checks the tag class against real files, with independent programs as the judges. The fixture
 * encodes a small WMA file for each test; mutagen adds attributes the encoder does not write and
 * reads back what a save produced. The usual path is load, edit, save, then a second load or
 * another reader's dump. Other tests damage, protect or lock the file, or make a chosen write
 * fail, and expect the same bytes afterwards. The last test repeats load and save over a corpus of
 * files, where one is present.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "asf_fixtures.h"
#include "vocamo/bytes.h"
#include "vocamo/faults.h"
#include "vocamo/text.h"
#include "vocamo/wma_tag.h"

using namespace vocamo;
using namespace vocamo::wma;
using vocamo::test::Mutagen;
using vocamo::test::MutagenAsfDump;
using vocamo::test::ReadFile;
using vocamo::test::TempDir;

namespace {

// Sorted, because a save may change the order of attributes and the comparisons are about their
// content.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Drops the lines that start with the prefix, so the edited attribute can be left out of a before
// and after comparison.
std::vector<std::string> Without(std::vector<std::string> lines, const std::string& prefix) {
  std::erase_if(lines, [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  return lines;
}

// An ASF object starts with a 16-byte GUID followed by its size as a 64-bit little-endian number;
// the header is the first object of the file.
uint64_t HeaderSize(const std::vector<uint8_t>& file) { return bytes::GetLE64(file.data() + 16); }

// What follows the header object, which a tag edit must leave byte for byte the same.
std::vector<uint8_t> AfterHeader(const std::vector<uint8_t>& file) {
  return std::vector<uint8_t>(file.begin() + HeaderSize(file), file.end());
}

// mutagen's own attributes of every type, two pictures (one above 64 KB) and a duplicate name.
const char* const kMutagenTags =
    "f = m.ASF(path)\n"
    "f['WM/Dword'] = [m.ASFDWordAttribute(12345)]\n"
    "f['WM/Qword'] = [m.ASFQWordAttribute(2**40 + 5)]\n"
    "f['WM/Word'] = [m.ASFWordAttribute(77)]\n"
    "f['WM/Bool'] = [m.ASFBoolAttribute(True)]\n"
    "f['WM/Guid'] = [m.ASFGUIDAttribute(uuid.UUID('15CC68E3-27CC-4ECD-B222-3F5D02D80BD5').bytes_le)]\n"
    "f['WM/Bin'] = [m.ASFByteArrayAttribute(b'\\x01\\x02\\x03')]\n"
    "f['WM/Genre'] = ['Rock', 'Pop']\n"
    "f['WM/SharedUserRating'] = [m.ASFDWordAttribute(99)]\n"
    "def pic(kind, mime, desc, data):\n"
    "    return m.ASFByteArrayAttribute(bytes([kind]) + len(data).to_bytes(4, 'little') + (mime + '\\0').encode('utf-16-le')"
    " + (desc + '\\0').encode('utf-16-le') + data)\n"
    "f['WM/Picture'] = [pic(3, 'image/jpeg', 'front', b'\\xff\\xd8' + bytes(10000)), pic(4, 'image/png', 'back', "
    "b'\\x89PNG' + bytes(100000))]\n"
    "f.save()\n";

class WmaTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VOCAMO_REQUIRE_TOOLS("ffmpeg", "ffprobe", vocamo::test::kPython);
    path = dir / "a.wma";
    // The comment given here arrives in the file as the attribute "Description", which several
    // tests edit.
    ASSERT_TRUE(vocamo::test::MakeWma(path, "wmav2", {{"title", "Hello"}, {"artist", "Me"}, {"comment", "Old"}}));
  }
  // A failed ASSERT returns from this helper alone; the test that called it goes on and is marked
  // as failed.
  void AddMutagenTags() { ASSERT_EQ(Mutagen(kMutagenTags, path).exitCode, 0); }
  TempDir dir;
  std::filesystem::path path;
};

}  // namespace

// The frame survives because LoadFromFile finds no file and returns before anything is cleared.
// The size of -1 comes from the failed stat.
TEST_F(WmaTagTest, MissingFileGivesOneAndKeepsFrames) {
  TWMATag tag;
  tag.AddFrame(u"Kept")->SetAsText(u"x");
  EXPECT_EQ(tag.LoadFromFile(dir / "missing.wma"), TWMATag::kResultFileOrEditorMissing);
  EXPECT_EQ(tag.FileSize(), -1);
  EXPECT_FALSE(tag.Loaded);
  EXPECT_EQ(tag.Count(), 1);
  EXPECT_EQ(tag.SaveToFile(dir / "missing.wma"), TWMATag::kResultFileOrEditorMissing);
}

TEST_F(WmaTagTest, LoadsFfmpegFiles) {
  for (const char* codec : {"wmav1", "wmav2"}) {
    std::filesystem::path file = dir / (std::string(codec) + ".wma");
    ASSERT_TRUE(vocamo::test::MakeWma(file, codec, {{"title", "Héllo"}, {"artist", "Me"}}, 2));
    TWMATag tag;
    ASSERT_EQ(tag.LoadFromFile(file), TWMATag::kResultOK) << codec;
    EXPECT_TRUE(tag.Loaded);
    EXPECT_EQ(tag.FileName, file);
    EXPECT_EQ(tag.ReadFrameByNameAsText(u"title"), u"Héllo");
    // FrameExists gives the lowest matching index, so this also checks the order in which the
    // attributes arrive.
    EXPECT_EQ(tag.Frames[tag.FrameExists(u"TITLE")]->Name, u"Title") << "the Content Description comes first";
    EXPECT_EQ(tag.ReadFrameByNameAsText(u"Author"), u"Me");
    EXPECT_EQ(tag.FileSize(), int64_t(std::filesystem::file_size(file)));
    EXPECT_EQ(tag.GetReportedFileSize(), tag.FileSize());
    EXPECT_NEAR(double(tag.Duration()), 2000.0, 100.0);
    EXPECT_EQ(tag.BitRate(), 64);
    EXPECT_TRUE(tag.HasAudio());
    EXPECT_FALSE(tag.HasVideo());
    EXPECT_FALSE(tag.IsProtected());
    EXPECT_TRUE(tag.ContainerFormat());
    EXPECT_EQ(tag.NumberOfFrames(), 0) << "not reported by the editor";
    std::string codecName = Mutagen("print(m.ASF(path).info.codec_name)\n", file).output;
    // The line break is the one Python's print adds to the codec name.
    EXPECT_EQ(text::ToUtf8(tag.CodecInfo()) + "\n", codecName);
  }
}

// Checks format, raw bytes and readings for the attributes written by kMutagenTags.
TEST_F(WmaTagTest, LoadsEveryAttributeType) {
  AddMutagenTags();
  TWMATag tag;
  ASSERT_EQ(tag.LoadFromFile(path), TWMATag::kResultOK);
  // For an absent name the index -1 becomes a huge size_t, so at() throws instead of reading
  // outside the vector.
  auto frame = [&](std::u16string_view name) { return tag.Frames.at(size_t(tag.FrameExists(name))).get(); };
  EXPECT_EQ(frame(u"WM/Dword")->Format, WMT_TYPE_DWORD);
  // 12345 is 0x3039, stored with the low byte first.
  EXPECT_EQ(frame(u"WM/Dword")->Bytes(), (std::vector<uint8_t>{0x39, 0x30, 0, 0}));
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"WM/Dword"), u"12345");
  EXPECT_EQ(frame(u"WM/Qword")->Format, WMT_TYPE_QWORD);
  EXPECT_EQ(tag.ReadAsInteger(u"WM/Qword"), (int64_t(1) << 40) + 5);
  EXPECT_EQ(frame(u"WM/Word")->Format, WMT_TYPE_WORD);
  EXPECT_EQ(frame(u"WM/Word")->Bytes().size(), 2u);
  EXPECT_EQ(frame(u"WM/Bool")->Format, WMT_TYPE_BOOL);
  // A BOOL takes four bytes in the frame.
  EXPECT_EQ(frame(u"WM/Bool")->Bytes(), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(frame(u"WM/Guid")->Format, WMT_TYPE_GUID);
  // Reading by name treats formats other than string as integers, and a GUID has no integer width.
  // The frame's own GetAsText, checked next, gives the braces form.
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"WM/Guid"), u"0");
  EXPECT_EQ(frame(u"WM/Guid")->GetAsText(), u"{15CC68E3-27CC-4ECD-B222-3F5D02D80BD5}");
  EXPECT_EQ(frame(u"WM/Bin")->Format, WMT_TYPE_BINARY);
  EXPECT_EQ(frame(u"WM/Bin")->GetAsText(), u"0");
  // Reading by name stops at the first of the two genres; the count below shows that both became
  // frames of their own.
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"WM/Genre"), u"Rock");
  int genres = 0;
  for (const auto& f : tag.Frames) genres += f->Name == u"WM/Genre";
  EXPECT_EQ(genres, 2);

  ASSERT_EQ(tag.CoverArtCount(), 2);
  std::u16string mime, description;
  uint8_t type = 0;
  MemoryStream picture;
  ASSERT_TRUE(tag.GetCoverArtFromFrame(tag.GetFrameIndexOfCoverArtIndex(1), &picture, mime, type, description));
  EXPECT_EQ(mime, u"image/png");
  EXPECT_EQ(description, u"back");
  EXPECT_EQ(type, 4);
  // 4 signature bytes plus 100000 zeros. The first picture, checked below, has 2 + 10000 bytes.
  EXPECT_EQ(picture.Size(), 100004);
  EXPECT_EQ(picture.Position(), 0);
  uint32_t size = 0;
  ASSERT_TRUE(tag.GetCoverArtInfo(tag.GetFrameIndexOfCoverArtIndex(0), mime, type, description, size));
  EXPECT_EQ(size, 10002u);
  EXPECT_EQ(mime, u"image/jpeg");
}

// Edits one attribute and compares everything else before and after: the bytes behind the header,
// the decoded sound and the views of three other readers.
TEST_F(WmaTagTest, SaveChangesOnlyWhatWasEdited) {
  AddMutagenTags();
  std::vector<uint8_t> before = ReadFile(path);
  std::string mutagenBefore = MutagenAsfDump(path);
  const char* taglibScript = "import sys, taglib\nt = taglib.File(sys.argv[1]).tags\nfor k in sorted(t): print(k, t[k])\n";
  std::string taglibBefore = vocamo::test::Run({vocamo::test::kPython, "-c", taglibScript, path.string()}).output;
  std::string pcm = vocamo::test::DecodePcm(path);

  TWMATag tag;
  ASSERT_EQ(tag.LoadFromFile(path), TWMATag::kResultOK);
  // The lower-case name finds the existing frame, whose stored spelling "Description" is what gets
  // written.
  tag.SetTextFrameText(u"description", u"x");
  // One UTF-16 unit for the letter and one for the terminator.
  EXPECT_EQ(tag.Frames[tag.FrameExists(u"Description")]->Bytes(), (std::vector<uint8_t>{'x', 0, 0, 0}));
  ASSERT_EQ(tag.SaveToFile(path), TWMATag::kResultOK);

  std::vector<uint8_t> after = ReadFile(path);
  EXPECT_EQ(AfterHeader(after), AfterHeader(before)) << "the Data Object and the index are copied unchanged";
  EXPECT_EQ(vocamo::test::DecodePcm(path), pcm);
  std::vector<std::string> was = Lines(mutagenBefore), now = Lines(MutagenAsfDump(path));
  EXPECT_EQ(Without(now, "Description|"), Without(was, "Description|"));
  EXPECT_NE(std::find(now.begin(), now.end(), "Description|ASFUnicodeAttribute|'x'"), now.end());
  std::string taglibAfter = vocamo::test::Run({vocamo::test::kPython, "-c", taglibScript, path.string()}).output;
  // The TagLib script lists the description under the key COMMENT, so that key is left out here
  // and checked on its own below.
  EXPECT_EQ(Without(Lines(taglibAfter), "COMMENT"), Without(Lines(taglibBefore), "COMMENT"));
  EXPECT_NE(taglibAfter.find("COMMENT ['x']"), std::string::npos) << taglibAfter;
  vocamo::test::RunResult probe = vocamo::test::Run(
      {"ffprobe", "-v", "error", "-show_entries", "format_tags=title,artist,comment", "-of", "default=nw=1", path.string()});
  EXPECT_EQ(probe.exitCode, 0);
  EXPECT_NE(probe.output.find("TAG:title=Hello"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("TAG:comment=x"), std::string::npos) << probe.output;
  EXPECT_EQ(MutagenAsfDump(path).find("Duration"), std::string::npos) << "derived attributes are never written";

  // A second load gives the same frames again, pictures included.
  TWMATag again;
  ASSERT_EQ(again.LoadFromFile(path), TWMATag::kResultOK);
  ASSERT_EQ(again.Count(), tag.Count());
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> a, b;
  for (const auto& f : tag.Frames) {
    // FileSize is skipped because the edit changes the length of the header and with it the length
    // of the file.
    if (f->Name != u"FileSize") a.emplace_back(f->Name, f->Bytes());
  }
  for (const auto& f : again.Frames) {
    if (f->Name != u"FileSize") b.emplace_back(f->Name, f->Bytes());
  }
  // The save puts pictures last, so the two lists may hold the same frames in a different order.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
}

// Covers a small picture, one of 100 KB, which a 16-bit length could not express, and one without
// MIME type and description.
TEST_F(WmaTagTest, PicturesRoundTrip) {
  TWMATag tag;
  ASSERT_EQ(tag.LoadFromFile(path), TWMATag::kResultOK);
  std::vector<std::vector<uint8_t>> pictures = {std::vector<uint8_t>(10 * 1024, 0xAB), std::vector<uint8_t>(100 * 1024, 0xCD),
                                                std::vector<uint8_t>(16, 1)};
  MemoryStream small(pictures[0]), large(pictures[1]), bare(pictures[2]);
  int first = tag.AddCoverArtFrame(&small, u"image/jpeg", 3, u"Front");
  EXPECT_EQ(first, tag.Count() - 1);
  tag.AddCoverArtFrame(&large, u"image/png", 4, u"Bäck");
  int last = tag.AddCoverArtFrame(&bare, u"", 0, u"");
  // Empty MIME type and description still give a valid record: two 2-byte NULs after the head.
  const std::vector<uint8_t>& record = tag.Frames[last]->Bytes();
  // 17 bytes of head, 4 bytes for the two terminators and 16 bytes of picture, 37 in all; the head
  // holds the picture length at offset 9.
  ASSERT_EQ(record.size(), 17u + 4 + 16);
  EXPECT_EQ(bytes::GetLE32(record.data() + 9), 16u);
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 17, record.begin() + 21), std::vector<uint8_t>(4, 0));
  ASSERT_EQ(tag.SaveToFile(path), TWMATag::kResultOK);

  TWMATag again;
  ASSERT_EQ(again.LoadFromFile(path), TWMATag::kResultOK);
  ASSERT_EQ(again.CoverArtCount(), 3);
  const char16_t* mimes[] = {u"image/jpeg", u"image/png", u""};
  const char16_t* descriptions[] = {u"Front", u"Bäck", u""};
  const uint8_t types[] = {3, 4, 0};
  for (int i = 0; i < 3; ++i) {
    MemoryStream out;
    std::u16string mime, description;
    // Starts at a value no picture uses, so the type 0 of the third picture has to come from the
    // call.
    uint8_t type = 99;
    ASSERT_TRUE(again.GetCoverArtFromFrame(again.GetFrameIndexOfCoverArtIndex(i), &out, mime, type, description));
    EXPECT_EQ(out.Bytes(), pictures[i]);
    EXPECT_EQ(mime, mimes[i]);
    EXPECT_EQ(description, descriptions[i]);
    EXPECT_EQ(type, types[i]);
    const uint8_t *data, *descriptionText, *mimeText;
    int dataSize;
    // The same picture read through pointers into the frame, which stay valid here because the
    // frame is not changed before they are used.
    ASSERT_TRUE(again.GetCoverArtInfoPointer(again.GetFrameIndexOfCoverArtIndex(i), type, data, dataSize,
                                             descriptionText, mimeText));
    EXPECT_EQ(dataSize, int(pictures[i].size()));
    EXPECT_TRUE(std::equal(pictures[i].begin(), pictures[i].end(), data));
  }
  // In the file the record starts with the type byte and a 4-byte length, so mutagen sees 10 *
  // 1024 = 10240 and 100 * 1024 = 102400.
  EXPECT_EQ(Mutagen("f = m.ASF(path)\nfor p in f['WM/Picture']: print(p.value[0], int.from_bytes(p.value[1:5], 'little'))\n",
                    path)
                .output,
            "3 10240\n4 102400\n0 16\n");

  // A picture of length 0 gives an empty picture stream.
  MemoryStream none;
  // A null stream stands for a picture without data.
  int empty = again.AddCoverArtFrame(nullptr, u"image/jpeg", 3, u"");
  std::u16string mime, description;
  uint8_t type;
  ASSERT_TRUE(again.GetCoverArtFromFrame(empty, &none, mime, type, description));
  EXPECT_EQ(none.Size(), 0);
  // A picture frame whose record is not binary is no readable cover art.
  again.Frames[empty]->SetAsText(u"x");
  // SetAsText turned the format into a string, which the getters refuse although the name is still
  // that of a picture.
  EXPECT_FALSE(again.GetCoverArtFromFrame(empty, &none, mime, type, description));
  // Count() is one past the last valid index.
  EXPECT_FALSE(again.GetCoverArtFromFrame(again.Count(), &none, mime, type, description));
}

// Follows names and text values through edits: deletion by empty text, the two kinds of case
// matching, list values and integers.
TEST_F(WmaTagTest, TextFramesAndNameMatching) {
  TWMATag tag;
  ASSERT_EQ(tag.LoadFromFile(path), TWMATag::kResultOK);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"Description"), u"Old");
  tag.SetTextFrameText(u"Description", u"");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"Description"), u"") << "the first Description is deleted";
  // No frame has this name yet, so the call adds one with this spelling.
  tag.SetTextFrameText(u"ÜMLAUT", u"u");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"ümlaut"), u"u") << "Unicode upper-casing";
  EXPECT_EQ(tag.FrameExists(u"ümlaut"), -1) << "ASCII upper-casing only";
  EXPECT_FALSE(tag.DeleteFrameByName(u"ümlaut"));

  tag.SetListFrameText(u"WM/Involved", {u"Mix=Anna", u"Guitar=Bob"});
  std::vector<uint8_t> expected;
  for (std::u16string_view part : {u"Mix", u"Anna", u"Guitar", u"Bob"}) {
    // Builds the expected bytes by hand: the four parts in order, each followed by the two
    // separator bytes.
    std::vector<uint8_t> b = text::ToUtf16LE(part);
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), {0x0D, 0x0A});
  }
  EXPECT_EQ(tag.Frames[tag.FrameExists(u"WM/Involved")]->Bytes(), expected);
  std::vector<std::u16string> list;
  ASSERT_TRUE(tag.ReadFrameByNameAsList(u"wm/involved", list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"Mix=Anna", u"Guitar=Bob"}));
  ASSERT_EQ(tag.SaveToFile(path), TWMATag::kResultOK);
  TWMATag again;
  ASSERT_EQ(again.LoadFromFile(path), TWMATag::kResultOK);
  // The list survives the save, which strips NULs, because the separator unit 0x0A0D is not one of
  // them.
  ASSERT_TRUE(again.ReadFrameByNameAsList(u"WM/Involved", list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"Mix=Anna", u"Guitar=Bob"}));
  // Setting an empty text removed the frame, and since a save writes the frames alone, the
  // attribute is gone from the file.
  EXPECT_EQ(Mutagen("print(m.ASF(path).get('Description'))\n", path).output, "None\n");

  // Pictures are named exactly "WM/Picture".
  MemoryStream jpeg(std::vector<uint8_t>{0xFF, 0xD8});
  int picture = tag.AddCoverArtFrame(&jpeg, u"image/jpeg", 3, u"");
  tag.Frames[picture]->Name = u"wm/picture";
  EXPECT_EQ(tag.CoverArtCount(), 0);
  EXPECT_EQ(tag.GetAttribIndex(u"Title"), -1) << "no editor is held between loads and saves";

  TWMATagFrame* number = tag.AddFrame(u"Num");
  // A string has no integer width, so the call fails and the new frame keeps its initial format.
  EXPECT_FALSE(number->SetAsInteger(5, WMT_TYPE_STRING));
  EXPECT_EQ(number->Format, WMT_TYPE_UNKNOWN);
  // The lower-case name reaches the frame behind `number`, so its bytes can be checked through
  // that pointer.
  EXPECT_TRUE(tag.SetAsInteger(u"num", 0x1234, WMT_TYPE_WORD));
  EXPECT_EQ(number->Bytes(), (std::vector<uint8_t>{0x34, 0x12}));
  EXPECT_EQ(number->Index(), tag.Count() - 1);
  // Frees the frame; `number` must not be used below.
  number->Delete();
  EXPECT_EQ(tag.FrameExists(u"Num"), -1);
}

// Builds its frames in memory without a file, which shows that the properties are computed from
// the frames and not remembered from a load.
TEST_F(WmaTagTest, PropertiesConvertUnits) {
  TWMATag tag;
  tag.SetAsInteger(u"Duration", 123456789, WMT_TYPE_QWORD);
  tag.SetAsInteger(u"Bitrate", 64500, WMT_TYPE_DWORD);
  tag.SetAsInteger(u"Seekable", 1, WMT_TYPE_BOOL);
  EXPECT_EQ(tag.Duration(), 12345);
  EXPECT_EQ(tag.BitRate(), 64) << "halves round to even";
  // 65 is odd, so the half goes up to 66, while 64500 above went down to 64. One more bit per
  // second, below, is past the half and rounds up in any case.
  tag.SetAsInteger(u"Bitrate", 65500, WMT_TYPE_DWORD);
  EXPECT_EQ(tag.BitRate(), 66);
  tag.SetAsInteger(u"Bitrate", 65501, WMT_TYPE_DWORD);
  EXPECT_EQ(tag.BitRate(), 66);
  EXPECT_TRUE(tag.Seekable());
  EXPECT_FALSE(tag.Broadcast());
  EXPECT_EQ(tag.SignatureName(), u"");
  // Value bytes, two bytes per name character and 7 for each frame: Duration 31, Bitrate 25,
  // Seekable 27.
  EXPECT_EQ(tag.CalculateTagSize(), (8 + 16 + 7) + (4 + 14 + 7) + (4 + 16 + 7));
  TWMATag copy;
  ASSERT_TRUE(copy.Assign(&tag));
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.Duration(), 12345);
  copy.DeleteAllFrames();
  // Deleting frames keeps the room the constructor reserved.
  EXPECT_EQ(copy.Frames.capacity(), 256u);
}

// 99 in the file reads as 255 and goes back as 99. The second save proves that the first one did
// not scale the frame itself; otherwise the file would end with a lower number.
TEST_F(WmaTagTest, RatingNormalisation) {
  AddMutagenTags();
  TWMATag tag;
  tag.NormalizeRatingTo255 = true;
  ASSERT_EQ(tag.LoadFromFile(path), TWMATag::kResultOK);
  EXPECT_EQ(tag.ReadAsInteger(u"WM/SharedUserRating"), 255);
  ASSERT_EQ(tag.SaveToFile(path), TWMATag::kResultOK);
  EXPECT_EQ(tag.ReadAsInteger(u"WM/SharedUserRating"), 255) << "the frame keeps its value";
  ASSERT_EQ(tag.SaveToFile(path), TWMATag::kResultOK);
  EXPECT_EQ(Mutagen("print(m.ASF(path)['WM/SharedUserRating'][0].value)\n", path).output, "99\n");
}

TEST_F(WmaTagTest, SaveAfterFailedLoadNeverWipesTheFile) {
  std::vector<uint8_t> bytes = ReadFile(path);
  // Offset 24, behind GUID and size, holds the number of objects in the header.
  bytes::PutLE32(bytes.data() + 24, 1000);  // more children than the header holds
  vocamo::test::WriteFile(path, bytes);
  TWMATag tag;
  EXPECT_EQ(tag.LoadFromFile(path), TWMATag::kResultNoAttributeCount);
  EXPECT_EQ(tag.Count(), 0);
  // Gives the tag a frame of its own, so a save that went ahead would replace the file's
  // attributes with this single title.
  tag.SetTextFrameText(u"Title", u"New");
  EXPECT_EQ(tag.SaveToFile(path), TWMATag::kResultFailure);
  EXPECT_EQ(ReadFile(path), bytes);

  // The same object may still write another, sound file.
  std::filesystem::path other = dir / "b.wma";
  ASSERT_TRUE(vocamo::test::MakeWma(other));
  // The refusal is tied to the path that failed to load, so another file takes the new title.
  EXPECT_EQ(tag.SaveToFile(other), TWMATag::kResultOK);
  EXPECT_NE(MutagenAsfDump(other).find("Title|ASFUnicodeAttribute|'New'"), std::string::npos);
  // And a file that is no ASF file gives a failed save too.
  std::filesystem::path text = dir / "c.wma";
  vocamo::test::WriteFile(text, std::vector<uint8_t>(100, 'x'));
  EXPECT_EQ(tag.SaveToFile(text), TWMATag::kResultFailure);
}

// Puts an encryption object into the header and expects that the file can still be read but that a
// save is refused and changes nothing.
TEST_F(WmaTagTest, ProtectedFilesAreNotWritten) {
  std::vector<uint8_t> bytes = ReadFile(path);
  // 24 bytes of object head, GUID and size, and 8 bytes of body.
  std::vector<uint8_t> marker(24 + 8, 0);
  asf::guids::kContentEncryption.ToBytes(marker.data());
  bytes::PutLE64(marker.data() + 16, marker.size());
  // The header object's own fields take 30 bytes, so this is the place of its first child. The
  // size and count fields lie before it and do not move.
  bytes.insert(bytes.begin() + 30, marker.begin(), marker.end());
  // Size and count have to grow with the insertion, or the header would no longer be well formed
  // and the load would fail for another reason.
  bytes::PutLE64(bytes.data() + 16, HeaderSize(bytes) + marker.size());
  bytes::PutLE32(bytes.data() + 24, bytes::GetLE32(bytes.data() + 24) + 1);
  vocamo::test::WriteFile(path, bytes);
  TWMATag tag;
  ASSERT_EQ(tag.LoadFromFile(path), TWMATag::kResultOK);
  EXPECT_TRUE(tag.IsProtected());
  EXPECT_EQ(tag.SaveToFile(path), TWMATag::kResultFailure);
  EXPECT_EQ(ReadFile(path), bytes);
}

TEST_F(WmaTagTest, ReadOnlyFilesAreNotWritten) {
  TWMATag tag;
  std::filesystem::path plain = dir / "plain.wma";
  ASSERT_TRUE(vocamo::test::MakeWma(plain));
  ASSERT_EQ(::chmod(plain.c_str(), 0444), 0);
  // A user such as root may write despite the mode 0444, and then the refusal cannot be observed.
  if (::access(plain.c_str(), W_OK) == 0) GTEST_SKIP() << "running with the right to write read-only files";
  std::vector<uint8_t> before = ReadFile(plain);
  ASSERT_EQ(tag.LoadFromFile(plain), TWMATag::kResultOK);
  EXPECT_EQ(tag.SaveToFile(plain), TWMATag::kResultFailure);
  EXPECT_EQ(ReadFile(plain), before);
}

// Makes the first write of a save fail, then the second and so on, until n is larger than the
// number of writes and the save succeeds. Up to then the file must keep its original bytes.
TEST_F(WmaTagTest, FailedWriteAtAnyPointLeavesFileIntact) {
  std::vector<uint8_t> original = ReadFile(path);
  for (int64_t n = 1;; ++n) {
    TWMATag tag;
    ASSERT_EQ(tag.LoadFromFile(path), TWMATag::kResultOK);
    tag.SetTextFrameText(u"Title", u"New title");
    faults::FailFileWriteAt(n);
    int result = tag.SaveToFile(path);
    // Disarmed at once, so that the checks below and the next round are not hit by the fault.
    faults::Disarm();
    // The fixture's directory holds just the WMA file, so a second entry would be a temporary file
    // left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "write " << n;
    if (result == TWMATag::kResultOK) {
      EXPECT_NE(MutagenAsfDump(path).find("Title|ASFUnicodeAttribute|'New title'"), std::string::npos);
      break;
    }
    ASSERT_EQ(result, TWMATag::kResultFailure);
    ASSERT_EQ(ReadFile(path), original) << "write " << n;
    // Ends the test if the save keeps failing, where the loop would otherwise run forever.
    ASSERT_LT(n, 100);
  }
}

TEST_F(WmaTagTest, KeepsModificationTimeWhenAsked) {
  // Leaves the access time alone and sets an old modification time. The 42 ns show whether
  // fractions of a second are kept as well.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 42}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  TWMATag tag;
  tag.PreserveFileDateTime = true;
  ASSERT_EQ(tag.LoadFromFile(path), TWMATag::kResultOK);
  // Changes the title, so the save has new content to write and the old time has to be carried
  // over.
  tag.SetTextFrameText(u"Title", u"t");
  ASSERT_EQ(tag.SaveToFile(path), TWMATag::kResultOK);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 42);
}

// Compares attribute names with mutagen's for the files of a corpus, then edits a copy of each and
// checks that the other attributes and the sound are unchanged.
TEST(WmaTag, CorpusFilesLoadAndSaveAsMutagenReadsThem) {
  const std::filesystem::path corpus = vocamo::test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  VOCAMO_REQUIRE_TOOLS("ffmpeg", vocamo::test::kPython);
  // Names the load supplies as properties of the file; they are left out because mutagen does not
  // list them as tags.
  static const std::u16string derived[] = {u"Duration", u"Bitrate", u"FileSize", u"Seekable", u"Broadcast",
                                           u"HasAudio", u"HasVideo", u"HasImage", u"HasScript",
                                           u"HasFileTransferStream", u"HasArbitraryDataStream", u"Is_Protected",
                                           u"WM/ContainerFormat"};
  // File-level attributes only (mutagen lists every stream's); values that are empty as text are
  // compared by neither side.
  const char* fileLevel = "f = m.ASF(path)\nfor k, v in f.tags:\n    print(k, repr(v)) if str(v) != '' and not v.stream else None\n";
  TempDir dir;
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    TWMATag tag;
    int result = tag.LoadFromFile(entry.path());
    std::string ext = entry.path().extension().string();
    if (ext != ".wma" && ext != ".asf" && ext != ".wmv") {
      // Other file types must be recognised as not ASF, which shows at the attribute count.
      EXPECT_EQ(result, TWMATag::kResultNoAttributeCount) << entry.path();
      continue;
    }
    vocamo::test::RunResult theirs = vocamo::test::Mutagen(fileLevel, entry.path());
    // Without mutagen's reading there is nothing to compare with, so such a file is passed over
    // before the load result is checked.
    if (theirs.exitCode != 0) continue;
    ASSERT_EQ(result, TWMATag::kResultOK) << entry.path();
    std::string ours;
    for (const auto& frame : tag.Frames) {
      bool isDerived = std::find(std::begin(derived), std::end(derived), frame->Name) != std::end(derived);
      // Names alone are collected, one line for each frame, so duplicates have to agree in number
      // too.
      if (!isDerived && !frame->GetAsText().empty()) ours += text::ToUtf8(frame->Name) + "\n";
    }
    std::string names;
    for (const std::string& line : Lines(theirs.output)) names += line.substr(0, line.find(' ')) + "\n";
    EXPECT_EQ(Lines(ours), Lines(names)) << entry.path();

    // A save of a copy changes the edited attribute only and keeps the audio.
    std::filesystem::path copy = dir / entry.path().filename();
    // Files from different folders may share a name, so an earlier copy is overwritten.
    std::filesystem::copy_file(entry.path(), copy, std::filesystem::copy_options::overwrite_existing);
    std::string pcm = vocamo::test::DecodePcm(copy);
    tag.SetTextFrameText(u"Description", u"x");
    // The frames come from the original and go into its copy, so the corpus itself is not written
    // to.
    ASSERT_EQ(tag.SaveToFile(copy), TWMATag::kResultOK) << entry.path();
    EXPECT_EQ(Without(Lines(vocamo::test::Mutagen(fileLevel, copy).output), "Description "),
              Without(Lines(theirs.output), "Description "))
        << entry.path();
    EXPECT_EQ(vocamo::test::DecodePcm(copy), pcm) << entry.path();
    ++compared;
  }
  // Guards against a run that skipped its files and so passed without comparing anything; at least
  // four have to get this far.
  EXPECT_GT(compared, 3);
}
