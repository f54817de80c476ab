// Saving WAV and RF64 tags: the rebuilt chunk order and sizes, chunks kept byte for byte, the
// refusals that leave a file untouched, the size repair, and the judgement of other readers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "riff_fixture.h"
#include "test_support.h"
#include "vocamo/faults.h"
#include "vocamo/wav_tag.h"

namespace vocamo::wav {
namespace {

namespace fs = std::filesystem;
using namespace vocamo::wav::test;

// Builds small RIFF and RF64 images, saves tags over them and compares the bytes that come out.
// The in-memory tests go through SaveStream and take the result apart with ChunksOf. The file
// tests work in a temporary folder and use Names to show that no helper file stays behind. A save
// either gives a complete rebuilt form with correct sizes or returns an error and leaves the old
// bytes, and the tests for broken input, failing writes and locked folders check the second half
// of that. kFmt is the common format chunk, 24 bytes with its header, a size that several sums
// below count on.
const Bytes kFmt = Fmt(2, 44100, 16);

// The top-level chunks of a RIFF/RF64 image: identifier (LIST: "LIST/type") and body size.
std::vector<std::pair<std::string, uint32_t>> ChunksOf(const Bytes& f, size_t* end = nullptr) {
  std::vector<std::pair<std::string, uint32_t>> out;
  // The data size occupies bytes 28 to 35 when "ds64" is the first chunk, hence the test for 36
  // bytes. For plain RIFF it stays 0 and is not used.
  uint64_t dataSize = f.size() >= 36 && std::string(f.begin(), f.begin() + 4) == "RF64" ? bytes::GetLE64(&f[28]) : 0;
  size_t pos = 12;
  while (pos + 8 <= f.size()) {
    std::string id(f.begin() + long(pos), f.begin() + long(pos) + 4);
    uint64_t size = bytes::GetLE32(&f[pos + 4]);
    if (id == "LIST" && pos + 12 <= f.size()) id += "/" + std::string(f.begin() + long(pos) + 8, f.begin() + long(pos) + 12);
    // The size is recorded as stored, before the 64-bit value replaces it, so RF64 audio is listed
    // with 0xFFFFFFFF.
    out.emplace_back(id, uint32_t(size));
    if (id == "data" && size == 0xFFFFFFFF) size = dataSize;
    pos += 8 + size + (size & 1);
  }
  if (end) *end = pos;
  return out;
}

// Returns what the stream holds after the save, whether it worked or not, so a refusal is checked
// by comparing with the input. The stream must also be back at position 0 both times.
Bytes SaveStream(TWAVTag& tag, const Bytes& image, int* result = nullptr) {
  MemoryStream s(image);
  int r = tag.SaveToStream(s);
  if (result) *result = r;
  EXPECT_EQ(s.Position(), 0);
  return s.Bytes();
}

// The form size counts everything behind its own field, so for a file with nothing after the form
// this plus 8 is the length.
uint32_t FormSize(const Bytes& f) { return bytes::GetLE32(&f[4]); }

// The result is compared as a whole set, so a temporary file left behind fails the test just as a
// missing target does.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(WavSave, EmptyStreamAndMissingFileGetOnlyTheTags) {
  TWAVTag tag;
  tag.AddTextFrame(u"INAM", u"New");
  int result = -1;
  Bytes out = SaveStream(tag, {}, &result);
  ASSERT_EQ(result, kWAVOk);
  // The explicit length 4 keeps the zero in the string. The INAM chunk takes 12 bytes, the list 8
  // + 4 + 12 = 24, and the form size is 28.
  Bytes want = Riff(Info({Chunk("INAM", B(std::string("New\0", 4)))}));
  EXPECT_EQ(out, want);

  vocamo::test::TempDir dir;
  ASSERT_EQ(tag.SaveToFile(dir / "new.wav"), kWAVOk);
  EXPECT_EQ(vocamo::test::ReadFile(dir / "new.wav"), want);
  struct stat st;
  ASSERT_EQ(::stat((dir / "new.wav").c_str(), &st), 0);
  // The process mask can only be read by setting it, so it is put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // A new file must get the mode of an ordinary creation, for example 0644 under a mask of 022. A
  // temporary file made with 0600 and then renamed would fail here.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // Nothing to write: every old tag chunk goes.
  TWAVTag none;
  // The old tags stand in front of the format, behind it and in three kinds, so removal cannot
  // depend on where they are.
  Bytes tagged = Riff(Cat({Chunk("bext", Silence(602, 1)), Info({Chunk("INAM", B("x"))}), kFmt, Chunk("cart", Silence(2048, 2)),
                           Chunk("data", Silence(16))}));
  out = SaveStream(none, tagged, &result);
  ASSERT_EQ(result, kWAVOk);
  EXPECT_EQ(out, Riff(Cat({kFmt, Chunk("data", Silence(16))})));
}

TEST(WavSave, ItemsAsWritten) {
  TWAVTag tag;
  tag.AddTextFrame(u"ICMT", u"ab");    // 3 bytes with the zero: odd, padded
  tag.AddTextFrame(u"ICMT", u"again");  // both of one name are written, in order
  tag.AddTextFrame(u"AB", u"x");
  // Identifiers are four bytes on disk: "IFIVE" is cut to "IFIV", and "AB" above is filled up with
  // two zeros.
  tag.AddTextFrame(u"IFIVE", u"y");
  tag.AddFrame(u"IEMP");  // empty: not written, and removed from the object
  int result = -1;
  Bytes out = SaveStream(tag, Riff(Cat({kFmt, Chunk("data", Silence(4))})), &result);
  ASSERT_EQ(result, kWAVOk);
  // Five items were added and the empty one is gone, so the save changes the object as well as the
  // output.
  EXPECT_EQ(tag.Count(), 4);
  // With headers and pads the items take 12, 14, 10 and 10 bytes, and "INFO" takes 4. The stored
  // size of the 3-byte text stays 3, since a pad is not counted there.
  Bytes info = Cat({B("LIST"), LE32(4 + 12 + 14 + 10 + 10), B("INFO"), B("ICMT"), LE32(3), B(std::string("ab\0\0", 4)), B("ICMT"), LE32(6),
                    B(std::string("again\0", 6)), Bytes{'A', 'B', 0, 0}, LE32(2), B(std::string("x\0", 2)), B("IFIV"), LE32(2),
                    B(std::string("y\0", 2))});
  EXPECT_EQ(out, Riff(Cat({info, kFmt, Chunk("data", Silence(4))})));
  // The total is 46: it leaves out the list's 8-byte header and the "INFO" type.
  EXPECT_EQ(tag.CalculateTotalFramesSize(), 12 + 14 + 10 + 10);
}

TEST(WavSave, RecordsGetTheirVersionDefaults) {
  TWAVTag tag;
  tag.BEXT.SetDescription(u"Desc");
  tag.CART.SetTitle(u"Cart title");
  tag.CART.SetTagText(u"odd");  // 2048 + 3 + its zero = 2052
  tag.BEXT.SetCodingHistory(u"A=PCM\r\n");
  // The fixed record is 602 bytes, the history 7 and its zero 1. That makes 610, which is even, so
  // the pad adds 0.
  EXPECT_EQ(tag.CalculateBEXTSize(), 602 + 7 + 1 + 0);
  EXPECT_EQ(tag.CalculateCARTSize(), 2052);
  int result = -1;
  Bytes out = SaveStream(tag, Riff(Cat({kFmt, Chunk("data", Silence(4))})), &result);
  ASSERT_EQ(result, kWAVOk);
  // The save puts the defaults into the object itself: Version 0 becomes 1 and the empty cart
  // version becomes "0101".
  EXPECT_EQ(tag.BEXT.Version(), 1);
  EXPECT_EQ(tag.CART.Version(), u"0101");
  auto chunks = ChunksOf(out);
  ASSERT_EQ(chunks.size(), 4u);
  // Without text items there is no INFO list, so bext comes first, followed by cart and the two
  // old chunks.
  EXPECT_EQ(chunks[0], (std::pair<std::string, uint32_t>{"bext", 610}));
  EXPECT_EQ(chunks[1], (std::pair<std::string, uint32_t>{"cart", 2052}));
  TWAVTag back;
  auto view = MemoryStream::View(out.data(), out.size());
  ASSERT_EQ(back.LoadFromStream(*view), kWAVOk);
  EXPECT_EQ(back.BEXT.CodingHistory(), u"A=PCM\r\n");
  EXPECT_EQ(back.CART.TagText(), u"odd");
  EXPECT_EQ(back.CART.Title(), u"Cart title");
  EXPECT_EQ(back.BEXT.Version(), 1);

  // All-zero records with no text are not written and keep their empty versions.
  TWAVTag empty;
  out = SaveStream(empty, Riff(Cat({kFmt, Chunk("data", Silence(4))})), &result);
  // Writing the defaults into an empty record would make it non-zero and so create a chunk with no
  // content. The unchanged versions below show that this does not happen.
  EXPECT_EQ(ChunksOf(out).size(), 2u);
  EXPECT_EQ(empty.CART.Version(), u"");
  EXPECT_EQ(empty.BEXT.Version(), 0);
}

TEST(WavSave, RebuildKeepsOtherChunksAndComputesSizes) {
  struct Case {
    const char* name;
    Bytes source;
    std::vector<std::string> order;
    size_t trailing;  // bytes kept behind the form, not counted
  };
  // The body is a 10-byte ID3 header and one byte of tag, 11 in all, so this chunk needs a pad
  // too.
  const Bytes id3 = Chunk("id3 ", Cat({B("ID3"), Bytes{3, 0, 0, 0, 0, 0, 1}, Bytes{0}}));
  const Bytes adtl = Chunk("LIST", Cat({B("adtl"), Chunk("labl", Cat({LE32(1), B("Mark")}))}));
  const Bytes info2 = Info({Chunk("ICMT", B("second list"))});
  // This list stands behind the form's end. It is not part of the form, so the save must neither
  // remove it nor take its title.
  const Bytes staleInfo = Info({Chunk("INAM", B("outside the form"))});
  const Bytes data = Chunk("data", Silence(101));  // odd, with its pad
  Bytes staleForm = Cat({kFmt, data});
  const Case cases[] = {
      {"other chunks in order, odd chunks padded",
       Riff(Cat({kFmt, Chunk("EVNT", Silence(24, 0)), data, id3, adtl, Chunk("junk", Silence(3, 0x4A)), Chunk("cue ", Silence(4, 0))})),
       {"LIST/INFO", "fmt ", "EVNT", "data", "id3 ", "LIST/adtl", "junk", "cue "}, 0},
      {"two INFO lists and two bext",
       Riff(Cat({Info({Chunk("INAM", B("first"))}), Chunk("bext", Silence(602, 3)), kFmt, data, info2, Chunk("bext", Silence(610, 4))})),
       {"LIST/INFO", "fmt ", "data"}, 0},
      {"an INFO list behind a stale form size",
       Cat({Riff(staleForm, int64_t(4 + staleForm.size())), staleInfo}),
       {"LIST/INFO", "fmt ", "data", "LIST/INFO"}, staleInfo.size()},
      {"an INFO list nested in another list stays",
       Riff(Cat({kFmt, data, Chunk("LIST", Cat({B("wrap"), info2}))})),
       {"LIST/INFO", "fmt ", "data", "LIST/wrap"}, 0},
      {"an empty INFO list as the last chunk of the form",
       Riff(Cat({kFmt, data, Chunk("LIST", B("INFO"))})),
       {"LIST/INFO", "fmt ", "data"}, 0},
      {"trailing junk behind the form",
       Cat({Riff(Cat({kFmt, data})), B("JUNK!")}),
       {"LIST/INFO", "fmt ", "data"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWAVTag tag;
    tag.AddTextFrame(u"INAM", u"New title");
    int result = -1;
    Bytes out = SaveStream(tag, c.source, &result);
    ASSERT_EQ(result, kWAVOk);
    std::vector<std::string> order;
    // The walk does not stop at the form's end, so the list behind a stale form size is listed
    // again at the end. The 5 bytes of "JUNK!" are too short for a chunk header and do not appear.
    for (auto& [id, size] : ChunksOf(out)) order.push_back(id);
    EXPECT_EQ(order, c.order);
    // Bytes behind the form stay in the file but are not counted: with "JUNK!" the form size plus
    // 8 is 5 less than the length.
    EXPECT_EQ(FormSize(out) + 8, out.size() - c.trailing);
    EXPECT_TRUE(std::equal(c.source.end() - long(c.trailing), c.source.end(), out.end() - long(c.trailing)));
    // Every kept chunk is there byte for byte.
    for (const Bytes* kept : {&kFmt, &data, &id3, &adtl}) {
      // The sources do not all contain all four chunks, so a chunk is looked for in the output
      // only if it was in the input.
      if (std::search(c.source.begin(), c.source.end(), kept->begin(), kept->end()) != c.source.end()) {
        EXPECT_NE(std::search(out.begin(), out.end(), kept->begin(), kept->end()), out.end());
      }
    }
    TWAVTag back;
    auto view = MemoryStream::View(out.data(), out.size());
    ASSERT_EQ(back.LoadFromStream(*view), kWAVOk);
    EXPECT_EQ(back.ReadFrameByNameAsText(u"INAM"), u"New title");
    // The size is the 101 bytes of audio without the pad.
    EXPECT_EQ(back.SampleDataSize, 101u);
    // The object has no bext content, so both old bext chunks of the second case are dropped and
    // none is written.
    EXPECT_FALSE(back.BEXT.Loaded);
    // The second save of the same items gives the same bytes.
    EXPECT_EQ(SaveStream(tag, out), out);
  }
}

TEST(WavSave, RF64WithOddAudioAndTagsBehindIt) {
  Bytes tail = Chunk("cue ", Silence(4, 0x77));
  // The audio has an odd size and its real length is only in "ds64". To reach the old title, the
  // code has to use the 64-bit size and step over the pad.
  Bytes image = Rf64(Cat({Fmt(1, 8000, 8), Chunk("data", Silence(8001), 0xFFFFFFFF), Info({Chunk("INAM", B("Old"))}), tail}), 8001, 8001);
  TWAVTag tag;
  tag.AddTextFrame(u"INAM", u"Replaced");
  int result = -1;
  Bytes out = SaveStream(tag, image, &result);
  ASSERT_EQ(result, kWAVOk);
  std::vector<std::string> order;
  for (auto& [id, size] : ChunksOf(out)) order.push_back(id);
  // "ds64" must stay the first chunk, so the tags go behind it and not directly behind the form
  // header.
  EXPECT_EQ(order, (std::vector<std::string>{"ds64", "LIST/INFO", "fmt ", "data", "cue "}));
  // The 32-bit field keeps its marker, and the true size goes into the 64-bit field at 20.
  EXPECT_EQ(FormSize(out), 0xFFFFFFFFu);
  EXPECT_EQ(bytes::GetLE64(&out[20]), out.size() - 8);
  EXPECT_EQ(bytes::GetLE64(&out[28]), 8001u);  // dataSize and sampleCount unchanged
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), out.end() - long(tail.size())));
  TWAVTag back;
  auto view = MemoryStream::View(out.data(), out.size());
  ASSERT_EQ(back.LoadFromStream(*view), kWAVOk);
  EXPECT_EQ(back.ReadFrameByNameAsText(u"INAM"), u"Replaced");
  EXPECT_EQ(back.Count(), 1);

  // Audio of unknown size at the very end may lack its pad.
  Bytes unpadded = Rf64(Cat({Fmt(1, 8000, 8), Chunk("data", Silence(8001), 0xFFFFFFFF, false)}), 8001, 8001);
  out = SaveStream(tag, unpadded, &result);
  ASSERT_EQ(result, kWAVOk);
  EXPECT_EQ(bytes::GetLE64(&out[20]), out.size() - 8);

  // Without its "ds64" chunk the form cannot be rebuilt.
  Bytes noDs64 = Cat({B("RF64"), LE32(0xFFFFFFFF), B("WAVE"), Fmt(1, 8000, 8), Chunk("data", Silence(10))});
  out = SaveStream(tag, noDs64, &result);
  EXPECT_EQ(result, kWAVNotRIFF);
  EXPECT_EQ(out, noDs64);
}

TEST(WavSave, RefusalsLeaveTheFileAsItWas) {
  vocamo::test::TempDir dir;
  struct Case {
    const char* name;
    Bytes image;
    // A file save tells a damaged form from something that is no RIFF at all. A stream save
    // answers kWAVNotRIFF for all five cases.
    int fileResult, streamResult;
  };
  // Five bytes of audio and no pad. Unlike the RF64 audio of the test before, plain RIFF with a
  // missing last pad is refused.
  Bytes odd = Riff(Cat({kFmt, Chunk("data", Silence(5), -1, false)}));
  const Case cases[] = {
      {"last odd chunk without its pad", odd, kWAVNotValidForWrite, kWAVNotRIFF},
      {"a chunk running past the end", Riff(Cat({kFmt, Chunk("data", Silence(8), 5000)})), kWAVNotValidForWrite, kWAVNotRIFF},
      {"not RIFF", B("OggS and more bytes than twelve"), kWAVNotRIFF, kWAVNotRIFF},
      {"RF64 with a 32-bit form size", Cat({B("RF64"), LE32(100), B("WAVE"), kFmt}), kWAVNotValidForWrite, kWAVNotRIFF},
      {"RF64 whose ds64 is too short for its fields", Cat({B("RF64"), LE32(0xFFFFFFFF), B("WAVE"), Chunk("ds64", {}), kFmt}),
       kWAVNotValidForWrite, kWAVNotRIFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWAVTag tag;
    tag.AddTextFrame(u"INAM", u"x");
    vocamo::test::WriteFile(dir / "t.wav", c.image);
    EXPECT_EQ(tag.SaveToFile(dir / "t.wav"), c.fileResult);
    EXPECT_EQ(vocamo::test::ReadFile(dir / "t.wav"), c.image);
    // The refusal must not leave a half-written helper file beside the target.
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"t.wav"});
    int result = -1;
    EXPECT_EQ(SaveStream(tag, c.image, &result), c.image);
    EXPECT_EQ(result, c.streamResult);
  }
  TWAVTag tag;
  // A folder exists but cannot be opened as a file. In the next line there is nothing to open, so
  // the save fails when it tries to create the file.
  EXPECT_EQ(tag.SaveToFile(dir.Path()), kWAVCannotOpenForWrite);
  EXPECT_EQ(tag.SaveToFile(dir / "no-folder" / "x.wav"), kWAVCannotWrite);
}

TEST(WavSave, FormThatWouldPass4GiBIsRefused) {
  // A sparse file whose audio nearly fills the 32-bit form: the tags would push it over.
  vocamo::test::TempDir dir;
  // The form size is 4 + 24 + 8 + 0xFFFFFF00 = 0xFFFFFF24, which leaves 220 bytes up to 2^32. The
  // bext chunk needs 610.
  const uint32_t audio = 0xFFFFFF00u;
  Bytes head = Riff(Cat({kFmt, B("data"), LE32(audio)}), int64_t(4 + kFmt.size() + 8 + uint64_t(audio)));
  vocamo::test::WriteFile(dir / "big.wav", head);
  // Growing the file leaves a hole that reads as zeros and takes hardly any disk space where the
  // file system supports it.
  fs::resize_file(dir / "big.wav", head.size() + audio);
  TWAVTag tag;
  tag.BEXT.SetDescription(u"pushes it over");
  EXPECT_EQ(tag.SaveToFile(dir / "big.wav"), kWAVTooLarge);
  EXPECT_EQ(fs::file_size(dir / "big.wav"), head.size() + audio);
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"big.wav"});
  ASSERT_EQ(tag.LoadFromFile(dir / "big.wav"), kWAVOk);
  EXPECT_EQ(tag.SampleDataSize, audio);
}

TEST(WavSave, SparseRF64Beyond4GiB) {
  // Audio of 4 GiB + 2 bytes: the tags behind it are found and replaced through 64-bit offsets.
  vocamo::test::TempDir dir;
  // The low 32 bits of this size are 2, so a size cut to 32 bits would place the next chunk right
  // behind the start of the audio.
  const uint64_t audio = (uint64_t(1) << 32) + 2;
  Bytes fmt = Fmt(1, 8000, 16);
  Bytes behind = Info({Chunk("INAM", B("Far behind"))});
  Bytes head = Rf64(Cat({fmt, B("data"), LE32(0xFFFFFFFF)}), audio, audio / 2);
  // Rf64 counted only the chunks it was given. The audio and the list are added to the file later,
  // so the form size is set again to include them.
  bytes::PutLE64(&head[20], 4 + 36 + fmt.size() + 8 + audio + behind.size());
  const fs::path file = dir / "huge.rf64";
  vocamo::test::WriteFile(file, head);
  fs::resize_file(file, head.size() + audio);
  {
    // The list is appended behind the hole, and the block closes the file before the load opens
    // it.
    auto f = FileStream::Open(file, FileStream::Mode::ReadWrite);
    ASSERT_TRUE(f && f->Seek(0, SeekOrigin::End) > 0 && f->WriteBuffer(behind));
  }
  TWAVTag tag;
  ASSERT_EQ(tag.LoadFromFile(file), kWAVOk);
  EXPECT_EQ(tag.ReadFrameByNameAsText(u"INAM"), u"Far behind");
  // In 16-bit mono a sample is two bytes, so there are 2^31 + 1 samples, already more than a
  // signed 32-bit count can hold.
  EXPECT_EQ(tag.SampleCount, audio / 2);
  EXPECT_NEAR(tag.PlayTime, double(audio / 2) / 8000, 1e-6);

  // The save writes the whole 4 GiB again (about ten seconds); it needs the room for it.
  if (fs::space(dir.Path()).available < (uint64_t(10) << 30)) GTEST_SKIP() << "less than 10 GiB free";
  tag.SetTextFrameText(u"INAM", u"Replaced far behind");
  tag.BEXT.SetDescription(u"In front now");
  ASSERT_EQ(tag.SaveToFile(file), kWAVOk);
  const uint64_t length = fs::file_size(file);
  auto out = FileStream::Open(file, FileStream::Mode::Read);
  // 44 bytes hold the form header, the "ds64" header and its first three 64-bit fields, so the
  // file need not be read whole.
  uint8_t ds64[44];
  ASSERT_TRUE(out && out->ReadBuffer(ds64, sizeof ds64));
  EXPECT_EQ(bytes::GetLE64(ds64 + 20), length - 8);
  EXPECT_EQ(bytes::GetLE64(ds64 + 28), audio);
  TWAVTag back;
  ASSERT_EQ(back.LoadFromFile(file), kWAVOk);
  EXPECT_EQ(back.ReadFrameByNameAsText(u"INAM"), u"Replaced far behind");
  EXPECT_EQ(back.Count(), 1);
  EXPECT_EQ(back.BEXT.Description(), u"In front now");
  EXPECT_EQ(back.SampleDataSize, audio);
  // In file order these are the form header, "ds64", bext, "fmt " and the data header. The INFO
  // list is added last in the sum, though it comes before bext. The list takes 40 bytes, so the
  // audio starts at 730.
  EXPECT_EQ(back.SampleDataStartPosition, 12 + 36 + 610 + 24 + 8 + Info({Chunk("INAM", B(std::string("Replaced far behind\0", 20)))}).size());
}

TEST(WavSave, AutomaticFixOfStreams) {
  TWAVTag tag;
  tag.AutomaticallyFix = true;
  tag.AddTextFrame(u"INAM", u"Fixed");
  // Truncated audio: the data size is cut to the bytes present, the form size recomputed.
  Bytes truncated = Riff(Cat({kFmt, Chunk("data", Silence(1000), 4000)}), 4 + 24 + 8 + 4000);
  int result = -1;
  Bytes out = SaveStream(tag, truncated, &result);
  ASSERT_EQ(result, kWAVOk);
  EXPECT_EQ(tag.FixedOnSave, fwrTrue);
  EXPECT_EQ(FormSize(out) + 8, out.size());
  auto chunks = ChunksOf(out);
  ASSERT_EQ(chunks.back(), (std::pair<std::string, uint32_t>{"data", 1000}));

  // A sound file needs nothing.
  out = SaveStream(tag, out, &result);
  EXPECT_EQ(tag.FixedOnSave, fwrFalse);

  // A non-zero pad byte is outside the repair: nothing is written, and the save goes on.
  Bytes badPad = Riff(Cat({kFmt, Chunk("junk", B("abc"), -1, false), Bytes{0x99}, Chunk("data", Silence(8))}), 999);
  out = SaveStream(tag, badPad, &result);
  EXPECT_EQ(tag.FixedOnSave, fwrUnsupported);
  EXPECT_EQ(result, kWAVOk);
  // Everything from the first chunk on must reappear as one unbroken run, the 0x99 included. The
  // 12-byte form header is left out of the comparison.
  EXPECT_EQ(std::search(out.begin(), out.end(), badPad.begin() + 12, badPad.end()) != out.end(), true);

  // RF64 truncated with BlockAlign 0: the sample count keeps the old proportion. An old
  // dataSize of 0 can never be truncated, so that proportion never divides by zero.
  Bytes zeroBlock = Fmt(1, 8000, 4, 17);
  Bytes rf = Rf64(Cat({zeroBlock, Chunk("data", Silence(10), 0xFFFFFFFF)}), 500, 1000);
  rf.resize(rf.size() - 2);  // 8 of the 500 bytes it claims are there
  out = SaveStream(tag, rf, &result);
  EXPECT_EQ(tag.FixedOnSave, fwrTrue);
  ASSERT_EQ(result, kWAVOk);
  EXPECT_EQ(bytes::GetLE64(&out[28]), 8u);
  EXPECT_EQ(bytes::GetLE64(&out[36]), 16u);  // 8 / 500 * 1000
  EXPECT_EQ(bytes::GetLE64(&out[20]), out.size() - 8);
}

TEST(WavSave, FailureAtEveryWriteLeavesTheTarget) {
  vocamo::test::TempDir dir;
  // Over 1 MiB of audio, so that the copy takes several blocks.
  Bytes image = Riff(Cat({Info({Chunk("INAM", B("Old title"))}), kFmt, Chunk("data", Silence((1 << 20) + 33, 0x5A)),
                          Chunk("id3 ", Silence(10, 0))}));
  const fs::path target = dir / "take1.wav";
  TWAVTag tag;
  tag.AddTextFrame(u"INAM", u"New title");
  tag.BEXT.SetDescription(u"bext too");
  vocamo::test::WriteFile(target, image);
  // A write number far beyond what the save reaches: nothing fails, and the counter tells how many
  // writes a full save makes.
  faults::FailFileWriteAt(1 << 30);
  ASSERT_EQ(tag.SaveToFile(target), kWAVOk);
  const int64_t writes = faults::FileWritesSeen();
  faults::Disarm();
  const Bytes good = vocamo::test::ReadFile(target);
  // With fewer writes the loop below would hardly touch the copying of the audio.
  ASSERT_GE(writes, 4);
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE(n);
    // The image is put in place before the fault is armed, and the fault is disarmed before the
    // checks, so it strikes nothing but the save.
    vocamo::test::WriteFile(target, image);
    faults::FailFileWriteAt(n);
    EXPECT_EQ(tag.SaveToFile(target), kWAVCannotWrite);
    faults::Disarm();
    EXPECT_EQ(vocamo::test::ReadFile(target), image);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"take1.wav"});
  }
  // A transient failure is not retried behind the caller's back, and the next save works.
  vocamo::test::WriteFile(target, image);
  faults::FailOnlyFileWriteAt(2);
  EXPECT_EQ(tag.SaveToFile(target), kWAVCannotWrite);
  faults::Disarm();
  EXPECT_EQ(vocamo::test::ReadFile(target), image);
  EXPECT_EQ(tag.SaveToFile(target), kWAVOk);
  // The object must come through the failed saves unchanged, or this result would differ from the
  // first good one.
  EXPECT_EQ(vocamo::test::ReadFile(target), good);

  // A full disk in the middle of the audio.
  vocamo::test::WriteFile(target, image);
  // 2^19 bytes is about half of the audio, so much of the new file has been written when space
  // runs out.
  faults::FillDiskAt(1 << 19);
  EXPECT_EQ(tag.SaveToFile(target), kWAVCannotWrite);
  faults::Disarm();
  EXPECT_EQ(vocamo::test::ReadFile(target), image);
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"take1.wav"});

  // A stream save that cannot write reports it.
  vocamo::test::WriteFile(target, image);
  auto stream = FileStream::Open(target, FileStream::Mode::ReadWrite);
  ASSERT_TRUE(stream);
  faults::FailFileWriteAt(1);
  EXPECT_EQ(tag.SaveToStream(*stream), kWAVCannotWrite);
  faults::Disarm();
  // The same object and the same open stream are used again, so the failed attempt must not have
  // damaged the stream's content.
  EXPECT_EQ(tag.SaveToStream(*stream), kWAVOk);
  // Closes the file before it is read back by name.
  stream.reset();
  EXPECT_EQ(vocamo::test::ReadFile(target), good);
}

TEST(WavSave, TargetOrTemporaryThatCannotBeWritten) {
  vocamo::test::TempDir dir;
  fs::create_directory(dir / "locked");
  const fs::path target = dir / "locked" / "take1.wav";
  Bytes image = Riff(Cat({kFmt, Chunk("data", Silence(64))}));
  vocamo::test::WriteFile(target, image);
  // An immutable folder refuses new names even to root; skip where that cannot be set.
  if (vocamo::test::Run({"chattr", "+i", (dir / "locked").string()}).exitCode != 0) GTEST_SKIP() << "chattr +i not possible here";
  TWAVTag tag;
  tag.AddTextFrame(u"INAM", u"x");
  // The result is kept and judged after the flag is cleared. A folder left immutable could not be
  // removed when the test ends.
  int result = tag.SaveToFile(target);
  vocamo::test::Run({"chattr", "-i", (dir / "locked").string()});
  // The target itself can be opened for writing. What fails is making a new name beside it, hence
  // this code and not kWAVCannotOpenForWrite.
  EXPECT_EQ(result, kWAVCannotWrite);
  EXPECT_EQ(vocamo::test::ReadFile(target), image);
  EXPECT_EQ(Names(dir / "locked"), std::set<std::string>{"take1.wav"});

  // A file that cannot be opened for writing is refused before anything else.
  ASSERT_EQ(vocamo::test::Run({"chattr", "+i", target.string()}).exitCode, 0);
  result = tag.SaveToFile(target);
  vocamo::test::Run({"chattr", "-i", target.string()});
  EXPECT_EQ(result, kWAVCannotOpenForWrite);
  EXPECT_EQ(vocamo::test::ReadFile(target), image);
}

TEST(WavSave, ModeOwnerTimeAndLinksSurvive) {
  vocamo::test::TempDir dir;
  const fs::path target = dir / "take1.wav";
  vocamo::test::WriteFile(target, Riff(Cat({kFmt, Chunk("data", Silence(64))})));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // The access time is left alone. The modification time has a nanosecond part, so a save that
  // restores whole seconds only would fail below.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
  fs::create_symlink(target, dir / "link.wav");
  const bool root = ::geteuid() == 0;
  // Only root may give a file to another owner, so that part is tested only when running as root.
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 1234, 2345), 0);
  }
  TWAVTag tag;
  tag.PreserveFileDateTime = true;
  tag.AddTextFrame(u"INAM", u"Kept time");
  // Saving through the link must change the file it points to. A rename onto the link's own name
  // would turn the link into a regular file and leave the target with its old content.
  ASSERT_EQ(tag.SaveToFile(dir / "link.wav"), kWAVOk);
  EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // 0640 differs from what a new file gets under the common mask 022, so the mode must have been
  // carried over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
  }
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"link.wav", "take1.wav"}));
  TWAVTag back;
  ASSERT_EQ(back.LoadFromFile(target), kWAVOk);
  EXPECT_EQ(back.ReadFrameByNameAsText(u"INAM"), u"Kept time");

  // With the option off, the file must show the time of the save and not the old one.
  tag.PreserveFileDateTime = false;
  ASSERT_EQ(tag.SaveToFile(target), kWAVOk);
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_NE(st.st_mtim.tv_sec, 1600000000);
}

}  // namespace
}  // namespace vocamo::wav
