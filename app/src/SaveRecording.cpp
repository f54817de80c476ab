/*
 * Turns one recording into an output file: SaveRecordingToFile settles the name and the overwrite
 * question, WriteAudio encodes into a staged file, WriteTags adds what the encoder did not carry,
 * and the commit puts the result in place. Opus and MP3 go through the encode routines here; WAV,
 * WMA and command-line encoders go through the recording library. The encode routines share
 * DecodeSource, which owns the decode stream and the progress display and pulls the audio through
 * in blocks. The audio must be complete before the tags, since the tag writers work on the encoded
 * file by name.
 */
#include "SaveRecording.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <vector>

#include "AppConfig.h"
#include "LibraryBindings.h"
#include "RecordingTags.h"
#include "vocamo/bass.h"
#include "vocamo/pump.h"
#include "vocamo/rewrite.h"
#include "vocamo/text.h"

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

// Bytes per read. For 16-bit stereo this is 12800 sample frames, about 0.29 s at 44100 Hz, and the
// progress display is brought up to date between two blocks.
constexpr DWORD kBlockSize = 51200;
constexpr const char* kSaveErrorText = "Error while saving audio to file:\r\n";


std::u16string U16(const fs::path& path) { return text::FromUtf8(path.string()); }

// Calling an empty std::function throws, so a callback that the host left unset is skipped.
void Call(const std::function<void(const std::string&)>& f, const std::string& text) {
  if (f) f(text);
}

// A decode stream of Source with the progress window shown for its loop; freed and the window
// hidden on every way out.
class DecodeSource {
 public:
  // Keeps a reference to the progress callbacks, so they must outlive this object. A failed open
  // leaves the stream 0, which callers test through Stream() before going on.
  DecodeSource(const fs::path& source, const SaveProgress& progress) : progress_(progress) {
    const std::u16string name = U16(source);
    stream_ = BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_UNICODE);
  }
  ~DecodeSource() {
    if (stream_) BASS_StreamFree(stream_);
    // Show may not have run, for instance when the source could not be opened; the window is then
    // left alone.
    if (shown_ && progress_.hide) progress_.hide();
  }
  // A copy would free the same stream a second time.
  DecodeSource(const DecodeSource&) = delete;
  DecodeSource& operator=(const DecodeSource&) = delete;

  HSTREAM Stream() const { return stream_; }
  void Show(const std::string& label) {
    label_ = label;
    Call(progress_.show, label);
    if (progress_.bar) progress_.bar(0);
    shown_ = true;
  }

  // Reads the whole stream in blocks, handing each to `feed` (when given) and checking that
  // `encoder` (when given) is still alive. True when the end was reached without a failure.
  bool ReadAll(const std::function<bool(const void*, DWORD)>& feed, HENCODE encoder) {
    // Both 0 and QWORD(-1), the library's error value, are possible here and are handled below:
    // neither may be used as a divisor for the percentage.
    const QWORD length = BASS_ChannelGetLength(stream_, BASS_POS_BYTE);
    std::vector<uint8_t> buffer(kBlockSize);
    // No real percentage is -1, so the first block is reported even when it is still at 0%.
    int shownPercent = -1;
    while (BASS_ChannelIsActive(stream_) != BASS_ACTIVE_STOPPED) {
      const DWORD got = BASS_ChannelGetData(stream_, buffer.data(), kBlockSize);
      // The error value covers the normal end of the stream too; the error code tells the two
      // apart, and anything but "ended" fails the whole read.
      if (got == DWORD(-1)) {
        if (BASS_ErrorGetCode() != BASS_ERROR_ENDED) return false;
        break;
      }
      if (got == 0) break;
      if (feed && !feed(buffer.data(), got)) return false;
      // An encoder attached to the stream gets the data as it is decoded, without a feed. If it
      // has died, reading on would succeed while the output stays incomplete.
      if (encoder && BASS_Encode_IsActive(encoder) == BASS_ACTIVE_STOPPED) return false;
      const QWORD position = BASS_ChannelGetPosition(stream_, BASS_POS_BYTE);
      // Truncated, not rounded: 51200 of 1000000 bytes is 5.12 and shows as 5, so 100 appears only
      // once the whole length has been read.
      const int percent =
          length == 0 || length == QWORD(-1) ? 0 : int(std::trunc(double(position) / double(length) * 100));
      if (percent != shownPercent) {
        shownPercent = percent;
        if (progress_.bar) progress_.bar(percent);
        Call(progress_.status, label_ + " " + std::to_string(percent) + "%");
      }
      Pump_ProcessEvents();
    }
    // The loop can also end because the channel stopped early. Comparing the position with the
    // length turns such a short read into a failure; with an unknown length there is nothing to
    // compare.
    return length == QWORD(-1) || BASS_ChannelGetPosition(stream_, BASS_POS_BYTE) >= length;
  }

 private:
  const SaveProgress& progress_;
  HSTREAM stream_ = 0;
  bool shown_ = false;
  std::string label_;
};

// The whole text must be a number: "128" passes, while "128k", " 128", "Select..." and a number
// too large for int do not. Negative numbers pass, so callers that need a positive one check that
// themselves.
bool NonZeroNumber(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc() && r.ptr == end && value != 0;
}

// The target with symbolic links resolved, so that a link stays a link.
fs::path ResolveTarget(const fs::path& target) {
  std::error_code ec;
  // The weak form accepts a target that does not exist yet. When resolving fails, the path is used
  // as given.
  fs::path resolved = fs::weakly_canonical(fs::absolute(target, ec), ec);
  return ec ? target : resolved;
}

}  // namespace

std::string OutputExtension(const SaveSettings& settings) {
  switch (settings.format) {
    case OutputFormat::WAV: return ".wav";
    case OutputFormat::Opus: return ".opus";
    case OutputFormat::WMA: return ".wma";
    case OutputFormat::MP3: return ".mp3";
    case OutputFormat::Encoder: return settings.encoderExtension;
  }
  return ".wav";
}

// Replaces what follows the last dot: "a.b.wav" with ".opus" becomes "a.b.opus", and a name
// without a dot gets the extension appended.
std::string ReplaceExtension(const std::string& text, const std::string& extension) {
  return fs::path(text).replace_extension(extension).string();
}

std::string OutputFileName(const std::string& text, const std::string& recordingsFolder) {
  if (fs::path(text).has_parent_path()) return text;
  // Plain text joining, so the folder must end with its separator: "/rec/" and "a.wav" give
  // "/rec/a.wav".
  return recordingsFolder + text;
}

// Without VBR "128" gives 128000 and "Select..." gives 256000; with VBR "75" gives 75 and
// "Select..." gives 90. Negative numbers count as no number.
uint32_t WMARate(bool vbr, const std::string& listText) {
  int value = 0;
  const bool number = NonZeroNumber(listText, value) && value > 0;
  if (vbr) return number ? uint32_t(value) : 90u;
  return number ? uint32_t(value) * 1000u : 256000u;
}

// The two results are written only on success; on false the caller's values are untouched. The
// stream is freed before the check, so both outcomes release it.
bool RecordingFormat(const fs::path& recording, int& sampleRate, int& channels) {
  const std::u16string name = U16(recording);
  const HSTREAM stream = BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_UNICODE);
  if (!stream) return false;
  ChannelInfo info{};
  const bool ok = BASS_ChannelGetInfo(stream, &info) && info.freq > 0 && info.chans > 0;
  BASS_StreamFree(stream);
  if (!ok) return false;
  sampleRate = int(info.freq);
  channels = int(info.chans);
  return true;
}

bool DecodeToWAV(const fs::path& source, const fs::path& dest, const SaveProgress& progress) {
  DecodeSource in(source, progress);
  if (!in.Stream()) return false;
  in.Show("Decoding...");
  const std::u16string file = U16(dest);
  const HENCODE encoder = BASS_Encode_Start(in.Stream(), file.c_str(), 2147745860u, nullptr, nullptr);
  if (!encoder) return false;
  // No feed is needed, since the encoder hangs on the stream and receives what is read from it.
  const bool read = in.ReadAll(nullptr, encoder);
  // Stopped even after a failed read, and before the stream is freed by the destructor. Its result
  // counts as well, because a file that could not be finished is not a success.
  const bool stopped = BASS_Encode_Stop(encoder) != 0;
  return read && stopped;
}

bool EncodeWMA(const fs::path& source, const fs::path& dest, int channels, const std::u16string& notes,
               const std::u16string& title, int sampleRate, bool vbr, const std::string& wmaListText,
               const SaveProgress& progress) {
  DecodeSource in(source, progress);
  if (!in.Stream()) return false;
  in.Show("Encoding WMA...");
  const std::u16string file = U16(dest);
  // Unlike the other encoders here, this one is not attached to the stream, so its blocks are
  // handed over through the feed below.
  const DWORD encoder = BASS_WMA_EncodeOpenFile(DWORD(sampleRate), DWORD(channels), BASS_UNICODE,
                                                WMARate(vbr, wmaListText), file.c_str());
  if (!encoder) return false;
  time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::u16string year = text::FromUtf8(std::to_string(local.tm_year + 1900));
  const std::u16string url = text::FromUtf8(kHomePageURL);
  bool tagged = BASS_WMA_EncodeSetTag(encoder, u"WM/EncodedBy", u"Orvanta's Vocamo", BASS_WMA_TAG_UNICODE);
  // The call stands before "&& tagged" so that it runs even after an earlier tag failed; the
  // failure is still remembered. All tags are set before the first audio block is written.
  if (!title.empty()) tagged = BASS_WMA_EncodeSetTag(encoder, u"Title", title.c_str(), BASS_WMA_TAG_UNICODE) && tagged;
  tagged = BASS_WMA_EncodeSetTag(encoder, u"WM/URL", url.c_str(), BASS_WMA_TAG_UNICODE) && tagged;
  tagged = BASS_WMA_EncodeSetTag(encoder, u"WM/Year", year.c_str(), BASS_WMA_TAG_UNICODE) && tagged;
  if (!notes.empty())
    tagged = BASS_WMA_EncodeSetTag(encoder, u"Description", notes.c_str(), BASS_WMA_TAG_UNICODE) && tagged;
  // After a failed tag no audio is read at all. The encoder argument is 0 because a failing write
  // already reports a broken encoder. The close below runs in either case.
  const bool read =
      tagged && in.ReadAll([&](const void* data, DWORD length) { return BASS_WMA_EncodeWrite(encoder, data, length) != 0; }, 0);
  const bool closed = BASS_WMA_EncodeClose(encoder) != 0;
  return read && closed;
}

namespace {

using FileEncoderStart = HENCODE (*)(DWORD handle, const void* options, DWORD flags, const void* file);

// Source through one of the audio layer's file encoders (MP3, Opus) into Dest; the stream is
// freed before the result comes back.
bool EncodeToFile(const fs::path& source, const fs::path& dest, const std::string& label, FileEncoderStart start,
                  const std::string& options, const SaveProgress& progress) {
  DecodeSource in(source, progress);
  if (!in.Stream()) return false;
  in.Show(label);
  const std::u16string options16 = text::FromUtf8(options), file = U16(dest);
  // BASS_UNICODE applies to both the options and the file name, which is why both are converted to
  // UTF-16 first.
  const HENCODE encoder = start(in.Stream(), options16.c_str(), BASS_UNICODE | BASS_ENCODE_AUTOFREE, file.c_str());
  if (!encoder) return false;
  const bool read = in.ReadAll(nullptr, encoder);
  const bool stopped = BASS_Encode_Stop(encoder) != 0;
  return read && stopped;
}

}  // namespace

bool EncodeOpus(const fs::path& source, const fs::path& dest, int bitRate,
                std::optional<std::chrono::system_clock::time_point> recordingDate, const std::u16string& notes,
                const std::u16string& title, bool vbr, const SaveProgress& progress) {
  // At 64 kbit/s the options are "--bitrate 64" with VBR and "--bitrate 64 --cvbr" without it.
  std::string options = "--bitrate " + std::to_string(bitRate);
  if (!vbr) options += " --cvbr";
  // On return the encoder is stopped and the progress window hidden, so the tag writer finds a
  // finished file and the window has to be shown again for it.
  if (!EncodeToFile(source, dest, "Encoding Opus...", BASS_Encode_OPUS_StartFile, options, progress)) return false;
  if (progress.show) progress.show("Saving Opus tags...");
  RecordingTagValues values;
  if (!title.empty()) values.title = title;
  if (!notes.empty()) values.notes = notes;
  values.date = recordingDate;
  const int code = WriteOggRecordingTags(dest, values);
  if (progress.hide) progress.hide();
  return code == 0;
}

bool EncodeMP3(const fs::path& source, const fs::path& dest, int bitRate, bool vbr, const SaveProgress& progress) {
  // A rate of 128 gives "-b 128", and with VBR "-b 128 -v -V 0".
  std::string options = "-b " + std::to_string(bitRate);
  if (vbr) options += " -v -V 0";
  return EncodeToFile(source, dest, "Encoding MP3...", BASS_Encode_MP3_StartFile, options, progress);
}

namespace {

// The audio of the recording written to `out` in the chosen format.
bool WriteAudio(const SaveRequest& request, const fs::path& out, const SaveHost& host) {
  const SaveSettings& s = request.settings;
  const fs::path recording = request.recordingFileName;
  switch (s.format) {
    case OutputFormat::Opus:
      // An unticked title or notes field is passed as empty text, which EncodeOpus takes as no
      // tag. The date is passed whatever the tdrc setting says.
      return EncodeOpus(recording, out, s.opusBitRate, request.recordingStartTime,
                        s.notesTicked ? s.notes : std::u16string(), s.titleTicked ? s.title : std::u16string(),
                        s.opusVBR, host.progress);
    case OutputFormat::MP3:
      return EncodeMP3(recording, out, s.mp3BitRate, s.mp3VBR, host.progress);
    case OutputFormat::WAV:
    case OutputFormat::WMA:
    case OutputFormat::Encoder:
      break;
  }
  // The encoders take the recording's own rate and channels, whatever the settings say now.
  int rate = 0, channels = 0;
  if (!RecordingFormat(recording, rate, channels) || !CapturoLoaded || !request.recorder) return false;
  // The parameters hold raw pointers into these strings, so they must be named variables that live
  // until the library call has returned.
  const std::u16string outName = U16(out), input = U16(recording), title = s.title, notes = s.notes;
  TCapturoEncodingParams p{};
  p.SampleRate = rate;
  p.NoOfChannels = channels;
  p.FileName = outName.c_str();
  if (s.format == OutputFormat::WAV) {
    p.Format = cfWAV;
  } else if (s.format == OutputFormat::Encoder) {
    p.Format = cfCommandLine;
    p.EncCmdLine = s.encoderCommandLine.c_str();
    // Keeps the WAVE header from the encoder, so its command line has to describe the raw samples
    // itself.
    p.EncoderFlags = BASS_ENCODE_NOHEAD;
  } else {
    p.Format = cfWMA;
    p.WMAVBR = s.wmaVBR ? kLongTrue : kLongFalse;
    p.WMAQuality = int32_t(WMARate(s.wmaVBR, s.wmaListText));
    // WMA tags travel with the encoding, since WriteTags leaves this format out. An unticked field
    // keeps its null pointer.
    if (s.titleTicked) p.WMATags.Title = title.c_str();
    if (s.notesTicked) p.WMATags.Comments = notes.c_str();
  }
  if (host.progress.show) host.progress.show("Encoding/saving file...");
  const bool ok = Capturo_SaveWAVRecordingToFile(request.recorder, input.c_str(), p) != 0;
  if (host.progress.hide) host.progress.hide();
  std::error_code ec;
  // The library's success alone is not enough: the file must also exist, because the tags and the
  // commit depend on it.
  return ok && fs::is_regular_file(out, ec);
}

// The tags that the format carries outside its encoder: 0, or the failing tag class's code.
int WriteTags(const SaveRequest& request, const fs::path& out, const SaveHost& host) {
  const SaveSettings& s = request.settings;
  // Opus and WMA already got their tags while being written.
  if (s.format != OutputFormat::WAV && s.format != OutputFormat::MP3 && s.format != OutputFormat::Encoder) return 0;
  RecordingTagValues values;
  if (s.titleTicked) values.title = s.title;
  if (s.notesTicked) values.notes = s.notes;
  const bool encoder = s.format == OutputFormat::Encoder;
  // With nothing to write the file stays as encoded. The date setting alone is a reason to tag
  // only for the Encoder format.
  if (!s.titleTicked && !s.notesTicked && !(encoder && s.tdrc)) return 0;
  // An MP3 that gets a title or notes also gets the date, whatever tdrc says; a WAV gets none.
  if (s.format == OutputFormat::MP3 || (encoder && s.tdrc)) values.date = request.recordingStartTime;
  if (encoder) {
    // The program's own panel reads FLAC and Ogg files through their native comments.
    const TagContent content = SniffTagContent(out);
    if (content == TagContent::FLAC) return WriteFlacRecordingTags(out, values);
    if (content == TagContent::Ogg) return WriteOggRecordingTags(out, values);
  }
  Call(host.progress.status, "Writing ID3v2 tag to file...");
  if (host.progress.show) host.progress.show("Writing ID3v2 tag to file...");
  const int code = WriteID3v2RecordingTags(out, values);
  if (host.progress.hide) host.progress.hide();
  return code;
}

}  // namespace

SaveResult SaveRecordingToFile(const SaveRequest& request, const SaveHost& host) {
  const auto fail = [&](const std::string& text, bool cancelButton) {
    if (host.showError) host.showError(text, cancelButton);
    Call(host.progress.status, "Ready.");
    return SaveResult::Failed;
  };
  const std::string extension = OutputExtension(request.settings);
  const std::string editText = ReplaceExtension(request.editText, extension);
  // A blank name would become a hidden file made of the extension alone.
  const fs::path typed = fs::path(editText).filename();
  // An empty edit becomes ".wav", equal to the extension, and a few spaces become "  .wav" with a
  // blank stem; both are refused before the edit is changed.
  const std::string stem = typed.stem().string();
  if (typed.string() == extension || stem.find_first_not_of(" \t") == std::string::npos)
    return fail(kEmptySaveNameText, false);
  Call(host.setEditText, editText);
  const std::string name = OutputFileName(editText, request.recordingsFolder);
  const fs::path target = ResolveTarget(name);
  std::error_code ec;
  const bool exists = fs::exists(target, ec);
  // Compares the files themselves, not their names, so another path or link to the recording is
  // caught as well. This comes before the overwrite question, as no answer could allow it.
  if (exists && fs::equivalent(target, request.recordingFileName, ec))
    return fail("Error: it's not possible to save a file over itself." + name, false);
  // A host without this callback counts as a refusal, so nothing is overwritten unasked.
  if (exists && (!host.askOverwrite || !host.askOverwrite("Recording already exists:\r\n" + name + "\r\nOverwrite?")))
    return SaveResult::Cancelled;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(kSaveErrorText + name, false);
  // The encoders and tag classes write the new file by name, under the target's own name in a
  // private folder beside it; it replaces the target only when every step succeeded.
  FileRewrite::Error error = FileRewrite::Error::None;
  auto rewrite = FileRewrite::BeginStaged(target, ".VocamoTMP-", {.targetMayBeMissing = true}, error);
  // If the target existed, the message speaks of deleting and its box carries Cancel.
  if (!rewrite) return exists ? fail("Error deleting:\r\n" + name, true) : fail(kSaveErrorText + name, false);
  const fs::path out = rewrite->TemporaryPath();

  if (!WriteAudio(request, out, host)) return fail(kSaveErrorText + name, false);
  // The tags go into the staged file, so a failure here returns before the commit and the target
  // is not replaced.
  if (const int code = WriteTags(request, out, host); code != 0)
    return fail("Error while saving ID3v2 tags to file:\r\n" + name + "\r\nError code: " + std::to_string(code), false);
  if (rewrite->Commit() != FileRewrite::Error::None) return fail(kSaveErrorText + name, false);
  Call(host.progress.status, "Recording successfully saved.");
  return SaveResult::Saved;
}

}  // namespace vocamo::app
