/*
 * Binds shared libraries at run time by walking one table per library, each row pairing an export
 * name with a small function that writes the matching global pointer. The public load and unload
 * functions only pick a Binding, which ties a table to its library's global handle and flag; Load
 * and Unload then do the same work for whichever library is given. Callers read those globals
 * directly, so handle, flag and pointers have to change together.
 */
#include "LibraryBindings.h"

#include <dlfcn.h>

#include <iterator>
#include <span>
#include <system_error>
#include <type_traits>

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

// The first folder holding the file settles the matter: if dlopen fails there, its null is
// returned and later folders are not tried.
void* OpenFromFolders(const std::vector<fs::path>& folders, const char* fileName) {
  for (const fs::path& folder : folders) {
    // A relative folder would be resolved against the current directory, so it is skipped.
    if (!folder.is_absolute()) continue;
    const fs::path candidate = folder / fileName;
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) continue;
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the library's symbols out of later lookups by other libraries.
    return ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return nullptr;
}

// One export: its name and where its address goes (null clears it).
struct Export {
  const char* name;
  void (*store)(void* address);
};

// One function is generated per global pointer, which lets rows with pointers of different types
// share the plain store signature.
template <auto& Pointer>
void Store(void* address) {
  Pointer = reinterpret_cast<std::remove_reference_t<decltype(Pointer)>>(address);
}

// The one table of each library.
const Export kCapturoExports[] = {
    {kCapturoExportNames[0], Store<Capturo_Create>},
    {kCapturoExportNames[1], Store<Capturo_Free>},
    {kCapturoExportNames[2], Store<Capturo_GetParams>},
    {kCapturoExportNames[3], Store<Capturo_SetParams>},
    {kCapturoExportNames[4], Store<Capturo_Record>},
    {kCapturoExportNames[5], Store<Capturo_Stop>},
    {kCapturoExportNames[6], Store<Capturo_StopDual>},
    {kCapturoExportNames[7], Store<Capturo_Pause>},
    {kCapturoExportNames[8], Store<Capturo_Resume>},
    {kCapturoExportNames[9], Store<Capturo_GetHandles>},
    {kCapturoExportNames[10], Store<Capturo_SaveWAVRecordingToFile>},
    {kCapturoExportNames[11], Store<Capturo_GetMemoryStream>},
    {kCapturoExportNames[12], Store<Capturo_Progress>},
};
// Catches a row missing from either list, but not rows in the wrong order: the index and the
// pointer within a row must be matched by hand.
static_assert(std::size(kCapturoExports) == std::size(kCapturoExportNames));

const Export kFramwiseExports[] = {
    {kFramwiseExportNames[0], Store<Framwise_CountFrames>},
    {kFramwiseExportNames[1], Store<Framwise_CopyFrames>},
    {kFramwiseExportNames[2], Store<Framwise_Analize>},
    {kFramwiseExportNames[3], Store<Framwise_Abort>},
    {kFramwiseExportNames[4], Store<Framwise_FreeAnalizeResult>},
};
static_assert(std::size(kFramwiseExports) == std::size(kFramwiseExportNames));

const Export kQuenmarExports[] = {
    {kQuenmarExportNames[0], Store<Quenmar_OpenDialog>},
    {kQuenmarExportNames[1], Store<Quenmar_SaveDialog>},
    {kQuenmarExportNames[2], Store<Quenmar_FolderDialog>},
    {kQuenmarExportNames[3], Store<Quenmar_SettingsWindow>},
    {kQuenmarExportNames[4], Store<Quenmar_FreeDialogResults>},
};
static_assert(std::size(kQuenmarExports) == std::size(kQuenmarExportNames));

struct Binding {
  const char* fileName;
  // References to the header's globals, so writing through a const Binding still changes them.
  void*& handle;
  bool& loaded;
  std::span<const Export> exports;
};

const Binding kCapturo{kCapturoLibraryName, CapturoDLLHandle, CapturoLoaded, kCapturoExports};
const Binding kFramwise{FRAMWISE_LIBRARY_NAME, FramwiseDLLHandle, FramwiseLoaded, kFramwiseExports};
const Binding kQuenmar{QUENMAR_LIBRARY_NAME, QuenmarDLLHandle, QuenmarLoaded, kQuenmarExports};

void ClearPointers(const Binding& b) {
  for (const Export& e : b.exports) e.store(nullptr);
}

// The one rule of every library: it is loaded only when the file and all its exports are
// found. One lacking an export is closed at once and every pointer cleared, so that nothing
// points into a library the program does not use.
bool Load(const Binding& b, const std::vector<fs::path>& folders) {
  b.loaded = false;
  b.handle = OpenFromFolders(folders, b.fileName);
  if (!b.handle) return false;
  bool all = true;
  for (const Export& e : b.exports) {
    void* address = ::dlsym(b.handle, e.name);
    e.store(address);
    all = all && address;
  }
  if (!all) {
    ClearPointers(b);
    ::dlclose(b.handle);
    b.handle = nullptr;
    return false;
  }
  b.loaded = true;
  return true;
}

// Closes a bound library; on success the binding is back in its not-loaded state.
bool Unload(const Binding& b) {
  if (!b.handle) return false;
  // A failed close leaves handle, flag and pointers as they were, so the library still counts as
  // loaded.
  if (::dlclose(b.handle) != 0) return false;
  b.handle = nullptr;
  b.loaded = false;
  ClearPointers(b);
  return true;
}

}  // namespace

std::vector<fs::path> ProgramLibraryFolders() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // For /opt/app/bin/prog this gives /opt/app/bin and /opt/app/lib; normalising removes the "..",
  // and both are absolute as OpenFromFolders requires.
  const fs::path folder = exe.parent_path();
  return {folder, (folder / ".." / "lib").lexically_normal()};
}

bool LoadCapturoDLL(const std::vector<fs::path>& folders) { return Load(kCapturo, folders); }
bool UnloadCapturoDLL() { return Unload(kCapturo); }
bool LoadFramwiseDLL(const std::vector<fs::path>& folders) { return Load(kFramwise, folders); }
bool UnloadFramwiseDLL() { return Unload(kFramwise); }

bool LoadQuenmarDLL(const std::vector<fs::path>& folders) { return Load(kQuenmar, folders); }
bool UnloadQuenmarDLL() { return Unload(kQuenmar); }

}  // namespace vocamo::app
