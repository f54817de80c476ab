// Loading WAV and RF64 tags: INFO items, bext, cart and EVNT chunks, the audio attributes, and
// files that lie about their sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "riff_fixture.h"
#include "test_support.h"
#include "vocamo/wav_tag.h"

namespace vocamo::wav {
namespace {

using namespace vocamo::wav::test;

int Load(TWAVTag& tag, const Bytes& image) {
  auto view = MemoryStream::View(image.data(), image.size());
  return tag.LoadFromStream(*view);
}

const Bytes kFmt = Fmt(2, 44100, 16);

TEST(WavInfoItems, ValuesAsStored) {
  // Odd size with its pad; size 0; a name with zero bytes; text without a terminator.
  Bytes image = Riff(Cat({Info({Chunk("INAM", B("odd")), Chunk("ICMT", {}), Cat({B("AB"), Bytes{0, 0}, LE32(3), B(std::string("x\0\0", 3)), Bytes{0}}),
                                Chunk("IART", B("Bandname"))}),
                          kFmt, Chunk("data", Silence(8))}));
  TWAVTag tag;
  ASSERT_EQ(Load(tag, image), kWAVOk);
  ASSERT_EQ(tag.Count(), 4);
  EXPECT_EQ(tag.Frames[0]->Bytes(), B("odd"));  // the pad is not part of the value
  EXPECT_EQ(tag.Frames[0]->GetAsText(), u"odd");
  EXPECT_TRUE(tag.Frames[1]->Bytes().empty());
  EXPECT_EQ(tag.Frames[1]->Format, ffText);
  EXPECT_EQ(tag.Frames[2]->Name, u"AB");
  EXPECT_EQ(tag.Frames[2]->GetAsText(), u"x");  // every trailing zero goes
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"IART"), u"Bandname");  // the last character stays
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"iart"), u"");  // names compare exactly
  EXPECT_EQ(tag.Size, uint32_t(Info({Chunk("INAM", B("odd")), Chunk("ICMT", {}), Cat({B("AB"), Bytes{0, 0}, LE32(3), B(std::string("x\0\0", 3)), Bytes{0}}),
                                     Chunk("IART", B("Bandname"))}).size()));
}

TEST(WavInfoItems, TextAndListValues) {
  TWAVTag tag;
  tag.AddTextFrame(u"ICMT", u"abc");
  EXPECT_EQ(tag.Frames[0]->Bytes(), B(std::string("abc\0", 4)));
  EXPECT_EQ(tag.Frames[0]->GetAsText(), u"abc");
  tag.SetListFrameText(u"IKEY", {u"a=1", u"b=2"});
  EXPECT_EQ(tag.Frames[1]->Bytes(), B(std::string("a\r\n1\r\nb\r\n2\r\n\0", 13)));
  std::vector<std::u16string> list;
  EXPECT_TRUE(tag.ReadFrameByNameAsList(u"IKEY", list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"a=1", u"b=2"}));
  // A CR without LF is dropped; a list without its zero keeps its last element whole.
  tag.Frames[1]->Bytes() = B("n\rm\r\nv1\r\nlast\r\nword");
  EXPECT_TRUE(tag.Frames[1]->GetAsList(list));
  EXPECT_EQ(list, (std::vector<std::u16string>{u"nm=v1", u"last=word"}));
  tag.Frames[1]->SetAsList({});
  EXPECT_TRUE(tag.Frames[1]->Bytes().empty());
  EXPECT_FALSE(tag.Frames[1]->GetAsList(list));
  tag.Frames[1]->SetAsList({u"k=v"});

  tag.AddTextFrame(u"ICMT", u"second");
  tag.SetTextFrameText(u"ICMT", u"first changed");
  EXPECT_EQ(tag.Frames[0]->GetAsText(), u"first changed");
  EXPECT_EQ(tag.Frames[2]->GetAsText(), u"second");
  EXPECT_EQ(tag.FrameTypeCount(u"ICMT"), 2);
  tag.Frames[2]->SetAsText(u"");  // empties it, format stays
  EXPECT_EQ(tag.Frames[2]->Format, ffText);
  tag.RemoveEmptyFrames();
  EXPECT_EQ(tag.Count(), 2);
  EXPECT_TRUE(tag.DeleteFrameByName(u"IKEY"));
  EXPECT_FALSE(tag.DeleteFrame(5));
  EXPECT_EQ(tag.Frames[0]->Index(), 0);

  MemoryStream binary(B("0123456789"));
  binary.SetPosition(2);
  tag.AddBinaryFrame(u"IBIN", binary, 4);
  EXPECT_EQ(binary.Position(), 2);
  EXPECT_EQ(tag.Frames[1]->Bytes(), B("2345"));
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"IBIN"), u"");

  tag.AddTextFrame(u"ICMT", u"last of the name");
  TWAVTag copy;
  copy.AddTextFrame(u"IOLD", u"gone");
  EXPECT_TRUE(copy.Assign(&tag));
  ASSERT_EQ(copy.Count(), 2);  // same-named text items end as one, with the last value
  EXPECT_EQ(copy.Frames[0]->GetAsText(), u"last of the name");
  EXPECT_EQ(copy.Frames[1]->Format, ffBinary);
}

TEST(WavInfoItems, SizesFromTheFileAreBounded) {
  TWAVTag tag;
  // The list is followed directly by "data": its header never becomes an item.
  Bytes infoThenData = Riff(Cat({kFmt, Info({Chunk("INAM", B("Title"))}), Chunk("data", Silence(400))}));
  ASSERT_EQ(Load(tag, infoThenData), kWAVOk);
  ASSERT_EQ(tag.Count(), 1);
  EXPECT_EQ(tag.Frames[0]->GetAsText(), u"Title");

  // An item claiming more than the list holds ends the walk; the items before it stay.
  Bytes lying = Riff(Cat({kFmt, Info({Chunk("INAM", B("Kept")), Chunk("ICMT", B("short"), 0x7FFFFFF0)}), Chunk("data", Silence(40))}));
  ASSERT_EQ(Load(tag, lying), kWAVOk);
  ASSERT_EQ(tag.Count(), 1);
  EXPECT_EQ(tag.Frames[0]->Name, u"INAM");

  // A list claiming far more than the file: items up to the end of the file only.
  Bytes list = Cat({B("LIST"), LE32(0xFFFFFF00), B("INFO"), Chunk("INAM", B("Big")), Chunk("ICMT", B("cut"), 1000)});
  ASSERT_EQ(Load(tag, Riff(Cat({kFmt, Chunk("data", Silence(4)), list}))), kWAVOk);
  ASSERT_EQ(tag.Count(), 1);
  EXPECT_EQ(tag.Frames[0]->GetAsText(), u"Big");
}

TEST(WavRecords, ReadFromTheirOwnChunksOnly) {
  Bytes bext = Silence(100, 'D');
  Bytes image = Riff(Cat({Chunk("bext", bext), kFmt, Chunk("data", Silence(700, 0x55))}));
  TWAVTag tag;
  ASSERT_EQ(Load(tag, image), kWAVOk);
  EXPECT_TRUE(tag.BEXT.Loaded);
  EXPECT_FALSE(tag.CART.Loaded);
  EXPECT_EQ(tag.BEXT.BEXTChunk[99], 'D');
  for (size_t i = 100; i < kBEXTRecordSize; ++i) ASSERT_EQ(tag.BEXT.BEXTChunk[i], 0) << i;
  EXPECT_TRUE(tag.BEXT.CodingHistoryBytes.empty());

  TBEXT want;
  want.SetDescription(u"Morning dictation");
  want.SetTimeReference(123456789012ull);
  TCART cartRecord;
  cartRecord.SetTitle(u"Spot");
  Bytes bextBody(want.BEXTChunk.begin(), want.BEXTChunk.end());
  for (char c : std::string("A=PCM,F=44100\r\n")) bextBody.push_back(uint8_t(c));
  Bytes cartBody(cartRecord.CARTChunk.begin(), cartRecord.CARTChunk.end());
  cartBody.push_back('T');
  image = Riff(Cat({kFmt, Chunk("data", Silence(8)), Chunk("bext", bextBody), Chunk("cart", cartBody)}));
  ASSERT_EQ(Load(tag, image), kWAVOk);
  EXPECT_EQ(tag.BEXT.Description(), u"Morning dictation");
  EXPECT_EQ(tag.BEXT.TimeReference(), 123456789012ull);
  EXPECT_EQ(tag.BEXT.CodingHistory(), u"A=PCM,F=44100\r\n");
  EXPECT_EQ(tag.BEXT.CodingHistoryBytes.size(), 16u);  // up to the padded end
  EXPECT_EQ(tag.CART.Title(), u"Spot");
  EXPECT_EQ(tag.CART.TagText(), u"T");
  EXPECT_EQ(tag.Size, 8 + bextBody.size() + 1 + 8 + cartBody.size() + 1);
}

Bytes Event(uint16_t id, uint32_t wParam, uint64_t offset = 0) {
  Bytes e(24);
  bytes::PutLE16(&e[0], id);
  bytes::PutLE64(&e[8], offset);
  bytes::PutLE32(&e[16], wParam);
  return e;
}

TEST(WavEvents, TokensAlignedFromTheStreamStart) {
  // The EVNT body starts at 12 + 24 + 8 + 8 = 52, so the first event's token ends at 52 + 24 + 5;
  // it is aligned to 84, and 2 more bytes are dropped.
  Bytes body = Cat({Event(3, 5, 77), B("tok"), Bytes{'e', 'n'}, Silence(3, 0xEE), Silence(2, 0xDD), Event(1, 0, 9),
                    Event(4, 0), Event(2, 0)});
  Bytes image = Riff(Cat({kFmt, Chunk("data", Silence(8)), Chunk("EVNT", body)}));
  ASSERT_EQ(52u, 12 + 24 + 8 + 8u);
  TWAVTag tag;
  ASSERT_EQ(Load(tag, image), kWAVOk);
  EXPECT_TRUE(tag.EVNT.Loaded);
  ASSERT_EQ(tag.EVNT.SPEVENTS.size(), 4u);
  EXPECT_EQ(tag.EVNT.SPEVENTS[0].TOKENDATA, B("token"));
  EXPECT_EQ(tag.EVNT.SPEVENTS[0].AudioStreamOffset, 77u);
  EXPECT_EQ(tag.EVNT.SPEVENTS[1].EventID, 1);
  EXPECT_EQ(tag.EVNT.SPEVENTS[1].AudioStreamOffset, 9u);
  EXPECT_TRUE(tag.EVNT.SPEVENTS[2].BOOKMARK.empty());  // wParam 0: the next event follows at once
  EXPECT_EQ(tag.EVNT.SPEVENTS[3].EventID, 2);

  // A length far beyond the chunk ends the read; the events before it stay.
  image = Riff(Cat({kFmt, Chunk("data", Silence(8)), Chunk("EVNT", Cat({Event(1, 0), Event(4, 0xFFFFFFF0), B("bm")}))}));
  ASSERT_EQ(Load(tag, image), kWAVOk);
  ASSERT_EQ(tag.EVNT.SPEVENTS.size(), 2u);
  EXPECT_TRUE(tag.EVNT.SPEVENTS[1].BOOKMARK.empty());
}

TEST(WavForms, WhatLoads) {
  TWAVTag tag;
  tag.AddTextFrame(u"INAM", u"old");
  EXPECT_EQ(Load(tag, B("ID3\3\0\0\0\0\0\0RIFF")), kWAVNotRIFF);
  EXPECT_EQ(tag.Count(), 0);
  EXPECT_FALSE(tag.Loaded);
  EXPECT_EQ(Load(tag, {}), kWAVNotRIFF);

  Bytes avi = Cat({B("RIFF"), LE32(100), B("AVI "), Info({Chunk("INAM", B("x"))})});
  ASSERT_EQ(Load(tag, avi), kWAVOk);
  EXPECT_EQ(tag.Count(), 0);
  EXPECT_EQ(tag.Attributes.SamplesPerSec, 0u);
  EXPECT_TRUE(tag.Loaded);

  // The stream position is the caller's again on every path.
  Bytes image = Riff(Cat({kFmt, Chunk("data", Silence(8))}));
  MemoryStream stream(image);
  stream.SetPosition(7);
  EXPECT_EQ(tag.LoadFromStream(stream), kWAVOk);
  EXPECT_EQ(stream.Position(), 7);
  MemoryStream junk(B("nothing at all"));
  junk.SetPosition(3);
  EXPECT_EQ(tag.LoadFromStream(junk), kWAVNotRIFF);
  EXPECT_EQ(junk.Position(), 3);
}

TEST(WavAttributes, LengthAndRate) {
  TWAVTag tag;
  ASSERT_EQ(Load(tag, Riff(Cat({kFmt, Chunk("data", Silence(176400))}))), kWAVOk);
  EXPECT_EQ(tag.SampleCount, 44100u);
  EXPECT_DOUBLE_EQ(tag.PlayTime, 1.0);
  EXPECT_EQ(tag.BitRate, 1411);
  EXPECT_EQ(tag.SampleDataStartPosition, 12u + 24 + 8);
  EXPECT_EQ(tag.SampleDataSize, 176400u);
  EXPECT_EQ(tag.Codec(), u"Windows PCM");
  EXPECT_EQ(tag.Attributes.fmtSize, 16u);

  // A data size beyond the end of the file is cut to the bytes present.
  ASSERT_EQ(Load(tag, Riff(Cat({kFmt, Chunk("data", Silence(4000), 176400)}))), kWAVOk);
  EXPECT_EQ(tag.SampleDataSize, 4000u);
  EXPECT_EQ(tag.SampleCount, 1000u);

  // A "fact" chunk switches the length from bytes / byte rate to samples / rate; the byte rate
  // is made wrong here so that the two differ.
  Bytes fmt = Fmt(1, 8000, 16);
  bytes::PutLE32(&fmt[8 + 8], 32000);
  ASSERT_EQ(Load(tag, Riff(Cat({fmt, Chunk("data", Silence(16000))}))), kWAVOk);
  EXPECT_DOUBLE_EQ(tag.PlayTime, 0.5);
  ASSERT_EQ(Load(tag, Riff(Cat({fmt, Chunk("fact", LE32(8000)), Chunk("data", Silence(16000))}))), kWAVOk);
  EXPECT_DOUBLE_EQ(tag.PlayTime, 1.0);
  EXPECT_EQ(tag.BitRate, 256);
  tag.Clear();
  EXPECT_EQ(tag.BitRate, 0);
  EXPECT_EQ(tag.PlayTime, 0);
  EXPECT_EQ(tag.SampleCount, 0u);

  // Zero divisors end the load with the failure result, cleanly.
  Bytes zeroBlock = Fmt(1, 8000, 4, 17);  // IMA ADPCM mono: 1 * 4 / 8 gives BlockAlign 0
  Bytes zeroByteRate = Fmt(2, 44100, 16);
  bytes::PutLE32(&zeroByteRate[8 + 8], 0);
  Bytes zeroRate = Fmt(1, 8000, 16);
  bytes::PutLE32(&zeroRate[8 + 4], 0);
  for (const Bytes& image : {Riff(Cat({zeroBlock, Chunk("data", Silence(8))})), Riff(Cat({zeroByteRate, Chunk("data", Silence(8))})),
                             Riff(Cat({zeroRate, Chunk("fact", LE32(4)), Chunk("data", Silence(8))})), Riff(Chunk("data", Silence(8)))}) {
    tag.AddTextFrame(u"INAM", u"stale");
    EXPECT_EQ(Load(tag, image), kWAVUnexpected);
    EXPECT_FALSE(tag.Loaded);
    EXPECT_EQ(tag.Count(), 0);
  }
  // Without "fact" a zero sample rate divides nothing.
  EXPECT_EQ(Load(tag, Riff(Cat({zeroRate, Chunk("data", Silence(8))}))), kWAVOk);
}

TEST(WavAttributes, CodecNames) {
  const std::pair<uint16_t, std::u16string> table[] = {{1, u"Windows PCM"}, {2, u"Microsoft ADPCM"}, {3, u"PCM Float or IEEE Float"},
                                                       {6, u"A-LAW"}, {7, u"MU-LAW"}, {0x11, u"DVI/IMA ADPCM"},
                                                       {0x55, u"MPEG Layer III"}, {0xFFFE, u"EXTENSIBLE"}, {0, u"Unknown"}};
  for (const auto& [formatTag, name] : table) {
    TWAVTag tag;
    tag.Attributes.FormatTag = formatTag;
    EXPECT_EQ(tag.Codec(), name);
  }
}

TEST(WavForms, RF64FindsTagsBehindTheAudio) {
  // 8-bit mono with an odd data size: the pad behind the audio is stepped over.
  Bytes image = Rf64(Cat({Fmt(1, 8000, 8), Chunk("data", Silence(8001), 0xFFFFFFFF), Info({Chunk("INAM", B("Behind"))})}), 8001, 8001);
  TWAVTag tag;
  ASSERT_EQ(Load(tag, image), kWAVOk);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"INAM"), u"Behind");
  EXPECT_EQ(tag.SampleDataSize, 8001u);
  EXPECT_EQ(tag.SampleCount, 8001u);
  EXPECT_NEAR(tag.PlayTime, 1.000125, 1e-9);
}

TEST(WavForms, GeneratedFiles) {
  VOCAMO_REQUIRE_TOOLS("ffmpeg");
  vocamo::test::TempDir dir;
  auto make = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000",
                                     "-ac", "2", "-metadata", "title=Dictation é", "-metadata", "artist=Speaker"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back((dir / name).string());
    EXPECT_EQ(vocamo::test::Run(argv).exitCode, 0);
    return dir / name;
  };
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(make("bext.wav", {"-write_bext", "1", "-metadata", "description=Take one", "-metadata",
                                               "originator_reference=REF42", "-metadata", "time_reference=96000"})),
            kWAVOk);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"INAM"), u"Dictation é");
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"IART"), u"Speaker");
  EXPECT_TRUE(tag.BEXT.Loaded);
  EXPECT_EQ(tag.BEXT.Description(), u"Take one");
  EXPECT_EQ(tag.BEXT.OriginatorReference(), u"REF42");
  EXPECT_EQ(tag.BEXT.TimeReference(), 96000u);
  EXPECT_EQ(tag.SampleCount, 48000u);
  EXPECT_DOUBLE_EQ(tag.PlayTime, 1.0);
  EXPECT_FALSE(tag.FileName.empty());

  ASSERT_EQ(tag.LoadFromFile(make("rf64.wav", {"-rf64", "always"})), kWAVOk);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"INAM"), u"Dictation é");
  EXPECT_EQ(tag.SampleCount, 48000u);
  EXPECT_EQ(tag.SampleDataSize, 48000u * 4);
  EXPECT_DOUBLE_EQ(tag.PlayTime, 1.0);

  EXPECT_EQ(tag.LoadFromFile(dir / "missing.wav"), kWAVCannotOpen);
  EXPECT_TRUE(tag.FileName.empty());
  EXPECT_EQ(tag.LoadFromFile(dir.Path()), kWAVCannotOpen);
}

TEST(WavForms, CorpusFilesLoadSafely) {
  auto corpus = vocamo::test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus on this machine";
  int loaded = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    auto ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".wav" && ext != ".WAV" && ext != ".rf64")) continue;
    TWAVTag tag;
    int result = tag.LoadFromFile(entry.path());
    EXPECT_TRUE(result == kWAVOk || result == kWAVNotRIFF || result == kWAVUnexpected) << entry.path();
    loaded += result == kWAVOk;
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace vocamo::wav
