#include "SaveManagerFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <unistd.h>

#include "LibraryBindings.h"
#include "ManagerEditing.h"
#include "vocamo/bass.h"
#include "vocamo/faults.h"
#include "vocamo/pump.h"
#include "vocamo/rewrite.h"
#include "vocamo/stream.h"
#include "vocamo/tags.h"
#include "vocamo/text.h"

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSaveErrorText = "Error while saving audio to file:\r\n";
constexpr const char* kSavedText = "Successfuly saved file: ";
constexpr int64_t kCopyBlock = 64 << 20;

void Call(const std::function<void(const std::string&)>& f, const std::string& text) {
  if (f) f(text);
}

// The playback channel is freed for the save and made again on every way out.
class ChannelPause {
 public:
  explicit ChannelPause(const ManagerSaveHost& host) : host_(host) {
    if (host_.freeChannel) host_.freeChannel();
  }
  ~ChannelPause() {
    if (host_.createChannel) host_.createChannel();
  }
  ChannelPause(const ChannelPause&) = delete;
  ChannelPause& operator=(const ChannelPause&) = delete;

 private:
  const ManagerSaveHost& host_;
};

// The work file copied unchanged into the new file `to`. The space is taken first, so a full
// disk stops the copy before a byte is written; the kernel then copies without the bytes passing
// through here, which is several times faster than reading and writing them.
bool CopyWorkFile(const fs::path& from, const fs::path& to) {
  auto in = FileStream::Open(from, FileStream::Mode::Read);
  if (!in) return false;
  auto out = FileStream::Open(to, FileStream::Mode::Create);
  if (!out) return false;
  const int64_t size = in->Size();
  if (size < 0 || (!out->Reserve(size) && errno != EOPNOTSUPP)) return false;
  int64_t done = 0;
  while (done < size) {
    if (faults::ShouldFailFileWrite()) return false;
    const ssize_t n = ::copy_file_range(in->Descriptor(), nullptr, out->Descriptor(), nullptr,
                                        size_t(std::min(kCopyBlock, size - done)), 0);
    if (n < 0 && errno == EINTR) continue;
    // Only a pair of files the kernel cannot copy between goes on through the stream; a failed
    // write or a work file that got shorter is not tried again.
    if (n < 0 && done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) break;
    if (n <= 0) return false;
    done += n;
    Pump_ProcessEvents();
  }
  while (done < size) {
    const int64_t n = std::min(kCopyBlock, size - done);
    if (out->CopyFrom(*in, n) != n) return false;
    done += n;
    Pump_ProcessEvents();
  }
  return !out->Failed() && out->Size() == size;
}

// The work file through the recording library's command-line encoder route. The library takes
// the rate and channels of the audio itself; the record says the same.
bool EncodeThroughLibrary(const ManagerSaveState& state, const fs::path& out, const std::u16string& commandLine,
                          int rate, int channels, const ManagerSaveHost& host) {
  if (!CapturoLoaded || !state.recorder) return false;
  const std::u16string outName = text::FromUtf8(out.string()), input = text::FromUtf8(state.workFileName);
  TCapturoEncodingParams p{};
  p.SampleRate = rate;
  p.NoOfChannels = channels;
  p.FileName = outName.c_str();
  p.Format = cfCommandLine;
  p.EncCmdLine = commandLine.c_str();
  p.EncoderFlags = BASS_ENCODE_NOHEAD;
  if (host.progress.show) host.progress.show("Encoding/saving file...");
  const bool ok = Capturo_SaveWAVRecordingToFile(state.recorder, input.c_str(), p) != 0;
  if (host.progress.hide) host.progress.hide();
  std::error_code ec;
  return ok && fs::is_regular_file(out, ec);
}

bool WholeNumber(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc() && r.ptr == end;
}

bool SameExtension(const fs::path& file, const std::string& extension) {
  return !extension.empty() &&
         text::EqualsIgnoringAsciiCase(text::FromUtf8(file.extension().string()), text::FromUtf8(extension));
}

struct WriterTexts {
  tags::TTagType tagType;
  const char* tagError;         // the box of a failed tag save, followed by the name
  const char* writingTagsText;  // status before the tag save, when the writer shows one
};

WriterTexts TextsOf(ManagerSaveFormat format) {
  switch (format) {
    case ManagerSaveFormat::WAV: return {tags::ttID3v2, "Error while saving ID3v2 tags to file:\r\n", nullptr};
    case ManagerSaveFormat::MPEG:
      return {tags::ttID3v2, "Error while saving ID3v2 tags to file:\r\n", "Writing ID3v2 tags to file..."};
    case ManagerSaveFormat::WMA: return {tags::ttAutomatic, "Error while saving WMA tags to file:\r\n", nullptr};
    case ManagerSaveFormat::Opus: return {tags::ttAutomatic, "Error while saving Opus tags to file:\r\n", nullptr};
    case ManagerSaveFormat::Encoder:
      return {tags::ttAutomatic, "Error while saving tags to file:\r\n", "Writing tags to file..."};
  }
  return {tags::ttID3v2, "Error while saving ID3v2 tags to file:\r\n", nullptr};
}

enum class AudioResult { Written, Failed, CopyFailed };

// Step 6: the audio of the work file written into `out` in the writer's format.
AudioResult WriteAudio(ManagerSaveFormat format, const ManagerSaveState& state, const ManagerSaveSettings& settings,
                       const fs::path& out, const ManagerSaveHost& host) {
  const fs::path work = state.workFileName;
  const auto copied = [&] { return CopyWorkFile(work, out) ? AudioResult::Written : AudioResult::CopyFailed; };
  const auto result = [](bool ok) { return ok ? AudioResult::Written : AudioResult::Failed; };
  if (format == ManagerSaveFormat::WAV && state.fileType == mftWAV) return copied();
  if (format == ManagerSaveFormat::MPEG && state.fileType == mftMPEG) return copied();
  if (format == ManagerSaveFormat::WAV) return result(DecodeToWAV(work, out, host.progress));
  if (format == ManagerSaveFormat::Opus) {
    int bitRate = 0;
    return result(WholeNumber(settings.opusBitRateText, bitRate) && bitRate > 0 &&
                  EncodeOpus(work, out, bitRate, std::nullopt, u"", u"", settings.opusVBR, host.progress));
  }
  // The encoders are told the work file's own rate and channels, whatever the settings say.
  int rate = 0, channels = 0;
  if (!RecordingFormat(work, rate, channels)) return AudioResult::Failed;
  switch (format) {
    case ManagerSaveFormat::WMA:
      return result(EncodeWMA(work, out, channels, u"", u"", rate, settings.wmaVBR, settings.wmaListText,
                              host.progress));
    case ManagerSaveFormat::MPEG: {
      const std::u16string line = MP3CommandLine(channels);
      return result(!line.empty() && EncodeThroughLibrary(state, out, line, rate, channels, host));
    }
    case ManagerSaveFormat::Encoder:
      return result(EncodeThroughLibrary(state, out, settings.encoderCommandLine, rate, channels, host));
    case ManagerSaveFormat::WAV:
    case ManagerSaveFormat::Opus: break;
  }
  return AudioResult::Failed;
}

// One writer (SaveManagerFileAsWAV, ...AsMPEG, ...AsWMA, ...AsOpus, ...AsEncoder), T = target.
ManagerSaveResult WriteManagerFile(ManagerSaveFormat format, const ManagerSaveState& state,
                                   const ManagerSaveSettings& settings, const fs::path& target,
                                   const ManagerSaveHost& host) {
  const std::string name = target.string();
  const auto fail = [&](const std::string& text) {
    Call(host.showError, text);
    return ManagerSaveResult::Failed;
  };
  std::error_code ec;
  const bool exists = fs::exists(target, ec);
  // The same file under any name: another spelling, a link.
  if (exists && fs::equivalent(target, state.workFileName, ec)) return fail(kSaveOverItselfText + name);

  ChannelPause channel(host);
  // The opened file's tags, read before anything is written (it may be the target).
  tags::TTags carried;
  carried.LoadFromFile(state.fileName);

  // Nothing is deleted: the new file is made beside the target and replaces it at the end.
  FileRewrite::Error error = FileRewrite::Error::None;
  auto rewrite = FileRewrite::BeginStaged(target, ".VocamoTMP-", {.targetMayBeMissing = true}, error);
  if (!rewrite) return fail(exists ? "Error deleting existing file: " + name : kSaveErrorText + name);
  const fs::path out = rewrite->TemporaryPath();

  switch (WriteAudio(format, state, settings, out, host)) {
    case AudioResult::Written: break;
    case AudioResult::CopyFailed: return fail("Error copying file: " + state.workFileName + "\r\nto: " + name);
    case AudioResult::Failed: return fail(kSaveErrorText + name);
  }
  // A picture is a tag too: a file that carries only its cover keeps it.
  if (carried.Count() > 0 || carried.CoverArtCount() > 0) {
    const WriterTexts texts = TextsOf(format);
    if (texts.writingTagsText) Call(host.progress.status, texts.writingTagsText);
    if (const int code = carried.SaveToFile(out, texts.tagType); code != 0)
      return fail(texts.tagError + name + "\r\nError code: " + std::to_string(code));
  }
  if (rewrite->Commit() != FileRewrite::Error::None) return fail(kSaveErrorText + name);
  Call(host.progress.status, kSavedText + target.filename().string());
  return ManagerSaveResult::Saved;
}

}  // namespace

std::u16string MP3CommandLine(int channels) {
  if (channels < 1 || channels > 2) return {};
  const std::u16string mode = channels == 1 ? u"-m m" : u"-a";
  return u"lame -o -r -b 128 --bitwidth {b} -s {s} " + mode + u" - \"{o}\"";
}

ManagerSaveResult SaveManagerFile(const ManagerSaveState& state, const ManagerSaveSettings& settings,
                                  const ManagerSaveHost& host) {
  if (!state.workFileIsTemporary || state.fileName.empty() || state.workFileName.empty())
    return ManagerSaveResult::NotSaved;
  const fs::path target = state.fileName;
  // A FLAC (or whatever the encoder makes) is written once, by the encoder.
  if (SameExtension(target, settings.encoderExtension))
    return WriteManagerFile(ManagerSaveFormat::Encoder, state, settings, target, host);
  switch (state.fileType) {
    case mftWAV: return WriteManagerFile(ManagerSaveFormat::WAV, state, settings, target, host);
    case mftMPEG: return WriteManagerFile(ManagerSaveFormat::MPEG, state, settings, target, host);
    case mftOpus: return WriteManagerFile(ManagerSaveFormat::Opus, state, settings, target, host);
    case mftOther:
      if (SameExtension(target, ".wma")) return WriteManagerFile(ManagerSaveFormat::WMA, state, settings, target, host);
      break;
    default: return ManagerSaveResult::NotSaved;
  }
  // WMA audio under another type's name would be a file no reader of that type opens.
  Call(host.showError, kNoOwnFormatText);
  return ManagerSaveResult::Failed;
}

ManagerSaveResult SaveManagerFileAs(const ManagerSaveState& state, const ManagerSaveSettings& settings,
                                    ManagerSaveFormat format, const fs::path& FileName, const ManagerSaveHost& host) {
  if (state.workFileName.empty()) return ManagerSaveResult::NotSaved;
  return WriteManagerFile(format, state, settings, FileName, host);
}

}  // namespace vocamo::app
