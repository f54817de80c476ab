// The ID3v2 codec on hand-made bytes: headers, flags and extras, unsynchronisation,
// compression, chapters and the writer's invariants.
#include <gtest/gtest.h>
#include <zlib.h>

#include "id3_bytes.h"
#include "vocamo/id3v2.h"

namespace vocamo::id3 {
namespace {

using namespace id3test;

// The stream ends with this call, so whatever a test checks afterwards must be held by the tag
// itself.
int Load(TID3v2Tag& tag, const Bytes& bytes) {
  MemoryStream s(bytes);
  return tag.LoadFromStream(s, false);
}

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. Saving can change the tag: a v2.2 tag has version 3 afterwards.
Bytes Save(TID3v2Tag& tag, int padding = 0) {
  MemoryStream s;
  EXPECT_EQ(tag.SaveTagToStream(s, padding), 0);
  return s.Bytes();
}

// compress2 takes the capacity in size and puts the real length back there, so the buffer starts
// at the upper bound and is then trimmed.
Bytes Deflate(const Bytes& plain) {
  uLongf size = compressBound(uLong(plain.size()));
  Bytes out(size);
  compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9);
  out.resize(size);
  return out;
}

// "Ab" as UTF-16: encoding byte 1, the byte order mark FF FE, two little-endian characters and a
// two-byte terminator. The mark is the pair that unsynchronisation has to break up.
const Bytes kTitleAB = B({1, 0xFF, 0xFE, 'A', 0, 'b', 0, 0, 0});

TEST(ID3v2Codec, HeaderVersionsAndSize) {
  TID3v2Tag tag;
  EXPECT_EQ(Load(tag, B({'I', 'D', '3', 4, 0, 0, 0, 0, 2, 1})), 0);
  EXPECT_EQ(tag.MajorVersion, 4);
  // The size bytes 2 and 1 carry seven bits each, 2 * 128 + 1 = 257, and the 10 header bytes are
  // added.
  EXPECT_EQ(tag.Size, 267u);
  EXPECT_TRUE(tag.Loaded);
  for (int major : {1, 5}) EXPECT_EQ(Load(tag, B({'I', 'D', '3', major, 0, 0, 0, 0, 0, 0})), 8);
  EXPECT_EQ(Load(tag, B({'I', 'D', '4', 3, 0, 0, 0, 0, 0, 0})), 1);
  // The marker is right but the header ends after four bytes, which gives 65535. A wrong marker or
  // an empty stream gives 1.
  EXPECT_EQ(Load(tag, B({'I', 'D', '3', 3})), 65535);
  EXPECT_EQ(Load(tag, {}), 1);
}

TEST(ID3v2Codec, MinorVersionIsWrittenBack) {
  TID3v2Tag tag;
  Bytes in = Tag(3, 0, Frame3("TIT2", kTitleAB));
  in[4] = 7;
  ASSERT_EQ(Load(tag, in), 0);
  EXPECT_EQ(Save(tag)[4], 7);
}

TEST(ID3v2Codec, FramesFollowedByPaddingStopAtFirstZero) {
  TID3v2Tag tag;
  // A zero byte where a frame ID should start ends the walk as padding and not as an error. TPE1
  // has no terminator, and its text then runs to the end of the body.
  ASSERT_EQ(Load(tag, Tag(3, 0, Frame3("TIT2", kTitleAB) + Frame3("TPE1", B({0, 'X'})), 100)), 0);
  EXPECT_EQ(tag.FrameCount(), 2);
  EXPECT_FALSE(tag.Error());
  EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"Ab");
  EXPECT_EQ(tag.GetUnicodeText(u"TPE1"), u"X");
}

TEST(ID3v2Codec, UnsynchronisationTable) {
  // A 00 goes in after FF when the next byte is 00 or at least E0. FF 41 needs none, and neither
  // does an FF at the very end. In the third row the second FF is itself such a next byte, so two
  // zeros are added.
  struct Row { Bytes plain, synced; } rows[] = {
      {B({0xFF, 0xE0}), B({0xFF, 0x00, 0xE0})},
      {B({0xFF, 0x00}), B({0xFF, 0x00, 0x00})},
      {B({0xFF, 0xFF, 0xE0}), B({0xFF, 0x00, 0xFF, 0x00, 0xE0})},
      {B({0xFF, 0x41}), B({0xFF, 0x41})},
      {B({0x41, 0xFF}), B({0x41, 0xFF})},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ApplyUnsynchronisationToBytes(r.plain.data(), r.plain.size()), r.synced);
    EXPECT_EQ(RemoveUnsynchronisationFromBytes(r.synced.data(), r.synced.size()), r.plain);
  }
  // Only one 00 is taken out after an FF; the second one is data.
  Bytes twice = B({0xFF, 0x00, 0x00});
  EXPECT_EQ(RemoveUnsynchronisationFromBytes(twice.data(), twice.size()), B({0xFF, 0x00}));
}

TEST(ID3v2Codec, UnsynchronisationAcrossChunkBoundaries) {
  // The offsets lie on the last byte before and the first byte after 30720 and 61440, so that an
  // FF and the byte behind it can fall into different chunks.
  for (size_t at : {size_t(30719), size_t(30720), size_t(61439), size_t(61440)}) {
    Bytes plain(100000, 0x41);
    plain[at] = 0xFF;
    plain[at + 1] = 0xE7;
    plain[at + 5] = 0xFF;
    plain[at + 6] = 0x00;
    Bytes synced = ApplyUnsynchronisationToBytes(plain.data(), plain.size());
    // FF E7 and FF 00 each gain one byte; the filler 0x41 gains none.
    EXPECT_EQ(synced.size(), plain.size() + 2);
    MemoryStream in(plain), out;
    // The stream functions must give the same bytes as the ones that see the whole buffer at once,
    // so the state after an FF has to be carried from one chunk to the next.
    ApplyUnsynchronisationToStream(in, out);
    EXPECT_EQ(out.Bytes(), synced) << at;
    MemoryStream back(synced), restored;
    RemoveUnsynchronisationFromStream(back, restored);
    EXPECT_EQ(restored.Bytes(), plain) << at;
  }
}

// TIT2 "A" in UTF-16 and a COMM, unsynchronised over the whole tag as the ID3v2.3 standard has it.
const Bytes kTitleA = B({1, 0xFF, 0xFE, 'A', 0, 0, 0});
// Encoding, language, an empty description with its terminator, then "note" with its own: 1 + 3 +
// 1 + 5 = 10, the size used in the frame headers below.
const Bytes kComment = B({0, 'e', 'n', 'g', 0, 'n', 'o', 't', 'e', 0});
// The TIT2 header says 7, the length of the plain body, although 8 bytes are stored, because a 00
// was put in after FF. The size in the tag header counts the stored bytes. Flag 0x80 marks the
// whole tag.
Bytes WholeTagUnsynchronised() {
  Bytes area = Str("TIT2") + BE32(7) + B({0, 0}) + B({1, 0xFF, 0x00, 0xFE, 'A', 0, 0, 0}) +
               Str("COMM") + BE32(10) + B({0, 0}) + kComment;
  return Tag(3, 0x80, area);
}

TEST(ID3v2Codec, V23WritesTheWholeTagUnsynchronised) {
  TID3v2Tag tag;
  tag.SetUnicodeText(u"TIT2", u"A");
  tag.SetContent(u"COMM", u"note", StringToLanguageID(u"eng"), u"");
  tag.Unsynchronised = true;
  EXPECT_EQ(Save(tag), WholeTagUnsynchronised());
  // The calculated size must include the inserted zero, or it would be one byte short of what is
  // written.
  EXPECT_EQ(tag.CalculateTagSize(0), WholeTagUnsynchronised().size());

  // Nothing to insert: no flag.
  TID3v2Tag plain;
  plain.SetText(u"TIT2", u"A");
  plain.Unsynchronised = true;
  Bytes out = Save(plain);
  EXPECT_EQ(out[5], 0);
  EXPECT_EQ(out, Tag(3, 0, Frame3("TIT2", B({0, 'A', 0}))));

  // A frame area that ends in FF gets a 00 behind it.
  TID3v2Tag ff;
  ff.AddFrameEx(u"PRIV")->Body() = B({'o', 0, 0xFF});
  ff.Unsynchronised = true;
  EXPECT_EQ(Save(ff), Tag(3, 0x80, Frame3("PRIV", B({'o', 0, 0xFF})) + B({0})));
  TID3v2Tag back;
  // Loading drops the added 00 again, so the body has its three bytes back.
  ASSERT_EQ(Load(back, Save(ff)), 0);
  EXPECT_EQ(back.Frame(0)->Body(), B({'o', 0, 0xFF}));
}

TEST(ID3v2Codec, ReadsBothUnsynchronisationForms) {
  // The older form: plain frame headers whose sizes count the stored bytes.
  Bytes older = Tag(3, 0x80, Str("TIT2") + BE32(8) + B({0, 0, 1, 0xFF, 0x00, 0xFE, 'A', 0, 0, 0}) +
                                 Frame3("COMM", kComment));
  // Both forms carry the same flag 0x80 and the same stored TIT2 body; the difference is the frame
  // size, 7 in one and 8 in the other. A reader that assumed one form would look for COMM one byte
  // off in the other.
  for (const Bytes& bytes : {WholeTagUnsynchronised(), older}) {
    TID3v2Tag tag;
    ASSERT_EQ(Load(tag, bytes), 0);
    EXPECT_FALSE(tag.Error());
    ASSERT_EQ(tag.FrameCount(), 2);
    EXPECT_EQ(tag.Frame(0)->Body(), kTitleA);
    EXPECT_EQ(tag.Frame(1)->Body(), kComment);
    // Once the zeros are taken out, the flags of the frame and the tag are clear, and only
    // WasUnsynchronised() still tells how the tag was stored.
    EXPECT_FALSE(tag.Frame(0)->Unsynchronised);
    EXPECT_TRUE(tag.WasUnsynchronised());
    EXPECT_FALSE(tag.Unsynchronised);
  }
  // Without the automatic removal the flag stays to say "apply again on write".
  TID3v2Tag kept;
  kept.AutoRemoveUnsynchronisation = false;
  ASSERT_EQ(Load(kept, WholeTagUnsynchronised()), 0);
  EXPECT_TRUE(kept.Unsynchronised);
  // The body is plain here too. The option only decides whether the tag's flag survives, and with
  // it the form of the next save.
  EXPECT_EQ(kept.Frame(0)->Body(), kTitleA);
  EXPECT_EQ(Save(kept), WholeTagUnsynchronised());
}

TEST(ID3v2Codec, V24FrameUnsynchronisation) {
  Bytes synced = B({1, 0xFF, 0x00, 0xFE, 'A', 0, 0, 0});
  // In v2.4 each frame has its own flag, 0x02 in the second flag byte, and its size of 8 counts
  // the inserted zero. TPE1 holds no FF but is flagged as well, and applying again must flag it
  // the same way.
  Bytes bytes = Tag(4, 0x80, Frame4("TIT2", synced, 0, 0x02) + Frame4("TPE1", B({0, 'B'}), 0, 0x02));
  TID3v2Tag tag;
  ASSERT_EQ(Load(tag, bytes), 0);
  EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"A");
  EXPECT_FALSE(tag.Frame(0)->Unsynchronised);
  EXPECT_TRUE(tag.WasUnsynchronised());
  // Applied again: per frame, sizes counting the stored bytes.
  tag.ApplyUnsynchronisationOnAllFrames();
  EXPECT_EQ(Save(tag), bytes);
}

TEST(ID3v2Codec, V24FlagBytesRoundTrip) {
  // In v2.4 the bit 0x40 of the first flag byte is tag alter preservation. In v2.3 the same bit
  // stands for file alter preservation, so the flags must be read by version.
  Bytes bytes = Tag(4, 0, Frame4("TIT2", kTitleAB, 0x40, 0x00));
  TID3v2Tag tag;
  ASSERT_EQ(Load(tag, bytes), 0);
  TID3v2Frame& f = *tag.Frame(0);
  EXPECT_TRUE(f.TagAlterPreservation);
  EXPECT_FALSE(f.FileAlterPreservation || f.ReadOnly || f.Compressed || f.Encrypted || f.GroupingIdentity ||
               f.Unsynchronised || f.DataLengthIndicator);
  EXPECT_EQ(Save(tag), bytes);
}

TEST(ID3v2Codec, V23CompressedFrame) {
  Bytes plain = kTitleAB;
  Bytes packed = Deflate(plain);
  // In v2.3 a compressed frame has the inflated size in four bytes before its data. The size in
  // the frame header includes them, while Size after loading counts only the packed data.
  Bytes bytes = Tag(3, 0, Frame3("TIT2", packed, 0, 0x80, BE32(uint32_t(plain.size()))));
  TID3v2Tag tag;
  ASSERT_EQ(Load(tag, bytes), 0);
  TID3v2Frame& f = *tag.Frame(0);
  EXPECT_TRUE(f.Compressed);
  EXPECT_EQ(f.Size, packed.size());
  EXPECT_EQ(f.DataLengthIndicatorValue, plain.size());
  // Saving before inflating must give the packed bytes back untouched. After inflating, the flag
  // and the four extra bytes are gone.
  EXPECT_EQ(Save(tag), bytes);
  ASSERT_TRUE(tag.DeCompressAllFrames());
  EXPECT_EQ(f.Body(), plain);
  EXPECT_FALSE(f.Compressed);
  EXPECT_EQ(Save(tag), Tag(3, 0, Frame3("TIT2", plain)));
}

TEST(ID3v2Codec, V24ExtrasInOrder) {
  // Grouping, encryption and data length: 0x40 | 0x04 | 0x01.
  Bytes body = B({9, 8, 7});
  Bytes bytes = Tag(4, 0, Frame4("PRIV", body, 0, 0x45, B({0x33, 0x44}) + SyncSafe(200)));
  TID3v2Tag tag;
  ASSERT_EQ(Load(tag, bytes), 0);
  TID3v2Frame& f = *tag.Frame(0);
  EXPECT_EQ(f.GroupIdentifier, 0x33);
  EXPECT_EQ(f.EncryptionMethod, 0x44);
  // The stored length 200 does not match the 3-byte body. It is kept as read and written back, not
  // worked out again.
  EXPECT_EQ(f.DataLengthIndicatorValue, 200u);
  EXPECT_EQ(f.Body(), body);
  EXPECT_EQ(Save(tag), bytes);
}

TEST(ID3v2Codec, CompressAndDeCompress) {
  TID3v2Tag tag;
  tag.MajorVersion = 4;
  tag.SetUnicodeText(u"TIT2", u"A long title that compresses well, well, well, well");
  TID3v2Frame& f = *tag.Frame(0);
  Bytes plain = f.Body();
  ASSERT_TRUE(f.Compress());
  // In v2.4 compression also turns on the data length indicator, which holds the size before
  // packing.
  EXPECT_TRUE(f.Compressed && f.DataLengthIndicator);
  EXPECT_EQ(f.DataLengthIndicatorValue, plain.size());
  TID3v2Tag back;
  ASSERT_EQ(Load(back, Save(tag)), 0);
  EXPECT_TRUE(back.Frame(0)->Compressed);
  back.DeCompressAllFrames();
  EXPECT_EQ(back.Frame(0)->Body(), plain);
  // A frame without a body has nothing to pack, so Compress refuses.
  TID3v2Frame empty(nullptr);
  EXPECT_FALSE(empty.Compress());
  // Bad data: false, body unchanged.
  f.Body() = B({1, 2, 3, 4, 5, 6});
  // The frame is still marked as compressed from above, so this call does try to inflate the
  // bytes.
  EXPECT_FALSE(f.DeCompress());
  EXPECT_EQ(f.Body(), B({1, 2, 3, 4, 5, 6}));
}

// Cuts the end off while the tag header keeps its old size. The cut must not be larger than the
// image, or the unsigned subtraction wraps around.
Bytes Truncated(Bytes bytes, size_t cut) {
  bytes.resize(bytes.size() - cut);
  return bytes;
}

TEST(ID3v2Codec, MalformedFramesEndTheWalk) {
  // In the first two rows the flags call for four extra bytes, but the sizes are only 2 and 3. In
  // the last row a size of 40 fits the tag, whose header counts 10000 bytes of padding, but those
  // bytes are cut off, so only the stream's end shows the overrun.
  struct Row { const char* name; Bytes bytes; size_t frames; } rows[] = {
      {"compressed flag with a size of 2", Tag(3, 0, Frame3("TIT2", kTitleAB) + Str("TPE1") + BE32(2) + B({0, 0x80, 0, 0})), 2},
      {"v2.4 extras larger than the size", Tag(4, 0, Frame4("TIT2", kTitleAB) + Str("TPE1") + SyncSafe(3) + B({0, 0x01, 0, 0, 0})), 2},
      {"size past the tag's remaining bytes", Tag(3, 0, Frame3("TIT2", kTitleAB) + Str("TPE1") + BE32(0x7FFFFFF0) + B({0, 0, 0, 'X'})), 2},
      {"size past the end of a truncated file", Truncated(Tag(3, 0, Frame3("TIT2", kTitleAB) + Str("TPE1") + BE32(40) + B({0, 0, 0, 'X'}), 10000), 10000), 2},
  };
  for (const auto& r : rows) {
    TID3v2Tag tag;
    Bytes bytes = r.bytes;
    EXPECT_EQ(Load(tag, bytes), 0) << r.name;
    // A broken frame does not fail the load: the result is 0, Error() is set and the frames before
    // it stay usable. The broken one is still counted, with an empty body.
    EXPECT_TRUE(tag.Error()) << r.name;
    EXPECT_EQ(size_t(tag.FrameCount()), r.frames) << r.name;
    EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"Ab") << r.name;
    EXPECT_TRUE(tag.Frame(1)->Body().empty()) << r.name;
    // The overrunning frame is dropped at the next save.
    TID3v2Tag again;
    ASSERT_EQ(Load(again, Save(tag)), 0);
    EXPECT_EQ(again.FrameCount(), 1) << r.name;
  }
}

TEST(ID3v2Codec, WriterLeavesOutEmptyAndShortIDFrames) {
  TID3v2Tag tag;
  // TPE1 has no body and TT2 has an ID of three characters, so v2.3 can hold neither. The size
  // calculations must skip them as the writer does.
  tag.AddFrame(u"TPE1");
  tag.AddFrameEx(u"TT2")->Body() = B({0, 'x'});
  tag.SetText(u"TIT2", u"kept");
  Bytes out = Save(tag, 5);
  EXPECT_EQ(out, Tag(3, 0, Frame3("TIT2", B({0, 'k', 'e', 'p', 't', 0})), 5));
  EXPECT_EQ(tag.CalculateTagSize(5), out.size());
  // Counts bodies without frame headers: the encoding byte, four letters and the terminator.
  EXPECT_EQ(tag.CalculateTotalFramesSize(), 6);
}

TEST(ID3v2Codec, V22IsConvertedAndSavedAsV23) {
  // A v2.2 picture names its format in three characters where APIC has a MIME type, so "png" has
  // to become "image/png".
  Bytes pic = B({0, 'p', 'n', 'g', 3, 'd', 0, 0x89, 'P'});
  Bytes bytes = Tag(2, 0, Frame2("TT2", B({0, 'T', 0})) + Frame2("PIC", pic) + Frame2("XYZ", B({1})));
  TID3v2Tag tag;
  ASSERT_EQ(Load(tag, bytes), 0);
  ASSERT_EQ(tag.FrameCount(), 3);
  // Loading renames the known frames at once but keeps version 2. Only the save turns it into 3.
  EXPECT_EQ(tag.MajorVersion, 2);
  EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"T");
  MemoryStream picture;
  std::u16string mime, description;
  int type = 0;
  ASSERT_TRUE(tag.GetUnicodeCoverPictureStream(tag.FrameExists(u"APIC"), picture, mime, description, type));
  EXPECT_EQ(mime, u"image/png");
  EXPECT_EQ(description, u"d");
  EXPECT_EQ(type, 3);
  EXPECT_EQ(picture.Bytes(), B({0x89, 'P'}));
  Bytes out = Save(tag);
  EXPECT_EQ(out[3], 3);
  EXPECT_EQ(tag.MajorVersion, 3);
  TID3v2Tag back;
  ASSERT_EQ(Load(back, out), 0);
  EXPECT_EQ(back.FrameCount(), 2);  // the unknown 3-character frame cannot be held by v2.3
}

TEST(ID3v2Codec, ExtendedHeaders) {
  // v2.4 with the CRC flag: 12 bytes skipped exactly.
  Bytes ext4 = SyncSafe(12) + B({1, 0x20, 5, 1, 2, 3, 4, 5});
  TID3v2Tag tag;
  ASSERT_EQ(Load(tag, Tag(4, 0x40, ext4 + Frame4("TIT2", kTitleAB))), 0);
  EXPECT_TRUE(tag.ExtendedHeader4->CRCPresent);
  // Counts the length byte and the five data bytes behind it.
  EXPECT_EQ(tag.ExtendedHeader4->ExtendedFlagsDataSize, 6u);
  EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"Ab");
  // v2.3 with a CRC: size 10, flags 80 00, padding size and CRC.
  Bytes ext3 = BE32(10) + B({0x80, 0}) + BE32(0) + BE32(0x12345678);
  // The v2.3 size leaves out its own four bytes: 2 for flags, 4 for padding size and 4 for the CRC
  // make 10. Data keeps the eight bytes after the flags.
  ASSERT_EQ(Load(tag, Tag(3, 0x40, ext3 + Frame3("TIT2", kTitleAB))), 0);
  EXPECT_TRUE(tag.ExtendedHeader3->CRCPresent);
  EXPECT_EQ(tag.ExtendedHeader3->Data.Bytes(), BE32(0) + BE32(0x12345678));
  EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"Ab");
  // A wrong flag: a frame stands where the extended header should be.
  ASSERT_EQ(Load(tag, Tag(3, 0x40, Frame3("TIT2", kTitleAB))), 0);
  // Read as a size, the letters "TIT2" would be 0x54495432, far more than the tag holds. The
  // header flag is dropped and the frame is read from the same place.
  EXPECT_FALSE(tag.ExtendedHeader);
  EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"Ab");
  // Never written.
  EXPECT_EQ(Save(tag)[5], 0);
}

TEST(ID3v2Codec, TagCRC32) {
  TID3v2Tag tag;
  EXPECT_EQ(tag.CalculateTagCRC32(), 0u);
  tag.SetText(u"TIT2", u"A");
  // The CRC covers the frame headers and bodies, but neither the tag header nor padding.
  Bytes frames = Frame3("TIT2", B({0, 'A', 0}));
  EXPECT_EQ(tag.CalculateTagCRC32(), uint32_t(crc32(0, frames.data(), uInt(frames.size()))));
  // Over the plain frames, also when a v2.4 tag is unsynchronised; the frames stay so.
  TID3v2Tag v4;
  v4.MajorVersion = 4;
  v4.SetUnicodeText(u"TIT2", u"A");
  // The expected bytes have the unsynchronisation flag clear and the size 7, so the CRC must be
  // taken over the frame as it was before the zeros went in.
  Bytes plain = Frame4("TIT2", kTitleA);
  v4.ApplyUnsynchronisationOnAllFrames();
  EXPECT_EQ(v4.CalculateTagCRC32(), uint32_t(crc32(0, plain.data(), uInt(plain.size()))));
  EXPECT_TRUE(v4.Frame(0)->Unsynchronised);
}

TEST(ID3v2Codec, NestedChaptersRoundTrip) {
  for (uint8_t version : {3, 4}) {
    TID3v2Tag tag;
    tag.MajorVersion = version;
    // AddFrame picks the class from the ID, so the cast gives the CTOC type with its own fields.
    // The same holds for CHAP below and for frames made by loading.
    auto* toc = dynamic_cast<TID3v2FrameCTOC*>(tag.Frame(tag.AddFrame(u"CTOC")));
    toc->ElementID = u"toc";
    toc->SetFlagBits(true, true);
    toc->AddChapter(u"c1");
    toc->SubFrames.SetText(u"TIT2", u"Contents");
    auto* chap = dynamic_cast<TID3v2FrameCHAP*>(toc->SubFrames.Frame(toc->SubFrames.AddFrame(u"CHAP")));
    chap->ElementID = u"c1";
    chap->StartTime = 0;
    chap->EndTime = 5000;
    // All bits set means that the byte offset is not used and the times count instead.
    chap->StartOffset = 0xFFFFFFFF;
    chap->EndOffset = 0xFFFFFFFF;
    chap->SubFrames.SetUnicodeText(u"TIT2", u"One");
    // Fields and subframes are separate from the body bytes. This puts them into the bodies, for
    // the nested chapter as well, before the tag is saved.
    tag.SetAllFrameDataStreams();

    TID3v2Tag back;
    ASSERT_EQ(Load(back, Save(tag)), 0);
    auto* toc2 = dynamic_cast<TID3v2FrameCTOC*>(back.Frame(0));
    ASSERT_NE(toc2, nullptr);
    EXPECT_EQ(toc2->ElementID, u"toc");
    EXPECT_EQ(toc2->CTOCFlags, 3);
    EXPECT_EQ(toc2->ChildElementIDs, std::vector<std::u16string>{u"c1"});
    EXPECT_EQ(toc2->SubFrames.GetUnicodeText(u"TIT2"), u"Contents");
    // Subframes keep their order: the title was added first, so the chapter is at index 1.
    auto* chap2 = dynamic_cast<TID3v2FrameCHAP*>(toc2->SubFrames.Frame(1));
    ASSERT_NE(chap2, nullptr);
    EXPECT_EQ(chap2->ElementID, u"c1");
    EXPECT_EQ(chap2->EndTime, 5000u);
    EXPECT_EQ(chap2->StartOffset, 0xFFFFFFFFu);
    EXPECT_EQ(chap2->SubFrames.GetUnicodeText(u"TIT2"), u"One");
  }
}

TEST(ID3v2Codec, CompressedChapterIsParsedOnceInflated) {
  TID3v2Tag source;
  source.MajorVersion = 4;
  auto* chap = dynamic_cast<TID3v2FrameCHAP*>(source.Frame(source.AddFrame(u"CHAP")));
  chap->ElementID = u"ch";
  chap->EndTime = 1234;
  chap->SubFrames.SetText(u"TIT2", u"Inside");
  // Compress packs the body bytes, so the fields have to be put there first; with an empty body it
  // would refuse.
  chap->SetData();
  ASSERT_TRUE(chap->Compress());

  TID3v2Tag tag;
  ASSERT_EQ(Load(tag, Save(source)), 0);
  auto* loaded = dynamic_cast<TID3v2FrameCHAP*>(tag.Frame(0));
  ASSERT_NE(loaded, nullptr);
  // The fields cannot be read while the body is packed. Inflating parses them into the same frame
  // object, so the pointer taken before stays in use.
  EXPECT_TRUE(loaded->ElementID.empty());
  tag.DeCompressAllFrames();
  EXPECT_EQ(loaded->ElementID, u"ch");
  EXPECT_EQ(loaded->EndTime, 1234u);
  EXPECT_EQ(loaded->SubFrames.GetUnicodeText(u"TIT2"), u"Inside");
}

TEST(ID3v2Codec, PicturesSurviveWithoutParseCoverArts) {
  // Encoding, MIME type, its terminator, picture type 3, an empty description and three bytes of
  // data. With parsing off the frame must still come out byte for byte.
  Bytes apic = B({0}) + Str("image/png") + B({0, 3, 0, 1, 2, 3});
  Bytes bytes = Tag(3, 0, Frame3("APIC", apic) + Frame3("TIT2", kTitleAB));
  TID3v2Tag tag;
  tag.ParseCoverArts = false;
  ASSERT_EQ(Load(tag, bytes), 0);
  EXPECT_EQ(Save(tag), bytes);
}

// Every frame kind this library writes, in every version, encoding and unsynchronisation.
TEST(ID3v2Codec, RoundTripEveryVersionAndEncoding) {
  // The first character holds an FF byte in Latin-1 and in both UTF-16 orders, followed by E9 or
  // 00, so unsynchronisation has something to insert. The Latin-1 text leaves out U+65E5, which
  // that encoding cannot hold.
  const std::u16string text = u"\u00ff\u00e9 \u65e5 x";
  const std::u16string latin = u"\u00ff\u00e9 x";
  const TDateTime when = *datetime::EncodeDateTime(2025, 6, 7, 8, 9, 10, 0);
  for (uint8_t version : {3, 4}) {
    for (int encoding = 0; encoding < 4; ++encoding) {
      for (bool unsync : {false, true}) {
        TID3v2Tag tag;
        tag.MajorVersion = version;
        const TLanguageID eng = StringToLanguageID(u"eng");
        std::u16string expected = encoding == 0 ? latin : text;
        switch (encoding) {
          case 0:
            tag.SetText(u"TIT2", latin);
            tag.SetContent(u"COMM", latin, eng, u"d");
            break;
          case 1:
            tag.SetUnicodeText(u"TIT2", text);
            tag.SetUnicodeComment(u"COMM", text, eng, u"d");
            break;
          case 2:
            // Encoding 2 is big-endian UTF-16 without a byte order mark. The bodies are put
            // together by hand, and the text has no terminator, so the reader must also accept its
            // end at the end of the body.
            tag.AddFrameEx(u"TIT2")->Body() = B({2, 0x00, 0xFF, 0x00, 0xE9, 0x00, 0x20, 0x65, 0xE5, 0x00, 0x20, 0x00, 'x'});
            tag.AddFrameEx(u"COMM")->Body() = B({2, 'e', 'n', 'g', 0, 'd', 0, 0}) +
                                             B({0x00, 0xFF, 0x00, 0xE9, 0x00, 0x20, 0x65, 0xE5, 0x00, 0x20, 0x00, 'x'});
            break;
          default:
            tag.SetUTF8Text(u"TIT2", text);
            tag.SetUTF8Content(u"COMM", text, eng, u"d");
        }
        tag.SetUnicodeTextMultiple(u"TPE1", {u"One", u"Two"});
        tag.SetUnicodeLyrics(u"USLT", u"la\r\nla", eng, u"");
        tag.SetUnicodeUserDefinedURLLinkByDescription(u"Home", u"http://h/");
        tag.SetURL(u"WOAR", u"http://a/");
        // Stored as FF FF FF FE, this count needs a zero after each of its three FF bytes, and it
        // would turn negative in a signed 32-bit value.
        tag.SetPlayCount(u"PCNT", 0xFFFFFFFE);
        tag.SetTLEN(u"TLEN", 61000);
        tag.SetTime(u"TDRC", when);
        // Has FF before E0, FF before 00 and an FF at the end, the three cases where bytes could
        // be lost or added.
        tag.AddFrameEx(u"PRIV")->Body() = B({'o', 0, 0xFF, 0xE0, 0xFF, 0x00, 0xFF});
        // Comes after the last frame is added, because it works on the frames that the tag holds
        // at that moment.
        if (unsync) tag.ApplyUnsynchronisationOnAllFrames();
        MemoryStream s;
        ASSERT_EQ(tag.SaveToStream(s, false), 0);
        // SaveToStream is given no padding size; the total shows that it uses 4096 bytes here.
        EXPECT_EQ(uint32_t(s.Size()), tag.CalculateTagSize(4096));

        TID3v2Tag back;
        s.Seek(0, SeekOrigin::Begin);
        ASSERT_EQ(back.LoadFromStream(s, false), 0);
        SCOPED_TRACE(testing::Message() << "v2." << int(version) << " encoding " << encoding << " unsync " << unsync);
        EXPECT_FALSE(back.Error());
        EXPECT_EQ(back.MajorVersion, version);
        // Title, comment, artists, lyrics, the described link, WOAR, play count, length, time and
        // PRIV.
        EXPECT_EQ(back.FrameCount(), 10);
        EXPECT_EQ(back.GetUnicodeText(u"TIT2"), expected);
        TLanguageID language;
        std::u16string description;
        EXPECT_EQ(back.GetUnicodeComment(u"COMM", language, description), expected);
        EXPECT_EQ(description, u"d");
        EXPECT_EQ(language, eng);
        TStrings artists;
        back.GetUnicodeTextMultiple(u"TPE1", artists);
        EXPECT_EQ(artists, (TStrings{u"One", u"Two"}));
        EXPECT_EQ(back.GetUnicodeLyrics(u"USLT", language, description), u"la\r\nla");
        std::u16string url;
        EXPECT_GE(back.FindUnicodeUserDefinedURLLinkByDescription(u"Home", url), 0);
        EXPECT_EQ(url, u"http://h/");
        EXPECT_EQ(back.GetURL(u"WOAR"), u"http://a/");
        EXPECT_EQ(back.GetPlayCount(u"PCNT"), 0xFFFFFFFEu);
        EXPECT_EQ(back.GetUnicodeText(u"TLEN"), u"61000");
        EXPECT_EQ(back.GetTime(u"TDRC"), when);
        EXPECT_EQ(back.Frame(back.FrameExists(u"PRIV"))->Body(), B({'o', 0, 0xFF, 0xE0, 0xFF, 0x00, 0xFF}));
      }
    }
  }
}

TEST(ID3v2Codec, SizeOverflowIsRefused) {
  TID3v2Tag tag;
  tag.SetText(u"TIT2", u"A");
  MemoryStream s;
  // The tag size has 28 bits, and 0x0FFFFFFF is their largest value. The padding alone fills it,
  // so the 13 bytes of the TIT2 frame go past it. The check must come before any output, since the
  // stream has to stay empty.
  EXPECT_EQ(tag.SaveTagToStream(s, 0x0FFFFFFF), 10);
  EXPECT_EQ(s.Size(), 0);
  tag.MajorVersion = 5;
  // Saving refuses an unsupported version with the same code 8 that loading gives.
  EXPECT_EQ(tag.SaveTagToStream(s, 0), 8);
}

}  // namespace
}  // namespace vocamo::id3
