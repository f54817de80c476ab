/*
 * Checks wrapping, checksums, renumbering and sequential reading of Ogg pages, mostly on small
 * inputs in memory. MakePage builds the input pages, and ParsePages splits output into plain
 * fields, so that expectations rest on the bytes written. Calculated sizes are compared with real
 * output because a tag is only written in place when its wrapped size matches the old area.
 */
#include "vocamo/ogg_page.h"

#include <gtest/gtest.h>

#include <cstring>

#include "oggflac_fixtures.h"
#include "test_support.h"
#include "vocamo/bytes.h"

namespace vocamo::ogg {
namespace {

// Builds a complete page whose payload length is the sum of the lacing values, each payload byte
// being `fill`. The checksum is set last because it covers the whole page.
std::vector<uint8_t> MakePage(uint32_t serial, uint32_t number, uint8_t flags, const std::vector<uint8_t>& lacing,
                              uint8_t fill = 0xAB) {
  std::vector<uint8_t> page(27 + lacing.size());
  std::memcpy(page.data(), "OggS", 4);
  page[5] = flags;
  bytes::PutLE64(page.data() + 6, 1234);
  bytes::PutLE32(page.data() + 14, serial);
  bytes::PutLE32(page.data() + 18, number);
  page[26] = uint8_t(lacing.size());
  std::memcpy(page.data() + 27, lacing.data(), lacing.size());
  size_t payload = 0;
  for (uint8_t v : lacing) payload += v;
  page.insert(page.end(), payload, fill);
  SetPageChecksum(page.data(), page.size());
  return page;
}

struct ParsedPage {
  uint32_t serial, number;
  uint8_t flags;
  std::vector<uint8_t> lacing;
  bool crcOk;
};

// Walks page by page and stops at the first position without "OggS" or with fewer than 27 bytes
// left, so a trailing tag ends the list quietly. The pages themselves must be whole, since sizes
// are taken straight from the lacing values.
std::vector<ParsedPage> ParsePages(const std::vector<uint8_t>& data) {
  std::vector<ParsedPage> pages;
  size_t pos = 0;
  while (pos + 27 <= data.size() && std::memcmp(data.data() + pos, "OggS", 4) == 0) {
    const uint8_t* p = data.data() + pos;
    ParsedPage page{bytes::GetLE32(p + 14), bytes::GetLE32(p + 18), p[5], {}, false};
    page.lacing.assign(p + 27, p + 27 + p[26]);
    size_t size = 27 + p[26];
    for (uint8_t v : page.lacing) size += v;
    // SetPageChecksum writes into the page, so it works on a copy and the stored value remains for
    // the comparison.
    std::vector<uint8_t> copy(p, p + size);
    uint32_t stored = bytes::GetLE32(p + 22);
    SetPageChecksum(copy.data(), copy.size());
    page.crcOk = bytes::GetLE32(copy.data() + 22) == stored;
    pages.push_back(page);
    pos += size;
  }
  return pages;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(OggPageLayer, WrapsPacketsIntoPagesOfAtMost4335Bytes) {
  struct Case {
    int64_t size;
    std::vector<std::vector<uint8_t>> lacing;
    int64_t wrapped;
  };
  std::vector<uint8_t> seventeen(17, 255);
  std::vector<uint8_t> eighteen = seventeen;
  eighteen.push_back(0);
  // A full page holds 17 * 255 = 4335 bytes. A packet of exactly that size still gets its closing
  // 0 on the same page, as an eighteenth value. One byte more makes two pages: 27 + 17 + 4335 =
  // 4379 and 27 + 1 + 1 = 29, together 4408.
  const Case cases[] = {
      {0, {}, 0},
      {300, {{255, 45}}, 329},
      {510, {{255, 255, 0}}, 27 + 3 + 510},
      {4335, {eighteen}, 27 + 18 + 4335},
      {4336, {seventeen, {1}}, 4408},
  };
  for (const Case& c : cases) {
    MemoryStream tag(std::vector<uint8_t>(size_t(c.size), 7));
    MemoryStream out;
    TOGGStream layer(nullptr);
    // Byte 14 is the low byte of the little-endian serial, which the layer is expected to copy
    // into the pages it writes.
    layer.FirstOGGHeader.bytes[14] = 0x55;
    EXPECT_EQ(layer.CreateTagStream(tag, out, 1), int(c.lacing.size())) << c.size;
    EXPECT_EQ(out.Size(), c.wrapped) << c.size;
    EXPECT_EQ(TOGGStream::CalculateWrappedStreamSize(c.size), c.wrapped) << c.size;
    auto pages = ParsePages(out.Bytes());
    ASSERT_EQ(pages.size(), c.lacing.size()) << c.size;
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].lacing, c.lacing[i]) << c.size;
      // All pages carry one packet, so each page after the first continues it.
      EXPECT_EQ(pages[i].flags, i == 0 ? 0 : kFlagContinued);
      EXPECT_EQ(pages[i].number, 1 + i);
      EXPECT_EQ(pages[i].serial, 0x55u);
      EXPECT_TRUE(pages[i].crcOk);
    }
  }
}

TEST(OggPageLayer, WrappedSizeEqualsTheBytesWritten) {
  TOGGStream layer(nullptr);
  // The range crosses many multiples of 255 and four page limits, the last at 17340, which are the
  // places where the size jumps by more than one byte.
  for (int64_t n = 1; n <= 20000; ++n) {
    MemoryStream tag(std::vector<uint8_t>(size_t(n), 1));
    MemoryStream out;
    layer.CreateTagStream(tag, out, 1);
    ASSERT_EQ(TOGGStream::CalculateWrappedStreamSize(n), out.Size()) << n;
  }
}

TEST(OggPageLayer, VorbisWrapPutsTheSetupBehindTheComment) {
  TOGGStream layer(nullptr);
  // A comment of 5000 bytes and a setup of 3000. The first page takes 4335 bytes of the comment
  // and leaves 665 = 255 + 255 + 155; the setup follows on the same page as 11 * 255 + 195.
  MemoryStream tag(std::vector<uint8_t>(8000, 3));
  MemoryStream out;
  EXPECT_EQ(layer.CreateTagStreamVorbis(5000, tag, out), 2);
  auto pages = ParsePages(out.Bytes());
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].lacing, std::vector<uint8_t>(17, 255));
  std::vector<uint8_t> expected = {255, 255, 155};
  expected.insert(expected.end(), 11, 255);
  expected.push_back(195);
  EXPECT_EQ(pages[1].lacing, expected);
  EXPECT_EQ(pages[1].flags, kFlagContinued);
  EXPECT_EQ(out.Size(), TOGGStream::CalculateWrappedStreamSizeVorbis(5000, 8000));
}

TEST(OggPageLayer, LargeSetupGoesOnOverPagesAndEndsItsLastPage) {
  TOGGStream layer(nullptr);
  // The comment's 100 bytes use one of the first page's 255 lacing values. The other 254 hold
  // 64770 bytes of the 70000-byte setup, so 5230 bytes go on to later pages.
  MemoryStream tag(std::vector<uint8_t>(70100, 3));
  MemoryStream out;
  int count = layer.CreateTagStreamVorbis(100, tag, out);
  auto pages = ParsePages(out.Bytes());
  ASSERT_EQ(int(pages.size()), count);
  ASSERT_GT(pages.size(), 2u);
  int64_t total = 0;
  int packetsEnded = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_LE(pages[i].lacing.size(), 255u);
    EXPECT_EQ(pages[i].flags, i == 0 ? 0 : kFlagContinued);
    for (uint8_t v : pages[i].lacing) {
      total += v;
      if (v < 255) ++packetsEnded;
    }
  }
  EXPECT_EQ(total, 70100);
  // Exactly two values below 255 may occur, one ending the comment and one ending the setup. A
  // third would split a packet.
  EXPECT_EQ(packetsEnded, 2);
  EXPECT_LT(pages.back().lacing.back(), 255);
  EXPECT_EQ(out.Size(), TOGGStream::CalculateWrappedStreamSizeVorbis(100, 70100));
  // The setup's exact fill of the first page's free lacing values ends with a page holding one 0.
  MemoryStream exact(std::vector<uint8_t>(100 + 254 * 255, 3));
  MemoryStream out2;
  layer.CreateTagStreamVorbis(100, exact, out2);
  auto pages2 = ParsePages(out2.Bytes());
  ASSERT_EQ(pages2.size(), 2u);
  EXPECT_EQ(pages2[1].lacing, std::vector<uint8_t>{0});
  EXPECT_EQ(out2.Size(), TOGGStream::CalculateWrappedStreamSizeVorbis(100, 100 + 254 * 255));
}

// The other tests set and check checksums with the same function, so an error in it could cancel
// out. Pages from a real encoder give an independent reference.
TEST(OggPageLayer, ChecksumMatchesWhatAnEncoderWrote) {
  VOCAMO_REQUIRE_TOOLS("sox", "opusenc");
  test::TempDir dir;
  auto wav = oggtest::MakeWav(dir.Path(), 0.5);
  auto opus = oggtest::Encode(wav, oggtest::Codec::Opus, dir / "a.opus", {});
  std::vector<uint8_t> data = test::ReadFile(opus);
  auto pages = ParsePages(data);
  ASSERT_GE(pages.size(), 3u);
  for (auto& page : pages) EXPECT_TRUE(page.crcOk);
  // With a 19-byte identification packet the first page has 27 + 1 + 19 = 47 bytes, so byte 60 is
  // byte 13 of the second page, inside the granule position. The lacing values stay intact and the
  // page still parses.
  data[60] ^= 1;
  EXPECT_FALSE(ParsePages(data)[1].crcOk);
}

// Renumbering from 3 turns pages 7 and 8 of serial 1 into 3 and 4. It must leave serial 2 alone
// and stop at the page with kFlagFirst, where a new stream with the same serial begins its own
// count.
TEST(OggPageLayer, RenumbersOnlyTheRewrittenStream) {
  auto a7 = MakePage(1, 7, 0, {10});
  auto a8 = MakePage(1, 8, 0, {10});
  auto b4 = MakePage(2, 4, 0, {20});
  auto bos = MakePage(1, 0, kFlagFirst, {5});
  auto a1 = MakePage(1, 1, 0, {10});
  // Shaped like an ID3v1 tag: 128 bytes at the end that begin with "TAG".
  std::vector<uint8_t> tag(128, 'T');
  std::memcpy(tag.data(), "TAG", 3);
  std::vector<uint8_t> input = Concat({a7, b4, a8, bos, a1, tag});
  MemoryStream source(input);
  MemoryStream out;
  source.SetPosition(0);
  TOGGStream layer(&source);
  ASSERT_TRUE(layer.ReNumberPages(1, 3, source, out));
  auto pages = ParsePages(out.Bytes());
  ASSERT_EQ(pages.size(), 5u);
  std::vector<uint32_t> numbers;
  for (auto& p : pages) {
    numbers.push_back(p.number);
    EXPECT_TRUE(p.crcOk);
  }
  // The first 4 is the untouched number of the other stream's page, the second is the new number
  // of the former page 8.
  EXPECT_EQ(numbers, (std::vector<uint32_t>{3, 4, 4, 0, 1}));
  ASSERT_EQ(out.Size(), int64_t(input.size()));
  // The other stream's page and the trailing bytes are unchanged.
  EXPECT_TRUE(std::equal(b4.begin(), b4.end(), out.Bytes().begin() + int64_t(a7.size())));
  EXPECT_TRUE(std::equal(tag.begin(), tag.end(), out.Bytes().end() - 128));
}

TEST(OggPageLayer, BytesThatAreNotPagesPassThrough) {
  auto a = MakePage(1, 5, 0, {10});
  // Holds "Ogg" without the final S, so a partial match of the capture pattern must not count as a
  // page.
  std::vector<uint8_t> garbage = {'x', 'O', 'g', 'g', 1, 2, 3};
  // The whole page would have 27 + 1 + 200 = 228 bytes. Cut to 100, its header is complete but its
  // payload is not, and it has to be copied unchanged.
  auto truncated = MakePage(1, 9, 0, {200});
  truncated.resize(100);
  std::vector<uint8_t> input = Concat({garbage, a, truncated});
  MemoryStream source(input);
  MemoryStream out;
  ASSERT_TRUE(RenumberStreamPages(source, 1, 0, out));
  ASSERT_EQ(out.Size(), int64_t(input.size()));
  EXPECT_TRUE(std::equal(garbage.begin(), garbage.end(), out.Bytes().begin()));
  EXPECT_TRUE(std::equal(truncated.begin(), truncated.end(), out.Bytes().end() - 100));
  // Bytes 18 to 21 of a page hold its number; the whole page between the two damaged parts still
  // changes from 5 to 0.
  EXPECT_EQ(bytes::GetLE32(out.Bytes().data() + garbage.size() + 18), 0u);
}

TEST(OggPageLayer, SequentialReadingAndCapturePattern) {
  // A leading lacing value of 0 is an empty packet, not the end of the page; the 10 bytes after it
  // must be read too.
  auto zeroFirst = MakePage(1, 2, 0, {0, 10});
  std::vector<uint8_t> input = Concat({MakePage(1, 1, 0, {3}), std::vector<uint8_t>(30, 'z'), zeroFirst});
  MemoryStream source(input);
  TOGGStream layer(&source);
  TOggHeader header;
  MemoryStream first;
  ASSERT_TRUE(layer.GetNextPageHeader(header, &first));
  // The whole page is copied, header included: 27 + 1 + 3.
  EXPECT_EQ(first.Size(), 31);
  int64_t at = source.Position();
  // The position is at the 'z' bytes, where no page begins. The call must fail and leave the
  // position alone, so that the caller can search on from there.
  EXPECT_FALSE(layer.GetNextPageHeader(header, nullptr));
  EXPECT_EQ(source.Position(), at);
  source.SetPosition(at + 30);
  MemoryStream whole;
  ASSERT_TRUE(layer.GetNextPage(whole));
  EXPECT_EQ(whole.Bytes(), zeroFirst);
  EXPECT_EQ(layer.LastPageQueried, 2);
  MemoryStream data;
  EXPECT_TRUE(layer.GetPageData(1, data));
  // Only the payload is returned, and page 1 is found although reading has already moved past it.
  EXPECT_EQ(data.Size(), 3);
}

}  // namespace
}  // namespace vocamo::ogg
