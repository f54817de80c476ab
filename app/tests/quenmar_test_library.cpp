// A file-browser library with the real one's export names but no browser, for testing the
// binding and the record the program passes; LACK_ONE_EXPORT leaves out Quenmar_SettingsWindow.
#include <string>

#include "vocamo/QuenmarDefs.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::u16string Copy(const char16_t* text) { return text ? std::u16string(text) : std::u16string(u"(null)"); }
}  // namespace

// The last record Quenmar_OpenDialog was given, its texts copied (they live only during the call).
// (A braced extern "C" block defines them; a single extern "C" line would only declare them.)
extern "C" {
__attribute__((visibility("default"))) TQuenmarParams LastParams;
__attribute__((visibility("default"))) std::u16string LastTexts[5];
}

TEST_EXPORT QuenmarBool Quenmar_OpenDialog(TQuenmarParams params, TQuenmarResult*) {
  LastParams = params;
  const char16_t* texts[5] = {params.Filter, params.InitialFolder, params.Caption, params.TitleColumnCaption,
                              params.OptionsText};
  for (int i = 0; i < 5; ++i) LastTexts[i] = Copy(texts[i]);
  return -1;
}
TEST_EXPORT QuenmarBool Quenmar_SaveDialog(TQuenmarParams, TQuenmarResult*) { return 0; }
TEST_EXPORT QuenmarBool Quenmar_FolderDialog(TQuenmarParams, TQuenmarResult*) { return 0; }
#ifndef LACK_ONE_EXPORT
TEST_EXPORT QuenmarBool Quenmar_SettingsWindow(TQuenmarParams) { return 0; }
#endif
TEST_EXPORT QuenmarBool Quenmar_FreeDialogResults(void*) { return -1; }
