// Program-wide state: the values the windows, the recorder and the save share. Free of Qt, so
// that the parts that need no window (the recorder, the save) can use it without one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vocamo/CapturoDefs.h"

namespace vocamo::app {

inline int UIScalingDPI = 96;
inline int RecorderViewHeight = 720;
inline int ManagerViewHeight = 720;
inline bool ShowNewRecordingHint = true;
inline bool ShowFirstManagerHint = true;
inline CapturoHandle RecorderHandle = nullptr;
inline uint8_t ClipboardFileType = 0;
// Input gain 1.0 to 4.0, read by the recording thread.
inline std::atomic<double> AmplifyFactor = 1.0;
// The temporary files the program owns; deleted at exit.
inline std::string RecordingFileName;
inline std::string ClipboardFileName;

// The file the user opened in the manager (empty when none), the file that is played (the
// opened file itself until edits exist) and its playback stream (0 when none).
inline std::string ManagerFileName;
inline std::string ManagerWorkFileName;
// Read by the displays' render threads while the window thread replaces it.
inline std::atomic<uint32_t> ManagerChannel = 0;
// The work file is the program's own (a decoded WAV or an edit result), never the user's file:
// only then is it ever deleted, and only then has Save something to write.
inline bool WorkFileIsTemporary = false;
// The work file has been classified by type since it was opened (ManagerFileType below).
inline bool ManagerFileLoaded = false;
// An edit has been made and not saved.
inline bool ManagerModified = false;
// 0 before the first classification, then 1 WAV, 2 MPEG audio, 3 WMA or any other type, 4 Opus.
inline uint8_t ManagerFileType = 0;
// The valid frames of an MPEG work file; the byte length of a WAV work file's stream.
inline int64_t MPEGFrameCount = 0;
inline int64_t WAVDataLength = 0;
// The file the properties panel shows; empty at start.
inline std::string InfoFileName;

inline constexpr const char* kNotesFileName = "ID3v2 Notes.txt";

}  // namespace vocamo::app
