// A file-browser library with the real one's export names but no browser, for testing the
// binding; LACK_ONE_EXPORT leaves out Quenmar_SettingsWindow.
#include "vocamo/QuenmarDefs.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT QuenmarBool Quenmar_OpenDialog(TQuenmarParams, TQuenmarResult*) { return 0; }
TEST_EXPORT QuenmarBool Quenmar_SaveDialog(TQuenmarParams, TQuenmarResult*) { return 0; }
TEST_EXPORT QuenmarBool Quenmar_FolderDialog(TQuenmarParams, TQuenmarResult*) { return 0; }
#ifndef LACK_ONE_EXPORT
TEST_EXPORT QuenmarBool Quenmar_SettingsWindow(TQuenmarParams) { return 0; }
#endif
TEST_EXPORT QuenmarBool Quenmar_FreeDialogResults(void*) { return -1; }
