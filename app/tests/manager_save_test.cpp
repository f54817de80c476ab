// Saving the manager's edited file through the real recording library, frame library, audio
// layer and tag classes. Each source is made and tagged by outside tools (sox-free: the test's
// own PCM, then lame, flac, opusenc, ffmpeg and mutagen), opened and cut as the manager does,
// saved, and the result read back by ffprobe, ffmpeg and mutagen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "LibraryBindings.h"
#include "MPEGFrameEdits.h"
#include "ManagerEditing.h"
#include "SaveManagerFile.h"
#include "test_support.h"
#include "vocamo/bass.h"
#include "vocamo/faults.h"
#include "wav_image.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using Samples = std::vector<int16_t>;

constexpr const char16_t* kFlacCommandLine =
    u"flac -o \"{o}\" -8 --verify --endian=little --channels={c} --bps={b} --sample-rate={s} --sign=signed -";

// Three seconds: 440 Hz, then the 2000 Hz second that the edit cuts out, then 880 Hz. The right
// channel is the left at half the amplitude, so a swap or a misread interleave shows.
Samples Tones(int rate, int channels, double seconds = 3.0) {
  const int frames = int(rate * seconds);
  Samples s(size_t(frames) * size_t(channels));
  for (int f = 0; f < frames; ++f) {
    const double t = double(f) / rate;
    const double hz = t < 1.0 ? 440 : t < 2.0 ? 2000 : 880;
    const double v = 12000 * std::sin(2 * M_PI * hz * t);
    for (int c = 0; c < channels; ++c) s[size_t(f) * size_t(channels) + size_t(c)] = int16_t(std::lround(c == 0 ? v : v / 2));
  }
  return s;
}

// What the ear gets from a lossy codec: in every 100 ms window away from the tone changes, the
// same pitch (zero crossings) and about the same loudness per channel as the expected audio.
void ExpectSameSound(const Samples& got, const Samples& expected, int rate, int channels) {
  const size_t window = size_t(rate / 10), expectedFrames = expected.size() / size_t(channels);
  ASSERT_GE(got.size() / size_t(channels), expectedFrames - size_t(rate / 20)) << "audio missing";
  const size_t frames = std::min(expectedFrames, got.size() / size_t(channels));
  int compared = 0;
  for (size_t start = window; start + 2 * window < frames; start += window) {
    for (int c = 0; c < channels; ++c) {
      auto stats = [&](const Samples& s, size_t from, double& rms, int& crossings) {
        double sum = 0;
        crossings = 0;
        for (size_t f = from; f < from + window; ++f) {
          const int16_t v = s[f * size_t(channels) + size_t(c)], w = s[(f + 1) * size_t(channels) + size_t(c)];
          sum += double(v) * v;
          if ((v < 0) != (w < 0)) ++crossings;
        }
        rms = std::sqrt(sum / double(window));
      };
      double er = 0, gr = 0;
      int ec = 0, gc = 0;
      stats(expected, start, er, ec);
      // A window that holds a tone change is no yardstick.
      double before = 0, after = 0;
      int cb = 0, ca = 0;
      stats(expected, start - window, before, cb);
      stats(expected, start + window, after, ca);
      if (cb != ec || ca != ec) continue;
      stats(got, start, gr, gc);
      EXPECT_NEAR(gc, ec, ec / 20 + 2) << "channel " << c << " at frame " << start;
      EXPECT_NEAR(gr, er, er * 0.25) << "channel " << c << " at frame " << start;
      ++compared;
    }
  }
  EXPECT_GT(compared, 5);
}

// The tags as mutagen reads them, by meaning: title, artist, album, recording date, genre,
// comment and each picture (digest, MIME type, picture type) under those names, any other text
// under its own name (a Vorbis field, the description of an ID3v2 TXXX frame).
const char* kReadTags = R"(
import sys, hashlib, base64, struct, mutagen
from mutagen.id3 import ID3
from mutagen.asf import ASF
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
out = []
def pic(data, mime, kind):
    out.append(('picture', '%s %s %d' % (hashlib.sha1(data).hexdigest()[:16], mime, kind)))
tags = f.tags if f is not None else None
if isinstance(tags, ID3):
    names = {'TIT2': 'title', 'TPE1': 'artist', 'TALB': 'album', 'TDRC': 'date', 'TCON': 'genre', 'COMM': 'comment'}
    for frame in tags.values():
        if frame.FrameID == 'APIC':
            pic(frame.data, frame.mime, frame.type)
        elif frame.FrameID in names:
            out.append((names[frame.FrameID], '|'.join(str(t) for t in frame.text)))
        elif frame.FrameID == 'TXXX':
            out.append((frame.desc.upper(), '|'.join(str(t) for t in frame.text)))
elif isinstance(f, ASF):
    names = {'Title': 'title', 'Author': 'artist', 'WM/AlbumTitle': 'album', 'WM/Year': 'date', 'WM/Genre': 'genre',
             'Description': 'comment'}
    for key, values in tags.items():
        for v in values:
            if key == 'WM/Picture':
                b = bytes(v.value)
                kind, size = struct.unpack_from('<BI', b)
                rest = b[5:]
                end = next(i for i in range(0, len(rest), 2) if rest[i:i + 2] == b'\0\0')
                mime = rest[:end].decode('utf-16-le')
                rest = rest[end + 2:]
                end = next(i for i in range(0, len(rest), 2) if rest[i:i + 2] == b'\0\0')
                pic(rest[end + 2:end + 2 + size], mime, kind)
            elif key in names:
                out.append((names[key], str(v)))
            elif not key.startswith('WM/') and key not in ('Copyright', 'Rating'):
                out.append((key.upper(), str(v)))
elif tags is not None:
    names = {'TITLE': 'title', 'ARTIST': 'artist', 'ALBUM': 'album', 'RECORDINGDATE': 'date', 'GENRE': 'genre',
             'COMMENT': 'comment'}
    for key, value in tags:
        key = key.upper()
        if key == 'METADATA_BLOCK_PICTURE':
            p = Picture(base64.b64decode(value))
            pic(p.data, p.mime, p.type)
        else:
            out.append((names.get(key, key), value))
    for p in getattr(f, 'pictures', []):
        pic(p.data, p.mime, p.type)
for key, value in sorted(out):
    print('%s=%s' % (key, value.replace('\n', '\\n')))
)";

std::multimap<std::string, std::string> ReadTags(const fs::path& file) {
  const auto r = test::Run({test::kPython, "-c", kReadTags, file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  std::multimap<std::string, std::string> tags;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) tags.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return tags;
}

// Tags every source carries, written by mutagen in the format's own way.
const char* kWriteTags = R"(
import sys, struct, zlib, base64
kind, path = sys.argv[1], sys.argv[2]
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 1, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(b'\x00\xff\x00\x00\x00\x00\xff')) + chunk(b'IEND', b''))
title, artist, album, date, genre, comment = 'Meeting \u00c4 1', 'Ann Example', 'Dictations', '2021', 'Speech', 'Call back tomorrow'
if kind in ('mp3', 'wav'):
    from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TCON, COMM, APIC
    if kind == 'wav':
        from mutagen.wave import WAVE
        w = WAVE(path)
        w.add_tags()
        t = w.tags
    else:
        t = ID3()
    for frame in (TIT2(encoding=3, text=title), TPE1(encoding=3, text=artist), TALB(encoding=3, text=album),
                  TDRC(encoding=3, text=date), TCON(encoding=3, text=genre),
                  COMM(encoding=3, lang='eng', desc='Notes', text=comment),
                  APIC(encoding=3, mime='image/png', type=3, desc='Cover', data=png)):
        t.add(frame)
    if kind == 'wav':
        w.save()
    else:
        t.save(path)
elif kind in ('flac', 'opus'):
    from mutagen.flac import FLAC, Picture
    from mutagen.oggopus import OggOpus
    f = FLAC(path) if kind == 'flac' else OggOpus(path)
    for k, v in (('TITLE', title), ('ARTIST', artist), ('ALBUM', album), ('DATE', date), ('GENRE', genre),
                 ('COMMENT', comment)):
        f[k] = v
    p = Picture()
    p.type, p.mime, p.desc, p.data, p.width, p.height, p.depth = 3, 'image/png', 'Cover', png, 2, 1, 24
    if kind == 'flac':
        f.add_picture(p)
    else:
        f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(p.write()).decode('ascii')]
    f.save()
else:
    from mutagen.asf import ASF, ASFByteArrayAttribute
    f = ASF(path)
    for k, v in (('Title', title), ('Author', artist), ('WM/AlbumTitle', album), ('WM/Year', date),
                 ('WM/Genre', genre), ('Description', comment)):
        f[k] = v
    mime = 'image/png'.encode('utf-16-le') + b'\0\0'
    desc = 'Cover'.encode('utf-16-le') + b'\0\0'
    f['WM/Picture'] = [ASFByteArrayAttribute(struct.pack('<BI', 3, len(png)) + mime + desc + png)]
    f.save()
)";

enum class Kind { WAV, MP3, Opus, FLAC, WMA };

struct KindInfo {
  const char* name;
  const char* extension;
  const char* ffFormat;
  ManagerSaveFormat format;  // the Save As filter that writes it
  bool lossless;
};

KindInfo Info(Kind k) {
  switch (k) {
    case Kind::WAV: return {"WAV", ".wav", "wav", ManagerSaveFormat::WAV, true};
    case Kind::MP3: return {"MP3", ".mp3", "mp3", ManagerSaveFormat::MPEG, false};
    case Kind::Opus: return {"Opus", ".opus", "ogg", ManagerSaveFormat::Opus, false};
    case Kind::FLAC: return {"FLAC", ".flac", "flac", ManagerSaveFormat::Encoder, true};
    case Kind::WMA: return {"WMA", ".wma", "asf", ManagerSaveFormat::WMA, false};
  }
  return {};
}

class ManagerSaveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadCapturoDLL({REAL_LIBRARY_FOLDER_CAPTURO}));
    ASSERT_TRUE(LoadFramwiseDLL({REAL_LIBRARY_FOLDER_FRAMWISE}));
    BASS_Init(0, 44100, 0, nullptr, nullptr);
  }
  void SetUp() override {
    VOCAMO_REQUIRE_TOOLS("ffprobe", "ffmpeg", "lame", "flac", "opusenc");
    recorder_ = Capturo_Create();
    ASSERT_NE(recorder_, nullptr);
    settings_.encoderCommandLine = kFlacCommandLine;
    settings_.wmaListText = "128";
    host_.showError = [this](const std::string& text) { errors_.push_back(text); };
    host_.freeChannel = [this] { ++freed_; };
    host_.createChannel = [this] { ++created_; };
    host_.progress.status = [this](const std::string& text) { status_ = text; };
  }
  void TearDown() override { Capturo_Free(recorder_); }

  // A tagged source of that kind, made from the tones by the format's usual tool.
  fs::path MakeSource(Kind kind, int rate, int channels, const std::string& stem = "source") {
    const fs::path wav = dir_ / (stem + "-pcm.wav");
    test::WriteFile(wav, test::WavImage(Tones(rate, channels), uint32_t(rate), uint32_t(channels)));
    const fs::path file = dir_ / (stem + Info(kind).extension);
    test::RunResult r;
    switch (kind) {
      case Kind::WAV: fs::copy_file(wav, file); r.exitCode = 0; break;
      case Kind::MP3: r = test::Run({"lame", "--quiet", "-b", "128", wav.string(), file.string()}); break;
      case Kind::FLAC: r = test::Run({"flac", "--silent", "-o", file.string(), wav.string()}); break;
      case Kind::Opus: r = test::Run({"opusenc", "--quiet", wav.string(), file.string()}); break;
      case Kind::WMA: r = test::Run({"ffmpeg", "-v", "error", "-i", wav.string(), "-c:a", "wmav2", "-b:a", "128k", file.string()}); break;
    }
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    const char* tagKind[] = {"wav", "mp3", "opus", "flac", "wma"};
    const auto t = test::Run({test::kPython, "-c", kWriteTags, tagKind[int(kind)], file.string()});
    EXPECT_EQ(t.exitCode, 0) << t.errors;
    fs::remove(wav);
    return file;
  }

  // The file opened in the manager and classified as the manager does: WAV and MPEG edited as
  // they are, everything else as a decoded 16-bit WAV work file.
  ManagerSaveState Open(const fs::path& file) {
    ManagerSaveState s;
    s.recorder = recorder_;
    s.fileName = file.string();
    s.fileType = ManagerFileTypeOf(file);
    s.workFileName = file.string();
    if (s.fileType == mftOther || s.fileType == mftOpus) {
      s.workFileName = (dir_ / ("work" + std::to_string(++works_) + ".wav")).string();
      EXPECT_TRUE(DecodeToWAV(file, s.workFileName, {}));
      s.workFileIsTemporary = true;
    }
    return s;
  }

  // Cuts the second second (the 2000 Hz tone) out of the work file into a new temporary one.
  void CutMiddle(ManagerSaveState& s) {
    const fs::path result = dir_ / ("work" + std::to_string(++works_) + (s.fileType == mftMPEG ? ".mp3" : ".wav"));
    const fs::path clip = dir_ / ("clip" + std::to_string(works_) + (s.fileType == mftMPEG ? ".mp3" : ".wav"));
    if (s.fileType == mftMPEG) {
      int64_t frames = 0;
      ASSERT_EQ(CountMPEGFrames(s.workFileName, frames), 0);
      // Whole frames of 1152 samples at 44100 Hz: roughly the second second.
      const double n = double(frames);
      ASSERT_TRUE(CutAudio(mftMPEG, s.workFileName, result, frames, n, 77, 39, clip));
    } else {
      const test::AudioProbe p = test::ProbeAudio(s.workFileName);
      const double frames = double(test::FFmpegDecode(s.workFileName).size()) / p.channels;
      ASSERT_TRUE(CutAudio(s.fileType, s.workFileName, result, 0, frames, 2.0 * p.rate, 1.0 * p.rate, clip));
    }
    if (s.workFileIsTemporary) fs::remove(s.workFileName);
    s.workFileName = result.string();
    s.workFileIsTemporary = true;
  }

  void ExpectNoStagingFolder(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().rfind(".VocamoTMP-", 0), std::string::npos) << e.path();
  }

  TempDir dir_;
  CapturoHandle recorder_ = nullptr;
  ManagerSaveSettings settings_;
  ManagerSaveHost host_;
  std::vector<std::string> errors_;
  std::string status_;
  int freed_ = 0, created_ = 0, works_ = 0;
};

struct SaveCase {
  Kind source;
  Kind target;
  bool saveCommand;  // Save over the opened file, else Save As to a new name
  int rate, channels;
};

std::string CaseName(const SaveCase& c) {
  return std::string(c.saveCommand ? "Save" : "SaveAs") + Info(c.source).name + (c.saveCommand ? "" : std::string("To") + Info(c.target).name);
}

void PrintTo(const SaveCase& c, std::ostream* os) { *os << CaseName(c); }

class ManagerSaveEach : public ManagerSaveTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(ManagerSaveEach, EditedAudioInTheTargetFormatWithTheOpenedFilesTags) {
  const SaveCase& c = GetParam();
  const fs::path source = MakeSource(c.source, c.rate, c.channels);
  const auto sourceTags = ReadTags(source);
  ASSERT_GE(sourceTags.size(), 7u);
  ManagerSaveState s = Open(source);
  CutMiddle(s);
  // What the work file holds is what the saved file must sound like.
  const test::AudioProbe work = test::ProbeAudio(s.workFileName);
  const Samples expected = test::FFmpegDecode(s.workFileName);
  const auto workBytes = ReadFile(s.workFileName);

  const fs::path target = c.saveCommand ? source : dir_ / (std::string("saved") + Info(c.target).extension);
  const ManagerSaveResult result = c.saveCommand ? SaveManagerFile(s, settings_, host_)
                                                 : SaveManagerFileAs(s, settings_, Info(c.target).format, target, host_);
  ASSERT_EQ(result, ManagerSaveResult::Saved) << (errors_.empty() ? "" : errors_[0]);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(status_, "Successfuly saved file: " + target.filename().string());
  EXPECT_EQ(freed_, 1);
  EXPECT_EQ(created_, 1);
  ExpectNoStagingFolder(dir_.Path());
  EXPECT_EQ(ReadFile(s.workFileName), workBytes) << "the work file stays as it was";

  const test::AudioProbe p = test::ProbeAudio(target);
  EXPECT_NE(p.format.find(Info(c.target).ffFormat), std::string::npos) << p.format;
  // The MP3 line writes mono; Opus always runs at 48 kHz; everything else keeps the work file's
  // rate and channels.
  const int channels = c.target == Kind::MP3 && c.source != Kind::MP3 ? 1 : work.channels;
  EXPECT_EQ(p.channels, channels);
  EXPECT_EQ(p.rate, c.target == Kind::Opus ? 48000 : work.rate);

  if (c.target == Kind::MP3 && c.source == Kind::MP3) {
    // The frames copied as they are, the tag in front of them.
    const auto saved = ReadFile(target);
    ASSERT_GT(saved.size(), workBytes.size());
    EXPECT_TRUE(std::equal(workBytes.rbegin(), workBytes.rend(), saved.rbegin()));
  }
  Samples want = expected;
  if (channels == 1 && work.channels == 2) {
    want.resize(expected.size() / 2);
    for (size_t i = 0; i < want.size(); ++i) want[i] = int16_t((expected[2 * i] + expected[2 * i + 1]) / 2);
  }
  if (Info(c.target).lossless && Info(c.source).lossless) {
    EXPECT_EQ(test::FFmpegDecode(target), want);
  } else {
    ExpectSameSound(test::FFmpegDecode(target, work.rate), want, work.rate, channels);
  }

  const auto savedTags = ReadTags(target);
  for (const auto& [key, value] : sourceTags) {
    // ASF attributes stand only for the fields of the common map: a field of a name of its own
    // (a Vorbis DATE or ENCODER) has none.
    const bool ownName = std::isupper(static_cast<unsigned char>(key[0]));
    if (c.target == Kind::WMA && ownName) continue;
    const auto range = savedTags.equal_range(key);
    bool found = false;
    for (auto it = range.first; it != range.second; ++it) found = found || it->second == value;
    EXPECT_TRUE(found) << key << "=" << value;
  }
}

std::vector<SaveCase> AllCases() {
  const Kind kinds[] = {Kind::WAV, Kind::MP3, Kind::Opus, Kind::FLAC, Kind::WMA};
  std::vector<SaveCase> cases;
  for (Kind k : kinds) {
    // Mono for the MPEG source (frames of 1152 samples at 44100 Hz), stereo at rates of their
    // own for the rest, so that rate and channels have to come from the work file.
    const int rate = k == Kind::FLAC ? 48000 : k == Kind::WAV ? 22050 : 44100;
    const int channels = k == Kind::MP3 ? 1 : 2;
    cases.push_back({k, k, true, rate, channels});
    for (Kind t : kinds) cases.push_back({k, t, false, rate, channels});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, ManagerSaveEach, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace vocamo::app

namespace vocamo::app {
namespace {

// The failures, the encoder's and LAME's command lines and the tag edge cases. Each failure: the
// box, the file at the target byte for byte as it was, no private folder left, the channel made
// again, and no success text.
class ManagerSaveChecks : public ManagerSaveTest {
 protected:
  void ExpectFailure(ManagerSaveResult result, const fs::path& target, const std::vector<uint8_t>& before,
                     const std::string& message) {
    EXPECT_EQ(result, ManagerSaveResult::Failed);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], message);
    EXPECT_EQ(ReadFile(target), before);
    ExpectNoStagingFolder(target.parent_path());
    EXPECT_EQ(created_, freed_);
    EXPECT_EQ(status_.find("Successfuly"), std::string::npos) << status_;
    errors_.clear();
    status_.clear();
  }
  // A program of that name first on PATH that notes its arguments, one per line, and then runs
  // the real one (or fails, when `real` is empty).
  fs::path Wrapper(const std::string& name, const std::string& real) {
    const fs::path bin = dir_ / "bin", log = dir_ / (name + ".log");
    fs::create_directories(bin);
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() +
                         "'; done\nprintf -- '--\\n' >> '" + log.string() + "'\n";
    script += real.empty() ? "exit 1\n" : "exec " + real + " \"$@\"\n";
    test::WriteFile(bin / name, std::vector<uint8_t>(script.begin(), script.end()));
    fs::permissions(bin / name, fs::perms(0755));
    path_ = getenv("PATH");
    setenv("PATH", (bin.string() + ":" + path_).c_str(), 1);
    return log;
  }
  void TearDown() override {
    if (!path_.empty()) setenv("PATH", path_.c_str(), 1);
    faults::Disarm();
    ManagerSaveTest::TearDown();
  }
  std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    const auto bytes = ReadFile(file);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string path_;
};

TEST_F(ManagerSaveChecks, EncoderThatFailsOrIsMissing) {
  const fs::path flac = MakeSource(Kind::FLAC, 44100, 2);
  ManagerSaveState s = Open(flac);
  CutMiddle(s);
  const auto before = ReadFile(flac);
  const std::string message = "Error while saving audio to file:\r\n" + flac.string();
  settings_.encoderCommandLine = u"false";
  ExpectFailure(SaveManagerFile(s, settings_, host_), flac, before, message);
  settings_.encoderCommandLine = kFlacCommandLine;
  const std::string path = getenv("PATH");
  setenv("PATH", (dir_ / "nothing").c_str(), 1);
  ExpectFailure(SaveManagerFile(s, settings_, host_), flac, before, message);
  setenv("PATH", path.c_str(), 1);
  // The MP3 line's lame failing.
  Wrapper("lame", "");
  ExpectFailure(SaveManagerFileAs(s, settings_, ManagerSaveFormat::MPEG, flac, host_), flac, before, message);
}

TEST_F(ManagerSaveChecks, FullDiskAtEveryWriteOfACopyAndItsTag) {
  for (Kind kind : {Kind::WAV, Kind::MP3}) {
    const fs::path source = MakeSource(kind, 44100, kind == Kind::MP3 ? 1 : 2, Info(kind).name);
    ManagerSaveState s = Open(source);
    CutMiddle(s);
    const auto before = ReadFile(source);
    // The writes of a whole save, counted on a save elsewhere.
    faults::FailFileWriteAt(1 << 30);
    ASSERT_EQ(SaveManagerFileAs(s, settings_, Info(kind).format, dir_ / ("count" + std::string(Info(kind).extension)),
                                host_),
              ManagerSaveResult::Saved);
    const int64_t writes = faults::FileWritesSeen();
    faults::Disarm();
    status_.clear();
    ASSERT_GT(writes, 2);
    for (int64_t n = 1; n <= writes; ++n) {
      SCOPED_TRACE(std::string(Info(kind).name) + " write " + std::to_string(n));
      faults::FailOnlyFileWriteAt(n);
      const ManagerSaveResult result = SaveManagerFile(s, settings_, host_);
      faults::Disarm();
      ASSERT_EQ(errors_.size(), 1u);
      // The copy, the tag or the rename failed: each says so in its own words.
      const std::string name = source.string();
      const bool known = errors_[0] == "Error copying file: " + s.workFileName + "\r\nto: " + name ||
                         errors_[0].rfind("Error while saving ID3v2 tags to file:\r\n" + name + "\r\nError code: ", 0) == 0 ||
                         errors_[0] == "Error while saving audio to file:\r\n" + name;
      EXPECT_TRUE(known) << errors_[0];
      ExpectFailure(result, source, before, errors_[0]);
    }
    // A disk that fills up part way through the copy.
    faults::FillDiskAt(int64_t(before.size() / 2));
    ExpectFailure(SaveManagerFile(s, settings_, host_), source, before,
                  "Error copying file: " + s.workFileName + "\r\nto: " + source.string());
    faults::Disarm();
    ASSERT_EQ(SaveManagerFile(s, settings_, host_), ManagerSaveResult::Saved);
  }
}

TEST_F(ManagerSaveChecks, TargetThatCannotBeReplaced) {
  const fs::path wav = MakeSource(Kind::WAV, 44100, 1);
  ManagerSaveState s = Open(wav);
  CutMiddle(s);
  const auto before = ReadFile(wav);
  // Root may write to any mode; an immutable file stops it too.
  const bool root = geteuid() == 0;
  if (root) {
    if (test::Run({"chattr", "+i", wav.string()}).exitCode != 0) GTEST_SKIP() << "chattr +i is not allowed here";
  } else {
    fs::permissions(wav, fs::perms(0444));
  }
  ExpectFailure(SaveManagerFile(s, settings_, host_), wav, before, "Error deleting existing file: " + wav.string());
  if (root) test::Run({"chattr", "-i", wav.string()});
  // A folder where the file should be.
  fs::create_directory(dir_ / "folder.wav");
  EXPECT_EQ(SaveManagerFileAs(s, settings_, ManagerSaveFormat::WAV, dir_ / "folder.wav", host_),
            ManagerSaveResult::Failed);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Error deleting existing file: " + (dir_ / "folder.wav").string());
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.wav"));
}

TEST_F(ManagerSaveChecks, TagsTheTargetCannotTakeAndAWorkFileGone) {
  // Ogg audio under an MPEG name: the ID3v2 writer refuses to put a tag in front of it.
  const fs::path mp3 = MakeSource(Kind::MP3, 44100, 1);
  const fs::path opus = MakeSource(Kind::Opus, 48000, 1, "ogg");
  fs::copy_file(opus, dir_ / "ogg-work.mp3");
  ManagerSaveState s = Open(mp3);
  s.workFileName = (dir_ / "ogg-work.mp3").string();
  s.workFileIsTemporary = true;
  const auto before = ReadFile(mp3);
  ExpectFailure(SaveManagerFile(s, settings_, host_), mp3, before,
                "Error while saving ID3v2 tags to file:\r\n" + mp3.string() + "\r\nError code: 8");

  // The work file removed meanwhile.
  fs::remove(s.workFileName);
  ExpectFailure(SaveManagerFile(s, settings_, host_), mp3, before,
                "Error copying file: " + s.workFileName + "\r\nto: " + mp3.string());
  ExpectFailure(SaveManagerFileAs(s, settings_, ManagerSaveFormat::Encoder, mp3, host_), mp3, before,
                "Error while saving audio to file:\r\n" + mp3.string());
}

TEST_F(ManagerSaveChecks, RefusedBeforeAnythingIsWritten) {
  const fs::path wav = MakeSource(Kind::WAV, 44100, 1);
  ManagerSaveState s = Open(wav);
  const auto before = ReadFile(wav);
  // Unedited: Save does nothing at all.
  EXPECT_EQ(SaveManagerFile(s, settings_, host_), ManagerSaveResult::NotSaved);
  EXPECT_EQ(freed_, 0);
  EXPECT_TRUE(errors_.empty());
  // Save As onto the work file, under another spelling and through a hard link.
  fs::create_hard_link(wav, dir_ / "link.wav");
  for (const fs::path& t : {dir_ / "." / "source.wav", dir_ / "link.wav"}) {
    EXPECT_EQ(SaveManagerFileAs(s, settings_, ManagerSaveFormat::WAV, t, host_), ManagerSaveResult::Failed);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "Error: it's not possible to save a file over itself." + t.string());
    errors_.clear();
  }
  EXPECT_EQ(freed_, 0);
  EXPECT_EQ(ReadFile(wav), before);

  // An edited file of a type with no writer of its own is not saved in its own name.
  const fs::path aif = dir_ / "take.aif";
  ASSERT_EQ(test::Run({"ffmpeg", "-v", "error", "-i", wav.string(), aif.string()}).exitCode, 0);
  ManagerSaveState other = Open(aif);
  CutMiddle(other);
  const auto aifBefore = ReadFile(aif);
  EXPECT_EQ(SaveManagerFile(other, settings_, host_), ManagerSaveResult::Failed);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "This file type cannot be saved in its own format.\r\nUse Save As... to choose a format.");
  EXPECT_EQ(ReadFile(aif), aifBefore);
  errors_.clear();

  // More channels than the MP3 line takes, and an Opus rate that is no number.
  const fs::path six = dir_ / "six.wav";
  test::WriteFile(six, test::WavImage(Tones(8000, 6, 0.5), 8000, 6));
  ManagerSaveState wide = Open(six);
  ExpectFailure(SaveManagerFileAs(wide, settings_, ManagerSaveFormat::MPEG, wav, host_), wav, before,
                "Error while saving audio to file:\r\n" + wav.string());
  settings_.opusBitRateText = "64k";
  ExpectFailure(SaveManagerFileAs(wide, settings_, ManagerSaveFormat::Opus, wav, host_), wav, before,
                "Error while saving audio to file:\r\n" + wav.string());
}

TEST_F(ManagerSaveChecks, FlacIsWrittenOnceByTheEncoder) {
  const fs::path flac = MakeSource(Kind::FLAC, 44100, 2);
  const auto sourceTags = ReadTags(flac);
  ManagerSaveState s = Open(flac);
  CutMiddle(s);
  const fs::path log = Wrapper("flac", "/usr/bin/flac");
  settings_.encoderCommandLine = u"flac -o \"{o}\" -8 --endian=little --channels={c} --bps={b} --sample-rate={s} --sign=signed -";
  ASSERT_EQ(SaveManagerFile(s, settings_, host_), ManagerSaveResult::Saved) << (errors_.empty() ? "" : errors_[0]);
  const auto args = Lines(log);
  EXPECT_EQ(std::count(args.begin(), args.end(), "--"), 1) << "flac ran once";
  EXPECT_NE(std::find(args.begin(), args.end(), "--channels=2"), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "--sample-rate=44100"), args.end());
  EXPECT_EQ(test::ProbeAudio(flac).format, "flac");
  EXPECT_EQ(ReadTags(flac), sourceTags);
  const auto list = test::Run({"metaflac", "--list", "--block-type=VORBIS_COMMENT", flac.string()});
  EXPECT_NE(list.output.find("TITLE=Meeting"), std::string::npos) << list.output;
}

TEST_F(ManagerSaveChecks, MP3LineArgumentsAndAnAwkwardName) {
  const fs::path log = Wrapper("lame", "/usr/bin/lame");
  const fs::path mono = MakeSource(Kind::WAV, 44100, 1, "mono"), stereo = MakeSource(Kind::WAV, 44100, 2, "stereo");
  const fs::path awkward = dir_ / "a \"b\" $(touch pwned); c.mp3";
  ASSERT_EQ(SaveManagerFileAs(Open(mono), settings_, ManagerSaveFormat::MPEG, awkward, host_), ManagerSaveResult::Saved);
  ASSERT_EQ(SaveManagerFileAs(Open(stereo), settings_, ManagerSaveFormat::MPEG, dir_ / "s.mp3", host_),
            ManagerSaveResult::Saved);
  const auto args = Lines(log);
  const auto split = std::find(args.begin(), args.end(), "--");
  ASSERT_NE(split, args.end());
  const std::vector<std::string> first(args.begin(), split), second(split + 1, args.end() - 1);
  const std::vector<std::string> line = {"-o", "-r", "-b", "128", "--bitwidth", "16", "-s", "44100"};
  ASSERT_EQ(first.size(), line.size() + 4);
  EXPECT_TRUE(std::equal(line.begin(), line.end(), first.begin()));
  EXPECT_EQ(first[8], "-m");
  EXPECT_EQ(first[9], "m");
  EXPECT_EQ(first[10], "-");
  // The whole name, one argument: the target's own name in a private folder beside it.
  EXPECT_EQ(fs::path(first[11]).filename(), awkward.filename());
  EXPECT_EQ(first[11].rfind(dir_.Path().string() + "/.VocamoTMP-", 0), 0u) << first[11];
  ASSERT_EQ(second.size(), line.size() + 3);
  EXPECT_EQ(second[8], "-a");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(dir_.Path() / "pwned"));
  EXPECT_EQ(test::ProbeAudio(awkward).channels, 1);
  EXPECT_EQ(test::ProbeAudio(dir_ / "s.mp3").channels, 1);
}

TEST_F(ManagerSaveChecks, UnchangedWAVSavedAsWAVAndAnUntaggedSource) {
  const fs::path wav = MakeSource(Kind::WAV, 44100, 1);
  const auto source = ReadFile(wav);
  ASSERT_EQ(SaveManagerFileAs(Open(wav), settings_, ManagerSaveFormat::WAV, dir_ / "copy.wav", host_),
            ManagerSaveResult::Saved);
  const auto copy = ReadFile(dir_ / "copy.wav");
  // mutagen's "id3 " chunk comes last in the source; the copy carries the same bytes before it.
  const std::string id3 = "id3 ";
  const auto at = std::search(source.begin(), source.end(), id3.begin(), id3.end());
  ASSERT_NE(at, source.end());
  const size_t audio = size_t(at - source.begin());
  ASSERT_GT(copy.size(), audio);
  EXPECT_TRUE(std::equal(source.begin() + 8, source.begin() + long(audio), copy.begin() + 8));
  EXPECT_EQ(ReadTags(dir_ / "copy.wav"), ReadTags(wav));

  const fs::path plain = dir_ / "plain.wav";
  test::WriteFile(plain, test::WavImage(Tones(8000, 1, 0.5), 8000, 1));
  ASSERT_EQ(SaveManagerFileAs(Open(plain), settings_, ManagerSaveFormat::WAV, dir_ / "plain-copy.wav", host_),
            ManagerSaveResult::Saved);
  EXPECT_EQ(ReadFile(dir_ / "plain-copy.wav"), ReadFile(plain));
  EXPECT_EQ(status_, "Successfuly saved file: plain-copy.wav");

  // Saved through a symbolic link: the link stays a link, the file it names gets the audio.
  fs::create_directory(dir_ / "real");
  test::WriteFile(dir_ / "real" / "old.wav", {1, 2, 3});
  fs::create_symlink(dir_ / "real" / "old.wav", dir_ / "link.wav");
  ASSERT_EQ(SaveManagerFileAs(Open(plain), settings_, ManagerSaveFormat::WAV, dir_ / "link.wav", host_),
            ManagerSaveResult::Saved);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.wav"));
  EXPECT_EQ(ReadFile(dir_ / "real" / "old.wav"), ReadFile(plain));
  ExpectNoStagingFolder(dir_ / "real");
}

TEST_F(ManagerSaveChecks, APictureAloneIsATagToCarryOver) {
  const fs::path mp3 = MakeSource(Kind::MP3, 44100, 1);
  // Everything but the cover removed.
  const char* strip = "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                      "[t.delall(k) for k in list(t.keys()) if not k.startswith('APIC')]\nt.save()\n";
  ASSERT_EQ(test::Run({test::kPython, "-c", strip, mp3.string()}).exitCode, 0);
  const auto tags = ReadTags(mp3);
  ASSERT_EQ(tags.size(), 1u);
  ASSERT_EQ(tags.begin()->first, "picture");
  for (ManagerSaveFormat format : {ManagerSaveFormat::WAV, ManagerSaveFormat::Encoder}) {
    const fs::path target = dir_ / (format == ManagerSaveFormat::WAV ? "cover.wav" : "cover.flac");
    ASSERT_EQ(SaveManagerFileAs(Open(mp3), settings_, format, target, host_), ManagerSaveResult::Saved);
    EXPECT_EQ(ReadTags(target), tags) << target;
  }
}

}  // namespace
}  // namespace vocamo::app
