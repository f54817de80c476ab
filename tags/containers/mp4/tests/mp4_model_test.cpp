// The item model, the accessors by name and the "Xtra" entries, byte for byte.
#include <gtest/gtest.h>

#include "vocamo/mp4_tag.h"

namespace vocamo::mp4 {
namespace {

std::vector<uint8_t> Written(const TMP4Atom& atom) {
  MemoryStream out;
  EXPECT_TRUE(atom.Write(out));
  return out.Bytes();
}

TEST(MP4Atom, FreeFormItemWritesMeanBeforeNameAndSizes) {
  TMP4Atom atom;
  atom.ID = AtomName(u"----");
  ASSERT_TRUE(atom.SetAsCommonText(u"n", u"m", u""));
  std::vector<uint8_t> expect = {0, 0, 0, 46, '-', '-', '-', '-', 0, 0, 0, 13, 'm', 'e', 'a', 'n', 0, 0, 0, 0, 'm',
                                 0, 0, 0, 13, 'n', 'a', 'm', 'e', 0, 0, 0, 0, 'n',
                                 0, 0, 0, 16, 'd', 'a', 't', 'a', 0, 0, 0, 1, 0, 0, 0, 0};
  expect[3] = uint8_t(expect.size());
  EXPECT_EQ(Written(atom), expect);
  atom.Deletemean();
  atom.Deletename();
  EXPECT_EQ(Written(atom).size(), 8u + 16u);

  TMP4Atom two;
  two.AddData()->Data = {1, 2, 3};
  two.AddData()->Data = {1, 2, 3, 4, 5};
  EXPECT_EQ(two.CalculateAtomSize(), 48u);
}

TEST(MP4Atom, IntegerGetters) {
  TMP4AtomData d;
  d.Data = {1};
  EXPECT_EQ(d.GetAsInteger16(), 256);
  EXPECT_EQ(d.GetAsInteger32(), 1u);  // little-endian fallback for other lengths
  d.DataType = 21;
  EXPECT_EQ(d.GetAsInteger8(), 1);
  d.DataType = 1;
  EXPECT_EQ(d.GetAsInteger8(), 0);
  uint64_t v = 7;
  struct Case { std::vector<uint8_t> payload; bool ok; uint64_t value; };
  for (const Case& c : std::vector<Case>{{{5}, true, 5}, {{1, 2}, true, 0x102}, {{0, 0, 1, 0}, true, 256},
                                         {{0, 1, 0, 0, 0, 2}, true, (1ull << 32) + 2}, {{0, 0, 0, 0, 0, 0, 1, 0}, true, 256},
                                         {{1, 2, 3}, false, 0}, {{}, false, 0}}) {
    d.DataType = 0;
    d.Data = c.payload;
    EXPECT_EQ(d.GetAsInteger(v), c.ok);
    EXPECT_EQ(v, c.value);
  }
  TMP4Atom atom;
  atom.AddData()->Data = {0, 0, 1, 0};
  EXPECT_EQ(atom.GetAsText(), u"256");
  atom.Datas[0]->Data = {0, 0, 1};
  EXPECT_EQ(atom.GetAsText(), u"");

  d.Reserved = 0x12345678;
  d.SetAsInteger48(uint64_t(1) << 48 | 5);
  EXPECT_EQ(d.Data, (std::vector<uint8_t>{0, 0, 0, 0, 0, 5}));
  EXPECT_EQ(d.Reserved, 0x12345678u);
}

TEST(MP4Atom, ListTextAndCopies) {
  TMP4AtomData d;
  d.SetAsList({u"a=1", u"b=\u00e9"});
  std::vector<std::u16string> list;
  ASSERT_TRUE(d.GetAsList(list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"a=1", u"b=\u00e9"}));
  d.Data = {'a', '\r', 'x', '\r', '\n', '1', '\r', '\n'};
  ASSERT_TRUE(d.GetAsList(list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"ax=1"}));
  // Invalid UTF-8 (an overlong "/") gives no text.
  d.Data = {0xC0, 0xAF};
  EXPECT_EQ(d.GetAsText(), u"");

  TMP4Atom source;
  source.ID = AtomName(u"covr");
  TMP4AtomData* picture = source.AddData();
  picture->DataType = 13;
  picture->Reserved = 0x01020304;
  picture->Data = {0xFF, 0xD8};
  TMP4Atom copy;
  copy.Assign(&source);
  EXPECT_EQ(Written(copy), Written(source));
  EXPECT_EQ(copy.Datas[0]->DataType, 13u);

  TMP4Atom three;
  for (int i = 0; i < 3; ++i) three.AddData();
  ASSERT_TRUE(three.DeleteData(1));
  EXPECT_EQ(three.Datas[1]->Index, 1);
  EXPECT_FALSE(three.DeleteData(2));
}

TEST(MP4Atom, NamesAreBytes) {
  EXPECT_EQ(AtomName(u"\u00A9nam"), (TAtomName{0xA9, 'n', 'a', 'm'}));
  EXPECT_EQ(AtomName(u"ab"), (TAtomName{'a', 'b', 0, 0}));
  EXPECT_EQ(AtomName(u"abcdef"), (TAtomName{'a', 'b', 'c', 'd'}));
}

}  // namespace
}  // namespace vocamo::mp4
