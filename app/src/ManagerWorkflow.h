// The manager view below the window: the opened file and its work file, the playback stream,
// closing and ejecting with the question about unsaved changes, the type classification, and
// Cut, Copy and Paste through the program's own clipboard file. The user's file is only ever
// read here: every edit writes a new temporary file, which becomes the work file, and only
// temporary work files are ever deleted. The window supplies its boxes, display and progress
// window through a host, so the class runs in tests against the real libraries.
#pragma once

#include <functional>
#include <string>

#include "SaveRecording.h"
#include "ViewPlayback.h"

namespace vocamo::app {

inline constexpr const char* kManagerModifiedText = "The file opened is modified and not yet saved.\r\nSave the changes?";
inline constexpr const char* kFramwiseMissingText = "Error loading libFramwise.so!";

enum class SaveAnswer { Yes, No, Cancel };

struct ManagerHost {
  // An error box with an OK button, and one with a Cancel button.
  std::function<void(const std::string& text)> showError;
  std::function<void(const std::string& text)> showCancelError;
  // The modified-file question (Yes/No/Cancel).
  std::function<SaveAnswer(const std::string& text)> askSave;
  // Save of the manager file; true only when it succeeded.
  std::function<bool()> save;
  // Brings the manager view to the front when it is not.
  std::function<void()> showView;
  // Fills the display from a decode stream of the file (`length` bytes of float, `channels`);
  // false, after its box, when it could not. And empties it; the overlay shows while it is empty.
  std::function<bool(DWORD decodeStream, DWORD channels, double length)> showAudio;
  std::function<void()> clearDisplay;
  // The playback stream was made (again): what tells its times follows it.
  std::function<void()> channelChanged;
  // The selection and length of the display's item 0; false while it shows nothing.
  std::function<bool(ViewSelection& selection)> selection;
  // "Save" and "Save As...".
  std::function<void(bool save, bool saveAs)> setSaveEnabled;
  SaveProgress progress;
};

class ManagerWorkflow {
 public:
  explicit ManagerWorkflow(ManagerHost host);
  ~ManagerWorkflow();
  ManagerWorkflow(const ManagerWorkflow&) = delete;
  ManagerWorkflow& operator=(const ManagerWorkflow&) = delete;

  // Opens a file into the view; the previous file stays open when it cannot be (not a regular
  // file, no playback or decode stream, after the boxes). The caller makes it the manager's file.
  bool OpenFile(const std::string& fileName);
  // An open by the user (browser, drop): asks first when the open file is modified (Cancel or a
  // failed save keeps it), then opens and makes the file the manager's file.
  bool OpenUserFile(const std::string& fileName);
  void CreateManagerChannel();
  void FreeManagerChannel();
  // Eject: the question when modified; false when the file stays open.
  bool EjectManager();
  // Before the program ends: the question when modified; false when it is not to end. Nothing
  // is closed here.
  bool MayLetGoOfManagerFile();
  // The file is closed without a question (the program's end): a temporary work file is deleted.
  void CloseManagerFile();

  // Classifies the opened file once (MPEG counted, others decoded to a temporary WAV); false
  // when the command is to end there (a failed decode, no frame library for MPEG).
  bool CheckToLoadAudioFile(const std::string& fileName);
  // The tool buttons and Edit menu items; nothing without an open file or while busy.
  void ToolButtonCutClick();
  void ToolButtonCopyClick();
  void ToolButtonPasteClick();

  // The display's item 0 selection; none while the display shows nothing.
  bool Selection(ViewSelection& selection) const;

  // The playback buttons; nothing without an open file (Play selection and Fast forward also
  // need a displayed item).
  void ToolButtonStopManagerClick();
  void ToolButtonPauseManagerClick();
  void ToolButtonPlayManagerClick();
  void ToolButtonPlaySelectionManagerClick();
  void ToolButtonForwardManagerClick();
  ViewPlayback& Playback() { return playback_; }

  // A count, decode, edit or save runs (its progress window is shown).
  bool Busy() const { return busy_; }
  // Runs a long command of the window's (Save As) as busy; false when busy already.
  bool RunLongCommand(const std::function<bool()>& command);
  // Save from the menu or tool button: the host's save; a success clears the modified flag.
  bool SaveChanges();

 private:
  class BusyScope;
  // The edits of the display's selection.
  bool Cut(const ViewSelection& s);
  bool Copy(const ViewSelection& s);
  bool Paste(const ViewSelection& s);
  // The edit's result becomes the work file, replacing (and deleting) a temporary one.
  void AdoptEditResult(const std::string& result);
  // Classifies the result again, keeping the opened file's type.
  void ReclassifyResult(const std::string& result);
  bool ShowInDisplay(const std::string& fileName);
  void DeleteWorkFileIfTemporary();
  void Error(const std::string& text) const;

  ManagerHost host_;
  ViewPlayback playback_;
  bool busy_ = false;
  bool asking_ = false;
};

}  // namespace vocamo::app
