// The user's folders on a Linux desktop (XDG): the music folder and the local application-data
// folder, and the settings folder that the program and its file-browser library share.
#pragma once

#include <string>

namespace vocamo::settings {

// XDG_MUSIC_DIR as xdg-user-dir reports it (user-dirs.dirs first, then the environment), else
// ~/Music; empty when HOME is unknown. No trailing '/'.
std::string MusicFolder();
// $XDG_DATA_HOME, else ~/.local/share; empty when neither is known. No trailing '/'.
std::string LocalAppDataFolder();
// Local application data + "/Orvanta/Vocamo/", created with its parents; empty on failure.
std::string SettingsFolder();

}  // namespace vocamo::settings
