// The program's start and end: the library bindings, the audio layer's version check, the
// scaling read from the settings file, the four windows, the event loop and the orderly end.
#pragma once

#include <QString>
#include <filesystem>
#include <vector>

namespace vocamo::app {

class FormMain;

// The pump hook's routine: the window's events, when called on the window thread (libraries
// also wait on other threads, such as an encoder fed by the recording thread).
void ProcessWindowEvents();
// Binds libCapturo.so, libQuenmar.so and libFramwise.so from `folders`, in that order.
void LoadLibraries(const std::vector<std::filesystem::path>& folders);
void UnloadLibraries();
// The message that stops the program before any window exists, or empty: a wrong audio layer
// version or an unbound recording library. Nothing has been written when it is not empty.
QString StartUpFailure();
// "Scaling" of section "Display", or the screen's DPI when it is 0 or missing.
int InitialScalingDPI();
// The main window, then the settings, hint, progress and about windows, owned by the main window.
FormMain* CreateWindows();

// The whole program; the exit status.
int RunVocamo(int argc, char** argv);

}  // namespace vocamo::app
