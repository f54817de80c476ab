#include "LibraryBindings.h"

#include <dlfcn.h>

#include <system_error>

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

void* OpenFromFolders(const std::vector<fs::path>& folders, const char* fileName) {
  for (const fs::path& folder : folders) {
    if (!folder.is_absolute()) continue;
    const fs::path candidate = folder / fileName;
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) continue;
    return ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return nullptr;
}

template <typename T>
bool Bind(void* handle, const char* name, T& pointer) {
  pointer = reinterpret_cast<T>(::dlsym(handle, name));
  return pointer != nullptr;
}

void ClearCapturoPointers() {
  Capturo_Create = nullptr;
  Capturo_Free = nullptr;
  Capturo_GetParams = nullptr;
  Capturo_SetParams = nullptr;
  Capturo_Record = nullptr;
  Capturo_Stop = nullptr;
  Capturo_StopDual = nullptr;
  Capturo_Pause = nullptr;
  Capturo_Resume = nullptr;
  Capturo_GetHandles = nullptr;
  Capturo_SaveWAVRecordingToFile = nullptr;
  Capturo_GetMemoryStream = nullptr;
  Capturo_Progress = nullptr;
}

void ClearFramwisePointers() {
  Framwise_CountFrames = nullptr;
  Framwise_CopyFrames = nullptr;
  Framwise_Analize = nullptr;
  Framwise_Abort = nullptr;
  Framwise_FreeAnalizeResult = nullptr;
}

void ClearQuenmarPointers() {
  Quenmar_OpenDialog = nullptr;
  Quenmar_SaveDialog = nullptr;
  Quenmar_FolderDialog = nullptr;
  Quenmar_SettingsWindow = nullptr;
  Quenmar_FreeDialogResults = nullptr;
}

// Closes a bound library; on success the binding is back in its not-loaded state.
bool Unload(void*& handle, bool& loaded, void (*clearPointers)()) {
  if (!handle) return false;
  if (::dlclose(handle) != 0) return false;
  handle = nullptr;
  loaded = false;
  clearPointers();
  return true;
}

}  // namespace

std::vector<fs::path> ProgramLibraryFolders() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path folder = exe.parent_path();
  return {folder, (folder / ".." / "lib").lexically_normal()};
}

bool LoadCapturoDLL(const std::vector<fs::path>& folders) {
  CapturoLoaded = false;
  CapturoDLLHandle = OpenFromFolders(folders, kCapturoLibraryName);
  if (!CapturoDLLHandle) return false;
  // Every name is looked up, even after a missing one, as the binding always did.
  bool all = true;
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[0], Capturo_Create);
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[1], Capturo_Free);
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[2], Capturo_GetParams);
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[3], Capturo_SetParams);
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[4], Capturo_Record);
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[5], Capturo_Stop);
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[6], Capturo_StopDual);
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[7], Capturo_Pause);
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[8], Capturo_Resume);
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[9], Capturo_GetHandles);
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[10], Capturo_SaveWAVRecordingToFile);
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[11], Capturo_GetMemoryStream);
  all &= Bind(CapturoDLLHandle, kCapturoExportNames[12], Capturo_Progress);
  CapturoLoaded = all;
  return CapturoLoaded;
}

bool UnloadCapturoDLL() { return Unload(CapturoDLLHandle, CapturoLoaded, ClearCapturoPointers); }

bool LoadFramwiseDLL(const std::vector<fs::path>& folders) {
  FramwiseLoaded = false;
  FramwiseDLLHandle = OpenFromFolders(folders, FRAMWISE_LIBRARY_NAME);
  if (!FramwiseDLLHandle) return false;
  bool all = true;
  all &= Bind(FramwiseDLLHandle, "Framwise_CountFrames", Framwise_CountFrames);
  all &= Bind(FramwiseDLLHandle, "Framwise_CopyFrames", Framwise_CopyFrames);
  all &= Bind(FramwiseDLLHandle, "Framwise_Analize", Framwise_Analize);
  all &= Bind(FramwiseDLLHandle, "Framwise_Abort", Framwise_Abort);
  all &= Bind(FramwiseDLLHandle, "Framwise_FreeAnalizeResult", Framwise_FreeAnalizeResult);
  if (!all) {
    ClearFramwisePointers();
    ::dlclose(FramwiseDLLHandle);
    FramwiseDLLHandle = nullptr;
    return false;
  }
  FramwiseLoaded = true;
  return true;
}

bool UnloadFramwiseDLL() { return Unload(FramwiseDLLHandle, FramwiseLoaded, ClearFramwisePointers); }

bool LoadQuenmarDLL(const std::vector<fs::path>& folders) {
  QuenmarLoaded = false;
  QuenmarDLLHandle = OpenFromFolders(folders, QUENMAR_LIBRARY_NAME);
  if (!QuenmarDLLHandle) return false;
  bool all = true;
  all &= Bind(QuenmarDLLHandle, "Quenmar_OpenDialog", Quenmar_OpenDialog);
  all &= Bind(QuenmarDLLHandle, "Quenmar_SaveDialog", Quenmar_SaveDialog);
  all &= Bind(QuenmarDLLHandle, "Quenmar_FolderDialog", Quenmar_FolderDialog);
  all &= Bind(QuenmarDLLHandle, "Quenmar_SettingsWindow", Quenmar_SettingsWindow);
  all &= Bind(QuenmarDLLHandle, "Quenmar_FreeDialogResults", Quenmar_FreeDialogResults);
  QuenmarLoaded = all;
  return QuenmarLoaded;
}

bool UnloadQuenmarDLL() { return Unload(QuenmarDLLHandle, QuenmarLoaded, ClearQuenmarPointers); }

}  // namespace vocamo::app
