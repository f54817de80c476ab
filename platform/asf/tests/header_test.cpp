#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "asf_fixtures.h"
#include "vocamo/asf.h"
#include "vocamo/bytes.h"
#include "vocamo/faults.h"

using namespace vocamo;
using namespace vocamo::asf;
using vocamo::test::TempDir;

namespace {

uint64_t HeaderSize(const std::vector<uint8_t>& file) { return bytes::GetLE64(file.data() + 16); }

std::vector<uint8_t> AfterHeader(const std::vector<uint8_t>& file) {
  return std::vector<uint8_t>(file.begin() + HeaderSize(file), file.end());
}

// Offset of the first top-level header child with that GUID, or 0.
size_t FindChild(const std::vector<uint8_t>& file, const Guid& guid) {
  size_t pos = 30, end = HeaderSize(file);
  while (pos + 24 <= end) {
    if (Guid::FromBytes(file.data() + pos) == guid) return pos;
    pos += bytes::GetLE64(file.data() + pos + 16);
  }
  return 0;
}

// Inserts a top-level child object behind the header's fixed part.
std::vector<uint8_t> InsertChild(std::vector<uint8_t> file, const Guid& guid, size_t bodySize) {
  std::vector<uint8_t> object(24 + bodySize, 0);
  guid.ToBytes(object.data());
  bytes::PutLE64(object.data() + 16, object.size());
  file.insert(file.begin() + 30, object.begin(), object.end());
  bytes::PutLE64(file.data() + 16, HeaderSize(file) + object.size());
  bytes::PutLE32(file.data() + 24, bytes::GetLE32(file.data() + 24) + 1);
  return file;
}

class AsfHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VOCAMO_REQUIRE_TOOLS("ffmpeg");
    path = dir / "a.wma";
    ASSERT_TRUE(vocamo::test::MakeWma(path, "wmav2", {{"title", "Hello"}, {"artist", "Me"}, {"album", "Alb"}}));
    original = vocamo::test::ReadFile(path);
  }
  TempDir dir;
  std::filesystem::path path;
  std::vector<uint8_t> original;
};

}  // namespace

TEST(Guid, TextRoundTrip) {
  Guid g = Guid::FromText(u"{15CC68E3-27CC-4ECD-B222-3F5D02D80BD5}").value();
  EXPECT_EQ(g.data1, 0x15CC68E3u);
  EXPECT_EQ(g.data2, 0x27CC);
  EXPECT_EQ(g.data4[0], 0xB2);
  EXPECT_EQ(g.ToText(), u"{15CC68E3-27CC-4ECD-B222-3F5D02D80BD5}");
  EXPECT_EQ(Guid::FromText(u"{15cc68e3-27cc-4ecd-b222-3f5d02d80bd5}"), g);
  uint8_t raw[16];
  guids::kHeader.ToBytes(raw);
  const uint8_t expected[4] = {0x30, 0x26, 0xB2, 0x75};  // the first bytes of every ASF file
  EXPECT_TRUE(std::equal(expected, expected + 4, raw));
  EXPECT_EQ(Guid::FromBytes(raw), guids::kHeader);
  for (std::u16string_view bad : {u"", u"15CC68E3-27CC-4ECD-B222-3F5D02D80BD5", u"{15CC68E3-27CC-4ECD-B222-3F5D02D80BDX}",
                                  u"{15CC68E3027CC-4ECD-B222-3F5D02D80BD5}", u"{15CC68E3-27CC-4ECD-B222-3F5D02D80BD5"})
    EXPECT_FALSE(Guid::FromText(bad).has_value());
}

TEST_F(AsfHeaderTest, UnchangedHeaderSerialisesByteIdentical) {
  // ffmpeg's own layout, and one with Metadata Library records added by mutagen.
  std::filesystem::path tagged = dir / "tagged.wma";
  std::filesystem::copy_file(path, tagged);
  ASSERT_EQ(vocamo::test::Mutagen("f = m.ASF(path)\nf['WM/Guid'] = [m.ASFGUIDAttribute(b'0123456789abcdef')]\n"
                                  "f['WM/Flag'] = [m.ASFBoolAttribute(True, stream=1)]\nf.save()\n",
                                  tagged)
                .exitCode,
            0);
  for (const auto& file : {path, tagged}) {
    std::vector<uint8_t> bytes = vocamo::test::ReadFile(file);
    MemoryStream stream(bytes);
    int32_t result;
    std::unique_ptr<AsfHeader> header = AsfHeader::Read(stream, result);
    ASSERT_TRUE(header) << file;
    EXPECT_EQ(result, kOk);
    EXPECT_EQ(header->OriginalSize(), int64_t(HeaderSize(bytes)));
    std::vector<uint8_t> serialised = header->Serialize(int64_t(bytes.size()) - header->OriginalSize());
    // mutagen leaves "File Size" as it was; a written header always holds the true size.
    std::vector<uint8_t> expected(bytes.begin(), bytes.begin() + HeaderSize(bytes));
    size_t fp = FindChild(bytes, guids::kFileProperties);
    ASSERT_GT(fp, 0u);
    bytes::PutLE64(expected.data() + fp + 40, bytes.size());
    EXPECT_EQ(serialised, expected) << file;
  }
}

TEST_F(AsfHeaderTest, EditedObjectsSerialiseAsTheirOriginalBytes) {
  // Re-serialising the parsed objects (not their kept bytes) gives ffmpeg's bytes back too.
  MemoryStream stream(original);
  int32_t result;
  std::unique_ptr<AsfHeader> header = AsfHeader::Read(stream, result);
  ASSERT_TRUE(header);
  ASSERT_TRUE(header->contentDescription && header->extendedContent);
  EXPECT_EQ(header->contentDescription->title, u"Hello");
  EXPECT_EQ(header->contentDescription->author, u"Me");
  header->contentDescription->rating = u"x";
  header->extendedContent->push_back(Descriptor::Text(u"WM/Extra", u"y"));
  std::vector<uint8_t> changed = header->Serialize(int64_t(original.size()) - header->OriginalSize());
  header->contentDescription->rating.clear();
  header->extendedContent->pop_back();
  std::vector<uint8_t> restored = header->Serialize(int64_t(original.size()) - header->OriginalSize());
  EXPECT_NE(changed, restored);
  EXPECT_EQ(restored, std::vector<uint8_t>(original.begin(), original.begin() + HeaderSize(original)));
}

TEST_F(AsfHeaderTest, GrowingHeaderKeepsAudioAndFileSize) {
  std::string pcm = vocamo::test::DecodePcm(path);
  ASSERT_FALSE(pcm.empty());
  AsfMetadataEditor editor;
  ASSERT_EQ(editor.Open(path), kOk);
  std::vector<uint8_t> picture(100000, 0x5A);
  std::vector<uint8_t> record = BuildPictureRecord(3, u"image/jpeg", u"front", picture);
  uint16_t index;
  ASSERT_EQ(editor.AddAttribute(0, u"WM/Picture", &index, WMT_TYPE_BINARY, 0, record.data(), uint32_t(record.size())), kOk);
  ASSERT_EQ(editor.Flush(), kOk);

  std::vector<uint8_t> now = vocamo::test::ReadFile(path);
  uint64_t oldHeader = HeaderSize(original), newHeader = HeaderSize(now);
  EXPECT_GT(newHeader, oldHeader + 100000);
  EXPECT_TRUE(std::equal(original.begin() + oldHeader, original.end(), now.begin() + newHeader, now.end()));
  size_t fp = FindChild(now, guids::kFileProperties);
  ASSERT_GT(fp, 0u);
  EXPECT_EQ(bytes::GetLE64(now.data() + fp + 40), now.size());
  EXPECT_EQ(vocamo::test::DecodePcm(path), pcm);
  // mutagen sees the picture's disk value: type, length, two texts, the data.
  EXPECT_EQ(vocamo::test::Mutagen("f = m.ASF(path)\nprint(len(f['WM/Picture'][0].value))\n", path).output,
            std::to_string(5 + 22 + 12 + 100000) + "\n");
}

TEST_F(AsfHeaderTest, ShrinkingHeaderKeepsAudio) {
  std::string pcm = vocamo::test::DecodePcm(path);
  AsfMetadataEditor editor;
  ASSERT_EQ(editor.Open(path), kOk);
  uint16_t count;
  ASSERT_EQ(editor.GetAttributeCountEx(0, &count), kOk);
  for (int i = count - 1; i >= 0; --i) editor.DeleteAttribute(0, uint16_t(i));
  ASSERT_EQ(editor.Flush(), kOk);
  std::vector<uint8_t> now = vocamo::test::ReadFile(path);
  EXPECT_LT(now.size(), original.size());
  EXPECT_EQ(FindChild(now, guids::kContentDescription), 0u);
  EXPECT_EQ(FindChild(now, guids::kExtendedContentDescription), 0u);
  EXPECT_EQ(vocamo::test::DecodePcm(path), pcm);
  EXPECT_EQ(vocamo::test::MutagenAsfDump(path), "");
}

TEST_F(AsfHeaderTest, DamagedSizesMakeOpenFail) {
  size_t cd = FindChild(original, guids::kContentDescription);
  size_t ecd = FindChild(original, guids::kExtendedContentDescription);
  size_t fp = FindChild(original, guids::kFileProperties);
  size_t ext = FindChild(original, guids::kHeaderExtension);
  ASSERT_TRUE(cd && ecd && fp && ext);
  uint64_t header = HeaderSize(original);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"header larger than the file", [](auto& f) { bytes::PutLE64(f.data() + 16, f.size() + 1); }},
      {"header smaller than its fixed part", [](auto& f) { bytes::PutLE64(f.data() + 16, 29); }},
      {"header of 2^63 bytes", [](auto& f) { bytes::PutLE64(f.data() + 16, uint64_t(1) << 63); }},
      {"child past its parent", [&](auto& f) { bytes::PutLE64(f.data() + fp + 16, header); }},
      {"child smaller than its head", [&](auto& f) { bytes::PutLE64(f.data() + fp + 16, 23); }},
      {"more children than the header holds", [](auto& f) { bytes::PutLE32(f.data() + 24, 1000000); }},
      {"descriptor count larger than the object", [&](auto& f) { bytes::PutLE16(f.data() + ecd + 24, 60000); }},
      {"string past the Content Description", [&](auto& f) { bytes::PutLE16(f.data() + cd + 24, 60000); }},
      {"extension data past the object", [&](auto& f) { bytes::PutLE32(f.data() + ext + 42, 0x7FFFFFFF); }},
      {"no Data Object behind the header", [&](auto& f) { f[header] ^= 0xFF; }},
      {"not an ASF file", [](auto& f) { f[0] = 'R'; }},
      {"cut inside the header", [&](auto& f) { f.resize(header - 10); }},
  };
  // A Metadata Library record whose data length runs past its object.
  std::vector<uint8_t> withLibrary;
  {
    AsfMetadataEditor editor;
    ASSERT_EQ(editor.Open(path), kOk);
    uint8_t guid[16] = {1};
    uint16_t index;
    ASSERT_EQ(editor.AddAttribute(0, u"WM/Id", &index, WMT_TYPE_GUID, 0, guid, 16), kOk);
    ASSERT_EQ(editor.FlushTo(dir / "library.wma"), kOk);
    withLibrary = vocamo::test::ReadFile(dir / "library.wma");
  }
  std::vector<uint8_t> recordPastObject = withLibrary;
  {
    size_t at = FindChild(recordPastObject, guids::kHeaderExtension) + 46;
    while (Guid::FromBytes(recordPastObject.data() + at) != guids::kMetadataLibrary)
      at += bytes::GetLE64(recordPastObject.data() + at + 16);
    bytes::PutLE32(recordPastObject.data() + at + 26 + 8, 0xFFFFFF00u);  // the first record's data length
  }
  std::vector<uint8_t> recordCountTooLarge = withLibrary;
  {
    size_t at = FindChild(recordCountTooLarge, guids::kHeaderExtension) + 46;
    while (Guid::FromBytes(recordCountTooLarge.data() + at) != guids::kMetadataLibrary)
      at += bytes::GetLE64(recordCountTooLarge.data() + at + 16);
    bytes::PutLE16(recordCountTooLarge.data() + at + 24, 65535);
  }
  for (const auto& damaged : {recordPastObject, recordCountTooLarge}) {
    vocamo::test::WriteFile(dir / "library.wma", damaged);
    AsfMetadataEditor editor;
    EXPECT_EQ(editor.Open(dir / "library.wma"), kBadFile);
  }
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = original;
    c.damage(bytes);
    std::filesystem::path damaged = dir / "damaged.wma";
    vocamo::test::WriteFile(damaged, bytes);
    AsfMetadataEditor editor;
    EXPECT_EQ(editor.Open(damaged), kBadFile) << c.what;
    uint16_t count = 0;
    EXPECT_EQ(editor.GetAttributeCountEx(0, &count), kNotOpen) << c.what;
    EXPECT_EQ(editor.Flush(), kNotOpen) << c.what;
    EXPECT_EQ(vocamo::test::ReadFile(damaged), bytes) << c.what;
  }
}

TEST_F(AsfHeaderTest, ProtectedFileReadsButIsNeverRewritten) {
  for (const Guid* marker : {&guids::kContentEncryption, &guids::kExtendedContentEncryption, &guids::kDigitalSignature}) {
    std::vector<uint8_t> bytes = InsertChild(original, *marker, 8);
    vocamo::test::WriteFile(path, bytes);
    AsfMetadataEditor editor;
    ASSERT_EQ(editor.Open(path), kOk);
    ASSERT_TRUE(editor.Header()->IsProtected());
    uint16_t index;
    const uint8_t text[] = {'x', 0};
    EXPECT_EQ(editor.AddAttribute(0, u"WM/Foo", &index, WMT_TYPE_STRING, 0, text, 2), kOk);
    EXPECT_EQ(editor.Flush(), kProtected);
    EXPECT_EQ(vocamo::test::ReadFile(path), bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  }
}

TEST_F(AsfHeaderTest, FailedWriteAtAnyPointLeavesFileIntact) {
  const uint8_t text[] = {'n', 0, 'e', 0, 'w', 0};
  for (int64_t n = 1;; ++n) {
    AsfMetadataEditor editor;
    ASSERT_EQ(editor.Open(path), kOk);
    uint16_t index;
    ASSERT_EQ(editor.AddAttribute(0, u"Description", &index, WMT_TYPE_STRING, 0, text, sizeof text), kOk);
    faults::FailFileWriteAt(n);
    int32_t result = editor.Flush();
    faults::Disarm();
    std::vector<uint8_t> now = vocamo::test::ReadFile(path);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "write " << n;
    if (result == kOk) {
      EXPECT_GT(n, 1);
      AsfMetadataEditor check;
      ASSERT_EQ(check.Open(path), kOk);
      EXPECT_EQ(check.Header()->contentDescription->description, u"new");
      break;
    }
    EXPECT_EQ(result, kWriteFailed);
    ASSERT_EQ(now, original) << "write " << n;
    ASSERT_LT(n, 100);
  }
}

TEST_F(AsfHeaderTest, ReadOnlyTargetIsRefused) {
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  if (::access(path.c_str(), W_OK) == 0) GTEST_SKIP() << "running with the right to write read-only files";
  AsfMetadataEditor editor;
  ASSERT_EQ(editor.Open(path), kOk);
  EXPECT_EQ(editor.Flush(), kNotWritable);
  EXPECT_EQ(vocamo::test::ReadFile(path), original);
}

TEST_F(AsfHeaderTest, KeepsModificationTimeWhenAsked) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  AsfMetadataEditor editor;
  ASSERT_EQ(editor.Open(path), kOk);
  editor.SetKeepModificationTime(true);
  ASSERT_EQ(editor.Flush(), kOk);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

TEST_F(AsfHeaderTest, FlushToWritesAnotherFileAndLeavesTheSource) {
  AsfMetadataEditor editor;
  ASSERT_EQ(editor.Open(path), kOk);
  uint16_t index;
  const uint8_t text[] = {'T', 0};
  ASSERT_EQ(editor.AddAttribute(0, u"WM/Composer", &index, WMT_TYPE_STRING, 0, text, 2), kOk);
  std::filesystem::path target = dir / "b.wma";
  ASSERT_EQ(editor.FlushTo(target), kOk);
  EXPECT_EQ(vocamo::test::ReadFile(path), original);
  EXPECT_NE(vocamo::test::MutagenAsfDump(target).find("WM/Composer|ASFUnicodeAttribute|'T'"), std::string::npos);
}

TEST_F(AsfHeaderTest, PaddingIsCarriedOverWhetherTheHeaderShrinksOrGrows) {
  VOCAMO_REQUIRE_TOOLS(vocamo::test::kPython);
  ASSERT_EQ(vocamo::test::Mutagen("f = m.ASF(path)\nf['WM/Composer'] = ['c' * 300]\nf.save()\n", path).exitCode, 0);
  std::vector<uint8_t> tagged = vocamo::test::ReadFile(path);
  size_t padding = FindChild(tagged, guids::kPadding);
  ASSERT_GT(padding, 0u);
  std::vector<uint8_t> paddingObject(tagged.begin() + padding, tagged.begin() + padding + bytes::GetLE64(tagged.data() + padding + 16));
  std::string pcm = vocamo::test::DecodePcm(path);
  const std::vector<uint8_t> small = {'s', 0}, large(60000, 'L');
  for (const auto* value : {&small, &large}) {
    AsfMetadataEditor editor;
    ASSERT_EQ(editor.Open(path), kOk);
    uint16_t count, index;
    ASSERT_EQ(editor.GetAttributeCountEx(0, &count), kOk);
    for (int i = count - 1; i >= 0; --i) editor.DeleteAttribute(0, uint16_t(i));
    ASSERT_EQ(editor.AddAttribute(0, u"WM/Composer", &index, WMT_TYPE_BINARY, 0, value->data(), uint32_t(value->size())), kOk);
    ASSERT_EQ(editor.Flush(), kOk);
    std::vector<uint8_t> now = vocamo::test::ReadFile(path);
    size_t at = FindChild(now, guids::kPadding);
    ASSERT_GT(at, 0u);
    EXPECT_TRUE(std::equal(paddingObject.begin(), paddingObject.end(), now.begin() + at));
    EXPECT_EQ(AfterHeader(now), AfterHeader(tagged));
    EXPECT_EQ(vocamo::test::DecodePcm(path), pcm);
    EXPECT_EQ(vocamo::test::Mutagen("print(len(m.ASF(path)['WM/Composer'][0].value))\n", path).output,
              std::to_string(value->size()) + "\n");
  }
}
