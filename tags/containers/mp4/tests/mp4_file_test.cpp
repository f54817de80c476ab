// Loading and saving real files: ffmpeg makes AAC and ALAC files in the test, and ffprobe,
// mutagen, exiftool and AtomicParsley judge what a save wrote; the decoded audio must not change.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <regex>

#include "test_support.h"
#include "vocamo/bytes.h"
#include "vocamo/faults.h"
#include "vocamo/mp4_tag.h"

namespace vocamo::mp4 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The API name of the item that the crafted files spell "\xA9nam", with A9 as a single byte.
const TAtomName kNam = AtomName(u"\u00A9nam");

// ---- fixtures ----

fs::path MakeFile(const test::TempDir& dir, const std::string& name, const std::string& codec, bool faststart,
                  const std::vector<std::string>& extra = {}) {
  // Encodes one second of a generated 440 Hz tone. The faststart flag puts the moov in front of
  // the mdat; without it the moov comes last. Extra options follow the input and precede the
  // output name, so ffmpeg applies them to the output. An existing file is overwritten, which lets
  // loops reuse one name.
  fs::path out = dir / name;
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                   "-c:a", codec};
  if (faststart) argv.insert(argv.end(), {"-movflags", "+faststart"});
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(out.string());
  auto r = test::Run(argv);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  return out;
}

// Decodes the audio to raw samples. Equal results before and after a save show that the chunk
// offsets still lead to the media.
std::string Pcm(const fs::path& f) {
  auto r = test::Run({"ffmpeg", "-v", "error", "-i", f.string(), "-map", "0:a", "-f", "s16le", "-"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.errors, "") << f;  // a wrongly shifted table shows as decoder errors
  return r.output;
}

std::string FfprobeTags(const fs::path& f) {
  return test::Run({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json", f.string()}).output;
}

// Every outside reader accepts the file: exiftool validates it, AtomicParsley walks it, mutagen loads it.
void ExpectJudgesAccept(const fs::path& f) {
  auto exif = test::Run({"exiftool", "-validate", "-warning", "-a", f.string()});
  // The verdict is taken from the printed "Validate" line; the pattern allows for the blanks
  // exiftool puts in front of the colon.
  EXPECT_TRUE(std::regex_search(exif.output, std::regex("Validate\\s*: OK"))) << exif.output;
  auto ap = test::Run({"AtomicParsley", f.string(), "-T"});
  EXPECT_EQ(ap.exitCode, 0) << ap.output << ap.errors;
  auto mg = test::Run({test::kPython, "-c", "import mutagen.mp4,sys; mutagen.mp4.MP4(sys.argv[1])", f.string()});
  EXPECT_EQ(mg.exitCode, 0) << mg.errors;
}

// The expression is Python code in which m is the loaded file. print ends the output with a
// newline, so expected texts end with one too.
std::string Mutagen(const fs::path& f, const std::string& expression) {
  auto r = test::Run({test::kPython, "-c",
                "import mutagen.mp4,sys; m=mutagen.mp4.MP4(sys.argv[1]); print(" + expression + ")", f.string()});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  return r.output;
}

// Writes a 32-bit size that includes the 8 header bytes, the type and the body: 64 bytes of media
// make a box of 72. The type must have four characters, as that many are copied.
Bytes Box(const std::string& type, const Bytes& body) {
  Bytes out(body.size() + 8);
  bytes::PutBE32(out.data(), uint32_t(body.size() + 8));
  std::memcpy(out.data() + 4, type.data(), 4);
  std::copy(body.begin(), body.end(), out.begin() + 8);
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The four zero bytes are the version and flags field that such boxes carry in front of their
// content.
Bytes FullBox(const std::string& type, const Bytes& body) { return Box(type, Cat({Bytes{0, 0, 0, 0}, body})); }
Bytes Ftyp() { return Box("ftyp", {'M', '4', 'A', ' ', 0, 0, 0, 0}); }
// The data box starts with type 1, UTF-8 text, and a zero locale. The text "x" gives a data box of
// 17 bytes inside an item of 25.
Bytes Item(const std::string& type, const std::string& text) {
  Bytes data = {0, 0, 0, 1, 0, 0, 0, 0};
  data.insert(data.end(), text.begin(), text.end());
  return Box(type, Box("data", data));
}
// The count is passed apart from the entries so that a test can make the two disagree.
Bytes Stco(std::vector<uint32_t> entries, uint32_t count) {
  Bytes body(4);
  bytes::PutBE32(body.data(), count);
  for (uint32_t e : entries) {
    uint8_t b[4];
    bytes::PutBE32(b, e);
    body.insert(body.end(), b, b + 4);
  }
  return FullBox("stco", body);
}
Bytes Trak(const Bytes& table) { return Box("trak", Box("mdia", Box("minf", Box("stbl", table)))); }
// The meta box is built without an "hdlr", so these fixtures also cover files that lack the
// handler.
Bytes Udta(const Bytes& ilstItems) { return Box("udta", FullBox("meta", Box("ilst", ilstItems))); }

// ---- helpers over whole files ----

struct Top {
  std::string type;
  uint64_t offset, size;
};
// Lists the top-level atoms. A size of 1 means that the real one follows as 64 bits; a size below
// 8 ends the walk, as it could not move on. An atom that claims more than the file holds is still
// listed, which makes EndOfTopLevel differ from the file size.
std::vector<Top> TopLevelOf(const Bytes& f) {
  std::vector<Top> out;
  for (uint64_t pos = 0; pos + 8 <= f.size();) {
    uint64_t size = bytes::GetBE32(f.data() + pos);
    if (size == 1) size = bytes::GetBE64(f.data() + pos + 8);
    if (size < 8) break;
    out.push_back({std::string(reinterpret_cast<const char*>(f.data() + pos + 4), 4), pos, size});
    pos += size;
  }
  return out;
}
// Equals the file size when the top-level atoms cover the file without a gap or an overrun, which
// is what the saving tests compare.
uint64_t EndOfTopLevel(const Bytes& f) {
  auto top = TopLevelOf(f);
  return top.empty() ? 0 : top.back().offset + top.back().size;
}
// Takes the first mdat with its header, or nothing if there is none.
Bytes MdatOf(const Bytes& f) {
  for (const Top& t : TopLevelOf(f))
    if (t.type == "mdat") return Bytes(f.begin() + t.offset, f.begin() + t.offset + t.size);
  return {};
}

// Rewrites every stco as co64 (moving the media behind a leading moov by the growth), so that
// the 64-bit tables of large files are tried on small ones.
Bytes ToCo64(const Bytes& f) {
  auto top = TopLevelOf(f);
  Bytes out;
  uint64_t moovAt = 0, mdatAt = 0;
  for (const Top& t : top) {
    if (t.type == "moov") moovAt = t.offset;
    if (t.type == "mdat") mdatAt = t.offset;
  }
  // First pass: the growth.
  std::function<Bytes(uint64_t, uint64_t, int, int64_t)> rebuild = [&](uint64_t begin, uint64_t end, int depth,
                                                                       int64_t shift) {
    // The depth selects the one container type to open at that level. Other atoms are copied
    // unchanged, and inside a stbl each stco is rewritten. Box computes the sizes of the
    // containers anew on the way back up.
    static const char* path[] = {"moov", "trak", "mdia", "minf", "stbl"};
    Bytes body;
    for (uint64_t pos = begin; pos < end;) {
      uint32_t size = bytes::GetBE32(f.data() + pos);
      std::string type(reinterpret_cast<const char*>(f.data() + pos + 4), 4);
      if (depth < 5 && type == path[depth]) {
        Bytes inner = rebuild(pos + 8, pos + size, depth + 1, shift);
        Bytes b = Box(type, inner);
        body.insert(body.end(), b.begin(), b.end());
      } else if (depth == 5 && type == "stco") {
        // From the start of the atom, 8 header bytes and 4 of version and flags lead to the count
        // at 12; the 4-byte entries begin at 16.
        uint32_t count = bytes::GetBE32(f.data() + pos + 12);
        Bytes table(4);
        bytes::PutBE32(table.data(), count);
        for (uint32_t i = 0; i < count; ++i) {
          uint8_t e[8];
          bytes::PutBE64(e, uint64_t(int64_t(bytes::GetBE32(f.data() + pos + 16 + 4 * i)) + shift));
          table.insert(table.end(), e, e + 8);
        }
        Bytes b = FullBox("co64", table);
        body.insert(body.end(), b.begin(), b.end());
      } else {
        body.insert(body.end(), f.begin() + pos, f.begin() + pos + size);
      }
      pos += size;
    }
    return body;
  };
  uint64_t moovSize = bytes::GetBE32(f.data() + moovAt);
  // The size does not depend on the shift, so a pass with shift 0 measures the growth, 4 bytes for
  // each entry. The second pass writes the real offsets, moved by that growth if the media lie
  // behind the moov.
  Bytes grown = rebuild(moovAt, moovAt + moovSize, 0, 0);
  int64_t growth = int64_t(grown.size()) - int64_t(moovSize);
  Bytes moov = rebuild(moovAt, moovAt + moovSize, 0, mdatAt > moovAt ? growth : 0);
  out.insert(out.end(), f.begin(), f.begin() + moovAt);
  out.insert(out.end(), moov.begin(), moov.end());
  out.insert(out.end(), f.begin() + moovAt + moovSize, f.end());
  return out;
}

// GoogleTest creates a new object for each test, so every test works in its own directory and file
// names may repeat between tests.
class MP4File : public ::testing::Test {
 protected:
  void SetUp() override { VOCAMO_REQUIRE_TOOLS("ffmpeg", "ffprobe", "exiftool", "AtomicParsley"); }
  test::TempDir dir;
};

// ---- loading ----

TEST_F(MP4File, LoadsItemsAndAudioPropertiesOfFfmpegFiles) {
  // ffmpeg's "mp4a" entry always says 2 channels (the real count is in its decoder config).
  struct Case { std::string codec; bool faststart; TMP4AudioFormat format; int channels; };
  // The three cases cover both positions of the moov and both codecs. The generated tone is mono,
  // which the ALAC entry reports as 1 channel.
  for (const Case& c : {Case{"aac", false, TMP4AudioFormat::mp4afAAC, 2}, Case{"aac", true, TMP4AudioFormat::mp4afAAC, 2},
                        Case{"alac", false, TMP4AudioFormat::mp4afALAC, 1}}) {
    fs::path f = MakeFile(dir, "in.m4a", c.codec, c.faststart,
                          {"-ar", "48000", "-metadata", "title=T\u00eete", "-metadata", "artist=A"});
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromFile(f), kMP4Ok) << c.codec;
    EXPECT_TRUE(tag.Valid());
    EXPECT_TRUE(tag.Loaded());
    EXPECT_EQ(tag.GetText(kNam), u"T\u00eete");
    EXPECT_EQ(tag.GetText(u"\u00A9ART"), u"A");
    EXPECT_EQ(tag.AudioFormat, c.format);
    EXPECT_EQ(tag.AudioSampleRate, 48000u);
    EXPECT_EQ(tag.AudioChannelCount, c.channels);
    EXPECT_EQ(tag.AudioResolution, 16);
    // AAC is coded in frames of 1024 samples, about 21 ms at 48 kHz, so the play time need not be
    // exactly one second.
    EXPECT_NEAR(tag.Playtime, 1.0, 0.05);
    EXPECT_GT(tag.BitRate, 0);
    EXPECT_GT(tag.mdatAtomPosition, 0);
    // Checks both orders at once: the moov comes first exactly when faststart was asked for.
    EXPECT_EQ(tag.AtommoovPosition < tag.mdatAtomPosition, c.faststart);
  }
}

// Valid() depends on the leading "ftyp" and stays true after a read error, while the result code
// tells how the walk ended. Items found before the damage are kept, as the last case shows.
TEST_F(MP4File, ResultCodesOfTheStructure) {
  struct Case { const char* what; Bytes file; int result; bool valid; size_t items; };
  // The literal is split because A is a hex digit: "\xA9ART" in one piece would make it part of
  // the escape. "\xA9nam" needs no split, since n is none.
  Bytes ilst2 = Cat({Item("\xA9nam", "one"), Item("\xA9" "ART", "two")});
  const Case cases[] = {
      {"empty", {}, kMP4NotMP4, false, 0},
      {"no ftyp", Box("moov", {}), kMP4NotMP4, false, 0},
      {"ftyp only", Ftyp(), kMP4NoItems, true, 0},
      {"moov without udta", Cat({Ftyp(), Box("moov", Box("mvhd", Bytes(100)))}), kMP4NoItems, true, 0},
      {"meta without ilst", Cat({Ftyp(), Box("moov", Box("udta", FullBox("meta", {})))}), kMP4NoItems, true, 0},
      {"empty ilst", Cat({Ftyp(), Box("moov", Udta({}))}), kMP4NoItems, true, 0},
      {"items", Cat({Ftyp(), Box("moov", Udta(ilst2))}), kMP4Ok, true, 2},
      {"meta without hdlr keeps items", Cat({Ftyp(), Box("moov", Udta(ilst2))}), kMP4Ok, true, 2},
      {"size 0 before moov", Cat({Ftyp(), Bytes{0, 0, 0, 0, 'f', 'r', 'e', 'e'}, Box("moov", Udta(ilst2))}), kMP4ReadError, true, 0},
      {"moov past the end", Cat({Ftyp(), Bytes{0, 0, 1, 0, 'm', 'o', 'o', 'v'}}), kMP4ReadError, true, 0},
      {"huge 64-bit size", Cat({Ftyp(), Bytes{0, 0, 0, 1, 'm', 'o', 'o', 'v', 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
       kMP4ReadError, true, 0},
      // A "udta" child passing its parent fails the checked walk; the items before it stay.
      {"udta child past its parent", Cat({Ftyp(), Box("moov", Cat({Box("udta", Cat({FullBox("meta", Box("ilst", ilst2)),
                                                                                Bytes{0, 0, 0, 0x40, 'X', 't', 'r', 'a'}}))}))}),
       kMP4ReadError, true, 2},
  };
  for (const Case& c : cases) {
    MemoryStream s(c.file);
    TMP4Tag tag;
    EXPECT_EQ(tag.LoadFromStream(s), c.result) << c.what;
    EXPECT_EQ(tag.Valid(), c.valid) << c.what;
    EXPECT_EQ(tag.Atoms.size(), c.items) << c.what;
  }
}

TEST_F(MP4File, BrokenItemsNeverReachTheList) {
  Bytes good = Item("\xA9nam", "ok");
  // A data child claiming 2 GiB inside a small item: nothing is allocated for it.
  Bytes liar = Box("\xA9" "ART", Cat({Bytes{0x80, 0, 0, 0, 'd', 'a', 't', 'a', 0, 0, 0, 1, 0, 0, 0, 0}, Bytes(8, 'x')}));
  // Claims 0x1000 bytes where 12 are present.
  Bytes truncated = Bytes{0, 0, 0x10, 0, 0xA9, 'a', 'l', 'b', 0, 0, 0, 9};
  struct Case { const char* what; Bytes items; size_t count; };
  // An item whose own size fits is listed even if its data child lies, hence a count of 2. One
  // that passes its parent or is smaller than its header is left out. The good item in front
  // survives in each case.
  for (const Case& c : {Case{"lying data child", Cat({good, liar}), 2}, Case{"truncated item", Cat({good, truncated}), 1},
                        Case{"size 1 with a 64-bit size", Cat({good, Bytes{0, 0, 0, 1, 'a', 'b', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 16}}), 2},
                        Case{"item size below 8", Cat({good, Bytes{0, 0, 0, 3, 'a', 'b', 'c', 'd'}}), 1}}) {
    Bytes file = Cat({Ftyp(), Box("moov", Udta(c.items))});
    MemoryStream s(file);
    TMP4Tag tag;
    tag.LoadFromStream(s);
    ASSERT_EQ(tag.Atoms.size(), c.count) << c.what;
    EXPECT_EQ(tag.GetText(kNam), u"ok") << c.what;
    for (auto& a : tag.Atoms)
      for (auto& d : a->Datas) EXPECT_LT(d->Data.size(), 100u) << c.what;
  }
  // Deep nesting and huge counts: bounded by their parents.
  Bytes deep = Box("ilst", {});
  // Wraps the ilst in 10000 unknown boxes, about 80 KB in all. The loader is expected to report no
  // items rather than find the list inside them.
  for (int i = 0; i < 10000; ++i) deep = Box("abcd", deep);
  // Announces 0xFFFFFFFF sample descriptions with no byte behind the count.
  Bytes stsd = FullBox("stsd", Bytes{0xFF, 0xFF, 0xFF, 0xFF});
  Bytes file = Cat({Ftyp(), Box("moov", Cat({Trak(stsd), Box("udta", deep)}))});
  MemoryStream s(file);
  TMP4Tag tag;
  EXPECT_EQ(tag.LoadFromStream(s), kMP4NoItems);
  EXPECT_EQ(tag.AudioFormat, TMP4AudioFormat::mp4afUnknown);
}

// A track with a "tkhd" of the given version and size and a sample description.
Bytes Track(int version, uint16_t width, uint16_t height, const Bytes& stsd) {
  // Version 1 stores its two times and the duration in 64 bits instead of 32, which adds 12 bytes:
  // 84 becomes 96. Width and height are the last two 4-byte fields in both versions, and the test
  // writes their integer halves.
  Bytes tkhd(version == 1 ? 96 : 84, 0);
  tkhd[0] = uint8_t(version);
  size_t at = version == 1 ? 88 : 76;
  bytes::PutBE16(tkhd.data() + at, width);
  bytes::PutBE16(tkhd.data() + at + 4, height);
  return Box("trak", Cat({Box("tkhd", tkhd), Box("mdia", Box("minf", Box("stbl", stsd)))}));
}
// Builds a sample entry with the channel count at 16, the sample size at 18 and the rate at 24.
// For "alac" the body grows to 64 bytes and the rate goes into its last four.
Bytes AudioEntry(const std::string& type, uint32_t rateField, uint16_t channels) {
  Bytes e(28, 0);
  bytes::PutBE16(e.data() + 16, channels);
  bytes::PutBE16(e.data() + 18, 16);
  if (type == "alac") {
    e.resize(64, 0);
    bytes::PutBE32(e.data() + 60, rateField);  // the 32-bit rate of the ALAC configuration
  } else {
    bytes::PutBE32(e.data() + 24, rateField << 16);  // 16.16
  }
  return Box(type, e);
}
Bytes Stsd(std::initializer_list<Bytes> entries) {
  Bytes body(4);
  bytes::PutBE32(body.data(), uint32_t(entries.size()));
  for (const Bytes& e : entries) body.insert(body.end(), e.begin(), e.end());
  return FullBox("stsd", body);
}

TEST_F(MP4File, MediaPropertiesOfCraftedTracks) {
  // The mp4a residues are what is left of a rate above 65535 in the 16-bit integer part: 96000 -
  // 65536 = 30464 and 88200 - 65536 = 22664. The loader must turn them back into the full rates.
  struct Case { const char* what; Bytes tracks; uint32_t rate; TMP4AudioFormat format; int width, height; };
  Bytes none = Stsd({});
  const Case cases[] = {
      {"96 kHz residue", Track(0, 0, 0, Stsd({AudioEntry("mp4a", 30464, 2)})), 96000, TMP4AudioFormat::mp4afAAC, 0, 0},
      {"88.2 kHz residue", Track(0, 0, 0, Stsd({AudioEntry("mp4a", 22664, 2)})), 88200, TMP4AudioFormat::mp4afAAC, 0, 0},
      {"44.1 kHz", Track(0, 0, 0, Stsd({AudioEntry("ac-3", 44100, 2)})), 44100, TMP4AudioFormat::mpfafAC3, 0, 0},
      {"alac 96 kHz", Track(0, 0, 0, Stsd({AudioEntry("alac", 96000, 2)})), 96000, TMP4AudioFormat::mp4afALAC, 0, 0},
      {"two entries", Track(0, 0, 0, Stsd({AudioEntry("mp4a", 44100, 2), AudioEntry("mp4a", 44100, 2)})), 0,
       TMP4AudioFormat::mp4afUnknown, 0, 0},
      {"videos growing", Cat({Track(0, 640, 480, none), Track(1, 1280, 720, none)}), 0, TMP4AudioFormat::mp4afUnknown, 1280, 720},
      {"videos shrinking", Cat({Track(1, 1280, 720, none), Track(0, 640, 480, none)}), 0, TMP4AudioFormat::mp4afUnknown, 1280, 720},
      {"not larger in both", Cat({Track(0, 1920, 800, none), Track(0, 1280, 1080, none)}), 0, TMP4AudioFormat::mp4afUnknown,
       1920, 800},
  };
  // Two sample entries in one track leave rate and format unset. Among video tracks a later one
  // replaces the size when it is larger in both directions, so 1280x1080 does not displace
  // 1920x800.
  for (const Case& c : cases) {
    MemoryStream s(Cat({Ftyp(), Box("moov", c.tracks)}));
    TMP4Tag tag;
    tag.LoadFromStream(s);
    EXPECT_EQ(tag.AudioSampleRate, c.rate) << c.what;
    EXPECT_EQ(tag.AudioFormat, c.format) << c.what;
    EXPECT_EQ(tag.VideoWidth, c.width) << c.what;
    EXPECT_EQ(tag.VideoHeight, c.height) << c.what;
    EXPECT_EQ(tag.Playtime, 0) << c.what;  // no "mvhd"
    EXPECT_EQ(tag.BitRate, 0) << c.what;
  }
}

// One tick of a 0xFFFFFFFF time scale lasts about 0.23 ns. 100000 bytes in that time give a rate
// far beyond 32 bits, so the result must stop at INT32_MAX instead of wrapping.
TEST_F(MP4File, BitRateOfATinyPlayTimeStaysInRange) {
  Bytes mvhd(100, 0);
  bytes::PutBE32(mvhd.data() + 12, 0xFFFFFFFF);  // time scale
  bytes::PutBE32(mvhd.data() + 16, 1);           // duration
  MemoryStream s(Cat({Ftyp(), Box("moov", Box("mvhd", mvhd)), Box("mdat", Bytes(100000, 0))}));
  TMP4Tag tag;
  EXPECT_EQ(tag.LoadFromStream(s), kMP4NoItems);
  EXPECT_GT(tag.Playtime, 0);
  EXPECT_EQ(tag.BitRate, INT32_MAX);
}

TEST_F(MP4File, XtraIsReadInFrontOfAndBehindMetaAndBoundedByItsAtom) {
  // The value size 0x0B is 6 header bytes plus 5 of data: the letter, its terminator and one spare
  // zero. The entry takes 34 bytes (0x22) and the atom 42 (0x2A).
  Bytes xtraOk = {0, 0, 0, 0x2A, 'X', 't', 'r', 'a', 0, 0, 0, 0x22, 0, 0, 0, 0x0B, 'W', 'M', '/', 'C', 'a', 't', 'e',
                  'g', 'o', 'r', 'y', 0, 0, 0, 1, 0, 0, 0, 0x0B, 0, 8, 'a', 0, 0, 0, 0};
  Bytes meta = FullBox("meta", Box("ilst", Item("\xA9nam", "x")));
  for (bool front : {true, false})
    for (bool parse : {true, false}) {
      Bytes udta = Box("udta", front ? Cat({xtraOk, meta}) : Cat({meta, xtraOk}));
      MemoryStream s(Cat({Ftyp(), Box("moov", udta)}));
      TMP4Tag tag;
      tag.ParseXtra = parse;
      EXPECT_EQ(tag.LoadFromStream(s), kMP4Ok);
      // Asks in lower case for a name stored as "WM/Category", so this also checks that the search
      // ignores case. With ParseXtra off the entry is not loaded and the text is empty.
      EXPECT_EQ(tag.GetTextXtra(u"wm/category", false), parse ? u"a" : u"");
    }
  // A value size of 5, and a count of 2^31: result 5 without a large allocation.
  for (size_t at : {size_t(32), size_t(27)}) {
    Bytes bad = xtraOk;
    if (at == 32) {
      // Bytes 31 to 34 hold the value size, so this makes it 5, less than its own header.
      bad[34] = 5;
    } else {
      // Bytes 27 to 30 hold the value count, which becomes 0x80000000. One value is present, so
      // reading stops when the second does not fit.
      bad[27] = 0x80, bad[30] = 0;
    }
    MemoryStream s(Cat({Ftyp(), Box("moov", Box("udta", Cat({bad, meta})))}));
    TMP4Tag tag;
    EXPECT_EQ(tag.LoadFromStream(s), kMP4ReadError);
  }
}

// ---- saving ----

struct Saved {
  Bytes before, after;
};

TEST_F(MP4File, SavesEveryKindOfItemThatOtherReadersRead) {
  auto picture = [&](const std::string& name) {
    auto r = test::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1",
                        (dir / name).string()});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return test::ReadFile(dir / name);
  };
  // Real pictures made by ffmpeg, so that the types 13 for JPEG and 14 for PNG agree with the
  // bytes stored below.
  Bytes jpeg = picture("c.jpg"), png = picture("c.png");
  std::u16string longText(20000, u'x');
  struct Case { std::string codec; bool faststart; };
  // Both codecs and both moov positions are tried, since the save has to move the media when the
  // moov is in front and leaves them when it is last.
  for (const Case& c : {Case{"aac", true}, Case{"aac", false}, Case{"alac", true}, Case{"alac", false}}) {
    SCOPED_TRACE(c.codec + (c.faststart ? " faststart" : " moov last"));
    fs::path f = MakeFile(dir, "s.m4a", c.codec, c.faststart, {"-metadata", "comment=kept"});
    std::string pcm = Pcm(f);
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromFile(f), kMP4Ok);
    TMP4Atom* cmt = tag.FindAtom(u"\u00A9cmt");
    ASSERT_NE(cmt, nullptr);
    // Keeps the serialized form of an item that is not edited, to be compared after the save and a
    // new load.
    MemoryStream keptBytes;
    cmt->Write(keptBytes);
    // Japanese and Cyrillic letters take several bytes each in UTF-8, so a mix-up of characters
    // and bytes would show in the sizes.
    tag.SetText(kNam, u"\u65e5\u672c\u8a9e \u0421\u043b\u043e\u0432\u043e");
    tag.SetText(u"\u00A9lyr", longText);
    tag.SetTrack(3, 12);
    tag.SetDisc(1, 2);
    tag.SetInteger16(u"tmpo", 120);
    tag.SetBool(u"cpil", true);
    tag.SetGenre(u"rock");
    TMP4Atom* covr = tag.AddAtom(u"covr");
    TMP4AtomData* d1 = covr->AddData();
    d1->Data = jpeg, d1->DataType = 13;
    TMP4AtomData* d2 = covr->AddData();
    d2->Data = png, d2->DataType = 14;
    ASSERT_TRUE(tag.SetCommon(u"Writer", u"com.apple.iTunes", u"W. Riter"));
    ASSERT_TRUE(tag.SetCommon(u"RATING", u"com.apple.iTunes", u"128"));
    ASSERT_EQ(tag.SaveToFile(f), kMP4Ok);

    EXPECT_EQ(Pcm(f), pcm);
    ExpectJudgesAccept(f);
    std::string probe = FfprobeTags(f);
    EXPECT_NE(probe.find("\"track\": \"3/12\""), std::string::npos) << probe;
    EXPECT_NE(probe.find("\"genre\": \"Rock\""), std::string::npos) << probe;
    EXPECT_NE(probe.find("\"comment\": \"kept\""), std::string::npos) << probe;
    EXPECT_EQ(Mutagen(f, "m['trkn'], m['disk'], m['tmpo'], m['cpil'], [c.imageformat for c in m['covr']]"),
              "[(3, 12)] [(1, 2)] [120] True [13, 14]\n");
    // The comparison is made inside Python and only ASCII comes back, so the output encoding of
    // the shell does not matter.
    EXPECT_EQ(Mutagen(f, "m['\\xa9nam'][0] == '\\u65e5\\u672c\\u8a9e \\u0421\\u043b\\u043e\\u0432\\u043e', len(m['\\xa9lyr'][0])"),
              "True 20000\n");
    auto ap = test::Run({"AtomicParsley", f.string(), "-t"});
    EXPECT_NE(ap.output.find("3 of 12"), std::string::npos) << ap.output;
    // exiftool's Microsoft group covers the Xtra atom, so finding the name here shows that
    // SetCommon reached that atom as well.
    auto exif = test::Run({"exiftool", "-Microsoft:all", "-a", "-s", f.string()});
    EXPECT_NE(exif.output.find("W. Riter"), std::string::npos) << exif.output << exif.errors;

    TMP4Tag back;
    ASSERT_EQ(back.LoadFromFile(f), kMP4Ok);
    EXPECT_EQ(back.GetTrack(), 3);
    EXPECT_EQ(back.GetTotalTracks(), 12);
    EXPECT_EQ(back.GetGenre(), u"Rock");
    EXPECT_EQ(back.GetText(u"\u00A9lyr"), longText);
    EXPECT_EQ(back.GetCommon(u"Writer", u"com.apple.iTunes"), u"W. Riter");
    // 128 is stored as round(128 * 99 / 255) = 50 and reads back truncated as 128.
    int64_t stored = 0;
    EXPECT_TRUE(back.GetIntegerXtra(u"WM/SharedUserRating", stored));
    EXPECT_EQ(stored, 50);
    // 50 * 255 / 99 is about 128.8; rounding on the way back would give 129.
    EXPECT_EQ(back.GetCommon(u"RATING", u"com.apple.iTunes"), u"128");
    EXPECT_EQ(back.CoverArtCount(), 2);
    EXPECT_EQ(back.FindAtom(u"covr")->Datas[1]->Data, png);
    MemoryStream again;
    back.FindAtom(u"\u00A9cmt")->Write(again);
    EXPECT_EQ(again.Bytes(), keptBytes.Bytes());  // untouched items byte for byte
  }
}

TEST_F(MP4File, PaddingDecidesInPlaceOrRebuilt) {
  fs::path f = MakeFile(dir, "p.m4a", "aac", true);
  std::string pcm = Pcm(f);
  TMP4Tag tag;
  tag.LoadFromFile(f);
  tag.SetText(kNam, u"first");
  ASSERT_EQ(tag.SaveToFile(f), kMP4Ok);  // rebuilt with 4096 bytes of padding
  Bytes rebuilt = test::ReadFile(f);
  TMP4Tag loaded;
  loaded.LoadFromFile(f);
  // First byte behind the moov. In-place saves must leave everything from here on where it is,
  // because the media and their offsets are not rewritten.
  int64_t moovEnd = loaded.AtommoovPosition + loaded.AtommoovSize;
  // Grows by 100 bytes inside the padding: in place, only the region differs.
  tag.SetText(kNam, u"first" + std::u16string(100, u'y'));
  ASSERT_EQ(tag.SaveToFile(f), kMP4Ok);
  Bytes inPlace = test::ReadFile(f);
  ASSERT_EQ(inPlace.size(), rebuilt.size());
  EXPECT_TRUE(std::equal(inPlace.begin() + moovEnd, inPlace.end(), rebuilt.begin() + moovEnd));
  EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.begin() + loaded.AtommoovPosition, rebuilt.begin()));
  EXPECT_EQ(Pcm(f), pcm);
  ExpectJudgesAccept(f);

  // Exactly the old size: in place without "free"; a leftover of 1 to 9 is rebuilt.
  auto freeIn = [&](const Bytes& file) -> uint64_t {
    // Looks for "free" inside the moov and returns the atom's size, read from the four bytes in
    // front of the type, or 0 if there is none.
    TMP4Tag t;
    MemoryStream m(file);
    t.LoadFromStream(m);
    auto from = file.begin() + t.AtommoovPosition, to = from + t.AtommoovSize;
    auto at = std::search(from, to, std::begin("free"), std::begin("free") + 4);
    return at == to ? 0 : bytes::GetBE32(&*(at - 4));
  };
  uint64_t free = freeIn(inPlace);
  // Makes sure that free - 5 below is a real growth and that the padding is large enough to be
  // told from a leftover.
  ASSERT_GE(free, 10u);
  TMP4Tag exact;
  exact.LoadFromFile(f);
  std::u16string title = exact.GetText(kNam);
  // Uses up the whole "free" atom, its 8 header bytes included, so the region keeps its size with
  // no padding left.
  exact.SetText(kNam, title + std::u16string(size_t(free), u'z'));
  ASSERT_EQ(exact.SaveToFile(f), kMP4Ok);
  Bytes fitted = test::ReadFile(f);
  EXPECT_EQ(fitted.size(), inPlace.size());
  EXPECT_EQ(freeIn(fitted), 0u);
  EXPECT_TRUE(std::equal(fitted.begin() + moovEnd, fitted.end(), rebuilt.begin() + moovEnd));
  // Five bytes less than the exact fit leave a gap too small for a "free" atom. The moov therefore
  // shrinks by 5 and gets 4096 bytes of new padding, which is the size expected below.
  exact.SetText(kNam, title + std::u16string(size_t(free - 5), u'z'));
  ASSERT_EQ(exact.SaveToFile(f), kMP4Ok);
  EXPECT_EQ(test::ReadFile(f).size(), fitted.size() - 5 + 4096);  // rebuilt with new padding
  EXPECT_EQ(Pcm(f), pcm);
  ExpectJudgesAccept(f);

  // KeepPadding off always rebuilds; shrinking moves the media back.
  exact.SetText(kNam, u"s");
  ASSERT_EQ(exact.SaveToFile(f, false), kMP4Ok);
  EXPECT_LT(test::ReadFile(f).size(), fitted.size());
  EXPECT_EQ(Pcm(f), pcm);
  ExpectJudgesAccept(f);
}

TEST_F(MP4File, ChunkOffsetsShiftInBothTableKinds) {
  for (bool co64 : {false, true}) {
    fs::path f = MakeFile(dir, "c.m4a", "aac", true);
    // Turns the fixture into one with 64-bit tables; the decoded audio taken next is the reference
    // for that form.
    if (co64) test::WriteFile(f, ToCo64(test::ReadFile(f)));
    std::string pcm = Pcm(f);
    Bytes mdat = MdatOf(test::ReadFile(f));
    TMP4Tag tag;
    // The tag was not loaded from this file, so the long title makes the moov grow and moves the
    // media behind it.
    tag.SetText(kNam, std::u16string(9000, u'g'));
    ASSERT_EQ(tag.SaveToFile(f, false), kMP4Ok);
    Bytes after = test::ReadFile(f);
    // The media bytes themselves must not change; what changes is their position and the tables
    // that point to it.
    EXPECT_EQ(MdatOf(after), mdat);
    EXPECT_EQ(EndOfTopLevel(after), after.size());
    EXPECT_EQ(Pcm(f), pcm) << "co64 " << co64;
    ExpectJudgesAccept(f);
    bool hasCo64 = std::search(after.begin(), after.end(), std::begin("co64"), std::begin("co64") + 4) != after.end();
    // A save keeps the kind of table it found: small offsets neither turn a stco into a co64 nor
    // the other way round.
    EXPECT_EQ(hasCo64, co64);
  }
}

TEST_F(MP4File, MoovBehindMdatTouchesNoTableAndEndsTheFile) {
  fs::path f = MakeFile(dir, "e.m4a", "aac", false);
  Bytes before = test::ReadFile(f);
  std::string pcm = Pcm(f);
  TMP4Tag tag;
  tag.LoadFromFile(f);
  int64_t moovAt = tag.AtommoovPosition;
  tag.SetText(kNam, u"t");
  ASSERT_EQ(tag.SaveToFile(f, false), kMP4Ok);
  Bytes after = test::ReadFile(f);
  // The media lie in front of the moov, so every byte up to its old position has to be the same
  // and no offset needs a change.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + moovAt, after.begin()));
  EXPECT_EQ(EndOfTopLevel(after), after.size());
  EXPECT_EQ(Pcm(f), pcm);
  ExpectJudgesAccept(f);
}

// Here one mdat lies in front of the moov and the one with the samples behind it. The position of
// the first mdat alone would suggest that nothing has to move, and the offsets would then miss the
// data.
TEST_F(MP4File, EmptyMdatInFrontOfMoovStillShiftsTheRealData) {
  fs::path f = MakeFile(dir, "m.m4a", "aac", true);
  Bytes src = test::ReadFile(f);
  std::string pcm = Pcm(f);
  auto top = TopLevelOf(src);
  // An empty "mdat" right behind "ftyp" moves everything by 8: so do the offsets.
  Bytes out(src.begin(), src.begin() + top[0].size);
  Bytes empty = Box("mdat", {});
  out.insert(out.end(), empty.begin(), empty.end());
  out.insert(out.end(), src.begin() + top[0].size, src.end());
  for (size_t at = 0; (at = size_t(std::search(out.begin() + at + 1, out.end(), std::begin("stco"), std::begin("stco") + 4) -
                                    out.begin())) < out.size();) {
    // The search stops at the type, so the count is 8 bytes further, behind the type and the
    // version field, and the entries begin at 12.
    uint32_t count = bytes::GetBE32(out.data() + at + 8);
    for (uint32_t i = 0; i < count; ++i)
      bytes::PutBE32(out.data() + at + 12 + 4 * i, bytes::GetBE32(out.data() + at + 12 + 4 * i) + 8);
  }
  test::WriteFile(f, out);
  // Checks the fixture itself: the audio must decode as before, or a later difference could not be
  // blamed on the save.
  ASSERT_EQ(Pcm(f), pcm);
  TMP4Tag tag;
  tag.SetText(kNam, std::u16string(5000, u'x'));
  ASSERT_EQ(tag.SaveToFile(f, false), kMP4Ok);
  EXPECT_EQ(Pcm(f), pcm);
  ExpectJudgesAccept(f);
}

TEST_F(MP4File, ThirtyTwoBitTablesPassing4GiBArePromoted) {
  // Entries near 2^32 behind a leading moov: the growth would wrap the first table, so it
  // becomes a co64; the second table stays a stco.
  uint32_t high = 0xFFFFFFFFu - 100;
  // The first table ends 100 below the 32-bit limit, so a growth of more than 100 bytes passes it.
  // No media lie at these offsets; the arithmetic is what is tested.
  Bytes file = Cat({Ftyp(), Box("moov", Cat({Trak(Stco({high, high - 8}, 2)), Trak(Stco({300}, 1)), Udta({})})),
                    Box("mdat", Bytes(400, 1))});
  MemoryStream s(file);
  TMP4Tag tag;
  tag.PaddingToWrite = 4096;
  ASSERT_EQ(tag.SaveToStream(s, false), kMP4Ok);
  const Bytes& out = s.Bytes();
  // The moov is in front, so every offset moves by the full growth of the file. That includes the
  // 8 bytes the promotion itself adds, 4 for each of the two entries.
  uint64_t growth = out.size() - file.size();
  auto co64 = std::search(out.begin(), out.end(), std::begin("co64"), std::begin("co64") + 4);
  ASSERT_NE(co64, out.end());
  // 8 bytes of header, 8 of version and count, and two entries of 8 make 32.
  EXPECT_EQ(bytes::GetBE32(&*(co64 - 4)), 8u + 8 + 2 * 8);
  EXPECT_EQ(bytes::GetBE64(&*(co64 + 12)), uint64_t(high) + growth);
  EXPECT_EQ(bytes::GetBE64(&*(co64 + 20)), uint64_t(high) - 8 + growth);
  auto stco = std::search(out.begin(), out.end(), std::begin("stco"), std::begin("stco") + 4);
  ASSERT_NE(stco, out.end());
  EXPECT_EQ(bytes::GetBE32(&*(stco + 12)), 300 + growth);
  EXPECT_EQ(EndOfTopLevel(out), out.size());
  TMP4Tag back;
  MemoryStream again(out);
  EXPECT_EQ(back.LoadFromStream(again), kMP4NoItems);
}

TEST_F(MP4File, XtraWrittenByExiftoolReadsAndOursReadsInExiftool) {
  fs::path f = MakeFile(dir, "x.m4a", "aac", true);
  auto r = test::Run({"exiftool", "-q", "-overwrite_original", "-Microsoft:Category=Talk", "-Microsoft:SharedUserRating=75",
                      f.string()});
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  TMP4Tag tag;
  ASSERT_EQ(tag.LoadFromFile(f), kMP4Ok);
  EXPECT_EQ(tag.GetTextXtra(u"WM/Category", true), u"Talk");
  int64_t rating = 0;
  ASSERT_TRUE(tag.GetIntegerXtra(u"WM/SharedUserRating", rating));
  EXPECT_EQ(rating, 75);
  // The loaded entries are written again and must appear in the file byte for byte, which covers
  // the order, the widths of numbers and the terminators of exiftool's own atom.
  MemoryStream theirs;
  tag.CreateXtraAtomStream(theirs);
  Bytes file = test::ReadFile(f);
  EXPECT_NE(std::search(file.begin(), file.end(), theirs.Bytes().begin(), theirs.Bytes().end()), file.end())
      << "their atom reads back unchanged";
  // With the last argument true the text is split at the semicolon into two values. The rating is
  // not touched and must still be found after the save.
  tag.SetTextXtra(u"WM/Category", u"Memo;Call", true);
  ASSERT_EQ(tag.SaveToFile(f), kMP4Ok);
  auto exif = test::Run({"exiftool", "-Microsoft:all", "-a", "-s", f.string()});
  EXPECT_NE(exif.output.find("Memo"), std::string::npos) << exif.output;
  EXPECT_NE(exif.output.find("Call"), std::string::npos) << exif.output;
  EXPECT_NE(exif.output.find("75"), std::string::npos) << exif.output;
  ExpectJudgesAccept(f);
}

TEST_F(MP4File, BytesThatAreNoAtomInsideATrackAreKeptUnlessSizesAreStrict) {
  // A track whose last child passes its end: the shift keeps those bytes; with every size
  // checked the save refuses the file instead.
  Bytes junk = {0, 0, 1, 0, 'j', 'u', 'n', 'k', 1, 2, 3};
  Bytes trak = Box("trak", Cat({Box("mdia", Box("minf", Box("stbl", Stco({0}, 1)))), junk}));
  Bytes file = Cat({Ftyp(), Box("moov", Cat({trak, Udta({})})), Box("mdat", Bytes(16, 1))});
  // An offset into the middle of the 16 media bytes. The mdat is the last atom, so its distance of
  // 8 from the end stays the same however much the moov grows, and the check below relies on that.
  uint32_t dataAt = uint32_t(file.size() - 8);
  // The entry is patched in afterwards because the offset depends on the size of the finished
  // file. It lies 12 bytes behind the start of the type.
  bytes::PutBE32(&*(std::search(file.begin(), file.end(), std::begin("stco"), std::begin("stco") + 4) + 12), dataAt);
  for (bool strict : {false, true}) {
    // This switch is shared by the whole program. It is set back right after the save, before an
    // assertion can leave the test, so other tests do not inherit it.
    StrictAtomSizeCheck = strict;
    MemoryStream s(file);
    TMP4Tag tag;
    tag.SetText(kNam, u"x");
    int result = tag.SaveToStream(s, false);
    StrictAtomSizeCheck = false;
    if (strict) {
      EXPECT_EQ(result, kMP4CannotOpen);
      // A refused save must leave the stream as it was.
      EXPECT_EQ(s.Bytes(), file);
      continue;
    }
    ASSERT_EQ(result, kMP4Ok);
    const Bytes& out = s.Bytes();
    EXPECT_NE(std::search(out.begin(), out.end(), junk.begin(), junk.end()), out.end());
    auto stco = std::search(out.begin(), out.end(), std::begin("stco"), std::begin("stco") + 4);
    EXPECT_EQ(bytes::GetBE32(&*(stco + 12)), out.size() - 8);  // still the mdat's data
  }
}

TEST_F(MP4File, RefusalsLeaveTheFileByteIdentical) {
  fs::path f = dir / "r.m4a";
  Bytes media = Box("mdat", Bytes(64, 7));
  Bytes ftyp = Ftyp();
  struct Case { const char* what; Bytes file; int result; };
  // In this layout the moov follows the "ftyp" of 16 bytes directly, so 24 is where the moov's
  // content starts. An entry of 34 thus points into the moov and not at media.
  uint32_t mdatData = uint32_t(ftyp.size() + 8);
  auto moovWith = [&](const Bytes& tables) { return Box("moov", Cat({tables, Udta({})})); };
  // Lay out ftyp, moov, mdat: the moov size is known only after building it, so entries are
  // counted from the end of the moov.
  auto build = [&](const std::function<Bytes(uint32_t)>& tables, const Bytes& tail) {
    // Built with offset 0 just to learn the size. Entries have a fixed width, so the moov built
    // with the real offset is equally long and dataAt holds.
    Bytes probe = moovWith(tables(0));
    uint32_t dataAt = uint32_t(ftyp.size() + probe.size() + 8);
    return Cat({ftyp, moovWith(tables(dataAt)), media, tail});
  };
  // Each case combines a layout with the code of the check that refuses it: tables that do not fit
  // the media, structures whose offsets the save cannot shift, or a file that is no readable MP4.
  const Case cases[] = {
      {"offset inside the old moov", build([&](uint32_t) { return Trak(Stco({mdatData + 10}, 1)); }, {}), kMP4StcoFailed},
      {"count mismatch in the first of two tracks",
       build([&](uint32_t at) { return Cat({Trak(Stco({at}, 2)), Trak(Stco({at}, 1))}); }, {}), kMP4StcoFailed},
      {"fragments behind", build([&](uint32_t at) { return Trak(Stco({at}, 1)); }, Box("moof", Bytes(8))), kMP4CannotShift},
      {"mvex in moov", build([&](uint32_t at) { return Cat({Trak(Stco({at}, 1)), Box("mvex", {})}); }, {}), kMP4CannotShift},
      {"saio in a stbl", build([&](uint32_t at) { return Trak(Cat({Stco({at}, 1), FullBox("saio", Bytes(8))})); }, {}),
       kMP4CannotShift},
      {"iloc in a top-level meta", build([&](uint32_t at) { return Trak(Stco({at}, 1)); }, FullBox("meta", FullBox("iloc", Bytes(4)))),
       kMP4CannotShift},
      {"not an MP4 file", Cat({Box("abcd", {}), media}), kMP4NotMP4},
      {"corrupt atom in the scan", Cat({ftyp, Bytes{0, 0, 0, 0, 'f', 'r', 'e', 'e'}, media}), kMP4CannotOpen},
  };
  for (const Case& c : cases) {
    test::WriteFile(f, c.file);
    TMP4Tag tag;
    // The title makes the moov longer, and passing false asks for a rebuild, so the offsets would
    // have to move.
    tag.SetText(kNam, u"x");
    EXPECT_EQ(tag.SaveToFile(f, false), c.result) << c.what;
    EXPECT_EQ(test::ReadFile(f), c.file) << c.what;
    // One file in the directory means that no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1) << c.what;
  }
}

TEST_F(MP4File, NewFilesAndMetaWithoutHandlerGetOne) {
  // A missing file and an empty stream: ftyp(8) + moov/udta/meta(hdlr, ilst, free).
  fs::path f = dir / "new.m4a";
  TMP4Tag tag;
  tag.SetText(kNam, u"n");
  tag.PaddingToWrite = 5;  // raised to the smallest "free" atom
  ASSERT_EQ(tag.SaveToFile(f), kMP4Ok);
  Bytes made = test::ReadFile(f);
  MemoryStream empty;
  ASSERT_EQ(tag.SaveToStream(empty), kMP4Ok);
  EXPECT_EQ(empty.Bytes(), made);
  // The first 20 of the atom's 33 (0x21) bytes, up to the handler type "mdir". Readers such as
  // ffprobe need that handler to show the items.
  Bytes hdlr = {0, 0, 0, 0x21, 'h', 'd', 'l', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 'm', 'd', 'i', 'r'};
  EXPECT_NE(std::search(made.begin(), made.end(), hdlr.begin(), hdlr.end()), made.end());
  // A padding of 5 cannot hold an atom header, so a bare "free" atom of 8 bytes is expected.
  Bytes free8 = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
  EXPECT_NE(std::search(made.begin(), made.end(), free8.begin(), free8.end()), made.end());
  TMP4Tag back;
  EXPECT_EQ(back.LoadFromFile(f), kMP4Ok);
  EXPECT_EQ(back.GetText(kNam), u"n");

  // An ffmpeg file whose meta lost its handler: after a save ffprobe shows the items again.
  fs::path g = MakeFile(dir, "h.m4a", "aac", true, {"-metadata", "title=shown"});
  Bytes src = test::ReadFile(g);
  auto at = std::search(src.begin(), src.end(), std::begin("hdlr"), std::begin("hdlr") + 4);
  // The audio track has an "hdlr" of its own, so the search goes on until the handler type, 12
  // bytes behind the start of the name, is "mdir".
  while (at != src.end() && std::string(at + 12, at + 16) != "mdir")
    at = std::search(at + 1, src.end(), std::begin("hdlr"), std::begin("hdlr") + 4);
  ASSERT_NE(at, src.end());
  // Renaming the atom keeps every size and offset, so the handler is gone while the audio still
  // decodes.
  std::memcpy(&*at, "skip", 4);  // no handler any more
  test::WriteFile(g, src);
  std::string pcm = Pcm(g);
  TMP4Tag h;
  ASSERT_EQ(h.LoadFromFile(g), kMP4Ok);
  ASSERT_EQ(h.SaveToFile(g, false), kMP4Ok);
  EXPECT_NE(FfprobeTags(g).find("shown"), std::string::npos);
  EXPECT_EQ(Pcm(g), pcm);
}

TEST_F(MP4File, FailedWritesLeaveTheTargetIdenticalAndNoTemporaryFile) {
  for (bool inPlace : {false, true}) {
    fs::path f = MakeFile(dir, "f.m4a", "aac", true);
    TMP4Tag first;
    first.SetText(kNam, u"padded");
    // Leaves padding in the file, without which the in-place round could not be done in place.
    ASSERT_EQ(first.SaveToFile(f), kMP4Ok);
    Bytes before = test::ReadFile(f);
    TMP4Tag tag;
    tag.LoadFromFile(f);
    tag.SetText(kNam, u"changed");
    auto save = [&] { return tag.SaveToFile(f, inPlace); };
    // Count the write points of this save on a copy, then fail each of them in turn.
    fs::path probe = dir / "probe.m4a";
    test::WriteFile(probe, before);
    faults::Disarm();
    ASSERT_EQ(tag.SaveToFile(probe, inPlace), kMP4Ok);
    int64_t writes = faults::FileWritesSeen();
    // The copy has to go, because the checks below expect a single file in the directory.
    fs::remove(probe);
    ASSERT_GT(writes, 0);
    // Fails the first write point, then the second, and so on, so each step of the save is
    // interrupted once.
    for (int64_t n = 1; n <= writes; ++n) {
      faults::FailFileWriteAt(n);
      EXPECT_EQ(save(), kMP4WriteFailed) << "write " << n << (inPlace ? " in place" : " rebuilt");
      faults::Disarm();
      // In place the one region write comes first: when it fails nothing was written. A failed
      // fsync after it is reported too, and never retried.
      if (!inPlace || n == 1) {
        EXPECT_EQ(test::ReadFile(f), before) << "write " << n;
      }
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1) << "write " << n;
    }
    // The same tag saves normally after all the failures, so a failed attempt must not spoil the
    // object.
    ASSERT_EQ(save(), kMP4Ok);
    TMP4Tag back;
    back.LoadFromFile(f);
    EXPECT_EQ(back.GetText(kNam), u"changed");
    fs::remove(f);
  }
}

TEST_F(MP4File, KeepsModeTimePicturesAndXtraNotLoaded) {
  fs::path f = MakeFile(dir, "k.m4a", "aac", true);
  TMP4Tag tag;
  TMP4AtomData* pic = tag.AddAtom(u"covr")->AddData();
  pic->Data = Bytes(3000, 0xAB), pic->DataType = 13;
  tag.SetTextXtra(u"WM/Mood", u"calm", false);
  ASSERT_EQ(tag.SaveToFile(f), kMP4Ok);
  ::chmod(f.c_str(), 0640);
  // UTIME_OMIT leaves the access time alone. The odd nanoseconds show whether the full precision
  // of the modification time is kept.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);

  TMP4Tag lean;
  // Pictures and Xtra are left unread here, so the save has to carry them over from the file
  // instead of dropping them.
  lean.ParseCoverArts = false;
  lean.ParseXtra = false;
  lean.PreserveFileDateTime = true;
  ASSERT_EQ(lean.LoadFromFile(f), kMP4Ok);
  lean.SetText(kNam, u"lean");
  // The rebuild is forced, so mode and time have to be carried over to the new content.
  ASSERT_EQ(lean.SaveToFile(f, false), kMP4Ok);
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  TMP4Tag back;
  ASSERT_EQ(back.LoadFromFile(f), kMP4Ok);
  ASSERT_EQ(back.CoverArtCount(), 1);
  EXPECT_EQ(back.FindAtom(u"covr")->Datas[0]->Data, Bytes(3000, 0xAB));
  EXPECT_EQ(back.GetTextXtra(u"WM/Mood", false), u"calm");
  EXPECT_EQ(back.GetText(kNam), u"lean");

  // A picture given to the unloaded item is a change: it is written, not the old bytes.
  TMP4Tag again;
  again.ParseCoverArts = false;
  ASSERT_EQ(again.LoadFromFile(f), kMP4Ok);
  // The item is in the list although its picture was not read, so a caller can fill it. The new
  // bytes must win over those still in the file.
  again.FindAtom(u"covr")->Datas[0]->Data = Bytes(10, 0xCD);
  ASSERT_EQ(again.SaveToFile(f), kMP4Ok);
  ASSERT_EQ(back.LoadFromFile(f), kMP4Ok);
  EXPECT_EQ(back.FindAtom(u"covr")->Datas[0]->Data, Bytes(10, 0xCD));
}

TEST_F(MP4File, CorpusFilesLoadAndSurviveASave) {
  fs::path corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  int tried = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    std::string ext = entry.path().extension().string();
    if (ext != ".m4a" && ext != ".m4b" && ext != ".mp4" && ext != ".m4v") continue;
    SCOPED_TRACE(entry.path().string());
    TMP4Tag tag;
    int loaded = tag.LoadFromFile(entry.path());
    // Damaged files are allowed in the corpus, so these four codes pass; only files that loaded
    // cleanly go on to the save.
    EXPECT_TRUE(loaded == kMP4Ok || loaded == kMP4NoItems || loaded == kMP4ReadError || loaded == kMP4NotMP4) << loaded;
    if (loaded != kMP4Ok && loaded != kMP4NoItems) continue;
    fs::path copy = dir / ("c" + ext);
    // Saves run on a copy, so the corpus is not changed and can serve for comparison.
    fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
    auto decode = test::Run({"ffmpeg", "-v", "error", "-i", copy.string(), "-f", "s16le", "-"});
    tag.SetText(kNam, u"corpus \u00e9");
    int saved = tag.SaveToFile(copy, false);
    ++tried;
    if (saved != kMP4Ok) {
      // Some layouts are refused, which is acceptable as long as the copy is still identical to
      // its source.
      EXPECT_EQ(test::ReadFile(copy), test::ReadFile(entry.path())) << "refused with " << saved;
      continue;
    }
    TMP4Tag back;
    EXPECT_EQ(back.LoadFromFile(copy), kMP4Ok);
    EXPECT_EQ(back.GetText(kNam), u"corpus \u00e9");
    EXPECT_EQ(back.Atoms.size(), tag.Atoms.size());
    // Files that already decode with errors are no reference, so their audio is not compared.
    if (decode.exitCode == 0 && decode.errors.empty()) {
      auto after = test::Run({"ffmpeg", "-v", "error", "-i", copy.string(), "-f", "s16le", "-"});
      EXPECT_EQ(after.output, decode.output);
    }
  }
  // Guards against a corpus so small or so broken that the loop passes without testing much.
  EXPECT_GT(tried, 10);
}

}  // namespace
}  // namespace vocamo::mp4
