// Run-time bindings of the program's own libraries. Each library is opened by absolute path
// (never by a bare name, the current folder or LD_LIBRARY_PATH) and every export is resolved
// by name, through one table per library, into a pointer of the same name, null until bound.
//
// One rule for all of them: the loaded flag (CapturoLoaded, FramwiseLoaded, QuenmarLoaded) is
// set only when the library and all its exports were found; a library lacking an export is
// closed at once and every pointer cleared.
#pragma once

#include <filesystem>
#include <vector>

#include "vocamo/CapturoDefs.h"
#include "vocamo/FramwiseDefs.h"
#include "vocamo/QuenmarDefs.h"

namespace vocamo::app {

inline void* CapturoDLLHandle = nullptr;
inline bool CapturoLoaded = false;
inline TCapturo_Create Capturo_Create = nullptr;
inline TCapturo_Free Capturo_Free = nullptr;
inline TCapturo_GetParams Capturo_GetParams = nullptr;
inline TCapturo_SetParams Capturo_SetParams = nullptr;
inline TCapturo_Record Capturo_Record = nullptr;
inline TCapturo_Stop Capturo_Stop = nullptr;
inline TCapturo_StopDual Capturo_StopDual = nullptr;
inline TCapturo_Pause Capturo_Pause = nullptr;
inline TCapturo_Resume Capturo_Resume = nullptr;
inline TCapturo_GetHandles Capturo_GetHandles = nullptr;
inline TCapturo_SaveWAVRecordingToFile Capturo_SaveWAVRecordingToFile = nullptr;
inline TCapturo_GetMemoryStream Capturo_GetMemoryStream = nullptr;
inline TCapturo_Progress Capturo_Progress = nullptr;

inline void* FramwiseDLLHandle = nullptr;
inline bool FramwiseLoaded = false;
inline TFramwiseCountFrames Framwise_CountFrames = nullptr;
inline TFramwiseCopyFrames Framwise_CopyFrames = nullptr;
inline TFramwiseAnalize Framwise_Analize = nullptr;
inline TFramwiseAbort Framwise_Abort = nullptr;
inline TFramwiseFreeAnalizeResult Framwise_FreeAnalizeResult = nullptr;

inline void* QuenmarDLLHandle = nullptr;
inline bool QuenmarLoaded = false;
inline TQuenmar_OpenDialog Quenmar_OpenDialog = nullptr;
inline TQuenmar_SaveDialog Quenmar_SaveDialog = nullptr;
inline TQuenmar_FolderDialog Quenmar_FolderDialog = nullptr;
inline TQuenmar_SettingsWindow Quenmar_SettingsWindow = nullptr;
inline TQuenmar_FreeDialogResults Quenmar_FreeDialogResults = nullptr;

inline constexpr const char* kCapturoLibraryName = "libCapturo.so";

// The folders the program's libraries are looked for in: the program's own folder (from
// /proc/self/exe), then its "../lib".
std::vector<std::filesystem::path> ProgramLibraryFolders();

// Binds from the first of `folders` that holds the library file. Results: the loaded flag.
bool LoadCapturoDLL(const std::vector<std::filesystem::path>& folders);
bool UnloadCapturoDLL();
bool LoadFramwiseDLL(const std::vector<std::filesystem::path>& folders);
bool UnloadFramwiseDLL();
bool LoadQuenmarDLL(const std::vector<std::filesystem::path>& folders);
bool UnloadQuenmarDLL();

}  // namespace vocamo::app
