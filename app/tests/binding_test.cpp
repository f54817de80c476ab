/*
 * Checks that the Capturo, Framwise and Quenmar libraries are each bound completely or not at all.
 * A load function takes a list of folders, and on success sets that library's handle, loaded flag
 * and one global pointer per export; unloading clears them and returns false when nothing is
 * bound. As this state belongs to the whole process, a test that loads a library unloads it before
 * it ends. Most checks use small libraries in the folders `complete` and `lacking`; the real ones
 * are then called to show that the declared signatures match.
 */
#include "LibraryBindings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <dlfcn.h>

#include "test_support.h"

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;

// Has to be an absolute path, because the loaders refuse relative folders, as a test below shows.
const fs::path kTestLibraries = TEST_LIBRARY_FOLDER;

// A new export has to be added here too, or its missing pointer would go unnoticed.
bool AllCapturoPointersSet() {
  return Capturo_Create && Capturo_Free && Capturo_GetParams && Capturo_SetParams && Capturo_Record &&
         Capturo_Stop && Capturo_StopDual && Capturo_Pause && Capturo_Resume && Capturo_GetHandles &&
         Capturo_SaveWAVRecordingToFile && Capturo_GetMemoryStream && Capturo_Progress;
}

// Asks for any pointer rather than all of them, so that a false answer proves every one null; one
// pointer left behind is enough to fail.
bool AnyFramwisePointerSet() {
  return Framwise_CountFrames || Framwise_CopyFrames || Framwise_Analize || Framwise_Abort ||
         Framwise_FreeAnalizeResult;
}

TEST(CapturoBinding, CompleteLibraryIsBoundAndCalledThroughItsPointers) {
  ASSERT_TRUE(LoadCapturoDLL({kTestLibraries / "complete"}));
  EXPECT_TRUE(CapturoLoaded);
  EXPECT_NE(CapturoDLLHandle, nullptr);
  EXPECT_TRUE(AllCapturoPointersSet());
  // 77 and 4321 are the answers of the test library, so getting them back shows that the pointers
  // lead into it and that the parameter record has the layout it expects.
  EXPECT_EQ(Capturo_Progress(nullptr), 77);
  TCapturoParams params{};
  EXPECT_EQ(Capturo_GetParams(nullptr, &params), kLongTrue);
  EXPECT_EQ(params.SampleRate, 4321);
  EXPECT_TRUE(UnloadCapturoDLL());
  EXPECT_FALSE(CapturoLoaded);
  EXPECT_EQ(CapturoDLLHandle, nullptr);
  EXPECT_EQ(Capturo_Create, nullptr);
  EXPECT_FALSE(UnloadCapturoDLL());
}

// The rule of every binding: a library lacking an export is closed at once, nothing pointing
// into it.
TEST(CapturoBinding, LibraryLackingAnExportIsClosedWithEveryPointerCleared) {
  EXPECT_FALSE(LoadCapturoDLL({kTestLibraries / "lacking"}));
  EXPECT_FALSE(CapturoLoaded);
  EXPECT_EQ(CapturoDLLHandle, nullptr);
  EXPECT_EQ(Capturo_Progress, nullptr);
  EXPECT_EQ(Capturo_Create, nullptr);
  EXPECT_FALSE(UnloadCapturoDLL());
  // A complete one binds afterwards as if nothing had happened.
  ASSERT_TRUE(LoadCapturoDLL({kTestLibraries / "complete"}));
  EXPECT_TRUE(AllCapturoPointersSet());
  EXPECT_TRUE(UnloadCapturoDLL());
}

TEST(CapturoBinding, MissingFileAndRelativeFoldersAreNotLoaded) {
  test::TempDir dir;
  EXPECT_FALSE(LoadCapturoDLL({dir.Path()}));
  EXPECT_EQ(CapturoDLLHandle, nullptr);
  // A decoy in the current folder is never looked at, nor is a relative folder.
  fs::copy_file(kTestLibraries / "complete" / "libCapturo.so", dir / "libCapturo.so");
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  // The copied file is a complete library, so a search of the current folder would succeed here;
  // only the refusal of ".", of the empty path and of an empty list makes these loads fail.
  EXPECT_FALSE(LoadCapturoDLL({fs::path("."), fs::path()}));
  EXPECT_FALSE(LoadCapturoDLL({}));
  // The current folder is shared by the whole process, so it is put back for the tests that
  // follow.
  fs::current_path(before);
  EXPECT_EQ(CapturoDLLHandle, nullptr);
  EXPECT_FALSE(CapturoLoaded);
}

TEST(CapturoBinding, FirstFolderHoldingTheFileIsUsed) {
  test::TempDir empty;
  // The empty folder is passed over, and the search ends at the second; had it gone on to
  // `lacking`, the load would have failed.
  ASSERT_TRUE(LoadCapturoDLL({empty.Path(), kTestLibraries / "complete", kTestLibraries / "lacking"}));
  EXPECT_TRUE(UnloadCapturoDLL());
}

TEST(CapturoBinding, RealLibraryIsBoundAndCreatesARecorder) {
  ASSERT_TRUE(LoadCapturoDLL({REAL_LIBRARY_FOLDER_CAPTURO})) << ::dlerror();
  CapturoHandle recorder = Capturo_Create();
  ASSERT_NE(recorder, nullptr);
  TCapturoParams params{};
  EXPECT_NE(Capturo_GetParams(recorder, &params), 0);
  EXPECT_EQ(Capturo_Progress(recorder), 0);
  // The recorder is freed while the library is still loaded, since the code that frees it goes
  // away with the library.
  EXPECT_NE(Capturo_Free(recorder), 0);
  EXPECT_TRUE(UnloadCapturoDLL());
}

TEST(FramwiseBinding, CompleteLibraryIsBound) {
  ASSERT_TRUE(LoadFramwiseDLL({kTestLibraries / "complete"}));
  EXPECT_TRUE(FramwiseLoaded);
  TFramwiseResult result{};
  Framwise_CountFrames(&result, TFramwiseParams{});
  EXPECT_EQ(result.Frames, 99);
  EXPECT_TRUE(UnloadFramwiseDLL());
  EXPECT_FALSE(AnyFramwisePointerSet());
}

TEST(FramwiseBinding, LibraryLackingAnExportIsClosedWithEveryPointerCleared) {
  EXPECT_FALSE(LoadFramwiseDLL({kTestLibraries / "lacking"}));
  EXPECT_FALSE(FramwiseLoaded);
  EXPECT_EQ(FramwiseDLLHandle, nullptr);
  EXPECT_FALSE(AnyFramwisePointerSet());
  EXPECT_FALSE(UnloadFramwiseDLL());
  test::TempDir dir;
  EXPECT_FALSE(LoadFramwiseDLL({dir.Path()}));
  EXPECT_EQ(FramwiseDLLHandle, nullptr);
}

TEST(FramwiseBinding, RealLibraryCountsTheFramesOfAnMp3) {
  VOCAMO_REQUIRE_TOOLS("sox", "lame");
  test::TempDir dir;
  const fs::path wav = dir / "tone.wav", mp3 = dir / "tone.mp3";
  ASSERT_EQ(test::Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav.string(), "synth", "1", "sine", "440"}).exitCode, 0);
  ASSERT_EQ(test::Run({"lame", "--quiet", "-t", "-b", "128", wav.string(), mp3.string()}).exitCode, 0);
  ASSERT_TRUE(LoadFramwiseDLL({REAL_LIBRARY_FOLDER_FRAMWISE})) << ::dlerror();
  // Kept in a variable of its own because FileName is a bare pointer into it and must stay valid
  // through the count.
  const std::u16string name = mp3.u16string();
  TFramwiseResult result{};
  TFramwiseParams params{};
  params.FileName = name.c_str();
  Framwise_CountFrames(&result, params);
  EXPECT_EQ(result.Status, FramwiseStatusDone);
  // One second at 44100 Hz is 39 frames of 1152 samples (lame adds none without a tag).
  EXPECT_GE(result.Frames, 38);
  EXPECT_LE(result.Frames, 41);
  EXPECT_EQ(Framwise_Abort(), -1);
  EXPECT_TRUE(UnloadFramwiseDLL());
}

bool AllQuenmarPointersSet() {
  return Quenmar_OpenDialog && Quenmar_SaveDialog && Quenmar_FolderDialog && Quenmar_SettingsWindow &&
         Quenmar_FreeDialogResults;
}

TEST(QuenmarBinding, TheRealLibraryIsBoundWithAllFiveExports) {
  ASSERT_TRUE(LoadQuenmarDLL({REAL_LIBRARY_FOLDER_QUENMAR})) << ::dlerror();
  EXPECT_TRUE(QuenmarLoaded);
  EXPECT_TRUE(AllQuenmarPointersSet());
  // A call that needs no dialog: it proves the pointer usable without opening a window.
  EXPECT_EQ(Quenmar_FreeDialogResults(nullptr), 0);
  EXPECT_TRUE(UnloadQuenmarDLL());
  EXPECT_FALSE(QuenmarLoaded);
  EXPECT_EQ(Quenmar_OpenDialog, nullptr);
  EXPECT_FALSE(UnloadQuenmarDLL());
}

TEST(QuenmarBinding, LoadedOnlyWithAllFiveNames) {
  EXPECT_TRUE(LoadQuenmarDLL({kTestLibraries / "complete"}));
  EXPECT_TRUE(UnloadQuenmarDLL());
  // Lacking one export: not loaded, closed at once, no pointer left.
  EXPECT_FALSE(LoadQuenmarDLL({kTestLibraries / "lacking"}));
  EXPECT_FALSE(QuenmarLoaded);
  EXPECT_EQ(QuenmarDLLHandle, nullptr);
  EXPECT_EQ(Quenmar_OpenDialog, nullptr);
  EXPECT_EQ(Quenmar_SettingsWindow, nullptr);
  EXPECT_FALSE(UnloadQuenmarDLL());
  test::TempDir dir;
  EXPECT_FALSE(LoadQuenmarDLL({dir.Path()}));
  EXPECT_EQ(QuenmarDLLHandle, nullptr);
}

}  // namespace
}  // namespace vocamo::app
