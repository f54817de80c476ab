#include <gtest/gtest.h>

#include <cmath>

#include "asf_fixtures.h"
#include "vocamo/asf.h"
#include "vocamo/bytes.h"
#include "vocamo/text.h"

using namespace vocamo;
using namespace vocamo::asf;
using vocamo::test::TempDir;

namespace {

struct Attribute {
  std::u16string name;
  WMT_ATTR_DATATYPE type;
  uint16_t language;
  std::vector<uint8_t> value;
  bool operator==(const Attribute&) const = default;
};

std::vector<Attribute> ReadAll(AsfMetadataEditor& editor) {
  std::vector<Attribute> list;
  uint16_t count = 0;
  EXPECT_EQ(editor.GetAttributeCountEx(0, &count), kOk);
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t nameLength = 0, language = 0;
    uint32_t valueLength = 0;
    WMT_ATTR_DATATYPE type;
    EXPECT_EQ(editor.GetAttributeByIndexEx(0, i, nullptr, &nameLength, &type, &language, nullptr, &valueLength), kOk);
    Attribute a{std::u16string(nameLength, u'\0'), type, 0, std::vector<uint8_t>(valueLength)};
    EXPECT_EQ(editor.GetAttributeByIndexEx(0, i, a.name.data(), &nameLength, &a.type, &a.language, a.value.data(),
                                           &valueLength),
              kOk);
    a.name.pop_back();
    list.push_back(std::move(a));
  }
  return list;
}

std::vector<uint8_t> Le(uint64_t v, size_t width) {
  std::vector<uint8_t> out(width);
  vocamo::bytes::PutLE(out.data(), width, v);
  return out;
}

std::vector<uint8_t> Utf16(std::u16string_view s, bool nul) {
  std::vector<uint8_t> v = text::ToUtf16LE(s);
  if (nul) v.insert(v.end(), {0, 0});
  return v;
}

const char16_t* const kDerived[] = {u"Duration",  u"Bitrate",  u"FileSize",  u"Seekable",
                                    u"Broadcast", u"HasAudio", u"HasVideo",  u"HasImage",
                                    u"HasScript", u"HasFileTransferStream", u"HasArbitraryDataStream",
                                    u"Is_Protected", u"WM/ContainerFormat"};
constexpr size_t kDerivedCount = std::size(kDerived);

class AsfEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VOCAMO_REQUIRE_TOOLS("ffmpeg", vocamo::test::kPython);
    path = dir / "a.wma";
    ASSERT_TRUE(vocamo::test::MakeWma(path, "wmav2", {{"title", "Hello"}, {"artist", "Me"}, {"album", "Alb"}}));
  }
  TempDir dir;
  std::filesystem::path path;
};

}  // namespace

TEST_F(AsfEditorTest, ListsDerivedThenContentThenExtendedAttributes) {
  AsfMetadataEditor editor;
  ASSERT_EQ(editor.Open(path), kOk);
  std::vector<Attribute> list = ReadAll(editor);
  ASSERT_GT(list.size(), kDerivedCount + 2);
  for (size_t i = 0; i < kDerivedCount; ++i) EXPECT_EQ(list[i].name, kDerived[i]);
  auto number = [&](size_t i) { return vocamo::bytes::GetLE(list[i].value.data(), list[i].value.size()); };
  vocamo::test::RunResult probe = vocamo::test::Run(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path.string()});
  ASSERT_EQ(probe.exitCode, 0);
  EXPECT_NEAR(double(number(0)) / 1e7, std::stod(probe.output), 0.001);
  EXPECT_EQ(list[0].type, WMT_TYPE_QWORD);
  EXPECT_EQ(number(1), 64000u);
  EXPECT_EQ(number(2), std::filesystem::file_size(path));
  EXPECT_EQ(number(5), 1u);   // HasAudio
  EXPECT_EQ(number(6), 0u);   // HasVideo
  EXPECT_EQ(number(11), 0u);  // Is_Protected
  EXPECT_EQ(number(12), 1u);  // WM/ContainerFormat
  for (size_t i = 3; i <= 11; ++i) EXPECT_EQ(list[i].value.size(), 4u) << "BOOL values are 4 bytes";

  // Then the Content Description strings and the descriptors in file order, as mutagen sees them.
  std::string expected = vocamo::test::Mutagen("f = m.ASF(path)\nfor k, v in f.tags: print(k)\n", path).output;
  std::string ours;
  for (size_t i = kDerivedCount; i < list.size(); ++i) ours += text::ToUtf8(list[i].name) + "\n";
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(list[kDerivedCount], (Attribute{u"Title", WMT_TYPE_STRING, 0, Utf16(u"Hello", true)}));
}

TEST_F(AsfEditorTest, DerivedAttributesAreReadOnlyAndNeverStored) {
  AsfMetadataEditor editor;
  ASSERT_EQ(editor.Open(path), kOk);
  uint16_t before, after, index = 999;
  ASSERT_EQ(editor.GetAttributeCountEx(0, &before), kOk);
  EXPECT_EQ(editor.DeleteAttribute(0, 0), kReadOnly);
  std::vector<uint8_t> value = Le(5, 8);
  EXPECT_EQ(editor.AddAttribute(0, u"Duration", &index, WMT_TYPE_QWORD, 0, value.data(), 8), kOk);
  EXPECT_EQ(index, 0);
  ASSERT_EQ(editor.GetAttributeCountEx(0, &after), kOk);
  EXPECT_EQ(after, before);
  ASSERT_EQ(editor.Flush(), kOk);
  EXPECT_EQ(vocamo::test::MutagenAsfDump(path).find("Duration"), std::string::npos);
}

TEST_F(AsfEditorTest, StoresEveryTypeWhereItFitsAndReadsItBack) {
  AsfMetadataEditor editor;
  ASSERT_EQ(editor.Open(path), kOk);
  uint16_t count;
  ASSERT_EQ(editor.GetAttributeCountEx(0, &count), kOk);
  for (int i = count - 1; i >= 0; --i) editor.DeleteAttribute(0, uint16_t(i));
  ASSERT_EQ(editor.GetAttributeCountEx(0, &count), kOk);
  ASSERT_EQ(count, kDerivedCount);

  Guid guid = Guid::FromText(u"{15CC68E3-27CC-4ECD-B222-3F5D02D80BD5}").value();
  std::vector<uint8_t> guidBytes(16);
  guid.ToBytes(guidBytes.data());
  std::vector<uint8_t> big(70000, 7);
  struct Add {
    std::u16string name;
    WMT_ATTR_DATATYPE type;
    uint16_t language;
    std::vector<uint8_t> given;     // as handed in
    std::vector<uint8_t> readBack;  // as handed out
  };
  const std::vector<Add> adds = {
      {u"Title", WMT_TYPE_STRING, 0, Utf16(u"T", false), Utf16(u"T", true)},
      {u"WM/Text", WMT_TYPE_STRING, 0, Utf16(u"Ünï", false), Utf16(u"Ünï", true)},
      {u"WM/Dword", WMT_TYPE_DWORD, 0, Le(12345, 4), Le(12345, 4)},
      {u"WM/Qword", WMT_TYPE_QWORD, 0, Le(0x10000000005, 8), Le(0x10000000005, 8)},
      {u"WM/Word", WMT_TYPE_WORD, 0, Le(77, 2), Le(77, 2)},
      {u"WM/Bool", WMT_TYPE_BOOL, 0, Le(1, 4), Le(1, 4)},
      {u"WM/Bin", WMT_TYPE_BINARY, 0, {1, 2, 3}, {1, 2, 3}},
      // These go to the Metadata Library: a duplicate name, a GUID, a large value, a language.
      {u"Title", WMT_TYPE_STRING, 0, Utf16(u"T2", true), Utf16(u"T2", true)},
      {u"WM/Bool", WMT_TYPE_BOOL, 0, Le(1, 4), Le(1, 4)},
      {u"WM/Guid", WMT_TYPE_GUID, 0, guidBytes, guidBytes},
      {u"WM/Big", WMT_TYPE_BINARY, 0, big, big},
      {u"WM/Lang", WMT_TYPE_STRING, 1, Utf16(u"L", false), Utf16(u"L", true)},
  };
  for (const Add& a : adds) {
    uint16_t index;
    ASSERT_EQ(editor.AddAttribute(0, a.name.c_str(), &index, a.type, a.language, a.given.data(), uint32_t(a.given.size())), kOk);
  }
  AsfHeader& h = *editor.Header();
  EXPECT_EQ(h.contentDescription->title, u"T");
  ASSERT_TRUE(h.extendedContent && h.metadataLibrary);
  EXPECT_EQ(h.extendedContent->size(), 6u);
  ASSERT_EQ(h.metadataLibrary->size(), 5u);
  EXPECT_EQ((*h.metadataLibrary)[1].value, Le(1, 2)) << "BOOL is 2 bytes in the Metadata Library";
  EXPECT_EQ((*h.extendedContent)[4].value, Le(1, 4)) << "and 4 bytes in the Extended Content Description";
  ASSERT_TRUE(h.languages);
  EXPECT_GE(h.languages->size(), 2u);
  ASSERT_EQ(editor.Flush(), kOk);

  AsfMetadataEditor again;
  ASSERT_EQ(again.Open(path), kOk);
  std::vector<Attribute> list = ReadAll(again);
  ASSERT_EQ(list.size(), kDerivedCount + adds.size());
  for (size_t i = 0; i < adds.size(); ++i) {
    const Attribute& got = list[kDerivedCount + i];
    EXPECT_EQ(got, (Attribute{adds[i].name, adds[i].type, adds[i].language, adds[i].readBack})) << i;
  }

  std::string dump = vocamo::test::MutagenAsfDump(path);
  for (const char* line : {"Title|ASFUnicodeAttribute|'T'\n", "WM/Text|ASFUnicodeAttribute|'Ünï'\n",
                           "WM/Dword|ASFDWordAttribute|12345\n", "WM/Qword|ASFQWordAttribute|1099511627781\n",
                           "WM/Word|ASFWordAttribute|77\n", "WM/Bool|ASFBoolAttribute|True\n",
                           "WM/Bin|ASFByteArrayAttribute|b'\\x01\\x02\\x03'\n", "Title|ASFUnicodeAttribute|'T2'\n",
                           "WM/Guid|ASFGUIDAttribute|b'\\xe3h\\xcc\\x15\\xcc\\'\\xcdN\\xb2\"?]\\x02\\xd8\\x0b\\xd5'\n",
                           "WM/Lang|ASFUnicodeAttribute|'L'\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << " in\n" << dump;
  EXPECT_EQ(vocamo::test::Mutagen("f = m.ASF(path)\nprint(len(f['WM/Big'][0].value), f['WM/Lang'][0].language)\n", path).output,
            "70000 1\n");
}

TEST_F(AsfEditorTest, ReadsMutagenRecordsOfEveryObject) {
  ASSERT_EQ(vocamo::test::Mutagen(
                "f = m.ASF(path)\n"
                "f['WM/Flag'] = [m.ASFBoolAttribute(True, language=0), m.ASFBoolAttribute(False, language=1)]\n"
                "f['WM/PerStream'] = [m.ASFDWordAttribute(9, stream=1)]\n"
                "f['WM/FileBool'] = [m.ASFBoolAttribute(True, stream=0)]\n"
                "f['WM/Id'] = [m.ASFGUIDAttribute(b'0123456789abcdef')]\n"
                "f['WM/Picture'] = [m.ASFByteArrayAttribute(b'\\x03' + (4).to_bytes(4, 'little') + "
                "'image/png\\0'.encode('utf-16-le') + 'desc\\0'.encode('utf-16-le') + b'\\x89PNG')]\n"
                "f.save()\n",
                path)
                .exitCode,
            0);
  AsfMetadataEditor editor;
  ASSERT_EQ(editor.Open(path), kOk);
  std::vector<Attribute> list = ReadAll(editor);
  auto find = [&](std::u16string_view name, int nth = 0) -> const Attribute* {
    for (const Attribute& a : list)
      if (a.name == name && nth-- == 0) return &a;
    return nullptr;
  };
  ASSERT_TRUE(find(u"WM/Flag", 1));
  EXPECT_EQ(find(u"WM/Flag")->value, Le(1, 4));
  EXPECT_EQ(find(u"WM/Flag", 1)->value, Le(0, 4));
  EXPECT_EQ(find(u"WM/Flag", 1)->language, 1);
  EXPECT_EQ(find(u"WM/PerStream"), nullptr) << "records of other streams are not file-level attributes";
  ASSERT_TRUE(find(u"WM/FileBool"));
  EXPECT_EQ(find(u"WM/FileBool")->value, Le(1, 4)) << "a 2-byte BOOL of the Metadata Object";
  EXPECT_EQ(editor.Header()->metadata.value_or(std::vector<MetadataRecord>{}).size(), 2u);
  ASSERT_TRUE(find(u"WM/Id"));
  EXPECT_EQ(find(u"WM/Id")->type, WMT_TYPE_GUID);
  const Attribute* picture = find(u"WM/Picture");
  ASSERT_TRUE(picture);
  std::optional<PictureRecord> r = ParsePictureRecord(picture->value, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, 3);
  EXPECT_EQ(r->mimeType, u"image/png");
  EXPECT_EQ(r->description, u"desc");
  ASSERT_EQ(r->dataLength, 4u);
  EXPECT_EQ(bytes::GetLE32(picture->value.data()), kPictureRecordHead);
  EXPECT_EQ(std::string(picture->value.begin() + r->dataOffset, picture->value.end()), "\x89PNG");

  // Untouched records of other streams survive a rewrite.
  uint16_t index;
  const uint8_t text[] = {'x', 0};
  ASSERT_EQ(editor.AddAttribute(0, u"WM/New", &index, WMT_TYPE_STRING, 0, text, 2), kOk);
  ASSERT_EQ(editor.Flush(), kOk);
  EXPECT_EQ(vocamo::test::Mutagen("f = m.ASF(path)\nv = f['WM/PerStream'][0]\nprint(v.value, v.stream)\n", path).output,
            "9 1\n");
}

TEST_F(AsfEditorTest, BuffersAndArgumentsAreChecked) {
  AsfMetadataEditor editor;
  uint16_t count = 0, nameLength = 2, language = 0;
  uint32_t valueLength = 0;
  WMT_ATTR_DATATYPE type;
  EXPECT_EQ(editor.GetAttributeCountEx(0, &count), kNotOpen);
  ASSERT_EQ(editor.Open(path), kOk);
  EXPECT_EQ(editor.GetAttributeCountEx(1, &count), kInvalidArgument);
  ASSERT_EQ(editor.GetAttributeCountEx(0, &count), kOk);
  EXPECT_EQ(editor.GetAttributeByIndexEx(0, count, nullptr, &nameLength, &type, &language, nullptr, &valueLength),
            kInvalidArgument);
  char16_t small[2];
  EXPECT_EQ(editor.GetAttributeByIndexEx(0, 0, small, &nameLength, &type, &language, nullptr, &valueLength),
            kBufferTooSmall);
  EXPECT_EQ(nameLength, 9) << "\"Duration\" and its NUL";
  uint8_t value[2];
  valueLength = 2;
  EXPECT_EQ(editor.GetAttributeByIndexEx(0, 0, nullptr, &nameLength, &type, &language, value, &valueLength),
            kBufferTooSmall);
  EXPECT_EQ(valueLength, 8u);
  uint16_t index;
  const uint8_t three[3] = {};
  EXPECT_EQ(editor.AddAttribute(0, u"WM/D", &index, WMT_TYPE_DWORD, 0, three, 3), kInvalidArgument);
  EXPECT_EQ(editor.AddAttribute(0, u"WM/D", &index, WMT_ATTR_DATATYPE(7), 0, three, 3), kInvalidArgument);
  EXPECT_EQ(editor.AddAttribute(2, u"WM/D", &index, WMT_TYPE_BINARY, 0, three, 3), kInvalidArgument);
  EXPECT_EQ(editor.DeleteAttribute(0, count), kInvalidArgument);
}

TEST_F(AsfEditorTest, FindsIndicesOfNamesInEveryLanguage) {
  AsfMetadataEditor editor;
  ASSERT_EQ(editor.Open(path), kOk);
  uint16_t first, second;
  const uint8_t text[] = {'x', 0};
  ASSERT_EQ(editor.AddAttribute(0, u"WM/Dup", &first, WMT_TYPE_STRING, 0, text, 2), kOk);
  ASSERT_EQ(editor.AddAttribute(0, u"WM/Dup", &second, WMT_TYPE_STRING, 3, text, 2), kOk);
  uint16_t indices[4], count = 4;
  ASSERT_EQ(editor.GetAttributeIndices(0xFFFF, u"WM/Dup", nullptr, indices, &count), kOk);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(indices[0], first);
  EXPECT_EQ(indices[1], second);
  uint16_t language = 3;
  count = 4;
  ASSERT_EQ(editor.GetAttributeIndices(0, u"WM/Dup", &language, indices, &count), kOk);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(indices[0], second);
  count = 1;
  EXPECT_EQ(editor.GetAttributeIndices(0, u"WM/Dup", nullptr, indices, &count), kBufferTooSmall);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(editor.GetAttributeIndices(0, u"WM/None", nullptr, nullptr, &count), kOk);
  EXPECT_EQ(count, 0);
}

TEST_F(AsfEditorTest, CodecInfoIsCutToTheBuffer) {
  for (const char* codec : {"wmav1", "wmav2"}) {
    std::filesystem::path file = dir / (std::string(codec) + ".wma");
    ASSERT_TRUE(vocamo::test::MakeWma(file, codec));
    std::string expected = vocamo::test::Mutagen("print(m.ASF(path).info.codec_name)\n", file).output;
    AsfMetadataEditor editor;
    ASSERT_EQ(editor.Open(file), kOk);
    char16_t name[128], description[128];
    uint16_t nameLength = 128, descriptionLength = 128;
    WMT_CODEC_INFO_TYPE type;
    ASSERT_EQ(editor.GetCodecInfo(0, &nameLength, name, &descriptionLength, description, &type, nullptr, nullptr), kOk);
    EXPECT_EQ(text::ToUtf8(name) + "\n", expected);
    EXPECT_EQ(type, WMT_CODECINFO_AUDIO);
    char16_t tiny[5];
    nameLength = 5;
    ASSERT_EQ(editor.GetCodecInfo(0, &nameLength, tiny, nullptr, nullptr, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(std::u16string(tiny), text::FromUtf8(expected.substr(0, 4)));
    EXPECT_EQ(editor.GetCodecInfo(1, &nameLength, tiny, nullptr, nullptr, nullptr, nullptr, nullptr), kInvalidArgument);
  }
}
