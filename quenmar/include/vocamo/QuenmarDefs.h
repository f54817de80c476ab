// The outside face of libQuenmar.so, the file-browser widget the program embeds in its manager
// view: the parameter and result records, the two callbacks, the event and message numbers and
// the types of its five exports. The library and the program's binding both include this
// header; the binding resolves the exports with dlsym and needs no linking. Records use natural
// alignment; every offset is pinned below.
//
// What the browser does with what it is given:
// - It lives as a child widget of ParentWindow (a QWidget*), filling it, until that is destroyed.
// - It starts in InitialFolder. The "Folder" value of its INI section (below) is its own memory
//   of the last folder shown; it is used only when InitialFolder is missing or not a folder.
// - Filter is "Display name|*.a;*.b": files are listed when a pattern matches, letter case
//   ignored; folders are always listed.
// - Every event is posted: the callback runs from the event loop, never from inside the
//   browser's own mouse or key handling, so that it may pump events or show modal boxes.
// - Its settings are the section named after ApplicationID ("{XXXXXXXX-...}") of "Quenmar.ini"
//   in the program's settings folder: "Folder" (text) and "Detailed mode" ("1" or "0").
// - OptionsText holds "Name=Value" items separated by ';'; "UIDPIScaling=" scales its icons.
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Booleans cross the boundary as 32-bit values: -1 is written for true, any non-zero is true.
typedef int32_t QuenmarBool;

// Events the browser reports to EventCallback.
enum {
  QuenmarEventFilesOpened = 2050,  // Data: TQuenmarOpenResult*, freed after event 2052
  QuenmarEventFreeResults = 2052,  // Data: the block to hand to Quenmar_FreeDialogResults
  QuenmarEventWindow = 2054,       // Data: the browser's top QWidget*
  QuenmarEventFileSelected = 2056, // Data: TQuenmarSelection*, valid during the call
};

// Events the host sends to the browser widget (QCoreApplication::sendEvent, QEvent::Type).
enum {
  QuenmarMessageResized = 2055,      // the host window or panel changed its size
  QuenmarMessageViewShown = 2057,    // the view holding the browser came to the front
};

// The title buffer handed to TitleCallback holds this many UTF-16 units, the terminator included.
enum { QuenmarTitleBufferLength = 256 };

typedef int32_t (*TQuenmarEventCallback)(intptr_t Reserved1, int32_t Event, void* Data, intptr_t Reserved2);
// FileName: the file's path. *Title: the browser's buffer of QuenmarTitleBufferLength units,
// initially empty. Returns true when a title (possibly empty) was written.
typedef QuenmarBool (*TQuenmarTitleCallback)(const char16_t* FileName, intptr_t Reserved1, char16_t** Title,
                                             intptr_t Reserved2);

typedef struct TQuenmarParams {
  int32_t Reserved0;
  int32_t Reserved1;
  const char16_t* Filter;
  int32_t Reserved2;
  int32_t Reserved3;
  const char16_t* InitialFolder;
  uint32_t Flags;
  uint32_t ExtraFlags;
  const char16_t* Caption;
  void* ParentWindow;  // QWidget*
  uint8_t ApplicationID[16];  // a GUID in its in-memory layout
  TQuenmarEventCallback EventCallback;
  int32_t Reserved4;
  int32_t Reserved5;
  TQuenmarTitleCallback TitleCallback;  // null: no title column
  const char16_t* TitleColumnCaption;
  int32_t Reserved6;
  int32_t Reserved7;
  const char16_t* OptionsText;
} TQuenmarParams;

// The caller's result area; the browser leaves it zeroed.
typedef struct TQuenmarResult {
  uint8_t Reserved[40];
} TQuenmarResult;

// The block of event 2050: Files points to the opened paths in view order, each NUL-terminated,
// ended by an empty string.
typedef struct TQuenmarOpenResult {
  int32_t Reserved[5];
  const char16_t* Files;
} TQuenmarOpenResult;

// The block of event 2056: the selected file's NUL-terminated path.
typedef struct TQuenmarSelection {
  const char16_t* FileName;
} TQuenmarSelection;

// Embeds the browser; true when it was created. The three dialogs show modal Qt dialogs and
// report the chosen paths through event 2050 (then 2052); true when something was chosen.
typedef QuenmarBool (*TQuenmar_OpenDialog)(TQuenmarParams Params, TQuenmarResult* Result);
typedef QuenmarBool (*TQuenmar_SaveDialog)(TQuenmarParams Params, TQuenmarResult* Result);
typedef QuenmarBool (*TQuenmar_FolderDialog)(TQuenmarParams Params, TQuenmarResult* Result);
// The browser's own settings (the detailed mode) as a modal dialog; true when they were changed.
typedef QuenmarBool (*TQuenmar_SettingsWindow)(TQuenmarParams Params);
// Frees a block of event 2050; false for a null pointer.
typedef QuenmarBool (*TQuenmar_FreeDialogResults)(void* Results);

#define QUENMAR_LIBRARY_NAME "libQuenmar.so"

#ifdef __cplusplus
}
// The five export names, in the order of the interface.
inline constexpr const char* kQuenmarExportNames[5] = {"Quenmar_OpenDialog", "Quenmar_SaveDialog",
                                                       "Quenmar_FolderDialog", "Quenmar_SettingsWindow",
                                                       "Quenmar_FreeDialogResults"};
#define QUENMAR_STATIC_ASSERT(condition) static_assert(condition, #condition)
#else
#define QUENMAR_STATIC_ASSERT(condition) _Static_assert(condition, #condition)
#endif

QUENMAR_STATIC_ASSERT(sizeof(void*) == 8);

QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, Reserved0) == 0);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, Reserved1) == 4);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, Filter) == 8);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, Reserved2) == 16);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, Reserved3) == 20);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, InitialFolder) == 24);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, Flags) == 32);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, ExtraFlags) == 36);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, Caption) == 40);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, ParentWindow) == 48);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, ApplicationID) == 56);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, EventCallback) == 72);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, Reserved4) == 80);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, Reserved5) == 84);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, TitleCallback) == 88);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, TitleColumnCaption) == 96);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, Reserved6) == 104);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, Reserved7) == 108);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarParams, OptionsText) == 112);
QUENMAR_STATIC_ASSERT(sizeof(TQuenmarParams) == 120);

QUENMAR_STATIC_ASSERT(sizeof(TQuenmarResult) == 40);

QUENMAR_STATIC_ASSERT(offsetof(TQuenmarOpenResult, Reserved) == 0);
QUENMAR_STATIC_ASSERT(offsetof(TQuenmarOpenResult, Files) == 24);
QUENMAR_STATIC_ASSERT(sizeof(TQuenmarOpenResult) == 32);

QUENMAR_STATIC_ASSERT(offsetof(TQuenmarSelection, FileName) == 0);
QUENMAR_STATIC_ASSERT(sizeof(TQuenmarSelection) == 8);

#undef QUENMAR_STATIC_ASSERT
