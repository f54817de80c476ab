/*
 * Keeps an opened audio file under two names: ManagerFileName is the user's own file,
 * ManagerWorkFileName the one shown, played and edited, which starts as the same file and moves on
 * to temporary files. An edit command reads the selection, holds busy_, has CheckToLoadAudioFile
 * classify the file if that is still to be done, frees the playback stream, edits into new files
 * and makes the stream again. Names, flags and stream handle live outside the class, and their
 * order matters: an old work file is deleted before its name is overwritten, and
 * WorkFileIsTemporary is set after that.
 */
#include "ManagerWorkflow.h"

#include <filesystem>

#include "LibraryBindings.h"
#include "MPEGFrameEdits.h"
#include "ManagerEditing.h"
#include "ProgramState.h"
#include "Utils.h"
#include "vocamo/text.h"

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

// BASS_UNICODE matches the UTF-16 name CreateStream passes. The prescan gives MPEG files an exact
// length, and float samples make byte lengths count 4 bytes a sample.
constexpr DWORD kPlayFlags = BASS_UNICODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT;

bool IsRegularFile(const std::string& name) {
  // The error_code picks the overload that does not throw; a path that cannot be examined counts
  // as no regular file.
  std::error_code ec;
  return !name.empty() && fs::is_regular_file(name, ec);
}

// Takes an empty name and ignores a failed removal, so error paths can pass names whose file may
// not have been made.
void Remove(const std::string& name) {
  if (name.empty()) return;
  std::error_code ec;
  fs::remove(name, ec);
}

std::string Code() { return std::to_string(BASS_ErrorGetCode()); }

// Compares the files themselves, not the spelling of their names, so a link or a relative path to
// the same file counts as equal.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && fs::equivalent(a, b, ec);
}

// The clipboard file a new one replaces; kept when the user has opened that very file.
void RemoveOldClipboard() {
  if (!SameFile(ClipboardFileName, ManagerFileName)) Remove(ClipboardFileName);
}

HSTREAM CreateStream(const std::string& name, DWORD flags) {
  const std::u16string name16 = text::FromUtf8(name);
  return BASS_StreamCreateFile(FALSE, name16.c_str(), 0, 0, flags);
}

}  // namespace

// A long command: the other commands, drops, browser opens and the close wait until it ends.
class ManagerWorkflow::BusyScope {
 public:
  // The former value is restored, not false, because scopes nest: ShowInDisplay opens one inside a
  // Cut, and clearing the flag there would let other commands in before the cut ends.
  explicit BusyScope(ManagerWorkflow& w) : w_(w), before_(w.busy_) { w_.busy_ = true; }
  ~BusyScope() { w_.busy_ = before_; }

 private:
  ManagerWorkflow& w_;
  bool before_;
};

// The playback gets a function that reads ManagerChannel when called, not a handle, so it follows
// the stream each time an edit makes a new one.
ManagerWorkflow::ManagerWorkflow(ManagerHost host)
    : host_(std::move(host)), playback_([] { return DWORD(ManagerChannel.load()); }) {}

ManagerWorkflow::~ManagerWorkflow() {
  // The window may be half gone: no host call here.
  const DWORD channel = ManagerChannel.exchange(0);
  if (channel) BASS_StreamFree(channel);
  // Has to run before the names are cleared, since it deletes by one name and compares it with the
  // other.
  DeleteWorkFileIfTemporary();
  // The state lives as long as the window.
  ManagerFileName.clear();
  ManagerWorkFileName.clear();
  ManagerFileLoaded = ManagerModified = false;
  ManagerFileType = 0;
}

// Host functions may be left empty, and calling an empty std::function throws, hence the test
// before each use in this class.
void ManagerWorkflow::Error(const std::string& text) const {
  if (host_.showError) host_.showError(text);
}

// The exchange takes the handle out before it is freed, so a later reader of ManagerChannel gets 0
// and a second call frees nothing.
void ManagerWorkflow::FreeManagerChannel() {
  const DWORD channel = ManagerChannel.exchange(0);
  if (channel) BASS_StreamFree(channel);
  playback_.ChannelFreed();
}

// Plays the work file, so after an edit the result is heard. On failure ManagerChannel stays 0 and
// the host is not told of a new stream.
void ManagerWorkflow::CreateManagerChannel() {
  FreeManagerChannel();
  const HSTREAM channel = CreateStream(ManagerWorkFileName, kPlayFlags);
  ManagerChannel = channel;
  if (!channel) Error("Error creating audio channel: \r\n" + ManagerWorkFileName + "\r\nBASS error code: " + Code());
  if (channel && host_.channelChanged) host_.channelChanged();
}

// Uses a decode stream of its own, so sampling does not move the playback position. The length is
// in bytes of float data: one second of 44100 Hz stereo is 44100 x 2 x 4 = 352800.
bool ManagerWorkflow::ShowInDisplay(const std::string& fileName) {
  const HSTREAM decode = CreateStream(fileName, kPlayFlags | BASS_STREAM_DECODE);
  if (!decode) {
    Error("Error opening audio file for decoding!\r\nBASS error code: " + Code());
    return false;
  }
  ChannelInfo info{};
  const QWORD length = BASS_ChannelGetLength(decode, BASS_POS_BYTE);
  bool ok = BASS_ChannelGetInfo(decode, &info) && info.chans > 0 && length != QWORD(-1);
  if (!ok) Error("Error opening audio file for decoding!\r\nBASS error code: " + Code());
  // The sampling serves the window's events: nothing else may start meanwhile.
  if (ok && host_.showAudio) {
    BusyScope scope(*this);
    ok = host_.showAudio(decode, info.chans, double(length));
  }
  BASS_StreamFree(decode);
  return ok;
}

void ManagerWorkflow::DeleteWorkFileIfTemporary() {
  if (!WorkFileIsTemporary) return;
  // Cleared first, so a file is deleted at most once; callers that install a new temporary file
  // set the flag again afterwards.
  WorkFileIsTemporary = false;
  // Never the user's own file, whatever name it goes by.
  if (!SameFile(ManagerWorkFileName, ManagerFileName)) Remove(ManagerWorkFileName);
}

bool ManagerWorkflow::OpenFile(const std::string& fileName) {
  if (!IsRegularFile(fileName)) return false;
  if (host_.showView) host_.showView();
  // The new stream is made before anything changes, so a file that cannot be played leaves the
  // previous one open and playing.
  const HSTREAM channel = CreateStream(fileName, kPlayFlags);
  if (!channel) {
    const std::string code = Code();
    Error("Error creating audio channel: \r\n" + fileName + "\r\nBASS error code: " + code);
    Error("Error opening audio file!\r\nError code: " + code);
    return false;
  }
  // Only a trial: it shows that the file can be decoded while the previous one is still open, and
  // ShowInDisplay makes its own stream later.
  const HSTREAM decode = CreateStream(fileName, kPlayFlags | BASS_STREAM_DECODE);
  if (!decode) {
    // Read before BASS_StreamFree, which sets the error code anew.
    const std::string code = Code();
    BASS_StreamFree(channel);
    Error("Error opening audio file for decoding!\r\nBASS error code: " + code);
    return false;
  }
  BASS_StreamFree(decode);

  FreeManagerChannel();
  if (host_.clearDisplay) host_.clearDisplay();
  // The user opened the work file itself: it is theirs now.
  if (SameFile(fileName, ManagerWorkFileName)) WorkFileIsTemporary = false;
  // Must come before the new name is stored, as it deletes whatever ManagerWorkFileName holds.
  DeleteWorkFileIfTemporary();
  ManagerWorkFileName = fileName;
  // Leaves the classification to the next edit command.
  ManagerFileLoaded = false;
  ManagerModified = false;
  MPEGFrameCount = 0;
  ManagerChannel = channel;
  // The result is not used: a file that plays but cannot be drawn still counts as opened.
  ShowInDisplay(fileName);
  if (host_.channelChanged) host_.channelChanged();
  if (host_.setSaveEnabled) host_.setSaveEnabled(false, true);
  return true;
}

bool ManagerWorkflow::OpenUserFile(const std::string& fileName) {
  // The file is tested before the question, so a drop that is no regular file does not ask about
  // unsaved changes.
  if (busy_ || asking_ || !IsRegularFile(fileName)) return false;
  if (!MayLetGoOfManagerFile()) return false;
  if (!OpenFile(fileName)) return false;
  ManagerFileName = fileName;
  return true;
}

// asking_ turns away a second open or close that arrives while the question is up. A No leaves
// ManagerModified set; the open or eject that follows clears it.
bool ManagerWorkflow::MayLetGoOfManagerFile() {
  if (busy_ || asking_) return false;
  if (!ManagerModified) return true;
  asking_ = true;
  // Without a host to ask, the answer is Cancel, so changes are not dropped unasked.
  const SaveAnswer answer = host_.askSave ? host_.askSave(kManagerModifiedText) : SaveAnswer::Cancel;
  asking_ = false;
  if (answer == SaveAnswer::No) return true;
  return answer == SaveAnswer::Yes && SaveChanges();
}

bool ManagerWorkflow::SaveChanges() {
  if (ManagerFileName.empty() || !host_.save) return false;
  const bool saved = RunLongCommand(host_.save);
  if (saved) ManagerModified = false;
  return saved;
}

// The scope ends with the function, so busy_ is restored even when the command throws.
bool ManagerWorkflow::RunLongCommand(const std::function<bool()>& command) {
  if (busy_) return false;
  BusyScope scope(*this);
  return command();
}

// The stream goes before the work file it reads. The names stay set, because the deletion needs
// them; EjectManager clears them afterwards.
void ManagerWorkflow::CloseManagerFile() {
  FreeManagerChannel();
  if (host_.clearDisplay) host_.clearDisplay();
  if (host_.setSaveEnabled) host_.setSaveEnabled(false, false);
  DeleteWorkFileIfTemporary();
}

bool ManagerWorkflow::EjectManager() {
  if (ManagerFileName.empty() || !MayLetGoOfManagerFile()) return false;
  CloseManagerFile();
  ManagerWorkFileName.clear();
  ManagerFileName.clear();
  ManagerFileLoaded = false;
  ManagerModified = false;
  return true;
}

bool ManagerWorkflow::CheckToLoadAudioFile(const std::string& fileName) {
  // A classified file passes at once, so a second edit does not count or decode again; MPEG also
  // needs the frame library each time.
  if (ManagerFileLoaded && (ManagerFileType != mftMPEG || FramwiseLoaded)) return true;
  if (ManagerFileLoaded) {
    Error(kFramwiseMissingText);
    return false;
  }
  ManagerFileLoaded = true;
  ManagerFileType = ManagerFileTypeOf(fileName);
  switch (ManagerFileType) {
    case mftMPEG: {
      if (!FramwiseLoaded) {
        Error(kFramwiseMissingText);
        return false;
      }
      int64_t frames = 0;
      // A failed count is reported but does not end the command. For a newly opened file
      // MPEGFrameCount is then still 0, and NoFramesSelected stops a cut or copy.
      const int32_t status = CountMPEGFrames(fileName, frames, host_.progress);
      if (status == 0) MPEGFrameCount = frames;
      else Error("Error while counting MPEG frames, error code: " + std::to_string(status));
      return true;
    }
    case mftWAV: {
      const QWORD length = BASS_ChannelGetLength(ManagerChannel, BASS_POS_BYTE);
      // BASS returns QWORD(-1) on failure, which is stored as 0 rather than as -1.
      WAVDataLength = length == QWORD(-1) ? 0 : int64_t(length);
      return true;
    }
    default: {
      // The work file becomes a decoded WAV only once it is complete.
      const std::string decoded = GetTempFileNameForType(mftWAV);
      if (decoded.empty() || !DecodeToWAV(fileName, decoded, host_.progress)) {
        Remove(decoded);
        Error("Error decoding audio file.");
        return false;
      }
      // The former work file goes while its name is still known. From here the edits read the
      // decoded WAV, while ManagerFileName still names the user's file.
      DeleteWorkFileIfTemporary();
      ManagerWorkFileName = decoded;
      WorkFileIsTemporary = true;
      return true;
    }
  }
}

bool ManagerWorkflow::Selection(ViewSelection& selection) const {
  return host_.selection && host_.selection(selection);
}

// Call it only after the edit has finished reading the old work file, which is deleted here if
// temporary.
void ManagerWorkflow::AdoptEditResult(const std::string& result) {
  DeleteWorkFileIfTemporary();
  ManagerWorkFileName = result;
  WorkFileIsTemporary = true;
  if (host_.clearDisplay) host_.clearDisplay();
  // An empty result (a whole MPEG file cut) shows nothing; it is still the work file, so Save
  // and Eject act on it.
  ShowInDisplay(result);
  if (host_.setSaveEnabled) host_.setSaveEnabled(true, true);
  ManagerModified = true;
}

void ManagerWorkflow::ReclassifyResult(const std::string& result) {
  // CheckToLoadAudioFile sets the type from the result's name. The opened file's type is put back,
  // since paste compares it with the clipboard's.
  const uint8_t type = ManagerFileType;
  ManagerFileLoaded = false;
  CheckToLoadAudioFile(result);
  ManagerFileType = type;
}

namespace {

// K of an MPEG selection: no frame selected makes no clipboard.
bool NoFramesSelected(const ViewSelection& s) {
  if (ManagerFileType != mftMPEG) return false;
  int64_t start = 0, count = 0;
  // With 1000 frames over a length of 400, a selection 0.25 wide gives 0.625, cut to 0, so Cut and
  // Copy return without a box. A range that cannot be computed counts as empty too.
  return !SelectedFrameRange(MPEGFrameCount, s.length, s.end, s.start, start, count) || count == 0;
}

}  // namespace

bool ManagerWorkflow::Cut(const ViewSelection& s) {
  if (NoFramesSelected(s)) return false;
  const uint8_t type = ManagerFileType;
  // Into new names: the old clipboard stays usable until the cut has succeeded.
  const std::string result = GetTempFileNameForType(type), clipboard = GetTempFileNameForType(type);
  if (result.empty() || clipboard.empty() ||
      !CutAudio(type, ManagerWorkFileName, result, MPEGFrameCount, s.length, s.end, s.start, clipboard,
                host_.progress)) {
    Remove(result);
    Remove(clipboard);
    Error("Error occured while cuting.");
    return false;
  }
  // Runs before the new name is stored, as it removes the file ClipboardFileName holds.
  RemoveOldClipboard();
  ClipboardFileName = clipboard;
  ClipboardFileType = type;
  AdoptEditResult(result);
  // The result has its own number of frames, and the next MPEG edit scales its selection by that
  // count.
  ReclassifyResult(result);
  return true;
}

// Writes only a new clipboard; the work file and the modified flag stay as they are.
bool ManagerWorkflow::Copy(const ViewSelection& s) {
  if (NoFramesSelected(s)) return false;
  const uint8_t type = ManagerFileType;
  const std::string clipboard = GetTempFileNameForType(type);
  if (clipboard.empty() || !CopyAudio(type, ManagerWorkFileName, clipboard, MPEGFrameCount, s.length, s.end, s.start,
                                      host_.progress)) {
    Remove(clipboard);
    Error("Error occured while copying.");
    return false;
  }
  RemoveOldClipboard();
  ClipboardFileName = clipboard;
  ClipboardFileType = type;
  return true;
}

// The clipboard is read and kept, so it can be pasted again. An empty selection is not turned away
// here, unlike in Cut and Copy.
bool ManagerWorkflow::Paste(const ViewSelection& s) {
  const std::string result = GetTempFileNameForType(ManagerFileType);
  if (result.empty() || !PasteAudio(ManagerFileType, ManagerWorkFileName, result, MPEGFrameCount, s.length, s.end,
                                    s.start, ClipboardFileName, host_.progress)) {
    Remove(result);
    Error("Error occured while pasteing.");
    return false;
  }
  AdoptEditResult(result);
  ReclassifyResult(result);
  return true;
}

void ManagerWorkflow::ToolButtonCutClick() {
  ViewSelection s;
  if (busy_ || ManagerFileName.empty() || !Selection(s)) return;
  BusyScope scope(*this);
  if (!CheckToLoadAudioFile(ManagerFileName)) return;
  // The stream reads the work file that a successful cut may delete, so it is freed first. It is
  // made again whatever Cut returns: on the result, or on the unchanged work file after a failure.
  FreeManagerChannel();
  Cut(s);
  CreateManagerChannel();
}

void ManagerWorkflow::ToolButtonCopyClick() {
  ViewSelection s;
  if (busy_ || ManagerFileName.empty() || !Selection(s)) return;
  BusyScope scope(*this);
  if (!CheckToLoadAudioFile(ManagerFileName)) return;
  FreeManagerChannel();
  Copy(s);
  CreateManagerChannel();
}

void ManagerWorkflow::ToolButtonPasteClick() {
  ViewSelection s;
  if (busy_ || ManagerFileName.empty() || !Selection(s)) return;
  // Tested before CheckToLoadAudioFile, so an empty clipboard does not cost a count or a decode.
  if (ClipboardFileType == mftNone) {
    if (host_.showCancelError) host_.showCancelError("No audio in the clipboard.\r\nCannot perform paste.");
    return;
  }
  BusyScope scope(*this);
  if (!CheckToLoadAudioFile(ManagerFileName)) return;
  // Can be compared only now, as the file's type is known after classification. The types must be
  // equal: a clip from an Opus file is refused for a WAV file, though both are edited as WAV.
  if (ClipboardFileType != ManagerFileType) {
    if (host_.showCancelError)
      host_.showCancelError("Audio file format in the clipboard is a different type.\r\nCannot perform paste.");
    return;
  }
  FreeManagerChannel();
  Paste(s);
  CreateManagerChannel();
}

void ManagerWorkflow::ToolButtonStopManagerClick() {
  if (!ManagerFileName.empty()) playback_.Stop();
}

void ManagerWorkflow::ToolButtonPauseManagerClick() {
  if (!ManagerFileName.empty()) playback_.Pause();
}

void ManagerWorkflow::ToolButtonPlayManagerClick() {
  if (!ManagerFileName.empty()) playback_.Play();
}

void ManagerWorkflow::ToolButtonPlaySelectionManagerClick() {
  ViewSelection s;
  if (ManagerFileName.empty() || !Selection(s)) return;
  // Comes before PlaySelection, so the selection starts at the reset rate.
  playback_.ResetRate();
  playback_.PlaySelection(s);
}

void ManagerWorkflow::ToolButtonForwardManagerClick() {
  ViewSelection s;
  if (!ManagerFileName.empty() && Selection(s)) playback_.FastForward(s);
}

}  // namespace vocamo::app
