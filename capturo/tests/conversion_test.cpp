// Converting a finished recording: WAV copies, command-line encoders, WMA, progress and the
// guard against re-entry through the event pump.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "vocamo/bass.h"
#include "capturo_testing.h"
#include "vocamo/pump.h"

namespace {

namespace fs = std::filesystem;
using vocamo::capturo::testing::MakeWAV;
using vocamo::capturo::testing::Recorder;
using vocamo::test::Utf16Path;
using vocamo::test::ReadFile;
using Tool = vocamo::test::RunResult;
Tool RunTool(const std::vector<std::string>& argv) { return vocamo::test::Run(argv); }
using vocamo::test::TempDir;

// Each test gets its own folder and recorder. A test makes an input, fills a record with Target,
// runs Convert, and then looks at the output, the progress value and the folder's remaining
// entries. The calls are synchronous: when Convert returns, the conversion is over and its result
// can be read from disk.
class CapturoConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static runs BASS_Init once per process, on device 0, the "no sound" device, so no audio
    // hardware is needed. Its result is remembered: after a failed start all later tests of the
    // process fail here too instead of trying again.
    static const bool initialised = BASS_Init(0, 44100, 0, nullptr, nullptr) != 0;
    ASSERT_TRUE(initialised) << BASS_ErrorGetCode();
  }
  // An ASSERT that fails leaves the test body early, so the hook is removed here as well.
  // Otherwise it would stay installed and use a recorder that is already freed.
  void TearDown() override { Pump_SetRoutine(nullptr); }

  // The record borrows its file name from names_, so it must not outlive the fixture. Rate and
  // channels are fixed at 44100 Hz stereo whatever the input holds; tests with other inputs depend
  // on that mismatch.
  TCapturoEncodingParams Target(const fs::path& out, uint32_t format) {
    names_.push_back(Utf16Path(out));
    TCapturoEncodingParams p{};
    p.SampleRate = 44100;
    p.NoOfChannels = 2;
    p.FileName = names_.back().c_str();
    p.Format = format;
    p.EncoderPriority = 32;
    return p;
  }
  bool Convert(const fs::path& in, const TCapturoEncodingParams& p) {
    const std::u16string name = Utf16Path(in);
    // The interface reports success as -1, so anything else counts as failure. The name is a local
    // string, which is enough because the call finishes before it goes away.
    return Capturo_SaveWAVRecordingToFile(r_.get(), name.c_str(), p) == -1;
  }
  // Entries of a folder other than the ones named.
  static std::vector<std::string> Leftovers(const fs::path& folder, std::initializer_list<std::string> known) {
    // Looks one level deep and compares bare names, so a temporary file left beside the target
    // shows up, while one inside a subfolder does not.
    std::vector<std::string> extra;
    for (const auto& e : fs::directory_iterator(folder))
      if (std::find(known.begin(), known.end(), e.path().filename().string()) == known.end())
        extra.push_back(e.path().filename().string());
    return extra;
  }

  // Members are destroyed in reverse order: the names go first, then the recorder is freed, and
  // the folder goes last, when the recorder can no longer use files in it.
  TempDir dir_;
  Recorder r_;
  std::vector<std::u16string> names_;
};

TEST_F(CapturoConversion, WAVCopyIsByteForByteTheInput) {
  VOCAMO_REQUIRE_TOOLS("sox");
  MakeWAV(dir_ / "in.wav", 44100, 2, 1.5);
  // An existing target of three foreign bytes shows that the copy replaces old content completely
  // rather than needing a free name.
  vocamo::test::WriteFile(dir_ / "out.wav", {9, 9, 9});
  ASSERT_TRUE(Convert(dir_ / "in.wav", Target(dir_ / "out.wav", cfWAV)));
  EXPECT_EQ(ReadFile(dir_ / "out.wav"), ReadFile(dir_ / "in.wav"));
  EXPECT_EQ(Capturo_Progress(r_.get()), 0);
  EXPECT_TRUE(Leftovers(dir_.Path(), {"in.wav", "out.wav"}).empty());
}

// Three names lead to one file: its own, a hard link and a symbolic link. Comparing path strings
// would catch just the first, so the refusal has to rest on file identity.
TEST_F(CapturoConversion, InputIsNeverConvertedOntoItself) {
  VOCAMO_REQUIRE_TOOLS("sox");
  MakeWAV(dir_ / "in.wav", 8000, 1, 0.5);
  const auto original = ReadFile(dir_ / "in.wav");
  fs::create_hard_link(dir_ / "in.wav", dir_ / "hard.wav");
  fs::create_symlink(dir_ / "in.wav", dir_ / "soft.wav");
  for (const char* name : {"in.wav", "hard.wav", "soft.wav"})
    for (uint32_t format : {uint32_t(cfWAV), uint32_t(cfCommandLine)}) {
      TCapturoEncodingParams p = Target(dir_ / name, format);
      // With -f flac would overwrite an existing output, so flac's own caution cannot be what
      // keeps the input intact. The WAV format gets the same command line and has to be refused
      // too.
      p.EncCmdLine = u"flac -s -f -o {o} -";
      EXPECT_FALSE(Convert(dir_ / "in.wav", p)) << name << " " << format;
      EXPECT_EQ(ReadFile(dir_ / "in.wav"), original) << name;
    }
}

TEST_F(CapturoConversion, BadInputAndTargetsFail) {
  VOCAMO_REQUIRE_TOOLS("sox");
  MakeWAV(dir_ / "in.wav", 8000, 1, 0.5);
  fs::create_directory(dir_ / "locked");
  // Mode 0500 lets the owner list and enter the folder but not create files in it.
  chmod((dir_ / "locked").c_str(), 0500);
  const bool canWriteLocked = access((dir_ / "locked").c_str(), W_OK) == 0;  // root ignores modes
  // Shared by two cases: with a missing input it must fail whatever the folder's mode, with a good
  // input because of the folder alone.
  TCapturoEncodingParams flac = Target(dir_ / "locked" / "out.flac", cfCommandLine);
  flac.EncCmdLine = u"flac -s -o {o} -";
  struct Case {
    const char* what;
    fs::path input;
    TCapturoEncodingParams params;
    // Marks the cases that fail solely through the folder's mode. They are skipped when the
    // process may write there anyway, because the conversion could then succeed.
    bool needsLockedFolder;
  };
  const Case cases[] = {
      {"missing input, WAV", dir_ / "missing.wav", Target(dir_ / "a.wav", cfWAV), false},
      {"missing input, flac", dir_ / "missing.wav", flac, false},
      {"format none", dir_ / "in.wav", Target(dir_ / "b.wav", cfNone), false},
      {"unknown format", dir_ / "in.wav", Target(dir_ / "c.wav", 9), false},
      {"folder missing", dir_ / "in.wav", Target(dir_ / "nowhere" / "d.wav", cfWAV), false},
      {"folder not writable, WAV", dir_ / "in.wav", Target(dir_ / "locked" / "e.wav", cfWAV), true},
      {"folder not writable, flac", dir_ / "in.wav", flac, true},
  };
  for (const Case& c : cases) {
    if (c.needsLockedFolder && canWriteLocked) continue;
    EXPECT_FALSE(Convert(c.input, c.params)) << c.what;
    // A failed conversion must reset the progress as a finished one does, and the same recorder
    // goes on to serve the next case.
    EXPECT_EQ(Capturo_Progress(r_.get()), 0) << c.what;
  }
  EXPECT_TRUE(Leftovers(dir_.Path(), {"in.wav", "locked"}).empty());
  // Write permission comes back so that the folder's contents can be deleted again. Its emptiness
  // is tested separately because Leftovers does not look inside it.
  chmod((dir_ / "locked").c_str(), 0700);
  EXPECT_TRUE(fs::is_empty(dir_ / "locked"));
}

TEST_F(CapturoConversion, FlacCommandLineGetsTheSourceFormatWhateverTheRecordSays) {
  VOCAMO_REQUIRE_TOOLS("sox", "flac", "ffprobe");
  MakeWAV(dir_ / "in.wav", 22050, 1, 2.0);
  // There is no -f in the command below, and flac refuses to write over a file that has content.
  // Success therefore needs {o} to lead flac to something other than these three bytes.
  vocamo::test::WriteFile(dir_ / "out.flac", {1, 2, 3});
  TCapturoEncodingParams p = Target(dir_ / "out.flac", cfCommandLine);
  // The record claims 44100 Hz stereo; raw input only decodes right with the stream's own values.
  p.EncCmdLine = u"flac -s --force-raw-format --endian=little --sign=signed --channels={c} --bps={b} "
                 u"--sample-rate={s} -o {o} -";
  // Without this flag a WAV header would precede the samples, and --force-raw-format would encode
  // it as audio: 44 bytes make 22 extra samples in 16-bit mono, which the comparison below would
  // notice.
  p.EncoderFlags = BASS_ENCODE_NOHEAD;
  ASSERT_TRUE(Convert(dir_ / "in.wav", p));
  const auto probe = RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                          "-show_entries", "stream=duration_ts", "-of", "default=nw=1", (dir_ / "out.flac").string()});
  ASSERT_EQ(probe.exitCode, 0) << probe.errors;
  EXPECT_NE(probe.output.find("codec_name=flac"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("sample_rate=22050"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("channels=1"), std::string::npos) << probe.output;
  // Lossless: decoding gives the input's samples back.
  const auto back = RunTool({"sox", (dir_ / "out.flac").string(), "-t", "raw", "-"});
  const auto in = RunTool({"sox", (dir_ / "in.wav").string(), "-t", "raw", "-"});
  EXPECT_EQ(back.output, in.output);
  EXPECT_TRUE(Leftovers(dir_.Path(), {"in.wav", "out.flac"}).empty());
}

// Fed a WAV header, flac learns the true length: its seek table and sample count come out as
// when it reads the file itself.
TEST_F(CapturoConversion, FlacThroughAHeaderWritesTheSeekTableOfTheTrueLength) {
  VOCAMO_REQUIRE_TOOLS("sox", "flac", "metaflac");
  // Long enough for a table with many points: 130 s at 8000 Hz are 1,040,000 samples, and one
  // point per 10 s gives 13.
  MakeWAV(dir_ / "in.wav", 8000, 1, 130.0);
  TCapturoEncodingParams p = Target(dir_ / "out.flac", cfCommandLine);
  p.EncCmdLine = u"flac -s -f -o {o} -";
  ASSERT_TRUE(Convert(dir_ / "in.wav", p));
  ASSERT_EQ(RunTool({"flac", "-s", "-f", "-o", (dir_ / "own.flac").string(), (dir_ / "in.wav").string()}).exitCode, 0);
  // Joins the "seek points:" text up to its line end with the sample total. A file without a seek
  // table yields an empty first part, so it differs from the expected text instead of stopping the
  // test.
  auto describe = [](const fs::path& file) {
    const auto table = RunTool({"metaflac", "--list", "--block-type=SEEKTABLE", file.string()});
    const auto total = RunTool({"metaflac", "--show-total-samples", file.string()});
    std::string points;
    for (size_t at = table.output.find("seek points:"); at != std::string::npos && at < table.output.size(); ++at) {
      if (table.output[at] == '\n') break;
      points += table.output[at];
    }
    return points + ", total " + total.output;
  };
  // The reference is checked against fixed numbers first. Two files that both lack the table would
  // otherwise agree with each other and pass.
  const std::string own = describe(dir_ / "own.flac");
  EXPECT_EQ(own, "seek points: 13, total 1040000\n");  // one every 10 s
  EXPECT_EQ(describe(dir_ / "out.flac"), own);
  // flac got the very bytes it reads from the file itself, so it writes the very same file.
  EXPECT_TRUE(ReadFile(dir_ / "out.flac") == ReadFile(dir_ / "own.flac"));
}

// A 16-bit WAV goes to the encoder as it lies in the file, whatever chunks surround its samples;
// a float one is decoded. Either way flac writes what it writes from the file itself.
TEST_F(CapturoConversion, FlacGetsTheSamplesOfTheFileAsTheyStand) {
  VOCAMO_REQUIRE_TOOLS("sox", "flac");
  MakeWAV(dir_ / "plain.wav", 44100, 2, 7.3);
  // As a tag editor leaves it: an INFO list (odd-sized, so padded) before the samples and an
  // ID3 chunk behind them.
  std::vector<uint8_t> image = ReadFile(dir_ / "plain.wav");
  // The insertion below is right only if the data chunk starts at byte 36, directly behind a
  // 16-byte format chunk. If sox wrote another header, the test stops here rather than building a
  // broken image.
  ASSERT_EQ(std::string(image.begin() + 36, image.begin() + 40), "data");
  // The size 0x11 is 17: "INFO" 4, "ICMT" 4, its size field 4 and 5 bytes of text. With the 8-byte
  // chunk head and one pad byte that makes 26. The explicit length is needed because the literal
  // contains zero bytes.
  const std::string list("LIST\x11\0\0\0INFOICMT\x05\0\0\0Note\0\0", 26);
  const std::string id3("id3 \x03\0\0\0ID3\0", 12);
  image.insert(image.begin() + 36, list.begin(), list.end());
  image.insert(image.end(), id3.begin(), id3.end());
  // Must come after both insertions, as the RIFF size counts everything behind its own first 8
  // bytes; here it grows by 26 + 12 = 38. The data chunk has merely moved, so its size field stays
  // valid.
  vocamo::bytes::PutLE32(&image[4], uint32_t(image.size() - 8));
  vocamo::test::WriteFile(dir_ / "tagged.wav", image);
  // A 32-bit float holds any 16-bit sample exactly, so decoding this file can give back the very
  // samples of tagged.wav.
  const auto asFloat = RunTool({"sox", (dir_ / "tagged.wav").string(), "-e", "floating-point", "-b", "32",
                                (dir_ / "float.wav").string()});
  ASSERT_EQ(asFloat.exitCode, 0) << asFloat.errors;
  for (const char* name : {"tagged.wav", "float.wav"}) {
    SCOPED_TRACE(name);
    TCapturoEncodingParams p = Target(dir_ / "out.flac", cfCommandLine);
    p.EncCmdLine = u"flac -s -f -o {o} -";
    ASSERT_TRUE(Convert(dir_ / name, p));
    // The reference comes from tagged.wav in both passes, since flac does not take float WAV input
    // itself. The second pass also converts over the out.flac of the first.
    ASSERT_EQ(RunTool({"flac", "-s", "-f", "-o", (dir_ / "own.flac").string(), (dir_ / "tagged.wav").string()}).exitCode, 0);
    EXPECT_TRUE(ReadFile(dir_ / "out.flac") == ReadFile(dir_ / "own.flac"));
  }
}

TEST_F(CapturoConversion, PlaceholdersAreReplacedInsideSingleArguments) {
  VOCAMO_REQUIRE_TOOLS("sox", "flac", "metaflac");
  MakeWAV(dir_ / "in.wav", 22050, 1, 0.5);
  // Blanks, quotes, "$(x)" and a placeholder in the name change nothing: no shell, and the name
  // is put in last.
  const fs::path target = dir_ / "a b\"$(x){s}.flac";
  TCapturoEncodingParams p = Target(target, cfCommandLine);
  // The tags make the arguments readable in the output. Both {s} inside one argument must become
  // 22050, while the upper-case {S} is no placeholder and must reach flac unchanged.
  p.EncCmdLine = u"flac -s --force-raw-format --endian=little --sign=signed --channels={c} --bps={b} "
                 u"--sample-rate={s} -T TWICE={s}-{s} -T UPPER={S} -o {o} -";
  p.EncoderFlags = BASS_ENCODE_NOHEAD;
  ASSERT_TRUE(Convert(dir_ / "in.wav", p));
  ASSERT_TRUE(fs::exists(target));
  const auto tags = RunTool({"metaflac", "--show-tag=TWICE", "--show-tag=UPPER", target.string()});
  EXPECT_EQ(tags.output, "TWICE=22050-22050\nUPPER={S}\n") << tags.errors;
  EXPECT_TRUE(Leftovers(dir_.Path(), {"in.wav", target.filename().string()}).empty());
}

TEST_F(CapturoConversion, WriteFailureLeavesTheTargetAsItWas) {
  VOCAMO_REQUIRE_TOOLS("sox");
  MakeWAV(dir_ / "in.wav", 44100, 2, 1.0);
  vocamo::test::WriteFile(dir_ / "out.wav", {5, 6, 7});
  // By default this signal ends the process when a write passes the file size limit. Ignored, it
  // lets the write fail with an error that the conversion can report.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // One second of 16-bit stereo takes 44 + 176400 bytes, so the copy hits this limit partway
  // through. Only the soft limit is lowered, because an unprivileged process could not raise the
  // hard one again.
  const rlimit limit{100000, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The result is kept and checked later, so the old limit is back before any assertion can leave
  // the test or write a report.
  const bool converted = Convert(dir_ / "in.wav", Target(dir_ / "out.wav", cfWAV));
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(converted);
  EXPECT_EQ(ReadFile(dir_ / "out.wav"), (std::vector<uint8_t>{5, 6, 7}));
  EXPECT_TRUE(Leftovers(dir_.Path(), {"in.wav", "out.wav"}).empty());
}

TEST_F(CapturoConversion, CatInAppendModeAddsBehindTheExistingBytes) {
  VOCAMO_REQUIRE_TOOLS("sox", "cat");
  MakeWAV(dir_ / "in.wav", 8000, 2, 1.0);
  const std::vector<uint8_t> old = {'o', 'l', 'd', '!'};
  vocamo::test::WriteFile(dir_ / "out.raw", old);
  TCapturoEncodingParams p = Target(dir_ / "out.raw", cfCommandLine);
  // The command has no {o}: cat passes its input on to its standard output, so the encoded bytes
  // must be picked up from there and added to the target.
  p.EncCmdLine = u"cat";
  p.EncoderFlags = BASS_ENCODE_NOHEAD;
  p.AppendMode = -1;
  ASSERT_TRUE(Convert(dir_ / "in.wav", p));
  const auto out = ReadFile(dir_ / "out.raw");
  const auto in = ReadFile(dir_ / "in.wav");
  // The missing 44 bytes are the header that BASS_ENCODE_NOHEAD suppresses: 4 old bytes plus 32000
  // bytes of samples make 32004.
  ASSERT_EQ(out.size(), old.size() + in.size() - 44);
  EXPECT_TRUE(std::equal(old.begin(), old.end(), out.begin()));
  EXPECT_TRUE(std::equal(in.begin() + 44, in.end(), out.begin() + long(old.size())));

  // Append mode needs the file it appends to.
  TCapturoEncodingParams missing = Target(dir_ / "none.raw", cfCommandLine);
  missing.EncCmdLine = u"cat";
  // Append mode is 1 here and -1 above; the test counts on both values switching it on.
  missing.AppendMode = 1;
  EXPECT_FALSE(Convert(dir_ / "in.wav", missing));
  EXPECT_FALSE(fs::exists(dir_ / "none.raw"));
}

TEST_F(CapturoConversion, EncoderThatFailsLeavesTheTargetAlone) {
  VOCAMO_REQUIRE_TOOLS("sox", "true", "false");
  MakeWAV(dir_ / "in.wav", 8000, 1, 3.0);
  vocamo::test::WriteFile(dir_ / "keep.flac", {7, 7});
  // Four ways to fail: an exit code other than 0, an exit code of 0 without any output, a program
  // that does not exist, and an empty command line. The second shows that a clean exit alone does
  // not make a conversion successful.
  for (const char16_t* cmd : {u"false", u"true", u"no-such-encoder-program {o}", u""}) {
    TCapturoEncodingParams p = Target(dir_ / "keep.flac", cfCommandLine);
    p.EncCmdLine = cmd;
    EXPECT_FALSE(Convert(dir_ / "in.wav", p));
    EXPECT_EQ(ReadFile(dir_ / "keep.flac"), (std::vector<uint8_t>{7, 7}));
    EXPECT_EQ(Capturo_Progress(r_.get()), 0);
    // The same commands without an existing target. No new.flac may appear, which the Leftovers
    // check after the loop proves for all of them at once.
    TCapturoEncodingParams fresh = Target(dir_ / "new.flac", cfCommandLine);
    fresh.EncCmdLine = cmd;
    EXPECT_FALSE(Convert(dir_ / "in.wav", fresh));
  }
  EXPECT_TRUE(Leftovers(dir_.Path(), {"in.wav", "keep.flac"}).empty());
}

TEST_F(CapturoConversion, WMAReadBackByFfprobeWithItsTags) {
  VOCAMO_REQUIRE_TOOLS("sox", "ffprobe");
  MakeWAV(dir_ / "in.wav", 44100, 2, 2.0);
  TCapturoEncodingParams p = Target(dir_ / "out.wma", cfWMA);
  p.WMAQuality = 128000;
  const std::u16string empty;
  // Walks the tag record as 15 consecutive string pointers starting at Encoder, so a change to the
  // record's fields must be matched here. The shared empty string has to live until Convert
  // returns.
  const char16_t** tags = &p.WMATags.Encoder;
  for (int i = 0; i < 15; ++i) tags[i] = empty.c_str();
  p.WMATags.Title = u"Morning dictation";
  p.WMATags.Comments = u"Notes \u00e9";
  // A null tag stands beside empty and filled ones, so the conversion has to cope with all three.
  p.WMATags.Genre = nullptr;
  ASSERT_TRUE(Convert(dir_ / "in.wav", p));
  const auto probe = RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels:format_tags",
                          "-of", "default=nw=1", (dir_ / "out.wma").string()});
  ASSERT_EQ(probe.exitCode, 0) << probe.errors;
  EXPECT_NE(probe.output.find("codec_name=wmav2"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("sample_rate=44100"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("channels=2"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("Morning dictation"), std::string::npos) << probe.output;
  // The accented letter goes in as UTF-16 and is expected back as UTF-8, which a plain ASCII tag
  // could not test.
  EXPECT_NE(probe.output.find("Notes \u00e9"), std::string::npos) << probe.output;

  // A rate the WMA encoder cannot take fails at once and leaves no target.
  MakeWAV(dir_ / "hi.wav", 96000, 2, 0.2);
  EXPECT_FALSE(Convert(dir_ / "hi.wav", Target(dir_ / "hi.wma", cfWMA)));
  EXPECT_FALSE(fs::exists(dir_ / "hi.wma"));
}

// A packed wave-format image for the ACM writer.
std::vector<uint8_t> WaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  // Bytes per frame, from which the byte rate follows: 2 channels of 16 bits give 4 bytes and
  // 176400 per second at 44100 Hz, 8-bit forms give 2 and 88200.
  const uint16_t block = uint16_t(channels * bits / 8);
  const uint32_t perSecond = rate * block;
  // The last two bytes, the size of extra format data, stay 0 because none of these formats has
  // any.
  std::vector<uint8_t> form(18, 0);
  vocamo::bytes::PutLE16(&form[0], tag);
  vocamo::bytes::PutLE16(&form[2], channels);
  vocamo::bytes::PutLE32(&form[4], rate);
  vocamo::bytes::PutLE32(&form[8], perSecond);
  vocamo::bytes::PutLE16(&form[12], block);
  vocamo::bytes::PutLE16(&form[14], bits);
  return form;
}

TEST_F(CapturoConversion, ACMWriterOutputsReadBack) {
  VOCAMO_REQUIRE_TOOLS("sox", "ffprobe");
  MakeWAV(dir_ / "in.wav", 44100, 2, 1.0);
  struct Case {
    uint16_t tag, bits;
    const char* codec;
  };
  for (const Case& c : {Case{1, 16, "pcm_s16le"}, Case{7, 8, "pcm_mulaw"}, Case{6, 8, "pcm_alaw"}}) {
    const auto form = WaveFormat(c.tag, 2, 44100, c.bits);
    const fs::path out = dir_ / (std::string(c.codec) + ".wav");
    TCapturoEncodingParams p = Target(out, cfACM);
    // The record points into the vector's memory, so form must stay alive and unchanged until
    // Convert returns.
    p.ACMSettings = {uint32_t(form.size()), form.data()};
    ASSERT_TRUE(Convert(dir_ / "in.wav", p)) << c.codec;
    const auto probe = RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,duration_ts", "-of",
                                "default=nw=1", out.string()});
    EXPECT_NE(probe.output.find(std::string("codec_name=") + c.codec), std::string::npos) << probe.output;
    // Counted in sample frames, not bytes or single samples: one second is 44100 for all three
    // codecs, although the 8-bit ones take half the space.
    EXPECT_NE(probe.output.find("duration_ts=44100"), std::string::npos) << probe.output;
  }
  // PCM comes out sample for sample.
  EXPECT_EQ(RunTool({"sox", (dir_ / "pcm_s16le.wav").string(), "-t", "raw", "-"}).output,
            RunTool({"sox", (dir_ / "in.wav").string(), "-t", "raw", "-"}).output);
  // A form whose rate is not the source's is refused, and nothing is left behind.
  const auto wrong = WaveFormat(1, 2, 22050, 16);
  TCapturoEncodingParams p = Target(dir_ / "wrong.wav", cfACM);
  p.ACMSettings = {uint32_t(wrong.size()), wrong.data()};
  EXPECT_FALSE(Convert(dir_ / "in.wav", p));
  EXPECT_FALSE(fs::exists(dir_ / "wrong.wav"));
}

// The pump hook records what a caller's timer would see while a conversion runs.
std::vector<int32_t> seenProgress;
// The pump routine is a plain function without a context argument, so the recorder reaches it
// through this global, which must be set before the hook is installed.
CapturoHandle pumpedRecorder = nullptr;
void RecordProgress() { seenProgress.push_back(Capturo_Progress(pumpedRecorder)); }

TEST_F(CapturoConversion, ProgressRisesDuringTheConversionAndIsZeroAfter) {
  VOCAMO_REQUIRE_TOOLS("sox", "flac");
  MakeWAV(dir_ / "in.wav", 44100, 2, 3.0);
  seenProgress.clear();
  pumpedRecorder = r_.get();
  Pump_SetRoutine(&RecordProgress);
  TCapturoEncodingParams p = Target(dir_ / "out.flac", cfCommandLine);
  p.EncCmdLine = u"flac -s -o {o} -";
  ASSERT_TRUE(Convert(dir_ / "in.wav", p));
  Pump_SetRoutine(nullptr);
  // The input holds 529200 bytes of samples, so more than 20 calls mean the pump gets a turn at
  // least about every 25 KB.
  ASSERT_GT(seenProgress.size(), 20u);
  EXPECT_TRUE(std::is_sorted(seenProgress.begin(), seenProgress.end()));
  EXPECT_LT(seenProgress.front(), 5);
  // The hook must still see 100 before the conversion returns; the reset to 0 comes after its last
  // call.
  EXPECT_EQ(seenProgress.back(), 100);
  // More than five readings strictly between 10 and 90 rule out a value that jumps from start to
  // end.
  EXPECT_GT(std::count_if(seenProgress.begin(), seenProgress.end(), [](int v) { return v > 10 && v < 90; }), 5);
  EXPECT_EQ(Capturo_Progress(r_.get()), 0);

  // A source with no audio at all: nothing to divide by, progress stays 0.
  const std::vector<uint8_t> headerOnly = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                           16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0,
                                           2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  vocamo::test::WriteFile(dir_ / "empty.wav", headerOnly);
  seenProgress.clear();
  Pump_SetRoutine(&RecordProgress);
  TCapturoEncodingParams cat = Target(dir_ / "empty.raw", cfCommandLine);
  cat.EncCmdLine = u"cat";
  // Whether an empty source converts is left open. What counts is that the hook never sees
  // anything but 0.
  Convert(dir_ / "empty.wav", cat);
  EXPECT_TRUE(std::all_of(seenProgress.begin(), seenProgress.end(), [](int v) { return v == 0; }));
  EXPECT_EQ(Capturo_Progress(r_.get()), 0);
}

// Everything a pumped event might try while a conversion runs.
struct ReentryProbe {
  CapturoHandle recorder = nullptr;
  const char16_t* input = nullptr;
  TCapturoEncodingParams params{};
  // The first counts runs of the hook, the second the calls that returned something other than 0,
  // that is, were let through.
  int attempts = 0, accepted = 0;
} probe;
void TryEverything() {
  ++probe.attempts;
  TCapturoParams p{};
  // SetParams below gets the recorder's own current values, so a refusal cannot be blamed on bad
  // parameters.
  Capturo_GetParams(probe.recorder, &p);
  probe.accepted += Capturo_SaveWAVRecordingToFile(probe.recorder, probe.input, probe.params) != 0;
  probe.accepted += Capturo_Record(probe.recorder) != 0;
  probe.accepted += Capturo_SetParams(probe.recorder, p) != 0;
  probe.accepted += Capturo_Stop(probe.recorder, -1, -1) != 0;
  probe.accepted += Capturo_StopDual(probe.recorder, 0, -1) != 0;
  // Freeing comes last, because the calls before it need a live handle.
  probe.accepted += Capturo_Free(probe.recorder) != 0;
}

TEST_F(CapturoConversion, PumpedEventsCannotReenterTheRecorder) {
  VOCAMO_REQUIRE_TOOLS("sox", "flac");
  MakeWAV(dir_ / "in.wav", 44100, 2, 1.0);
  const std::u16string input = Utf16Path(dir_ / "in.wav");
  TCapturoEncodingParams p = Target(dir_ / "out.flac", cfCommandLine);
  p.EncCmdLine = u"flac -s -o {o} -";
  // Replacing the whole record also sets both counters back to 0. The nested conversion gets a
  // valid input and a free target, so nothing but the running conversion stands in its way.
  probe = ReentryProbe{r_.get(), input.c_str(), Target(dir_ / "nested.wav", cfWAV)};
  Pump_SetRoutine(&TryEverything);
  ASSERT_TRUE(Convert(dir_ / "in.wav", p));
  Pump_SetRoutine(nullptr);
  // Without this check the next one would also pass if the hook had never run.
  EXPECT_GT(probe.attempts, 0);
  EXPECT_EQ(probe.accepted, 0);
  EXPECT_FALSE(fs::exists(dir_ / "nested.wav"));
  // flac -t decodes the whole file and verifies it, so the refused calls must not have disturbed
  // the running conversion either.
  const auto back = RunTool({"flac", "-s", "-t", (dir_ / "out.flac").string()});
  EXPECT_EQ(back.exitCode, 0) << back.errors;
}

}  // namespace
