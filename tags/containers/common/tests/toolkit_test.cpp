/*
 * Exercises the toolkit with in-memory streams, mostly by building a value, reading it back and
 * then trying cut or oversized input. The frame templates need a concrete tag, so a small fake tag
 * and frame supply the members they call. Its text setter looks names up as the toolkit does,
 * which lets the copy test show how repeated names merge.
 */
#include "vocamo/tag_toolkit.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "vocamo/frame_list.h"
#include "vocamo/picture_block.h"

namespace vocamo::toolkit {
namespace {

// Reads the whole buffer whatever the stream position, so outputs need no rewind after writing.
std::string Text(const MemoryStream& stream) { return std::string(stream.Bytes().begin(), stream.Bytes().end()); }

TEST(TagToolkit, Base64) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto& [plain, encoded] : vectors) {
    MemoryStream in(std::vector<uint8_t>(plain.begin(), plain.end()));
    MemoryStream out;
    EncodeBase64Stream(in, out);
    EXPECT_EQ(Text(out), encoded);
    // The break falls after two characters, inside a group, so the decoder must carry the
    // half-filled group across the skipped CR LF.
    std::string broken = encoded.size() > 2 ? encoded.substr(0, 2) + "\r\n" + encoded.substr(2) : encoded;
    MemoryStream text(std::vector<uint8_t>(broken.begin(), broken.end()));
    MemoryStream decoded;
    DecodeBase64Stream(text, decoded);
    EXPECT_EQ(Text(decoded), plain);
  }
  // Seven characters without padding: "Zm9v" gives "foo", and the remaining three give the two
  // bytes "ba".
  MemoryStream partial(std::vector<uint8_t>{'Z', 'm', '9', 'v', 'Y', 'm', 'E'});
  MemoryStream decoded;
  DecodeBase64Stream(partial, decoded);
  EXPECT_EQ(Text(decoded), "fooba");
}

TEST(TagToolkit, FormatByteSizeUnitsAndRounding) {
  // The expected texts use ".", and the separator follows LC_NUMERIC.
  std::setlocale(LC_NUMERIC, "C");
  // The cases sit on the edges of the branches: 1023 and 1024 around the first unit, 1048575 where
  // rounding reaches 1024 without changing the unit, and INT64_MAX, just under 8 EB, where the
  // unit search ends. 1264 is first rounded to 1.234 and then printed as 1.23.
  const std::pair<int64_t, std::u16string_view> cases[] = {
      {-5, u"-5 Byte"},        {0, u"0 Byte"},          {1023, u"1023 Byte"},          {1024, u"1.00 KB"},
      {1536, u"1.50 KB"},      {123456, u"120.60 KB"},  {1048575, u"1024.00 KB"},      {1048576, u"1.00 MB"},
      {int64_t(3) << 30, u"3.00 GB"}, {5368709120, u"5.00 GB"}, {INT64_MAX, u"8.00 EB"},
      {1264, u"1.23 KB"} /* 1.234375 */};
  for (const auto& [size, text] : cases) EXPECT_EQ(FormatByteSize(size), text) << size;
}

TEST(TagToolkit, ID3v2TagInFront) {
  // The last four bytes are the size, seven bits in each: 0x01 0x00 means 128. With the 10-byte
  // header the tag takes 138 of the 143 bytes.
  std::vector<uint8_t> file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x01, 0x00};
  file.resize(10 + 128 + 5, 0);
  EXPECT_EQ(ID3v2TagSizeOf(file.data(), int64_t(file.size())), 138);
  // A size past the end of the stream is no tag at all.
  EXPECT_EQ(ID3v2TagSizeOf(file.data(), 137), 0);
  MemoryStream stream(file);
  // Moved away from the start to show that the call seeks to 0 itself.
  stream.SetPosition(20);
  EXPECT_EQ(GetID3v2TagSize(stream), 138);
  // Shorter than the 10 bytes the call asks for.
  MemoryStream none(std::vector<uint8_t>{'O', 'g', 'g', 'S'});
  EXPECT_EQ(GetID3v2TagSize(none), 0);
}

TEST(TagToolkit, ValuesNamesAndLists) {
  MemoryStream value;
  SetValueBytes(value, "abc");
  EXPECT_EQ(value.Position(), 0);
  ASSERT_EQ(ValueBytes(value).size(), 3u);
  EXPECT_EQ(ValueBytes(value)[2], 'c');
  EXPECT_TRUE(SameFieldName(u"Title", u"TITLE"));
  EXPECT_FALSE(SameFieldName(u"Titlé", u"TITLÉ"));  // only ASCII letters fold
  EXPECT_EQ(SplitNameValue(u"a=b=c"), std::make_pair(std::u16string(u"a"), std::u16string(u"b=c")));
  EXPECT_EQ(SplitNameValue(u"alone"), std::make_pair(std::u16string(u"alone"), std::u16string()));

  // "Voice=" checks that an empty value keeps its line; without it "Piano" would be taken as the
  // value of "Voice".
  const std::vector<std::u16string> list = {u"Violin=Anna", u"Voice=", u"Piano=Ödön"};
  std::string built = BuildListValue(list);
  // The literal is split after \x96 because the "d" would otherwise be read as another hex digit
  // of the escape.
  EXPECT_EQ(built, "Violin\r\nAnna\r\nVoice\r\n\r\nPiano\r\n\xC3\x96" "d\xC3\xB6n\r\n");
  EXPECT_EQ(ParseListValue(reinterpret_cast<const uint8_t*>(built.data()), built.size()), list);
  // An odd last line has no partner; a lone CR is dropped.
  const std::string odd = "a\rb\r\nc\r\nleft";
  EXPECT_EQ(ParseListValue(reinterpret_cast<const uint8_t*>(odd.data()), odd.size()),
            std::vector<std::u16string>{u"ab=c"});
}

TEST(TagToolkit, PictureBlocks) {
  MemoryStream picture(std::vector<uint8_t>{1, 2, 3, 4, 5});
  // The block has 32 bytes of numbers and lengths, 9 of MIME type, 8 of description (é takes two)
  // and 5 of picture, 54 in all. The picture starts at offset 49.
  std::vector<uint8_t> block = BuildPictureBlock(3, "image/png", "Front \xC3\xA9", 40, 30, 24, 0, &picture);
  EXPECT_TRUE(PictureBlockIsExact(block.data(), block.size()));
  PictureBlock parsed;
  ASSERT_TRUE(ParsePictureBlock(block.data(), block.size(), parsed));
  EXPECT_EQ(parsed.type, 3u);
  EXPECT_EQ(parsed.mime, "image/png");
  EXPECT_EQ(parsed.width, 40u);
  EXPECT_EQ(parsed.colorDepth, 24u);
  ASSERT_EQ(parsed.dataLength, 5u);
  EXPECT_EQ(block[parsed.dataOffset + 4], 5);

  // FillCoverArtInfo is a template that assigns members by name, so a local struct with these
  // names is enough.
  struct Info {
    uint32_t PictureType = 0;
    std::u16string MIMEType, Description;
    uint32_t Width = 0, Height = 0, ColorDepth = 0, NoOfColors = 0, SizeOfPictureData = 0;
  } info;
  FillCoverArtInfo(parsed, info);
  EXPECT_EQ(info.Description, u"Front é");
  EXPECT_EQ(info.SizeOfPictureData, 5u);

  // Bytes behind the picture make the block inexact; a cut one does not parse.
  std::vector<uint8_t> longer = block;
  longer.push_back(0);
  EXPECT_TRUE(ParsePictureBlock(longer.data(), longer.size(), parsed));
  EXPECT_FALSE(PictureBlockIsExact(longer.data(), longer.size()));
  // One byte less leaves 4 for a picture length of 5.
  EXPECT_FALSE(ParsePictureBlock(block.data(), block.size() - 1, parsed));
  // Six bytes end in the middle of the MIME length.
  EXPECT_FALSE(ParsePictureBlock(block.data(), 6, parsed));
}

// A tag of the smallest kind built on TagFrame: texts are stored as their UTF-16 units, one a byte.
enum FakeFormat { kNone, kText, kBinary, kInteger };
// Declared ahead because the frame's base names the tag while the tag holds a list of frames. The
// base stores just a pointer to it, and Index() needs the full type first when it is used.
struct FakeTag;
struct FakeFrame : TagFrame<FakeFrame, FakeTag, FakeFormat, kNone> {
  using TagFrame::TagFrame;
  std::u16string GetAsText() {
    // Leaves a trace that the copy test checks on the source frame.
    AlreadyParsed = true;
    return std::u16string(Bytes().begin(), Bytes().end());
  }
};
struct FakeTag {
  FrameList<FakeFrame> Frames;
  FakeFrame* Add(std::u16string_view name, FakeFormat format, std::string_view value) {
    // The list owns the frame. The raw pointer stays valid when the list grows, since growth moves
    // the owning pointers and not the frames.
    FakeFrame* frame = Append(Frames, this, name);
    frame->Format = format;
    frame->Bytes().assign(value.begin(), value.end());
    return frame;
  }
  void SetTextFrameText(std::u16string_view name, std::u16string_view text) {
    // The match ignores ASCII case, so a second spelling overwrites the first frame's value and
    // leaves its name as it was.
    int i = FindByName(Frames, name);
    FakeFrame* frame = i < 0 ? Add(name, kText, {}) : Frames[size_t(i)].get();
    frame->Bytes().assign(text.begin(), text.end());
  }
  void AddBinaryFrame(std::u16string_view name, Stream& stream, int64_t size) {
    std::vector<uint8_t> value(static_cast<size_t>(size));
    // Cut to the count really read, so a short stream adds no zero bytes.
    value.resize(stream.Read(value.data(), value.size()));
    Add(name, kBinary, std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
  }
};

TEST(TagToolkit, TagFramesAndTheirCopy) {
  FakeTag source;
  source.Add(u"Title", kText, "one");
  // The length 11 is given explicitly because the value starts with a zero byte, which would end a
  // plain C string at once.
  source.Add(u"Pic", kBinary, std::string("\0\xFF\xD8 picture", 11));
  source.Add(u"Count", kInteger, "\x07");
  source.Add(u"TITLE", kText, "two");
  source.Add(u"Empty", kBinary, "");
  EXPECT_EQ(source.Frames[3]->Index(), 3);
  // This frame has a parent but was not appended to its list.
  EXPECT_EQ(FakeFrame(&source).Index(), -1);

  FakeTag copy;
  // "Title" and "Pic" become frames 0 and 1, "Count" is skipped, "TITLE" overwrites frame 0 with
  // "two", and "Empty" becomes frame 2.
  CopyTextAndBinaryFrames(copy, source.Frames, kText, kBinary);
  ASSERT_EQ(copy.Frames.size(), 3u);  // the texts of one name end as one; the integer stays behind
  EXPECT_EQ(copy.Frames[0]->GetAsText(), u"two");
  EXPECT_EQ(copy.Frames[1]->Bytes(), source.Frames[1]->Bytes());
  EXPECT_EQ(copy.Frames[1]->Format, kBinary);
  EXPECT_EQ(copy.Frames[2]->Name, u"Empty");
  EXPECT_TRUE(copy.Frames[2]->Bytes().empty());
  EXPECT_TRUE(source.Frames[0]->AlreadyParsed);
  EXPECT_EQ(copy.Frames[2]->Parent, &copy);

  FakeFrame& pic = *copy.Frames[1];
  // Moved off 0 first, so that the position check after Clear proves a reset.
  pic.Stream.SetPosition(3);
  pic.Clear();
  EXPECT_EQ(pic.Format, kNone);
  EXPECT_TRUE(pic.Bytes().empty());
  EXPECT_EQ(pic.Stream.Position(), 0);
  EXPECT_EQ(pic.Name, u"Pic");
}

}  // namespace
}  // namespace vocamo::toolkit
