// The load and save dispatch: the content sniffer, the extension table, the save stages with
// the first-failure rule, file times, and the header readers run by a load.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <unistd.h>

#include "test_support.h"
#include "vocamo/bytes.h"
#include "vocamo/faults.h"
#include "vocamo/tags.h"
#include "vocamo/text.h"
#include "wav_image.h"

namespace vocamo::tags {
using namespace vocamo::id3;
using namespace vocamo::ape;
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path kSeeds = fs::path(VOCAMO_SOURCE_DIR) / "tags/frontend/fuzz/seeds";

// MPEG-1 Layer III frames at 128 kbit/s, 44100 Hz: enough for the sniffer and the ID3v2 writer.
Bytes Mpeg(int frames = 20) {
  Bytes b;
  for (int i = 0; i < frames; ++i) {
    Bytes frame(417, 0);
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x00;
    b.insert(b.end(), frame.begin(), frame.end());
  }
  return b;
}

// An ID3v2.3 tag of `size` bytes in all (header included), holding only padding.
Bytes EmptyID3v2(uint32_t size) {
  Bytes b(size, 0);
  std::memcpy(b.data(), "ID3\x03\x00\x00", 6);
  uint32_t body = size - 10;
  for (int i = 0; i < 4; ++i) b[6 + size_t(i)] = uint8_t((body >> (7 * (3 - i))) & 0x7F);
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TSourceAudioFormat Sniff(Bytes bytes) {
  MemoryStream s(std::move(bytes));
  return GetSourceAudioFormatFromStream(s);
}

Bytes Text(const char* text, size_t size = 64) {
  Bytes b(size, 0);
  std::memcpy(b.data(), text, std::strlen(text));
  return b;
}

TEST(TagsDispatch, SnifferTable) {
  Bytes oggFlac = Text("OggS");
  std::memcpy(oggFlac.data() + 29, "FLAC", 4);
  Bytes dff = Text("FRM8");
  std::memcpy(dff.data() + 12, "DSD ", 4);
  Bytes frm8Only = Text("FRM8");
  std::memcpy(frm8Only.data() + 12, "DST ", 4);
  Bytes aiff = Text("FORM\0\0\0\0AIFF");
  std::memcpy(aiff.data() + 8, "AIFF", 4);
  Bytes aifc = Text("FORM");
  std::memcpy(aifc.data() + 8, "AIFC", 4);
  Bytes mp4 = Text("\0\0\0\1ftyp");
  std::memcpy(mp4.data() + 4, "ftyp", 4);
  mp4[3] = 1;
  Bytes wavPack = Text("wvpk");
  Bytes musepack7(64, 0);
  bytes::PutLE32(musepack7.data(), 0x072B504D);
  musepack7[10] = 0xA0, musepack7[27] = 116;
  Bytes sync = Text("");
  sync[40] = 0xFF, sync[41] = 0xF3;
  Bytes usedUp = Text("");
  usedUp[10] = 0xFF, usedUp[11] = 0xFF, usedUp[12] = 0xFB;  // the second FF is taken as the pair's byte
  Bytes late(2100, 0);
  late[2060] = 0xFF, late[2061] = 0xFB;  // beyond the 1025 attempts

  struct Case {
    const char* what;
    Bytes bytes;
    TSourceAudioFormat expected;
  };
  const Case cases[] = {
      {"RIFF", Text("RIFF"), safWAVE},
      {"RF64", Text("RF64"), safRF64},
      {"MAC", Text("MACx"), safMonkey},
      {"OFR", Text("OFR "), safOptimFROG},
      {"MP+", Text("MP+\x07"), safMusepack},
      {"MPC and any byte", Text("MPC\xEE"), safMusepack},
      {"fLaC", Text("fLaC"), safFlac},
      {"DSD", Text("DSD "), safDSF},
      {"FRM8 with DSD", dff, safDFF},
      {"FRM8 without DSD falls through", frm8Only, safUnknown},
      {"Ogg FLAC", oggFlac, safOggFlac},
      {"Ogg of no known codec", Text("OggS"), safUnknown},
      {"AIFF", aiff, safAIFF},
      {"AIFC", aifc, safAIFC},
      {"ftyp with size field 1", mp4, safMP4},
      {"WavPack", wavPack, safWavPack},
      {"Musepack header", musepack7, safMusepack},
      {"MPEG sync", sync, safMPEG},
      {"a used-up FF", usedUp, safUnknown},
      {"sync too late", late, safUnknown},
      {"3 bytes", Bytes{'R', 'I', 'F'}, safUnknown},
      {"empty", Bytes{}, safUnknown},
      {"ID3v2 then MPEG", Concat(EmptyID3v2(10), Mpeg(2)), safMPEG},
      {"big ID3v2 then MPEG", Concat(EmptyID3v2(5000), Mpeg(2)), safMPEG},
      {"ID3v2 then fLaC", Concat(EmptyID3v2(300), Text("fLaC")), safFlac},
  };
  for (const auto& c : cases) EXPECT_EQ(Sniff(c.bytes), c.expected) << c.what;

  EXPECT_EQ(GetSourceAudioFormat(kSeeds / "small.opus"), safOpus);
  EXPECT_EQ(GetSourceAudioFormat(kSeeds / "small.flac"), safFlac);
  EXPECT_EQ(GetSourceAudioFormat("/nonexistent/file.mp3"), safUnknown);
  EXPECT_EQ(GetSourceAudioFormat(fs::path(VOCAMO_SOURCE_DIR)), safUnknown);
}

TEST(TagsDispatch, ExtensionTable) {
  const TTagTypes wav = TagTypeBit(ttID3v2) | TagTypeBit(ttWAV);
  struct Case {
    const char* name;
    TTagTypes types;
  };
  const Case cases[] = {
      {"a.wav", wav},          {"a.WAVE", wav},       {"a.rf64", wav},         {"a.bwf", wav},
      {"a.ape", TagTypeBit(ttAPEv2)}, {"a.mpc", TagTypeBit(ttAPEv2)}, {"a.wv", TagTypeBit(ttAPEv2)},
      {"a.ofr", TagTypeBit(ttAPEv2)}, {"a.mp4", TagTypeBit(ttMP4)}, {"a.m4a", TagTypeBit(ttMP4)},
      {"a.M4B", TagTypeBit(ttMP4)}, {"a.alac", TagTypeBit(ttMP4)}, {"a.wma", TagTypeBit(ttWMA)},
      {"a.wmv", TagTypeBit(ttWMA)}, {"a.asf", TagTypeBit(ttWMA)}, {"a.flac", TagTypeBit(ttFlac)},
      {"a.fla", TagTypeBit(ttFlac)}, {"a.flc", TagTypeBit(ttFlac)}, {"a.oga", TagTypeBit(ttFlac)},
      {"a.ogg", TagTypeBit(ttOpusVorbis)}, {"a.Opus", TagTypeBit(ttOpusVorbis)}, {"a.ogv", TagTypeBit(ttOpusVorbis)},
      {"a.mpg", TagTypeBit(ttID3v2)}, {"a.mp1", TagTypeBit(ttID3v2)}, {"a.mp2", TagTypeBit(ttID3v2)},
      {"/x/y.z/a.MP3", TagTypeBit(ttID3v2)}, {"a.mpa", TagTypeBit(ttID3v2)}, {"a.aiff", TagTypeBit(ttID3v2)},
      {"a.aif", TagTypeBit(ttID3v2)}, {"a.aifc", TagTypeBit(ttID3v2)}, {"a.afc", TagTypeBit(ttID3v2)},
      {"a.dsf", TagTypeBit(ttID3v2)}, {"a.dff", TagTypeBit(ttID3v2)}, {".mp3", TagTypeBit(ttID3v2)},
      {"a.txt", TagTypeBit(ttAPEv2)}, {"noextension", TagTypeBit(ttAPEv2)}, {"/x/y.mp3/a", TagTypeBit(ttAPEv2)},
      {"a.mp3.", TagTypeBit(ttAPEv2)}, {"a.m\u00e4a", TagTypeBit(ttAPEv2)},
  };
  for (const auto& c : cases) EXPECT_EQ(TagTypesForExtension(c.name), c.types) << c.name;
  EXPECT_EQ(TagTypeBit(ttWAV) | TagTypeBit(ttID3v2), 0x0120);
}

class Dispatch : public ::testing::Test {
 protected:
  test::TempDir dir;

  fs::path Write(const char* name, const Bytes& bytes) {
    fs::path p = dir / name;
    test::WriteFile(p, bytes);
    return p;
  }
  // An MPEG file with the given ID3v2 frames in front.
  fs::path TaggedMpeg(const char* name, std::initializer_list<std::pair<const char16_t*, const char16_t*>> frames) {
    fs::path p = Write(name, Mpeg());
    TID3v2Tag v2;
    for (const auto& [id, text] : frames) v2.SetUnicodeText(id, text);
    EXPECT_EQ(v2.SaveToFile(p), 0);
    return p;
  }
  static bool HasID3v2(const fs::path& p) {
    TID3v2Tag v2;
    return v2.LoadFromFile(p) == 0;
  }
  static std::u16string ID3v2Text(const fs::path& p, const char16_t* id) {
    TID3v2Tag v2;
    v2.LoadFromFile(p);
    return v2.GetUnicodeText(id);
  }
  static std::u16string APEv2Text(const fs::path& p, const char16_t* name) {
    TAPEv2Tag ape;
    if (ape.LoadFromFile(p) != 0) return u"(none)";
    return ape.ReadFrameByNameAsText(name);
  }
  static std::u16string OggText(const fs::path& p, const char16_t* name) {
    ogg::TOpusTag o;
    if (o.LoadFromFile(p) != 0) return u"(none)";
    return o.ReadFrameByNameAsText(name);
  }
};

TEST_F(Dispatch, LoadOfMissingEmptyFolderAndMemory) {
  TTags set;
  set.Add(u"TITLE");
  EXPECT_EQ(set.LoadFromFile(dir / "missing.mp3"), result::kCannotOpen);
  EXPECT_EQ(set.Count(), 0);
  EXPECT_FALSE(set.Loaded);
  EXPECT_TRUE(set.FileName.empty());
  // A folder and an empty file load nothing and say so by Loaded alone.
  EXPECT_EQ(set.LoadFromFile(dir.Path()), 0);
  EXPECT_FALSE(set.Loaded);
  EXPECT_EQ(set.LoadFromFile(Write("empty.mp3", {})), 0);
  EXPECT_FALSE(set.Loaded);
  MemoryStream empty;
  EXPECT_EQ(set.LoadFromStream(empty, true), result::kCannotOpen);
  set.Add(u"KEPT");
  EXPECT_EQ(set.LoadFromMemory(nullptr, 10), result::kNoMemoryBlock);
  EXPECT_EQ(set.LoadFromMemory(&set, 0), result::kNoMemoryBlock);
  EXPECT_EQ(set.Count(), 1);
}

TEST_F(Dispatch, ExplicitTypesAndUnsupportedOnes) {
  fs::path source = TaggedMpeg("source.mp3", {{u"TIT2", u"Title"}});
  fs::path target = Write("target.mp3", Mpeg());
  const Bytes before = test::ReadFile(target);
  TTags set;
  ASSERT_EQ(set.LoadFromFile(source), 0);
  for (TTagType t : {ttNone, ttMP4Xtra, TTagType(42), TTagType(-1)}) {
    EXPECT_EQ(set.SaveToFile(target, t), result::kUnexpected) << t;
    MemoryStream s(before);
    EXPECT_EQ(set.SaveToStream(s, true, t), result::kUnexpected) << t;
    EXPECT_EQ(s.Bytes(), before);
  }
  EXPECT_EQ(test::ReadFile(target), before);
  MemoryStream s(before);
  EXPECT_EQ(set.SaveToStream(s, true, ttWMA), result::kNotExpectedKind);
  EXPECT_EQ(s.Bytes(), before);

  ASSERT_EQ(set.SaveToFile(target, ttAPEv2), 0);
  EXPECT_EQ(APEv2Text(target, u"Title"), u"Title");
  EXPECT_FALSE(HasID3v2(target));
  ASSERT_EQ(set.SaveToFile(target, ttID3v2), 0);
  EXPECT_EQ(ID3v2Text(target, u"TIT2"), u"Title");
  // A format that does not fit the content reports the format's own code.
  EXPECT_EQ(set.SaveToFile(target, ttFlac), 10);
  EXPECT_EQ(set.SaveToFile(target, ttWAV), 10);
  EXPECT_EQ(set.SaveToFile(target, ttMP4), 10);
  EXPECT_EQ(set.SaveToFile(target, ttOpusVorbis), 10);
}

TEST_F(Dispatch, ContentDecidesOverTheExtension) {
  TTags set;
  set.SetTag(u"TITLE", u"Carried");
  // An MP3 named .wav takes ID3v2 only.
  fs::path mp3AsWav = Write("mpeg.wav", Mpeg());
  ASSERT_EQ(set.SaveToFile(mp3AsWav, ttAutomatic), 0);
  EXPECT_EQ(ID3v2Text(mp3AsWav, u"TIT2"), u"Carried");
  EXPECT_EQ(GetSourceAudioFormat(mp3AsWav), safMPEG);
  // An Ogg named .mp3 takes Ogg comments and no ID3v2 tag.
  fs::path oggAsMp3 = dir / "ogg.mp3";
  fs::copy_file(kSeeds / "small.opus", oggAsMp3);
  ASSERT_EQ(set.SaveToFile(oggAsMp3, ttAutomatic), 0);
  EXPECT_EQ(OggText(oggAsMp3, u"TITLE"), u"Carried");
  EXPECT_FALSE(HasID3v2(oggAsMp3));
  // Unknown content and extension: APEv2.
  fs::path unknown = Write("data.bin", Text("nothing to see", 3000));
  ASSERT_EQ(set.SaveToFile(unknown, ttAutomatic), 0);
  EXPECT_EQ(APEv2Text(unknown, u"Title"), u"Carried");
  // Unknown content named .wav: the extension's ID3v2, then WAV, which refuses what is no RIFF.
  fs::path wavName = Write("data.wav", Text("nothing to see", 3000));
  EXPECT_EQ(set.SaveToFile(wavName, ttAutomatic), TranslateResult(ttWAV, wav::kWAVNotRIFF));
  EXPECT_EQ(ID3v2Text(wavName, u"TIT2"), u"Carried");
  // An empty file and a folder: a code, and nothing breaks.
  fs::path empty = Write("empty.mp3", {});
  EXPECT_NE(set.SaveToFile(empty, ttAutomatic), result::kUnexpected);
  EXPECT_NE(set.SaveToFile(dir.Path(), ttAutomatic), 0);
  EXPECT_TRUE(fs::is_directory(dir.Path()));
  // The content stage of a stream.
  MemoryStream stream(test::ReadFile(kSeeds / "small.opus"));
  ASSERT_EQ(set.SaveToStream(stream, true, ttAutomatic), 0);
  fs::path fromStream = Write("stream.opus", stream.Bytes());
  EXPECT_EQ(OggText(fromStream, u"TITLE"), u"Carried");
  MemoryStream unknownStream(Text("nothing", 100));
  EXPECT_EQ(set.SaveToStream(unknownStream, true, ttAutomatic), result::kUnexpected);
}

TEST_F(Dispatch, ResaveStageTakesTheLoadedFileAndItsLinksOnly) {
  // An MP3 whose only tag is APEv2: a re-save writes APEv2, the content stage would write ID3v2.
  fs::path loaded = Write("a.mp3", Mpeg());
  {
    TAPEv2Tag ape;
    ape.AddTextFrame(u"Title", u"old");
    ASSERT_EQ(ape.SaveToFile(loaded), 0);
  }
  fs::path symlink = dir / "link.mp3", hardlink = dir / "hard.mp3", otherCase = dir / "A.mp3";
  fs::create_symlink(loaded, symlink);
  fs::create_hard_link(loaded, hardlink);
  test::WriteFile(otherCase, Mpeg());
  for (const fs::path& target : {loaded, symlink, hardlink}) {
    TTags set;
    ASSERT_EQ(set.LoadFromFile(loaded), 0);
    set.SetTag(u"TITLE", u"new " + target.filename().u16string());
    ASSERT_EQ(set.SaveToFile(target, ttAutomatic), 0) << target;
    EXPECT_EQ(APEv2Text(loaded, u"Title"), u"new " + target.filename().u16string());
    EXPECT_FALSE(HasID3v2(loaded)) << target;
  }
  // Another file whose name differs only in case is not the loaded one.
  TTags set;
  ASSERT_EQ(set.LoadFromFile(loaded), 0);
  ASSERT_EQ(set.SaveToFile(otherCase, ttAutomatic), 0);
  EXPECT_EQ(APEv2Text(otherCase, u"Title"), u"(none)");
  EXPECT_EQ(ID3v2Text(otherCase, u"TIT2"), u"new hard.mp3");
}

TEST_F(Dispatch, AnID3v1OnlyMP3GetsItsID3v1AndThenID3v2) {
  fs::path file = Write("v1.mp3", Mpeg());
  {
    TID3v1Tag v1;
    v1.Title = u"old";
    ASSERT_EQ(v1.SaveToFile(file, false), 0);
  }
  TTags set;
  ASSERT_EQ(set.LoadFromFile(file), 0);
  ASSERT_TRUE(set.ID3v1Tag->Loaded);
  ASSERT_FALSE(set.ID3v2Tag->Loaded);
  set.SetTag(u"TITLE", u"new");
  // Frames that describe the audio the tag came with never reach the new tag.
  for (const char16_t* id : {u"TLEN", u"SEFC", u"SESC"}) {
    set.ID3v2Tag->SetUnicodeText(id, u"1");
    set.ID3v2Tag->SetUnicodeText(id, u"2");
  }
  ASSERT_EQ(set.SaveToFile(file, ttAutomatic), 0);
  TID3v1Tag v1;
  ASSERT_EQ(v1.LoadFromFile(file), 0);
  EXPECT_EQ(v1.Title, u"new");
  TID3v2Tag v2;
  ASSERT_EQ(v2.LoadFromFile(file), 0);
  EXPECT_EQ(v2.GetUnicodeText(u"TIT2"), u"new");
  for (const char16_t* id : {u"TLEN", u"SEFC", u"SESC"}) EXPECT_EQ(v2.FrameExists(id), -1) << text::ToUtf8(id);
}

TEST_F(Dispatch, TheLengthFrameStaysWithItsOwnAudioOnly) {
  fs::path source = TaggedMpeg("source.mp3", {{u"TIT2", u"Title"}, {u"TLEN", u"60000"}});
  fs::path target = Write("target.mp3", Mpeg(5));
  TTags set;
  ASSERT_EQ(set.LoadFromFile(source), 0);
  ASSERT_EQ(set.SaveToFile(source, ttAutomatic), 0);
  EXPECT_EQ(ID3v2Text(source, u"TLEN"), u"60000");
  ASSERT_EQ(set.SaveToFile(target, ttID3v2), 0);
  EXPECT_EQ(ID3v2Text(target, u"TIT2"), u"Title");
  TID3v2Tag v2;
  ASSERT_EQ(v2.LoadFromFile(target), 0);
  EXPECT_EQ(v2.FrameExists(u"TLEN"), -1);
}

TEST_F(Dispatch, ASaveOfSeveralFormatsReportsTheFirstFailure) {
  // APEv2 and ID3v2 loaded: the re-save writes APEv2 first, then ID3v2.
  fs::path file = TaggedMpeg("both.mp3", {{u"TIT2", u"Title"}});
  {
    TAPEv2Tag ape;
    ape.AddTextFrame(u"Title", u"Title");
    ASSERT_EQ(ape.SaveToFile(file), 0);
  }
  TTags set;
  ASSERT_EQ(set.LoadFromFile(file), 0);
  ASSERT_TRUE(set.APEv2Tag->Loaded && set.ID3v2Tag->Loaded);
  set.SetTag(u"TITLE", u"edited title");
  // The disk is full: the APEv2 tag, which grows the file, cannot be written; the ID3v2 tag fits
  // its padding and is written in place.
  faults::FillDiskAt(int64_t(fs::file_size(file)));
  int code = set.SaveToFile(file, ttAutomatic);
  faults::Disarm();
  EXPECT_EQ(code, TranslateResult(ttAPEv2, TAPEv2Tag::kResultFailure));
  EXPECT_EQ(ID3v2Text(file, u"TIT2"), u"edited title");
  EXPECT_EQ(APEv2Text(file, u"Title"), u"Title");
}

TEST_F(Dispatch, AWaveTargetReportsAFailedID3v2SaveBeforeASuccessfulWAVSave) {
  fs::path file = Write("t.wav", test::WavImage(std::vector<int16_t>(4000, 0), 8000, 1));
  TTags set;
  set.SetTag(u"TITLE", u"Title");
  set.SetTag(u"ARTIST", u"Artist");
  // The content stage writes ID3v2, then WAV; only the ID3v2 tag's first write fails.
  faults::FailOnlyFileWriteAt(1);
  int code = set.SaveToFile(file, ttAutomatic);
  faults::Disarm();
  EXPECT_EQ(code, result::kWriteError);
  EXPECT_FALSE(HasID3v2(file));
  wav::TWAVTag w;
  ASSERT_EQ(w.LoadFromFile(file), 0);
  EXPECT_EQ(w.ReadFrameByNameAsText(u"INAM"), u"Title");
  // Without the fault both are written.
  ASSERT_EQ(set.SaveToFile(file, ttAutomatic), 0);
  EXPECT_EQ(ID3v2Text(file, u"TIT2"), u"Title");
}

TEST_F(Dispatch, AWaveFileIsNeverOfferedToTheWindowsMediaReader) {
  // A WAV file without tags: the WAV object loads the chunks, the WMA object is not asked.
  fs::path file = Write("t.wav", test::WavImage(std::vector<int16_t>(4000, 0), 8000, 1));
  TTags set;
  ASSERT_EQ(set.LoadFromFile(file), 0);
  EXPECT_FALSE(set.WMATag->Loaded);
  EXPECT_TRUE(set.WMATag->FileName.empty());
  // The WAV object's own rate comes first; with that 0, the ID3v2 object's format record.
  TID3v2Tag v2;
  v2.SetUnicodeText(u"TIT2", u"x");
  ASSERT_EQ(v2.SaveToFile(file), 0);
  ASSERT_EQ(set.LoadFromFile(file), 0);
  ASSERT_TRUE(set.WAVTag->Loaded);
  EXPECT_EQ(set.SourceAudioAttributes->SamplesPerSec(), 8000u);
  set.WAVTag->Attributes.SamplesPerSec = 0;
  set.ID3v2Tag->WAVInfo.SamplesPerSec = 7999;
  EXPECT_EQ(set.SourceAudioAttributes->SamplesPerSec(), 7999u);
}

TEST_F(Dispatch, FileTimeIsKeptExactlyWhenAsked) {
  fs::path file = TaggedMpeg("t.mp3", {{u"TIT2", u"Title"}});
  const struct timespec old[2] = {{1000000000, 123456789}, {1000000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
  TTags set;
  ASSERT_EQ(set.LoadFromFile(file), 0);
  set.SetTag(u"TITLE", u"a much longer title than before, so that the tag is rewritten");
  set.PreserveFileDateTime = true;
  ASSERT_EQ(set.SaveToFile(file, ttAutomatic), 0);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, old[1].tv_nsec);
  set.PreserveFileDateTime = false;
  set.SetTag(u"TITLE", u"x");
  ASSERT_EQ(set.SaveToFile(file, ttID3v2), 0);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_NE(st.st_mtim.tv_sec, old[1].tv_sec);
}

// An APEv2 tag at the end of a file of those bytes.
fs::path WithAPEv2(const fs::path& file, const Bytes& bytes) {
  test::WriteFile(file, bytes);
  TAPEv2Tag ape;
  ape.AddTextFrame(u"Title", u"tagged");
  EXPECT_EQ(ape.SaveToFile(file), 0);
  return file;
}

TEST_F(Dispatch, HeaderReadersRunByOptionAndExtension) {
  Bytes wv(4000, 0);
  std::memcpy(wv.data(), "wvpk", 4);
  bytes::PutLE32(wv.data() + 12, 44100);
  bytes::PutLE32(wv.data() + 24, 1u | (9u << 23));
  fs::path file = WithAPEv2(dir / "a.wv", wv);
  TTags set;
  ASSERT_EQ(set.LoadFromFile(file), 0);
  EXPECT_EQ(set.SourceAudioAttributes->WAVPackAttributes, nullptr);
  set.ParseWavPackAudioAttributes = true;
  ASSERT_EQ(set.LoadFromFile(file), 0);
  ASSERT_NE(set.SourceAudioAttributes->WAVPackAttributes, nullptr);
  const TSourceAudioAttributes& a = *set.SourceAudioAttributes;
  EXPECT_EQ(a.Channels(), 2);
  EXPECT_EQ(a.SamplesPerSec(), 44100u);
  EXPECT_EQ(a.BitsPerSample(), 16);
  EXPECT_EQ(a.SampleCount(), 44100);
  EXPECT_DOUBLE_EQ(a.PlayTime(), 1.0);
  // The tag at the end is left out of the bit rate.
  EXPECT_EQ(a.BitRate(), 32);
  EXPECT_EQ(set.GetTag(u"TITLE"), u"tagged");
  // Another extension: no reader for a file; a stream load goes by the option alone.
  fs::path other = dir / "a.bin";
  fs::copy_file(file, other);
  ASSERT_EQ(set.LoadFromFile(other), 0);
  EXPECT_EQ(set.SourceAudioAttributes->WAVPackAttributes, nullptr);
  Bytes bytes = test::ReadFile(file);
  ASSERT_EQ(set.LoadFromMemory(bytes.data(), int64_t(bytes.size())), 0);
  EXPECT_NE(set.SourceAudioAttributes->WAVPackAttributes, nullptr);
  set.Clear();
  EXPECT_EQ(set.SourceAudioAttributes->WAVPackAttributes, nullptr);

  // A header that is not valid: the reader is dropped, the tags are there.
  fs::path bad = WithAPEv2(dir / "bad.WV", Text("not a wavpack file", 500));
  ASSERT_EQ(set.LoadFromFile(bad), 0);
  EXPECT_EQ(set.SourceAudioAttributes->WAVPackAttributes, nullptr);
  EXPECT_EQ(set.GetTag(u"TITLE"), u"tagged");
  // A file that cannot be read: 0 and nothing loaded, no exception.
  if (::geteuid() != 0) {
    ::chmod(bad.c_str(), 0);
    EXPECT_EQ(set.LoadFromFile(bad), 0);
    EXPECT_FALSE(set.Loaded);
    EXPECT_EQ(set.SourceAudioAttributes->WAVPackAttributes, nullptr);
  }

  Bytes mpc(2000, 0);
  bytes::PutLE32(mpc.data(), 0x072B504D);
  bytes::PutLE32(mpc.data() + 4, 100);
  mpc[10] = 0xA0, mpc[27] = 116;
  fs::path musepack = WithAPEv2(dir / "a.mpc", Concat(EmptyID3v2(100), mpc));
  set.ParseMusePackAudioAttributes = true;
  ASSERT_EQ(set.LoadFromFile(musepack), 0);
  ASSERT_NE(set.SourceAudioAttributes->MusePackAttributes, nullptr);
  EXPECT_EQ(set.SourceAudioAttributes->MusePackAttributes->TagsSize(), int(100 + set.APEv2Tag->Size));
  EXPECT_EQ(set.SourceAudioAttributes->Channels(), 2);
  EXPECT_EQ(set.SourceAudioAttributes->BitsPerSample(), 0);

  Bytes ape(300, 0);
  std::memcpy(ape.data(), "MAC ", 4);
  bytes::PutLE16(ape.data() + 4, 3970);
  bytes::PutLE16(ape.data() + 8, 1);       // 8 bits
  bytes::PutLE16(ape.data() + 10, 1);      // mono
  bytes::PutLE32(ape.data() + 12, 8000);
  bytes::PutLE32(ape.data() + 24, 1);      // one frame
  bytes::PutLE32(ape.data() + 28, 8000);   // of 8000 blocks
  fs::path monkey = WithAPEv2(dir / "a.ape", ape);
  set.ParseMonkeyAudioAttributes = true;
  ASSERT_EQ(set.LoadFromFile(monkey), 0);
  ASSERT_NE(set.SourceAudioAttributes->MonkeyAttributes, nullptr);
  EXPECT_EQ(set.SourceAudioAttributes->Channels(), 1);
  EXPECT_EQ(set.SourceAudioAttributes->BitsPerSample(), 8);
  EXPECT_DOUBLE_EQ(set.SourceAudioAttributes->PlayTime(), 1.0);
}

// A stream over bytes that counts its reads and throws at the one it is told to.
class FailingStream : public MemoryStream {
 public:
  explicit FailingStream(std::vector<uint8_t> image) : MemoryStream(std::move(image)) {}
  size_t Read(void* buffer, size_t count) override {
    if (++reads == failAt) throw std::runtime_error("read failed");
    return MemoryStream::Read(buffer, count);
  }
  int reads = 0, failAt = -1;
};

TEST_F(Dispatch, AHeaderReaderThatThrowsCountsAsNotValid) {
  Bytes wv(4000, 0);
  std::memcpy(wv.data(), "wvpk", 4);
  bytes::PutLE32(wv.data() + 12, 44100);
  bytes::PutLE32(wv.data() + 24, 1u | (9u << 23));
  Bytes image = test::ReadFile(WithAPEv2(dir / "a.wv", wv));
  // The reads of a load without the reader, then a load whose reader fails at its first read.
  FailingStream counting(image);
  TTags set;
  ASSERT_EQ(set.LoadFromStream(counting, true), 0);
  FailingStream failing(image);
  failing.failAt = counting.reads + 1;
  set.ParseWavPackAudioAttributes = true;
  EXPECT_EQ(set.LoadFromStream(failing, true), 0);
  EXPECT_GT(failing.reads, counting.reads);
  EXPECT_EQ(set.SourceAudioAttributes->WAVPackAttributes, nullptr);
  EXPECT_EQ(set.GetTag(u"TITLE"), u"tagged");
  EXPECT_TRUE(set.Loaded);
}

TEST_F(Dispatch, SourceAttributesFromTheFormatObjects) {
  // An MP3: the MPEG header answers, with no bits per sample.
  fs::path mp3 = TaggedMpeg("t.mp3", {{u"TIT2", u"x"}});
  TTags set;
  ASSERT_EQ(set.LoadFromFile(mp3), 0);
  const TSourceAudioAttributes& a = *set.SourceAudioAttributes;
  EXPECT_EQ(a.SamplesPerSec(), 44100u);
  EXPECT_EQ(a.Channels(), 2);
  EXPECT_EQ(a.BitsPerSample(), 0);
  EXPECT_EQ(a.BitRate(), 128);
  EXPECT_GT(a.PlayTime(), 0.5);
  // FLAC and Opus.
  ASSERT_EQ(set.LoadFromFile(kSeeds / "small.flac"), 0);
  EXPECT_EQ(a.SamplesPerSec(), uint32_t(set.FlacTag->SampleRate()));
  EXPECT_EQ(a.BitsPerSample(), set.FlacTag->BitsPerSample());
  EXPECT_NE(a.BitsPerSample(), 0);
  ASSERT_EQ(set.LoadFromFile(kSeeds / "small.opus"), 0);
  EXPECT_EQ(a.SamplesPerSec(), set.OggVorbisAndOpusTag->Info.OpusParameters.SampleRate);
  EXPECT_NE(a.SamplesPerSec(), 0u);
  EXPECT_EQ(a.BitsPerSample(), 0);
  EXPECT_NE(a.Channels(), 0);
  // A WAV with an ID3v2 chunk: the WAVE format record.
  Bytes wav = test::WavImage(std::vector<int16_t>(16000, 0), 16000, 1);
  fs::path wavFile = Write("t.wav", wav);
  TID3v2Tag v2;
  v2.SetUnicodeText(u"TIT2", u"x");
  ASSERT_EQ(v2.SaveToFile(wavFile), 0);
  ASSERT_EQ(set.LoadFromFile(wavFile), 0);
  EXPECT_EQ(a.SamplesPerSec(), 16000u);
  EXPECT_EQ(a.BitsPerSample(), 16);
  EXPECT_EQ(a.Channels(), 1);
  EXPECT_EQ(a.SampleCount(), 16000);
  // Nothing loaded, nothing known.
  set.Clear();
  EXPECT_EQ(a.SamplesPerSec(), 0u);
  EXPECT_EQ(a.PlayTime(), 0);
}

}  // namespace
}  // namespace vocamo::tags
